// dot1qBase, dot1qStatic and dot1qTp: VLAN limits and counts, the static
// unicast and multicast tables, the filtering database, the learned
// addresses, the multicast groups and the forwarding port sets per VLAN.
// Walks run over the back end's unsorted rows and pick the matching (or
// next) instance name; the unicast address tables (static and learned),
// which grow with the traffic, keep sorted indexes of the address-table
// snapshot instead.
#include <cstdio>
#include <cstring>
#include <vector>

#include "snmp/mibs/mib_dot1d_common.h"
#include "snmp/mibs/mib_dot1q.h"

#include <net-snmp/agent/util_funcs/header_simple_table.h>

namespace swmib {
namespace {

using namespace dot1q;

constexpr oid kBaseOid[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 1};
constexpr oid kStaticOid[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 3};
constexpr oid kTpOid[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 2};
constexpr size_t kBaseLen = sizeof kBaseOid / sizeof kBaseOid[0];

// Magic numbers of the records: the back end's object codes where there is
// one, and numbers of their own for the columns answered from a record.
enum : u_char {
  kGvrpStatus = 80,
  kUcAddress = 81,
  kUcReceivePort = 82,
  kUcAllowedToGoTo = 83,
  kUcStatus = 84,
  kMcStaticEgress = 87,
  kMcForbiddenEgress = 88,
  kMcStatus = 89,
  kMcCount = 90,
  kMcRecord = 91,
  kFdbId = 92,
  kFdbDynamicCount = 93,
  kTpFdbAddress = 94,
  kTpFdbPort = 95,
  kTpFdbStatus = 96,
  kFwdAllPorts = 100,
  kFwdAllStatic = 101,
  kFwdAllForbidden = 102,
  kFwdUnregPorts = 103,
  kFwdUnregStatic = 104,
  kFwdUnregForbidden = 105,
  kMcAddress = 200,
  kMcReceivePort = 201,
  kGroupAddress = 202,
  kGroupEgress = 203,
  kGroupLearnt = 204,
};

// dot1dStatic codes the address walks borrow, and dot1qVlan's slot codes.
constexpr uint32_t kL2Prepare = 25;
constexpr uint32_t kL2Mac = 26;
constexpr uint32_t kL2Port = 27;
constexpr uint32_t kL2Count = 30;
constexpr uint32_t kL2Entry = 31;
constexpr uint32_t kSlotVid = 141;
constexpr uint32_t kSlotCount = 142;

// Answers stay here until the library has copied them; only the "snmpd"
// thread touches them.
struct State {
  SnmpBridgeRequest base{};     // "dot1qBase"
  SnmpBridgeRequest stat{};     // "dot1qStatic"
  SnmpBridgeRequest tp{};       // "dot1qtp_parms"
  SnmpBridgeRequest fdb{};      // the learned-address index's refresh
  dot1d::AddressIndex tp_fdb;   // dot1qTpFdbTable's rows by instance
  SnmpBridgeRequest uc{};       // the static unicast index's refresh
  dot1d::AddressIndex unicast;  // dot1qStaticUnicastTable's rows by instance
  Dot1qStaticMcastRecord mc{};  // the matched multicast entry
  long long_ret = 0;
  u_char octets[128] = {};
};
State g;

uint32_t port_count() {
  const uint32_t n = snmp_bus_port_count();
  return n > kMaxPorts ? kMaxPorts : n;
}
uint32_t list_len() { return (port_count() + 7) / 8; }

bool q_mode() { return snmp_bus_vlan_mode() == 2; }

// One bridge request in block req, which keeps its answer.
SnmpBridgeRequest& bridge(SnmpBridgeRequest& req, uint32_t module, uint32_t op, uint32_t code, uint32_t index,
                          uint32_t value = 0) {
  req = SnmpBridgeRequest{};
  req.module = module;
  req.op = op;
  req.code = code;
  req.index = index;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &req);
  return req;
}
bool ok(const SnmpBridgeRequest& req) { return req.status == 0; }

u_char* long_answer(long v, size_t* var_len) {
  g.long_ret = v;
  *var_len = sizeof g.long_ret;
  return reinterpret_cast<u_char*>(&g.long_ret);
}
u_char* octets_answer(const void* p, size_t n, size_t* var_len) {
  if (n > sizeof g.octets) n = sizeof g.octets;
  std::memcpy(g.octets, p, n);
  *var_len = n;
  return g.octets;
}

int check_octets(const char* mod, u_char type, size_t len, size_t min, size_t max) {
  if (type != ASN_OCTET_STR) {
    std::fprintf(stderr, "write to %s not ASN_OCTET_STR\n", mod);
    return SNMP_ERR_WRONGTYPE;
  }
  if (len < min || len > max) {
    std::fprintf(stderr, "write to %s: bad length\n", mod);
    return SNMP_ERR_WRONGLENGTH;
  }
  return SNMP_ERR_NOERROR;
}

int check_range(const char* mod, const u_char* val, u_char type, size_t len, long lo, long hi, long* out) {
  long v = 0;
  const int err = check_integer(mod, val, type, len, &v);
  if (err != SNMP_ERR_NOERROR) return err;
  if (v < lo || v > hi) {
    std::fprintf(stderr, "write to %s: bad value\n", mod);
    return SNMP_ERR_WRONGVALUE;
  }
  if (out != nullptr) *out = v;
  return SNMP_ERR_NOERROR;
}

// ---- address rows -------------------------------------------------------------------

// One unicast row of the address-table snapshot.
struct UcRow {
  uint32_t index;
  uint8_t mac[6];
  uint32_t port;
};

// Runs fn(row) over the unicast rows of the snapshot (refreshed first);
// with_port asks for the receive port too. fn returns false to stop.
template <typename Fn>
void for_unicast_rows(bool with_port, Fn fn) {
  SnmpBridgeRequest req{};
  bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Prepare, 0);
  const uint32_t count = bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Count, 0).value;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ok(bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Mac, i))) continue;
    UcRow row{i, {}, 0};
    std::memcpy(row.mac, req.data, 6);
    if (is_group_mac(row.mac)) continue;
    if (with_port) row.port = bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Port, i).value;
    if (!fn(row)) return;
  }
}

// Runs fn(row, record) over the static multicast entries.
template <typename Fn>
void for_mcast_rows(Fn fn) {
  SnmpBridgeRequest req{};
  const uint32_t count = bridge(req, kModStatic, SNMP_OP_GET, kMcCount, 0).value;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ok(bridge(req, kModStatic, SNMP_OP_GET, kMcRecord, i))) continue;
    const Dot1qStaticMcastRecord rec = req.args.mc;
    if (!fn(i, rec)) return;
  }
}

// The static unicast row of an instance name (fdb 1, address, port); -1
// when it names none.
long unicast_row_of(const oid* name, size_t len) {
  oid col_prefix[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 3, 1, 1, 0};
  oid sub[8];
  uint8_t mac[6];
  for (oid c : {kUcAllowedToGoTo - 80, kUcStatus - 80}) {
    col_prefix[12] = c;
    if (instance_of(name, len, col_prefix, 13, 8, sub)) break;
    sub[0] = 0;
  }
  if (sub[0] != 1 || !mac_of(sub + 1, mac)) return -1;
  long found = -1;
  for_unicast_rows(true, [&](const UcRow& r) {
    if (std::memcmp(r.mac, mac, 6) != 0 || r.port != sub[7]) return true;
    found = r.index;
    return false;
  });
  return found;
}

// The static multicast row of an instance name (VID, address, 0); -1 when
// it names none. rec receives the entry. The table shows entries with
// ports only; UNDO also finds one a write left without ports (any_map).
long mcast_row_of(const oid* name, size_t len, Dot1qStaticMcastRecord* rec, bool any_map = false) {
  if (name == nullptr || len != 13 + 8) return -1;
  const oid* sub = name + 13;
  uint8_t mac[6];
  if (sub[7] != 0 || sub[0] < 1 || sub[0] > 4094 || !mac_of(sub + 1, mac)) return -1;
  long found = -1;
  for_mcast_rows([&](uint32_t i, const Dot1qStaticMcastRecord& r) {
    if (r.vid != sub[0] || std::memcmp(r.mac, mac, 6) != 0 || (!any_map && !map_any(r.ports))) return true;
    found = i;
    *rec = r;
    return false;
  });
  return found;
}

// ---- dot1qBase ------------------------------------------------------------------------

int write_dot1qGvrpStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid*,
                          size_t) {
  return set_write(action,
                   {.reserve1 = [&] { return check_range("dot1qBase", var_val, var_val_type, var_val_len, 1, 2, nullptr); },
                    .action = [] { return set_unchanged(SNMP_ERR_NOTWRITABLE); }});
}

u_char* var_dot1qBase(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic < 76 || vp->magic > 80) {
    snmp_set_detail("Undefined qBase MIb reference");
    return nullptr;
  }
  if (vp->magic == kGvrpStatus) *write_method = write_dot1qGvrpStatus;
  const SnmpBridgeRequest& r = bridge(g.base, kModBase, SNMP_OP_GET, vp->magic, 0);
  return long_answer(static_cast<long>(r.value), var_len);
}

struct variable4 g_base_vars[] = {
    {76, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1qBase, 1, {1}},
    {77, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1qBase, 1, {2}},
    {78, ASN_UNSIGNED, NETSNMP_OLDAPI_RONLY, var_dot1qBase, 1, {3}},
    {79, ASN_UNSIGNED, NETSNMP_OLDAPI_RONLY, var_dot1qBase, 1, {4}},
    {kGvrpStatus, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_dot1qBase, 1, {5}},
};

// ---- dot1qStatic ----------------------------------------------------------------------

int write_dot1qStaticUnicastAllowedToGoTo(int action, u_char*, u_char var_val_type, size_t var_val_len, u_char*,
                                          oid*, size_t) {
  return set_write(
      action, {.reserve1 = [&] { return check_octets("dot1qStatic", var_val_type, var_val_len, list_len(), list_len()); },
               .reserve2 = [] { return SNMP_ERR_NOTWRITABLE; }});
}

// A static unicast status write that COMMIT still has to make.
struct DeferredStatus {
  long value = 0;
};
OidStore<DeferredStatus> g_unicast_deferred;

bool unicast_status_send(const oid* name, size_t name_len, long v) {
  const long row = unicast_row_of(name, name_len);
  SnmpBridgeRequest req{};
  const bool sent =
      row >= 0 &&
      ok(bridge(req, kModStatic, SNMP_OP_SET, kUcStatus, static_cast<uint32_t>(row), static_cast<uint32_t>(v)));
  g.unicast.invalidate();
  return sent;
}

// The instances of the unicast address tables: the filtering database (1)
// and the address, then in dot1qStaticUnicastTable the receive port.
constexpr size_t kTpFdbInstanceLen = 7;
constexpr size_t kUcInstanceLen = 8;

// The unicast addresses of the snapshot by instance (with the receive port
// when with_port), rebuilt only when the address table changed (as
// dot1dTpFdbTable's), so that a walk costs one scan rather than one per
// varbind.
const dot1d::SortedRows& unicast_index(dot1d::AddressIndex& index, SnmpBridgeRequest& blk, uint32_t module,
                                       bool with_port) {
  blk.module = module;
  return index.refresh(blk, [with_port](uint32_t i, std::vector<dot1d::IndexedRow>& out) {
    SnmpBridgeRequest req{};
    if (!ok(bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Mac, i)) || is_group_mac(req.data)) return;
    dot1d::IndexedRow row;
    row.instance.resize(with_port ? kUcInstanceLen : kTpFdbInstanceLen);
    row.instance[0] = 1;
    dot1d::mac_instance(req.data, row.instance.data() + 1);
    if (with_port) row.instance[7] = bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Port, i).value;
    row.row = i;
    out.push_back(std::move(row));
  });
}

const dot1d::SortedRows& unicast_rows() { return unicast_index(g.unicast, g.uc, kModStatic, true); }

u_char* var_dot1qStaticUnicastTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                    WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  const dot1d::IndexedRow* row = dot1d::lookup(unicast_rows(), vp, name, length, exact, kUcInstanceLen);
  if (row == nullptr) return nullptr;
  *var_len = sizeof(long);
  SnmpBridgeRequest& r = bridge(g.stat, kModStatic, SNMP_OP_GET, vp->magic, row->row);
  switch (vp->magic) {
    case kUcAddress:
      return octets_answer(r.data, 6, var_len);
    case kUcReceivePort:
      return long_answer(static_cast<long>(r.value), var_len);
    case kUcAllowedToGoTo:
      *write_method = write_dot1qStaticUnicastAllowedToGoTo;
      return octets_answer(r.data, list_len(), var_len);
    case kUcStatus:
      *write_method = write_dot1qStaticUnicastStatus;
      return long_answer(static_cast<long>(r.value), var_len);
    default:
      snmp_set_detail("Undefined MIB reference");
      return nullptr;
  }
}

// The member ports of a static multicast entry (87) go to the back end in
// ACTION, the entry's old ports kept for UNDO.
struct McastPorts {
  uint8_t list[kMapBytes] = {};
};

bool mcast_ports_send(long row, const uint8_t* list, size_t len) {
  SnmpBridgeRequest req{};
  req.module = kModStatic;
  req.op = SNMP_OP_SET;
  req.code = kMcStaticEgress;
  req.index = static_cast<uint32_t>(row);
  std::memcpy(req.data, list, len < sizeof req.data ? len : sizeof req.data);
  req.value = static_cast<uint32_t>(len);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &req);
  return ok(req);
}

int write_dot1qStaticMulticastStaticEgressPorts(int action, u_char* var_val, u_char var_val_type,
                                                size_t var_val_len, u_char*, oid* name, size_t name_len) {
  return set_write(action, {.reserve1 =
                                [&] {
                                  const int err = check_octets("dot1qStatic", var_val_type, var_val_len,
                                                               list_len(), list_len());
                                  if (err != SNMP_ERR_NOERROR) return err;
                                  return portlist_within(var_val, var_val_len, port_count()) ? SNMP_ERR_NOERROR
                                                                                             : SNMP_ERR_WRONGVALUE;
                                },
                            .action = [&] {
                              Dot1qStaticMcastRecord rec{};
                              const long row = mcast_row_of(name, name_len, &rec);
                              if (row < 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              McastPorts old;
                              std::memcpy(old.list, rec.ports, sizeof old.list);
                              std::vector<oid> instance(name, name + name_len);
                              if (!mcast_ports_send(row, var_val, var_val_len))
                                return set_unchanged(SNMP_ERR_COMMITFAILED);
                              return set_changed([old, instance = std::move(instance)] {
                                Dot1qStaticMcastRecord now{};
                                const long at = mcast_row_of(instance.data(), instance.size(), &now, true);
                                return at >= 0 && mcast_ports_send(at, old.list, list_len());
                              });
                            }});
}

// The switch keeps no forbidden ports: only the empty list it reads is
// taken.
int write_dot1qStaticMulticastForbiddenEgressPorts(int action, u_char* var_val, u_char var_val_type,
                                                   size_t var_val_len, u_char*, oid*, size_t) {
  return set_write(action, {.reserve1 = [&] {
                     const int err = check_octets("dot1qStatic", var_val_type, var_val_len, list_len(), list_len());
                     if (err != SNMP_ERR_NOERROR) return err;
                     return map_any(var_val, var_val_len) ? SNMP_ERR_INCONSISTENTVALUE : SNMP_ERR_NOERROR;
                   }});
}

// Deleting an entry (2) cannot be taken back: ACTION only makes sure the
// entry is there and COMMIT, which runs once every varbind has been
// applied, deletes it. The switch keeps static multicast entries as
// permanent (3), the value they read and change nothing; other(1),
// deleteOnReset(4) and deleteOnTimeout(5) it could not keep.
int write_dot1qStaticMulticastStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                     oid* name, size_t name_len) {
  Dot1qStaticMcastRecord rec{};
  return set_write(
      action,
      {.reserve1 = [&] { return check_range("dot1qStatic", var_val, var_val_type, var_val_len, 2, 3, nullptr); },
       .action = [&] { return set_unchanged(mcast_row_of(name, name_len, &rec) < 0 ? SNMP_ERR_COMMITFAILED : 0); },
       .commit = [&] {
         const long row = mcast_row_of(name, name_len, &rec);
         if (row < 0) return SNMP_ERR_COMMITFAILED;
         long v = 0;
         std::memcpy(&v, var_val, sizeof v);
         SnmpBridgeRequest req{};
         bridge(req, kModStatic, SNMP_OP_SET, kMcStatus, static_cast<uint32_t>(row), static_cast<uint32_t>(v));
         return ok(req) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED;
       }});
}

u_char* var_dot1qStaticMulticastTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                      WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  OidPick pick(name, *length, exact != 0);
  for_mcast_rows([&](uint32_t, const Dot1qStaticMcastRecord& r) {
    if (!map_any(r.ports)) return true;
    Cand c(vp->name, vp->namelen);
    c.add(r.vid).add_mac(r.mac).add(0);
    if (pick.offer(c.o.data(), c.len)) g.mc = r;
    return true;
  });
  if (!pick.found()) return nullptr;
  pick.store(name, length);
  *var_len = sizeof(long);
  static const uint8_t kZero[kMapBytes] = {};
  switch (vp->magic) {
    case kMcAddress:
      return octets_answer(g.mc.mac, 6, var_len);
    case kMcReceivePort:
      return long_answer(0, var_len);
    case kMcStaticEgress:
      *write_method = write_dot1qStaticMulticastStaticEgressPorts;
      return octets_answer(g.mc.ports, list_len(), var_len);
    case kMcForbiddenEgress:
      *write_method = write_dot1qStaticMulticastForbiddenEgressPorts;
      return octets_answer(kZero, list_len(), var_len);
    case kMcStatus:
      *write_method = write_dot1qStaticMulticastStatus;
      return long_answer(3, var_len);
    default:
      snmp_set_detail("Undefined MIB reference");
      return nullptr;
  }
}

struct variable4 g_static_vars[] = {
    {kUcAddress, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qStaticUnicastTable, 3, {1, 1, 1}},
    {kUcReceivePort, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1qStaticUnicastTable, 3, {1, 1, 2}},
    {kUcAllowedToGoTo, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qStaticUnicastTable, 3, {1, 1, 3}},
    {kUcStatus, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_dot1qStaticUnicastTable, 3, {1, 1, 4}},
    {kMcAddress, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qStaticMulticastTable, 3, {2, 1, 1}},
    {kMcReceivePort, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1qStaticMulticastTable, 3, {2, 1, 2}},
    {kMcStaticEgress, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qStaticMulticastTable, 3, {2, 1, 3}},
    {kMcForbiddenEgress, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qStaticMulticastTable, 3, {2, 1, 4}},
    {kMcStatus, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_dot1qStaticMulticastTable, 3, {2, 1, 5}},
};

// ---- dot1qTp --------------------------------------------------------------------------

u_char* var_dot1qFdbTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                          WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  if (header_simple_table(vp, name, length, exact, var_len, write_method, 1) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic != kFdbId && vp->magic != kFdbDynamicCount) {
    snmp_set_detail("Undefined MIB Reference");
    return nullptr;
  }
  return long_answer(static_cast<long>(bridge(g.tp, kModTp, SNMP_OP_GET, vp->magic, 0).value), var_len);
}

const dot1d::SortedRows& tp_fdb_rows() { return unicast_index(g.tp_fdb, g.fdb, kModTp, false); }

u_char* var_dot1qTpFdbTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                            WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  const dot1d::IndexedRow* row = dot1d::lookup(tp_fdb_rows(), vp, name, length, exact, kTpFdbInstanceLen);
  if (row == nullptr) return nullptr;
  *var_len = sizeof(long);
  const uint32_t value = vp->magic == kTpFdbPort ? 0xffffffffu : 0;
  SnmpBridgeRequest& r = bridge(g.tp, kModTp, SNMP_OP_GET, vp->magic, row->row, value);
  switch (vp->magic) {
    case kTpFdbAddress:
      return octets_answer(r.data, 6, var_len);
    case kTpFdbPort:
    case kTpFdbStatus:
      return long_answer(static_cast<long>(r.value), var_len);
    default:
      snmp_set_detail("Undefined MIB Reference");
      return nullptr;
  }
}

u_char* var_dot1qTpGroupTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  OidPick pick(name, *length, exact != 0);
  for_mcast_rows([&](uint32_t, const Dot1qStaticMcastRecord& r) {
    Cand c(vp->name, vp->namelen);
    c.add(r.vid).add_mac(r.mac);
    if (pick.offer(c.o.data(), c.len)) g.mc = r;
    return true;
  });
  if (!pick.found()) return nullptr;
  pick.store(name, length);
  switch (vp->magic) {
    case kGroupAddress:
      return octets_answer(g.mc.mac, 6, var_len);
    case kGroupEgress:
      return octets_answer(g.mc.ports, list_len(), var_len);
    case kGroupLearnt: {
      // The groups are the static multicast entries: no port of theirs was
      // learnt.
      static const uint8_t kNone[kMapBytes] = {};
      return octets_answer(kNone, list_len(), var_len);
    }
    default:
      snmp_set_detail("Undefined MIB Reference");
      return nullptr;
  }
}

// The switch keeps no static or forbidden forwarding ports: the writable
// forwarding columns take only the empty list they read (missing octets
// are ports that are not in it) and change nothing.
int fwd_check(int action, const u_char* var_val, u_char var_val_type, size_t var_val_len) {
  return set_write(action, {.reserve1 = [&] {
                     const int err = check_octets("dot1qTp", var_val_type, var_val_len, 0, list_len());
                     if (err != SNMP_ERR_NOERROR) return err;
                     return map_any(var_val, var_val_len) ? SNMP_ERR_INCONSISTENTVALUE : SNMP_ERR_NOERROR;
                   }});
}
int write_dot1qForwardAllStaticPorts(int action, u_char* val, u_char type, size_t len, u_char*, oid*, size_t) {
  return fwd_check(action, val, type, len);
}
int write_dot1qForwardAllForbiddenPorts(int action, u_char* val, u_char type, size_t len, u_char*, oid*, size_t) {
  return fwd_check(action, val, type, len);
}
int write_dot1qForwardUnregisteredStaticPorts(int action, u_char* val, u_char type, size_t len, u_char*, oid*,
                                              size_t) {
  return fwd_check(action, val, type, len);
}
int write_dot1qForwardUnregisteredForbiddenPorts(int action, u_char* val, u_char type, size_t len, u_char*, oid*,
                                                 size_t) {
  return fwd_check(action, val, type, len);
}

// The VLAN slot of the forwarding tables' instance, -1 when none.
long header_dot1qForwardTable(struct variable* vp, oid* name, size_t* length, int exact) {
  SnmpBridgeRequest req{};
  const uint32_t slots = bridge(req, kModVlan, SNMP_OP_GET, kSlotCount, 0).value;
  OidPick pick(name, *length, exact != 0);
  long current = -1;
  for (uint32_t i = 0; i < slots; ++i) {
    if (!ok(bridge(req, kModVlan, SNMP_OP_GET, kSlotVid, i))) continue;
    Cand c(vp->name, vp->namelen);
    c.add(req.value);
    if (pick.offer(c.o.data(), c.len)) current = i;
  }
  if (!pick.found()) return -1;
  pick.store(name, length);
  return current;
}

u_char* var_dot1qForwardTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method) {
  *write_method = nullptr;
  if (!q_mode()) return nullptr;
  const long slot = header_dot1qForwardTable(vp, name, length, exact);
  if (slot < 0) return nullptr;
  switch (vp->magic) {
    case kFwdAllStatic:
      *write_method = write_dot1qForwardAllStaticPorts;
      break;
    case kFwdAllForbidden:
      *write_method = write_dot1qForwardAllForbiddenPorts;
      break;
    case kFwdUnregStatic:
      *write_method = write_dot1qForwardUnregisteredStaticPorts;
      break;
    case kFwdUnregForbidden:
      *write_method = write_dot1qForwardUnregisteredForbiddenPorts;
      break;
    case kFwdAllPorts:
    case kFwdUnregPorts:
      break;
    default:
      snmp_set_detail("Undefined MIB Reference");
      return nullptr;
  }
  const SnmpBridgeRequest& r = bridge(g.tp, kModTp, SNMP_OP_GET, vp->magic, static_cast<uint32_t>(slot));
  return octets_answer(r.data, list_len(), var_len);
}

u_char* var_dot1qForwardAllTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method) {
  return var_dot1qForwardTable(vp, name, length, exact, var_len, write_method);
}
u_char* var_dot1qForwardUnregisteredTable(struct variable* vp, oid* name, size_t* length, int exact,
                                          size_t* var_len, WriteMethod** write_method) {
  return var_dot1qForwardTable(vp, name, length, exact, var_len, write_method);
}

struct variable4 g_tp_vars[] = {
    {kFdbId, ASN_UNSIGNED, NETSNMP_OLDAPI_RONLY, var_dot1qFdbTable, 3, {1, 1, 1}},
    {kFdbDynamicCount, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_dot1qFdbTable, 3, {1, 1, 2}},
    {kTpFdbAddress, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qTpFdbTable, 3, {2, 1, 1}},
    {kTpFdbPort, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1qTpFdbTable, 3, {2, 1, 2}},
    {kTpFdbStatus, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1qTpFdbTable, 3, {2, 1, 3}},
    {kGroupAddress, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qTpGroupTable, 3, {3, 1, 1}},
    {kGroupEgress, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qTpGroupTable, 3, {3, 1, 2}},
    {kGroupLearnt, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qTpGroupTable, 3, {3, 1, 3}},
    {kFwdAllPorts, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qForwardAllTable, 3, {4, 1, 1}},
    {kFwdAllStatic, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qForwardAllTable, 3, {4, 1, 2}},
    {kFwdAllForbidden, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qForwardAllTable, 3, {4, 1, 3}},
    {kFwdUnregPorts, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1qForwardUnregisteredTable, 3, {5, 1, 1}},
    {kFwdUnregStatic, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qForwardUnregisteredTable, 3, {5, 1, 2}},
    {kFwdUnregForbidden, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_dot1qForwardUnregisteredTable, 3, {5, 1, 3}},
};

template <size_t N>
void register_module(const char* name, struct variable4 (&vars)[N], const oid* base) {
  register_mib(name, reinterpret_cast<struct variable*>(vars), sizeof(struct variable4), N, const_cast<oid*>(base),
               kBaseLen);
}

}  // namespace

// Every new status deletes the entry first. An address of the static table
// would come back at its end (and so in the saved configuration): such a
// write waits for COMMIT, which comes once every varbind has been applied.
// The others are made in ACTION, the address's entry kept for UNDO.
int write_dot1qStaticUnicastStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                   oid* name, size_t name_len) {
  return set_write(
      action,
      {.reserve1 =
           [&] {
             g_unicast_deferred.drop(name, name_len);
             // other(1) names no state the switch could keep an entry in.
             long v = 0;
             const int err = check_range("dot1qStatic", var_val, var_val_type, var_val_len, 2, 5, &v);
             if (err != SNMP_ERR_NOERROR || v != 3) return err;
             // The static table keeps an address on a front port: one on none
             // (the switch's own) could not be written in the configuration.
             const long row = unicast_row_of(name, name_len);
             SnmpBridgeRequest req{};
             if (row >= 0 && ok(bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Entry, static_cast<uint32_t>(row))) &&
                 req.args.st.port == 0)
               return SNMP_ERR_INCONSISTENTVALUE;
             return SNMP_ERR_NOERROR;
           },
       // A refused status may have deleted the entry (every new status
       // deletes it first): the address goes back then too.
       .action =
           [&] {
             const long row = unicast_row_of(name, name_len);
             if (row < 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
             const auto index = static_cast<uint32_t>(row);
             SnmpBridgeRequest req{};
             const long status = static_cast<long>(bridge(req, kModStatic, SNMP_OP_GET, kUcStatus, index).value);
             if (!ok(bridge(req, kModDot1dStatic, SNMP_OP_GET, kL2Entry, index)))
               return set_unchanged(SNMP_ERR_COMMITFAILED);
             const Dot1dStaticEntryRecord entry = req.args.st;
             long value = 0;
             std::memcpy(&value, var_val, sizeof value);
             if (status == 3) {
               g_unicast_deferred.put(name, name_len, DeferredStatus{value});
               return set_unchanged();
             }
             SnmpAddressImage before;
             if (!dot1d::address_image(entry.mac, entry.vid, &before)) return set_unchanged(SNMP_ERR_COMMITFAILED);
             return SetChange{
                 unicast_status_send(name, name_len, value) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                 [before] { return dot1d::address_put_back(before); }};
           },
       .commit =
           [&] {
             DeferredStatus d;
             if (!g_unicast_deferred.take(name, name_len, &d)) return SNMP_ERR_NOERROR;
             return unicast_status_send(name, name_len, d.value) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED;
           },
       .end =
           [&](int phase) {
             if (phase != COMMIT) g_unicast_deferred.drop(name, name_len);
           }});
}

void init_dot1qBase() { register_module("dot1qBase", g_base_vars, kBaseOid); }
void init_dot1qStatic() { register_module("dot1qStatic", g_static_vars, kStaticOid); }
void init_dot1qTp() { register_module("dot1qTp", g_tp_vars, kTpOid); }

}  // namespace swmib
