#include "snmp/mibs/mib_etherlike.h"

#include <array>
#include <cstring>

namespace swmib {
namespace {

constexpr oid kDot3Oid[] = {1, 3, 6, 1, 2, 1, 10, 7};
constexpr size_t kDot3Len = sizeof kDot3Oid / sizeof kDot3Oid[0];
constexpr uint32_t kGroup = 2;

// Item codes of the back end's group 2; the magic of each record.
constexpr u_char kStatsIndex = 34;
constexpr u_char kEtherChipSet = 48;
constexpr u_char kCollFrequencies = 54;
constexpr u_char kControlFunctions = 56;
constexpr u_char kControlUnknownOpcodes = 57;
constexpr u_char kPauseAdminMode = 58;
constexpr u_char kPauseOperMode = 59;
constexpr oid kPauseAdminColumn[] = {1, 3, 6, 1, 2, 1, 10, 7, 10, 1, 1};

// Answer storage, valid until the library has copied it; "snmpd" only.
struct State {
  SnmpSystemRequest block{};  // "dot3_parms"
  long long_ret = 0;
  u_char bits[4] = {};
  oid chipset[20] = {};
};
State g;

struct variable4 g_vars[] = {
    {kStatsIndex, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 1}},
    {35, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 2}},
    {36, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 3}},
    {37, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 4}},
    {38, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 5}},
    {39, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 6}},
    {40, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 7}},
    {41, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 8}},
    {42, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 9}},
    {43, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 10}},
    {44, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 11}},
    {45, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 13}},
    {46, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 16}},
    {kEtherChipSet, ASN_OBJECT_ID, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 17}},
    {47, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 18}},
    {49, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 19}},
    {50, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 20}},
    {51, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot3StatsEntry, 3, {2, 1, 21}},
    // dot3CollCount (5.1.2) is an index, not accessible: only the frequencies.
    {kCollFrequencies, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3CollEntry, 3, {5, 1, 3}},
    // BITS travel as an OCTET STRING.
    {kControlFunctions, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot3ControlEntry, 3, {9, 1, 1}},
    {kControlUnknownOpcodes, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3ControlEntry, 3, {9, 1, 2}},
    {kPauseAdminMode, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_dot3PauseEntry, 3, {10, 1, 1}},
    {kPauseOperMode, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot3PauseEntry, 3, {10, 1, 2}},
    {60, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3PauseEntry, 3, {10, 1, 3}},
    {61, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot3PauseEntry, 3, {10, 1, 4}},
};

// One get of the back end for a port, in the module's block.
SnmpSystemRequest& ask(uint32_t item, uint32_t port) {
  SnmpSystemRequest& req = g.block;
  req = SnmpSystemRequest{};
  req.group = kGroup;
  req.op = SNMP_OP_GET;
  req.item = item;
  req.index = port;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req;
}

u_char* answer_long(uint32_t v, size_t* var_len) {
  g.long_ret = static_cast<long>(v);
  *var_len = sizeof g.long_ret;
  return reinterpret_cast<u_char*>(&g.long_ret);
}

long pause_mode_get(uint32_t port) { return static_cast<long>(ask(kPauseOperMode, port).value); }

// Sets a port's pause mode and reads it back; false when the port did not
// take it.
bool pause_mode_set(uint32_t port, long mode) {
  SnmpSystemRequest& req = g.block;
  req = SnmpSystemRequest{};
  req.group = kGroup;
  req.op = SNMP_OP_SET;
  req.item = kPauseAdminMode;
  req.index = port;
  req.value = static_cast<uint32_t>(mode);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  if (req.error == 1) return false;
  return pause_mode_get(port) == mode;
}

// disabled(1), enabledXmit(2), enabledRcv(3), enabledXmitAndRcv(4). The
// switch keeps flow control on or off (the port settings, the command line,
// the text): one direction alone would be both ways after a restart.
bool pause_mode_kept(long mode) { return mode == 1 || mode == 4; }
constexpr PortIntegerColumn kPauseAdmin = {"dot3PauseAdminMode", 1, 4, pause_mode_get, pause_mode_set,
                                           pause_mode_kept};

}  // namespace

void init_dot3() {
  register_mib("dot3", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable4),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kDot3Oid), kDot3Len);
  g.block = SnmpSystemRequest{};
  g.block.group = kGroup;
}

u_char* var_dot3StatsEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                           WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_row(vp, name, length, exact, var_len, snmp_bus_port_count());
  if (port == 0) return nullptr;
  const SnmpSystemRequest& req = ask(vp->magic, port);
  if (vp->magic == kEtherChipSet) {
    const size_t n = copy_request_oid(req, req.value / sizeof(uint32_t), std::span<oid>(g.chipset));
    if (n < 2) {  // nothing answered: zeroDotZero
      g.chipset[0] = 0;
      g.chipset[1] = 0;
      *var_len = 2 * sizeof(oid);
    } else {
      *var_len = n * sizeof(oid);
    }
    return reinterpret_cast<u_char*>(g.chipset);
  }
  return answer_long(req.value, var_len);
}

u_char* var_dot3CollEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                          WriteMethod** write_method) {
  *write_method = nullptr;
  // Instances <port>.1: the first port whose instance is the request
  // (exact) or follows it (get-next).
  oid candidate[MAX_OID_LEN];
  if (vp->namelen + 2 > MAX_OID_LEN) return nullptr;
  std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
  const uint32_t count = snmp_bus_port_count();
  uint32_t port = 0;
  for (uint32_t p = 1; p <= count && port == 0; ++p) {
    candidate[vp->namelen] = p;
    candidate[vp->namelen + 1] = 1;
    const int cmp = snmp_oid_compare(name, *length, candidate, vp->namelen + 2);
    if ((exact && cmp == 0) || (!exact && cmp < 0)) port = p;
  }
  if (port == 0) return nullptr;
  std::memcpy(name, candidate, (vp->namelen + 2) * sizeof(oid));
  *length = vp->namelen + 2;
  return answer_long(ask(kCollFrequencies, port).value, var_len);
}

u_char* var_dot3ControlEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_row(vp, name, length, exact, var_len, snmp_bus_port_count());
  if (port == 0) return nullptr;
  const SnmpSystemRequest& req = ask(vp->magic, port);
  if (vp->magic == kControlFunctions) {
    std::memcpy(g.bits, &req.value, sizeof g.bits);
    *var_len = sizeof g.bits;
    return g.bits;
  }
  return answer_long(req.value, var_len);
}

u_char* var_dot3PauseEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                           WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_row(vp, name, length, exact, var_len, snmp_bus_port_count());
  if (port == 0) return nullptr;
  if (vp->magic == kPauseAdminMode) *write_method = write_dot3PauseAdminMode;
  // The admin mode reads back as the mode the port runs.
  const u_char item = vp->magic == kPauseAdminMode ? kPauseOperMode : vp->magic;
  return answer_long(ask(item, port).value, var_len);
}

int write_dot3PauseAdminMode(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                             oid* name, size_t name_len) {
  const uint32_t port = port_instance(name, name_len, kPauseAdminColumn, snmp_bus_port_count());
  return port_integer_write(kPauseAdmin, port, action, var_val, var_val_type, var_val_len);
}

size_t etherlike_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
