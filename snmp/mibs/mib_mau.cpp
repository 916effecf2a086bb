#include "snmp/mibs/mib_mau.h"

#include <array>
#include <cstring>

namespace swmib {
namespace {

constexpr oid kMauBasicOid[] = {1, 3, 6, 1, 2, 1, 26, 2};
constexpr oid kMauAutoNegOid[] = {1, 3, 6, 1, 2, 1, 26, 5};
constexpr size_t kMauBaseLen = std::size(kMauBasicOid);
// The MAU type values: 1.3.6.1.2.1.26.4.<type>.
constexpr uint32_t kMauTypePrefix[] = {1, 3, 6, 1, 2, 1, 26, 4};
constexpr size_t kMauTypeLen = std::size(kMauTypePrefix) + 1;
constexpr uint32_t kGroup = 5;

// Item codes of the system back end's group 5.
constexpr uint32_t kType = 86;
constexpr uint32_t kMediaAvailable = 87;
constexpr uint32_t kTypeList = 88;
constexpr uint32_t kDefaultType = 89;
constexpr uint32_t kAutoNegSupported = 90;
constexpr uint32_t kTypeListBits = 91;
constexpr uint32_t kAutoNegAdminStatus = 92;
constexpr uint32_t kAutoNegCapability = 93;
constexpr uint32_t kAutoNegCapabilityBits = 94;
constexpr uint32_t kAutoNegCapAdvertisedBits = 95;

constexpr oid kDefaultTypeColumn = 11;
constexpr oid kAdminStatusColumn = 1;
constexpr oid kAdvertisedColumn = 10;

// The answers live here until the library has copied them into the
// response; only the "snmpd" thread touches them.
struct State {
  SnmpSystemRequest block{};  // "ifMau"
  long long_ret = 0;
  u_char octets[sizeof(SnmpSystemRequest::text)] = {};
  oid oid_ret[sizeof(SnmpSystemRequest::oid) / sizeof(uint32_t)] = {};
};
State g;


struct variable4 g_basic_vars[] = {
    {kType, ASN_OBJECT_ID, NETSNMP_OLDAPI_RONLY, var_ifMauTable, 3, {1, 1, 3}},
    {kMediaAvailable, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifMauTable, 3, {1, 1, 5}},
    {kTypeList, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifMauTable, 3, {1, 1, 10}},
    {kDefaultType, ASN_OBJECT_ID, NETSNMP_OLDAPI_RWRITE, var_ifMauTable, 3, {1, 1, kDefaultTypeColumn}},
    {kAutoNegSupported, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifMauTable, 3, {1, 1, 12}},
    {kTypeListBits, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_ifMauTable, 3, {1, 1, 13}},
};

struct variable4 g_autoneg_vars[] = {
    {kAutoNegAdminStatus, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_ifMauAutoNegTable, 3, {1, 1, kAdminStatusColumn}},
    {kAutoNegCapability, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifMauAutoNegTable, 3, {1, 1, 5}},
    {kAutoNegCapabilityBits, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_ifMauAutoNegTable, 3, {1, 1, 9}},
    {kAutoNegCapAdvertisedBits, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_ifMauAutoNegTable, 3,
     {1, 1, kAdvertisedColumn}},
};

// Finds the port of a request among 1..N: the exact instance, or for a
// get-next the first one after the request. Writes the instance back into
// name. 0 when there is none.
uint32_t header_ifMauTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len) {
  return header_port_row(vp, name, length, exact, var_len, snmp_bus_port_count());
}

// The column and port of a writable instance name under base
// (<base>.1.1.<column>.<port>); false for any other name.
bool instance_of(const oid* base, const oid* name, size_t name_len, oid* column, uint32_t* port) {
  if (name == nullptr || name_len != kMauBaseLen + 4) return false;
  if (snmp_oid_compare(name, kMauBaseLen, base, kMauBaseLen) != 0) return false;
  if (name[kMauBaseLen] != 1 || name[kMauBaseLen + 1] != 1) return false;
  const oid p = name[kMauBaseLen + 3];
  if (p < 1 || p > snmp_bus_port_count()) return false;
  *column = name[kMauBaseLen + 2];
  *port = static_cast<uint32_t>(p);
  return true;
}

// Sends one request of group 5 in the module's block and returns it.
SnmpSystemRequest& call(uint32_t op, uint32_t item, uint32_t port) {
  SnmpSystemRequest& req = g.block;
  req.op = op;
  req.item = item;
  req.index = port;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req;
}

// An object-identifier answer of the block (its length in bytes of 32-bit
// sub-identifiers in the value word). A failed read (length 0) answers
// zeroDotZero, the MIB's value for an unknown type.
u_char* oid_answer(const SnmpSystemRequest& req, size_t* var_len) {
  size_t n = copy_request_oid(req, req.value / sizeof(uint32_t), g.oid_ret);
  if (n < 2) {
    g.oid_ret[0] = 0;
    g.oid_ret[1] = 0;
    n = 2;
  }
  *var_len = n * sizeof(oid);
  return reinterpret_cast<u_char*>(g.oid_ret);
}

// An octet answer, copied octet for octet (zero octets included).
u_char* octet_answer(const SnmpSystemRequest& req, size_t* var_len) {
  size_t n = req.value;
  if (n > sizeof g.octets) n = sizeof g.octets;
  std::memcpy(g.octets, req.text, n);
  *var_len = n;
  return g.octets;
}

u_char* long_answer(const SnmpSystemRequest& req, size_t* var_len) {
  g.long_ret = static_cast<long>(req.value);
  *var_len = sizeof g.long_ret;
  return reinterpret_cast<u_char*>(&g.long_ret);
}

// The MAU type of an OBJECT IDENTIFIER value, 0 when the value is none.
uint32_t mau_type_of(const u_char* var_val, size_t var_val_len) {
  if (var_val == nullptr || var_val_len != kMauTypeLen * sizeof(oid)) return 0;
  oid value[kMauTypeLen];
  std::memcpy(value, var_val, sizeof value);
  for (size_t i = 0; i + 1 < kMauTypeLen; ++i)
    if (value[i] != kMauTypePrefix[i]) return 0;
  const oid type = value[kMauTypeLen - 1];
  return type >= 1 && type <= 64 ? static_cast<uint32_t>(type) : 0;
}

uint32_t default_type_get(uint32_t port) {
  const SnmpSystemRequest& req = call(SNMP_OP_GET, kDefaultType, port);
  return req.value == kMauTypeLen * sizeof(uint32_t) ? req.oid[kMauTypeLen - 1] : 0;
}

// Sends the type (op SET, or CHECK for the checks alone): 0, or
// commitFailed when the back end refused it.
int default_type_send(uint32_t op, uint32_t port, uint32_t type) {
  SnmpSystemRequest& req = g.block;
  req.error = 0;
  std::memset(req.oid, 0, sizeof req.oid);
  for (size_t i = 0; i + 1 < kMauTypeLen; ++i) req.oid[i] = kMauTypePrefix[i];
  req.oid[kMauTypeLen - 1] = type;
  req.value = static_cast<uint32_t>(kMauTypeLen * sizeof(uint32_t));
  call(op, kDefaultType, port);
  return req.error == 1 ? SNMP_ERR_COMMITFAILED : SNMP_ERR_NOERROR;
}

int default_type_set(uint32_t port, uint32_t type) { return default_type_send(SNMP_OP_SET, port, type); }

int admin_status_set(uint32_t port, uint32_t value) {
  SnmpSystemRequest& req = g.block;
  req.error = 0;
  req.value = value;
  call(SNMP_OP_SET, kAutoNegAdminStatus, port);
  return req.error == 1 ? SNMP_ERR_COMMITFAILED : SNMP_ERR_NOERROR;
}

}  // namespace

void init_ifMau() {
  g.block = SnmpSystemRequest{};
  g.block.group = kGroup;
  register_mib("ifMauBasicGroup", reinterpret_cast<struct variable*>(g_basic_vars), sizeof(struct variable4),
               std::size(g_basic_vars), const_cast<oid*>(kMauBasicOid), kMauBaseLen);
  register_mib("ifMauAutoNegGroup", reinterpret_cast<struct variable*>(g_autoneg_vars), sizeof(struct variable4),
               std::size(g_autoneg_vars), const_cast<oid*>(kMauAutoNegOid), kMauBaseLen);
}

u_char* var_ifMauTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_ifMauTable(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  if (vp->magic == kDefaultType) *write_method = write_ifMauDefaultType;
  switch (vp->magic) {
    case kType:
    case kDefaultType:
      return oid_answer(call(SNMP_OP_GET, vp->magic, port), var_len);
    case kMediaAvailable:
    case kTypeList:
    case kAutoNegSupported:
      return long_answer(call(SNMP_OP_GET, vp->magic, port), var_len);
    case kTypeListBits:
      return octet_answer(call(SNMP_OP_GET, vp->magic, port), var_len);
    default:
      snmp_set_detail("Undefined ifMau MIb reference");
      return nullptr;
  }
}

u_char* var_ifMauAutoNegTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_ifMauTable(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  if (vp->magic == kAutoNegAdminStatus || vp->magic == kAutoNegCapAdvertisedBits)
    *write_method = write_ifMauAutoNegTable;
  switch (vp->magic) {
    case kAutoNegAdminStatus:
    case kAutoNegCapability:
      return long_answer(call(SNMP_OP_GET, vp->magic, port), var_len);
    case kAutoNegCapabilityBits:
    case kAutoNegCapAdvertisedBits:
      return octet_answer(call(SNMP_OP_GET, vp->magic, port), var_len);
    default:
      snmp_set_detail("Undefined ifMau MIb reference");
      return nullptr;
  }
}

int write_ifMauDefaultType(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                           oid* name, size_t name_len) {
  oid column = 0;
  uint32_t port = 0;
  const bool known = instance_of(kMauBasicOid, name, name_len, &column, &port) && column == kDefaultTypeColumn;
  return set_write(action, {.reserve1 =
                                [&] {
                                  if (var_val_type != ASN_OBJECT_ID) return SNMP_ERR_WRONGTYPE;
                                  if (var_val == nullptr || var_val_len % sizeof(oid) != 0 ||
                                      var_val_len > MAX_OID_LEN * sizeof(oid))
                                    return SNMP_ERR_WRONGLENGTH;
                                  const uint32_t type = mau_type_of(var_val, var_val_len);
                                  if (type == 0) return SNMP_ERR_WRONGVALUE;
                                  if (!known) return SNMP_ERR_NOTWRITABLE;
                                  // A type the port cannot take (not in its list, or
                                  // another than a combo port's): refused here, not in ACTION.
                                  if (default_type_send(SNMP_OP_CHECK, port, type) != SNMP_ERR_NOERROR)
                                    return SNMP_ERR_WRONGVALUE;
                                  return SNMP_ERR_NOERROR;
                                },
                            .action = [&] {
                              const uint32_t type = mau_type_of(var_val, var_val_len);
                              if (!known || type == 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              const uint32_t old = default_type_get(port);
                              const int rc = default_type_set(port, type);
                              if (old == 0) return set_unchanged(rc);  // none to put back
                              return set_result(
                                  rc, [port, old] { return default_type_set(port, old) == SNMP_ERR_NOERROR; });
                            }});
}

int write_ifMauAutoNegTable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                            oid* name, size_t name_len) {
  oid column = 0;
  uint32_t port = 0;
  const bool known = instance_of(kMauAutoNegOid, name, name_len, &column, &port) &&
                     (column == kAdminStatusColumn || column == kAdvertisedColumn);
  if (!known) {
    snmp_set_detail("Undefined ifMau MIb reference");
    return action == RESERVE1 ? SNMP_ERR_NOTWRITABLE : action == ACTION ? SNMP_ERR_COMMITFAILED : SNMP_ERR_NOERROR;
  }
  return set_write(
      action,
      {.reserve1 =
           [&] {
             if (column == kAdminStatusColumn) {
               long v = 0;
               const int err = check_integer("ifMauAutoNegAdminStatus", var_val, var_val_type, var_val_len, &v);
               if (err != SNMP_ERR_NOERROR) return err;
               return v == 1 || v == 2 ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
             }
             if (var_val_type != ASN_OCTET_STR) return SNMP_ERR_WRONGTYPE;
             // bOther(0) .. b1000baseTFD(15): one or two octets.
             if (var_val == nullptr || var_val_len < 1 || var_val_len > 2) return SNMP_ERR_WRONGLENGTH;
             // The switch keeps no advertisement of its own: a port advertises
             // what its mode allows (the port settings), so only the bits it
             // reads are taken; others would not read back, or not after a
             // restart.
             const SnmpSystemRequest& now = call(SNMP_OP_GET, kAutoNegCapAdvertisedBits, port);
             const uint8_t want[2] = {var_val[0], var_val_len > 1 ? var_val[1] : uint8_t{0}};
             if (now.value != 2 || std::memcmp(now.text, want, 2) != 0) return SNMP_ERR_INCONSISTENTVALUE;
             return SNMP_ERR_NOERROR;
           },
       .action = [&] {
         if (column == kAdminStatusColumn) {
           const uint32_t old = call(SNMP_OP_GET, kAutoNegAdminStatus, port).value;
           long v = 0;
           std::memcpy(&v, var_val, sizeof v);
           const int rc = admin_status_set(port, static_cast<uint32_t>(v));
           if (old != 1 && old != 2) return set_unchanged(rc);  // none to put back
           return set_result(rc, [port, old] { return admin_status_set(port, old) == SNMP_ERR_NOERROR; });
         }
         return set_unchanged();  // the bits it reads: no change
       }});
}

size_t mau_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
