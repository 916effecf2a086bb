#include "snmp/mibs/mib_rmon2.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace swmib {
namespace {

constexpr oid kRmonOid[] = {1, 3, 6, 1, 2, 1, 16};
constexpr size_t kRmonLen = sizeof kRmonOid / sizeof kRmonOid[0];
constexpr oid kProbeConfig = 19;
constexpr uint32_t kGroup = 8;

// Item codes of the back end's group 8, the magic of each record.
constexpr u_char kSoftwareRev = 107;
constexpr u_char kResetControl = 108;
constexpr u_char kDownloadFile = 109;
constexpr u_char kDownloadServer = 110;
constexpr u_char kDownloadAction = 111;
constexpr u_char kDownloadStatus = 112;
constexpr size_t kFileMax = 127;

struct State {
  SnmpSystemRequest block{};  // "rmon2_mib"
  long long_ret = 0;
  char text[256] = {};
  u_char address[4] = {};
};
State g;

struct Undo {
  long value = 0;
  std::string text;
};

struct variable4 g_vars[] = {
    {kSoftwareRev, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_probeConfig, 2, {kProbeConfig, 2}},
    {kResetControl, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_probeConfig, 2, {kProbeConfig, 5}},
    {kDownloadFile, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_probeConfig, 2, {kProbeConfig, 6}},
    {kDownloadServer, ASN_IPADDRESS, NETSNMP_OLDAPI_RWRITE, var_probeConfig, 2, {kProbeConfig, 7}},
    {kDownloadAction, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_probeConfig, 2, {kProbeConfig, 8}},
    {kDownloadStatus, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_probeConfig, 2, {kProbeConfig, 9}},
    // trapDestIndex (13.1.1) is not accessible.
    {114, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_trapDestEntry, 4, {kProbeConfig, 13, 1, 2}},
    {115, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_trapDestEntry, 4, {kProbeConfig, 13, 1, 3}},
    {116, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_trapDestEntry, 4, {kProbeConfig, 13, 1, 4}},
    {117, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_trapDestEntry, 4, {kProbeConfig, 13, 1, 5}},
    {118, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_trapDestEntry, 4, {kProbeConfig, 13, 1, 6}},
};

SnmpSystemRequest& call(uint32_t op, uint32_t item, uint32_t value, const char* text) {
  SnmpSystemRequest& req = g.block;
  req = SnmpSystemRequest{};
  req.group = kGroup;
  req.op = op;
  req.item = item;
  req.value = value;
  if (text != nullptr) std::snprintf(req.text, sizeof req.text, "%s", text);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  req.text[sizeof req.text - 1] = '\0';
  return req;
}

// The column (5..8) of a probeConfig write instance <column>.0, 0 for none.
oid write_column(const oid* name, size_t name_len) {
  const size_t len = kRmonLen + 3;
  if (name == nullptr || name_len != len) return 0;
  if (snmp_oid_compare(name, kRmonLen, kRmonOid, kRmonLen) != 0) return 0;
  if (name[kRmonLen] != kProbeConfig || name[kRmonLen + 2] != 0) return 0;
  const oid column = name[kRmonLen + 1];
  return column >= 5 && column <= 8 ? column : 0;
}

uint32_t item_of(oid column) { return static_cast<uint32_t>(kResetControl + (column - 5)); }

// The current value of a writable column, for UNDO.
Undo current(oid column) {
  const SnmpSystemRequest& req = call(SNMP_OP_GET, item_of(column), 0, nullptr);
  Undo u;
  if (column == 6 || column == 7)
    u.text = req.text;
  else
    u.value = static_cast<long>(req.value);
  return u;
}

// Hands a checked value to the back end; false when it refused it.
bool apply(oid column, const Undo& v) {
  const bool text = column == 6 || column == 7;
  const SnmpSystemRequest& req =
      call(SNMP_OP_SET, item_of(column), text ? 0 : static_cast<uint32_t>(v.value), text ? v.text.c_str() : nullptr);
  return req.error != 1;
}

// The value of a checked write in the back end's form.
Undo value_of(oid column, const u_char* var_val, size_t var_val_len) {
  Undo v;
  if (column == 6) {
    v.text.assign(reinterpret_cast<const char*>(var_val), var_val_len);
  } else if (column == 7) {
    char text[INET_ADDRSTRLEN];
    probe_server_text(var_val, text, sizeof text);
    v.text = text;
  } else {
    std::memcpy(&v.value, var_val, sizeof v.value);
  }
  return v;
}

}  // namespace

bool probe_server_octets(const char* text, uint8_t out[4]) {
  in_addr a{};
  if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) {
    std::memset(out, 0, 4);
    return false;
  }
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

void probe_server_text(const uint8_t in[4], char* out, size_t size) {
  std::snprintf(out, size, "%u.%u.%u.%u", in[0], in[1], in[2], in[3]);
}

int probe_config_check(oid column, const u_char* var_val, u_char var_val_type, size_t var_val_len) {
  switch (column) {
    case 5:
    case 8: {
      long v = 0;
      const int err = check_integer(column == 5 ? "probeResetControl" : "probeDownloadAction", var_val,
                                    var_val_type, var_val_len, &v);
      if (err != SNMP_ERR_NOERROR) return err;
      // running/warmBoot/coldBoot; notDownloading/downloadToPROM/downloadToRAM
      return v >= 1 && v <= 3 ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
    }
    case 6:
      if (var_val_type != ASN_OCTET_STR) return SNMP_ERR_WRONGTYPE;
      if (var_val_len > kFileMax) return SNMP_ERR_WRONGLENGTH;
      if (var_val_len > 0 && var_val == nullptr) return SNMP_ERR_WRONGLENGTH;
      // DisplayString: printable octets only (a NUL would cut the name).
      for (size_t i = 0; i < var_val_len; ++i)
        if (var_val[i] < 0x20 || var_val[i] > 0x7e) return SNMP_ERR_WRONGVALUE;
      return SNMP_ERR_NOERROR;
    case 7:
      if (var_val_type != ASN_IPADDRESS) return SNMP_ERR_WRONGTYPE;
      if (var_val == nullptr || var_val_len != 4) return SNMP_ERR_WRONGLENGTH;
      return SNMP_ERR_NOERROR;
    default:
      return SNMP_ERR_NOTWRITABLE;
  }
}

void init_rmon2() {
  g.block = SnmpSystemRequest{};
  g.block.group = kGroup;
  register_mib("rmon2_mib", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable4),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kRmonOid), kRmonLen);
}

u_char* var_probeConfig(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic < kSoftwareRev || vp->magic > kDownloadStatus) return nullptr;
  const SnmpSystemRequest& req = call(SNMP_OP_GET, vp->magic, 0, nullptr);
  *write_method = (vp->magic >= kResetControl && vp->magic <= kDownloadAction) ? write_probeConfig : nullptr;
  switch (vp->magic) {
    case kSoftwareRev:
    case kDownloadFile:
      std::memcpy(g.text, req.text, sizeof g.text);
      *var_len = std::strlen(g.text);
      return reinterpret_cast<u_char*>(g.text);
    case kDownloadServer:
      probe_server_octets(req.text, g.address);
      *var_len = sizeof g.address;
      return g.address;
    default:
      g.long_ret = static_cast<long>(req.value);
      *var_len = sizeof g.long_ret;
      return reinterpret_cast<u_char*>(&g.long_ret);
  }
}

// probeResetControl acts once every varbind has been taken (the restart
// itself waits for the answer). The download columns are kept nowhere and
// start nothing: they take only the value they read.
int write_probeConfig(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                      size_t name_len) {
  const oid column = write_column(name, name_len);
  return set_write(action, {.reserve1 =
                                [&] {
                                  if (column == 0) return SNMP_ERR_NOTWRITABLE;
                                  const int err = probe_config_check(column, var_val, var_val_type, var_val_len);
                                  if (err != SNMP_ERR_NOERROR || column == 5) return err;
                                  const Undo now = current(column);
                                  const Undo want = value_of(column, var_val, var_val_len);
                                  return now.value == want.value && now.text == want.text
                                             ? SNMP_ERR_NOERROR
                                             : SNMP_ERR_INCONSISTENTVALUE;
                                },
                            .commit = [&] {
                              if (column == 5 && !apply(column, value_of(column, var_val, var_val_len)))
                                return SNMP_ERR_COMMITFAILED;
                              return SNMP_ERR_NOERROR;
                            }});
}

u_char* var_trapDestEntry(struct variable*, oid*, size_t*, int, size_t*, WriteMethod** write_method) {
  *write_method = nullptr;
  return nullptr;
}

size_t rmon2_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
