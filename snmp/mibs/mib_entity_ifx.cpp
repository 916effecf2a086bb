#include "snmp/mibs/mib_entity_ifx.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace swmib {
namespace {

// ---- entity -------------------------------------------------------------------------

constexpr oid kEntityOid[] = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1};
constexpr size_t kEntityLen = sizeof kEntityOid / sizeof kEntityOid[0];
constexpr uint32_t kEntityGroup = 7;
constexpr u_char kVendorType = 100;
constexpr u_char kContainedIn = 101;
constexpr u_char kClass = 102;
constexpr u_char kParentRelPos = 103;
constexpr u_char kHardwareRev = 104;
constexpr u_char kSoftwareRev = 105;
constexpr u_char kSerialNum = 106;
constexpr oid kSerialColumn = 11;
constexpr size_t kSerialMax = 32;  // SnmpAdminString (SIZE (0..32))

struct EntityState {
  SnmpSystemRequest block{};  // "entity"
  long long_ret = 0;
  char text[256] = {};
  oid zero_dot_zero[2] = {0, 0};
};
EntityState g_entity;

struct variable2 g_entity_vars[] = {
    {kVendorType, ASN_OBJECT_ID, NETSNMP_OLDAPI_RONLY, var_entPhysicalTable, 1, {3}},
    {kContainedIn, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_entPhysicalTable, 1, {4}},
    {kClass, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_entPhysicalTable, 1, {5}},
    {kParentRelPos, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_entPhysicalTable, 1, {6}},
    {kHardwareRev, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_entPhysicalTable, 1, {8}},
    {kSoftwareRev, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_entPhysicalTable, 1, {10}},
    {kSerialNum, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_entPhysicalTable, 1, {kSerialColumn}},
};

SnmpSystemRequest& entity_call(uint32_t op, uint32_t item, const std::string* text) {
  SnmpSystemRequest& req = g_entity.block;
  req = SnmpSystemRequest{};
  req.group = kEntityGroup;
  req.op = op;
  req.item = item;
  if (text != nullptr) std::snprintf(req.text, sizeof req.text, "%s", text->c_str());
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  req.text[sizeof req.text - 1] = '\0';
  return req;
}

bool serial_instance(const oid* name, size_t name_len) {
  if (name == nullptr || name_len != kEntityLen + 2) return false;
  return snmp_oid_compare(name, kEntityLen, kEntityOid, kEntityLen) == 0 && name[kEntityLen] == kSerialColumn &&
         name[kEntityLen + 1] == 0;
}

// ---- ifXTable ---------------------------------------------------------------------------

constexpr oid kIfMibOid[] = {1, 3, 6, 1, 2, 1, 31, 1};
constexpr size_t kIfMibLen = sizeof kIfMibOid / sizeof kIfMibOid[0];
constexpr uint32_t kIfxGroup = 9;
constexpr u_char kInBroadcast = 119;
constexpr u_char kLinkTrap = 120;
constexpr oid kLinkTrapColumn[] = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 14};

struct IfxState {
  SnmpSystemRequest block{};  // "ifMib"
  long long_ret = 0;
};
IfxState g_ifx;

struct variable4 g_ifx_vars[] = {
    {kInBroadcast, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifXTable, 3, {1, 1, 3}},
    {kLinkTrap, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_ifXTable, 3, {1, 1, 14}},
};

SnmpSystemRequest& ifx_call(uint32_t op, uint32_t item, uint32_t port, uint32_t value) {
  SnmpSystemRequest& req = g_ifx.block;
  req = SnmpSystemRequest{};
  req.group = kIfxGroup;
  req.op = op;
  req.item = item;
  req.index = port;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req;
}

long linktrap_get(uint32_t port) { return static_cast<long>(ifx_call(SNMP_OP_GET, kLinkTrap, port, 0).value); }

bool linktrap_set(uint32_t port, long v) {
  return ifx_call(SNMP_OP_SET, kLinkTrap, port, static_cast<uint32_t>(v)).error != 1;
}

// enabled(1), disabled(2)
constexpr PortIntegerColumn kLinkTrapColumnWrite = {"ifLinkUpDownTrapEnable", 1, 2, linktrap_get, linktrap_set};

}  // namespace

// ---- entity -------------------------------------------------------------------------

void init_entity() {
  g_entity.block = SnmpSystemRequest{};
  register_mib("entity", reinterpret_cast<struct variable*>(g_entity_vars), sizeof(struct variable2),
               sizeof g_entity_vars / sizeof g_entity_vars[0], const_cast<oid*>(kEntityOid), kEntityLen);
  g_entity.block.group = kEntityGroup;
}

u_char* var_entPhysicalTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic < kVendorType || vp->magic > kSerialNum) {
    snmp_set_detail("Undefined Entity MIb reference");
    return nullptr;
  }
  if (vp->magic == kSerialNum) *write_method = write_entPhysicalSerialNum;
  if (vp->magic == kVendorType) {
    // An AutonomousType; the record's vendor word names no registration,
    // which the MIB spells zeroDotZero ("unknown").
    *var_len = sizeof g_entity.zero_dot_zero;
    return reinterpret_cast<u_char*>(g_entity.zero_dot_zero);
  }
  const SnmpSystemRequest& req = entity_call(SNMP_OP_GET, vp->magic, nullptr);
  switch (vp->magic) {
    case kContainedIn:
    case kClass:
    case kParentRelPos:
      // The parent position is -1 (no parent): the word is signed.
      g_entity.long_ret = static_cast<long>(static_cast<int32_t>(req.value));
      *var_len = sizeof g_entity.long_ret;
      return reinterpret_cast<u_char*>(&g_entity.long_ret);
    default:
      std::memcpy(g_entity.text, req.text, sizeof g_entity.text);
      *var_len = std::strlen(g_entity.text);
      return reinterpret_cast<u_char*>(g_entity.text);
  }
}

// The switch keeps no serial number a manager could give it (one written
// here would be gone at the next start): the column takes only the value
// it reads, as the MIB's compliance lets an agent do.
int write_entPhysicalSerialNum(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                               oid* name, size_t name_len) {
  const bool ok = serial_instance(name, name_len);
  return set_write(action, {.reserve1 = [&] {
                              if (!ok) return SNMP_ERR_NOTWRITABLE;
                              if (var_val_type != ASN_OCTET_STR) {
                                std::fprintf(stderr, "write to entPhysicalSerialNum not ASN_OCTET_STR\n");
                                return SNMP_ERR_WRONGTYPE;
                              }
                              if (var_val_len > kSerialMax || (var_val_len > 0 && var_val == nullptr))
                                return SNMP_ERR_WRONGLENGTH;
                              for (size_t i = 0; i < var_val_len; ++i)
                                if (var_val[i] < 0x20 || var_val[i] > 0x7e) return SNMP_ERR_WRONGVALUE;
                              const std::string now(entity_call(SNMP_OP_GET, kSerialNum, nullptr).text);
                              if (now != std::string_view(reinterpret_cast<const char*>(var_val), var_val_len))
                                return SNMP_ERR_INCONSISTENTVALUE;
                              return SNMP_ERR_NOERROR;
                            }});
}

// ---- ifXTable ---------------------------------------------------------------------------

void init_ifMib() {
  g_ifx.block = SnmpSystemRequest{};
  register_mib("ifMib", reinterpret_cast<struct variable*>(g_ifx_vars), sizeof(struct variable4),
               sizeof g_ifx_vars / sizeof g_ifx_vars[0], const_cast<oid*>(kIfMibOid), kIfMibLen);
  g_ifx.block.group = kIfxGroup;
}

u_char* var_ifXTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                     WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_row(vp, name, length, exact, var_len, snmp_bus_port_count());
  if (port == 0) return nullptr;
  if (vp->magic != kInBroadcast && vp->magic != kLinkTrap) {
    snmp_set_detail("Undefined ifMIB reference");
    return nullptr;
  }
  if (vp->magic == kLinkTrap) *write_method = write_ifLinkUpDownTrapEnable;
  g_ifx.long_ret = static_cast<long>(ifx_call(SNMP_OP_GET, vp->magic, port, 0).value);
  *var_len = sizeof g_ifx.long_ret;
  return reinterpret_cast<u_char*>(&g_ifx.long_ret);
}

int write_ifLinkUpDownTrapEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                 oid* name, size_t name_len) {
  const uint32_t port = port_instance(name, name_len, kLinkTrapColumn, snmp_bus_port_count());
  return port_integer_write(kLinkTrapColumnWrite, port, action, var_val, var_val_type, var_val_len);
}

size_t entity_ifx_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
