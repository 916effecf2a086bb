#include "snmp/mibs/mib_dot3ad.h"

#include <array>
#include <cstring>

namespace swmib {
namespace {

constexpr oid kDot3adOid[] = {1, 2, 840, 10006, 300, 43, 1};
constexpr size_t kDot3adLen = std::size(kDot3adOid);
constexpr uint32_t kGroup = 6;

// Item codes of the system back end's group 6.
constexpr uint32_t kPortListPorts = 96;
constexpr uint32_t kActorAdminState = 97;
constexpr uint32_t kActorSystemId = 98;

// The answers live here until the library has copied them into the
// response; only the "snmpd" thread touches them.
struct State {
  SnmpSystemRequest block{};  // "dot3ad"
  u_char octets[sizeof(SnmpSystemRequest::text)] = {};
};
State g;

struct variable4 g_vars[] = {
    {kActorSystemId, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot3adAggTable, 4, {1, 1, 1, 4}},
    {kPortListPorts, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot3adAggPortListTable, 4, {1, 2, 1, 1}},
    {kActorAdminState, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot3adAggPortTable, 4, {2, 1, 1, 20}},
};

// Finds the row of a request among 1..count: the exact instance, or for a
// get-next the first one after the request. Writes the instance back into
// name. 0 when there is none.
uint32_t header_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len, uint32_t count) {
  oid newname[MAX_OID_LEN];
  if (vp->namelen + 1 > MAX_OID_LEN) return 0;
  std::memcpy(newname, vp->name, vp->namelen * sizeof(oid));
  for (uint32_t row = 1; row <= count; ++row) {
    newname[vp->namelen] = row;
    const int cmp = snmp_oid_compare(name, *length, newname, vp->namelen + 1);
    if ((exact && cmp == 0) || (!exact && cmp < 0)) {
      std::memcpy(name, newname, (vp->namelen + 1) * sizeof(oid));
      *length = vp->namelen + 1;
      *var_len = sizeof(long);
      return row;
    }
  }
  return 0;
}

// Sends one read of group 6 with the error flag cleared; false when the
// back end could not answer.
bool read(uint32_t item, uint32_t index, uint32_t value) {
  SnmpSystemRequest& req = g.block;
  req.error = 0;
  req.op = SNMP_OP_GET;
  req.item = item;
  req.index = index;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req.error != 1;
}

// The port of a dot3adAggPortActorAdminState instance name, 0 when it is
// none.
uint32_t admin_state_port(const oid* name, size_t name_len) {
  constexpr oid kSuffix[] = {2, 1, 1, 20};
  if (name == nullptr || name_len != kDot3adLen + std::size(kSuffix) + 1) return 0;
  if (snmp_oid_compare(name, kDot3adLen, kDot3adOid, kDot3adLen) != 0) return 0;
  if (snmp_oid_compare(name + kDot3adLen, std::size(kSuffix), kSuffix, std::size(kSuffix)) != 0) return 0;
  const oid port = name[name_len - 1];
  if (port < 1 || port > snmp_bus_port_count()) return 0;
  return static_cast<uint32_t>(port);
}

// The state a SET carries, or -1 (with *err the answer) when it is none.
int state_of(const u_char* var_val, u_char var_val_type, size_t var_val_len, int* err) {
  *err = SNMP_ERR_NOERROR;
  if (var_val_type == ASN_OCTET_STR) {
    if (var_val == nullptr || var_val_len != 1) {
      *err = SNMP_ERR_WRONGLENGTH;
      return -1;
    }
    return var_val[0];
  }
  long v = 0;
  *err = check_integer("dot3adAggPortActorAdminState", var_val, var_val_type, var_val_len, &v);
  if (*err != SNMP_ERR_NOERROR) return -1;
  if (v < 0 || v > 255) {
    *err = SNMP_ERR_WRONGVALUE;
    return -1;
  }
  return static_cast<int>(v);
}

// 0, or commitFailed when the back end refused the state.
int admin_state_set(uint32_t port, uint32_t state) {
  SnmpSystemRequest& req = g.block;
  req.error = 0;
  req.op = SNMP_OP_SET;
  req.item = kActorAdminState;
  req.index = port;
  req.value = state;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req.error == 1 ? SNMP_ERR_COMMITFAILED : SNMP_ERR_NOERROR;
}

}  // namespace

void init_dot3ad() {
  g.block = SnmpSystemRequest{};
  g.block.group = kGroup;
  register_mib("dot3ad_agg", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable4), std::size(g_vars),
               const_cast<oid*>(kDot3adOid), kDot3adLen);
}

// The row a request names (exact) or the next one that the back end
// answers (get-next): a row the back end cannot read is passed over in a
// walk and answers none to a get. 0 when there is none; the back end's
// answer is in the module's block.
static uint32_t find_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len, uint32_t count,
                  bool by_port) {
  for (;;) {
    const uint32_t row = header_row(vp, name, length, exact, var_len, count);
    if (row == 0) return 0;
    // Aggregator reads carry the aggregator in the value word, port reads
    // the port in the index field.
    if (read(static_cast<uint32_t>(vp->magic), by_port ? row : 0, by_port ? 0 : row)) return row;
    if (exact) return 0;
  }
}

u_char* var_dot3adAggTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                           WriteMethod** write_method) {
  *write_method = nullptr;
  if (vp->magic != kActorSystemId) return nullptr;
  if (find_row(vp, name, length, exact, var_len, snmp_bus_aggregator_count(), false) == 0) return nullptr;
  std::memcpy(g.octets, g.block.text, 6);
  *var_len = 6;
  return g.octets;
}

u_char* var_dot3adAggPortListTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method) {
  *write_method = nullptr;
  if (vp->magic != kPortListPorts) return nullptr;
  if (find_row(vp, name, length, exact, var_len, snmp_bus_aggregator_count(), false) == 0) return nullptr;
  size_t n = g.block.value;
  if (n > sizeof g.octets) n = sizeof g.octets;
  std::memcpy(g.octets, g.block.text, n);
  *var_len = n;
  return g.octets;
}

u_char* var_dot3adAggPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method) {
  *write_method = nullptr;
  if (vp->magic != kActorAdminState) return nullptr;
  if (find_row(vp, name, length, exact, var_len, snmp_bus_port_count(), true) == 0) return nullptr;
  *write_method = write_dot3adAggPortActorAdminState;
  g.octets[0] = static_cast<u_char>(g.block.value & 0xffu);
  *var_len = 1;
  return g.octets;
}

int write_dot3adAggPortActorAdminState(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                       u_char*, oid* name, size_t name_len) {
  const uint32_t port = admin_state_port(name, name_len);
  return set_write(action, {.reserve1 =
                                [&] {
                                  int err = SNMP_ERR_NOERROR;
                                  if (state_of(var_val, var_val_type, var_val_len, &err) < 0) return err;
                                  return port == 0 ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_NOERROR;
                                },
                            .action = [&] {
                              int err = SNMP_ERR_NOERROR;
                              const int state = state_of(var_val, var_val_type, var_val_len, &err);
                              if (port == 0 || state < 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              if (!read(kActorAdminState, port, 0)) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              const uint32_t old = g.block.value & 0xffu;
                              const int rc = admin_state_set(port, static_cast<uint32_t>(state));
                              if (rc != SNMP_ERR_NOERROR) return set_unchanged(rc);
                              return set_changed(
                                  [port, old] { return admin_state_set(port, old) == SNMP_ERR_NOERROR; });
                            }});
}

size_t dot3ad_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
