// dot1dStp (BRIDGE-MIB with the RSTP additions): the bridge's spanning-tree
// values, the port table and the RSTP port extension table, answered by the
// RSTP engine through the bridge back end.
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_common.h"

namespace swmib {
namespace {

using namespace dot1d;

enum : int {
  kProtocolSpec = 33,
  kTimeSinceTc = 34,
  kTopChanges = 35,
  kRootCost = 36,
  kRootPort = 37,
  kMaxAge = 38,
  kHelloTime = 39,
  kForwardDelay = 40,
  kDesignatedRoot = 41,
  kHoldTime = 42,
  kVersion = 43,
  kTxHoldCount = 44,
  kPathCostDefault = 45,
  kPriority = 46,
  kBridgeMaxAge = 47,
  kBridgeHelloTime = 48,
  kBridgeForwardDelay = 49,
  kPort = 50,
  kPortPriority = 51,
  kPortState = 52,
  kPortEnable = 53,
  kPortPathCost = 54,
  kPortForwardTransitions = 55,
  kPortDesignatedRoot = 56,
  kPortDesignatedCost = 57,
  kPortDesignatedBridge = 58,
  kPortDesignatedPort = 59,
  kPortOperEdge = 60,
  kPortOperP2P = 61,
  kPortProtocolMigration = 62,
  kPortAdminEdge = 63,
  kPortAdminP2P = 64,
  kPortAdminPathCost = 65,
};

constexpr long kMaxPathCost16 = 65535;
constexpr long kMaxAdminPathCost = 200000000;

constexpr oid kStpOid[] = {1, 3, 6, 1, 2, 1, 17, 2};
constexpr size_t kStpLen = sizeof kStpOid / sizeof kStpOid[0];
constexpr size_t kPortColumnLen = kStpLen + 3;  // ...17.2.<15|19>.1.<column>

struct Module {
  SnmpBridgeRequest blk{};
  long long_ret = 0;
  u_char octets[sizeof(SnmpBridgeRequest::data)] = {};
};
std::unique_ptr<Module> g_mod;

int write_dot1dStp(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dStpPortTable(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dStpExtPortTable(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

// What a SET of each writable object accepts, by its code; divisor 100 for
// the bridge timers (hundredths of a second in, seconds to the engine).
struct Writable {
  int code;
  IntRange range;
  uint32_t divisor = 1;
  bool fixed = false;  // the switch keeps it: only its value is accepted
  uint32_t undo_code = IntWrite::kSameCode;
};
constexpr Writable kWritable[] = {
    {kPriority, {0, 65535, 4096}},
    {kBridgeMaxAge, {600, 4000, 100}, 100},
    {kBridgeHelloTime, {100, 1000, 100}, 100},
    {kBridgeForwardDelay, {400, 3000, 100}, 100},
    {kVersion, {0, 2, 2}},
    {kTxHoldCount, {1, 10}},
    {kPathCostDefault, {1, 2}, 1, true},
    {kPortPriority, {0, 255, 16}},
    {kPortEnable, {1, 2}},
    // Reads answer the cost in use; UNDO puts back the configured one.
    {kPortPathCost, {1, 65535}, 1, false, kPortAdminPathCost},
    {kPortProtocolMigration, {1, 2}},
    {kPortAdminEdge, {1, 2}},
    {kPortAdminP2P, {0, 2}},
    // RSTP-MIB's range (0 automatic), the engine's and the command line's.
    {kPortAdminPathCost, {0, kMaxAdminPathCost}},
};

const Writable* writable(int code) {
  for (const Writable& w : kWritable) {
    if (w.code == code) return &w;
  }
  return nullptr;
}

u_char* answer(Module& m, int code, uint32_t index, size_t* var_len) {
  const SnmpBridgeRequest& r = bridge_call(m.blk, SNMP_OP_GET, static_cast<uint32_t>(code), index, 0);
  switch (code) {
    case kDesignatedRoot:
    case kPortDesignatedRoot:
    case kPortDesignatedBridge:
    case kPortDesignatedPort: {
      size_t len = r.value <= sizeof m.octets ? r.value : sizeof m.octets;
      std::memcpy(m.octets, r.data, len);
      if (len == 0 && code != kPortDesignatedPort) {
        len = 8;  // a bridge identifier the engine could not give
        std::memset(m.octets, 0, len);
      }
      *var_len = len;
      return m.octets;
    }
    default:
      // Without the spanning tree the engine has no value to give (and
      // the zero the back end leaves is no value of most of these
      // objects): the instance is absent until it runs.
      if (r.status != 0) return nullptr;
      m.long_ret = static_cast<long>(r.value);
      // The column is 1..65535: a greater cost (802.1t's 20000000 scale)
      // reads as 65535.
      if (code == kPortPathCost && m.long_ret > kMaxPathCost16) m.long_ret = kMaxPathCost16;
      *var_len = sizeof m.long_ret;
      return reinterpret_cast<u_char*>(&m.long_ret);
  }
}

u_char* var_dot1dStp(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                     WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic < kProtocolSpec || vp->magic > kBridgeForwardDelay) {
    snmp_set_detail("Undefined MIB Reference in dot1dStp");
    return nullptr;
  }
  if (writable(vp->magic) != nullptr) *write_method = write_dot1dStp;
  return answer(*g_mod, vp->magic, 0, var_len);
}

u_char* var_dot1dStpPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  if (vp->magic < kPort || vp->magic > kPortDesignatedPort) {
    snmp_set_detail("Undefined DOT1D Port MIb reference");
    return nullptr;
  }
  *write_method = write_dot1dStpPortTable;
  return answer(*g_mod, vp->magic, port, var_len);
}

u_char* var_dot1dStpExtPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  if (vp->magic < kPortOperEdge || vp->magic > kPortAdminPathCost) {
    snmp_set_detail("Unknown managed object");
    return nullptr;
  }
  *write_method = write_dot1dStpExtPortTable;
  return answer(*g_mod, vp->magic, port, var_len);
}

// The code of a column under the base (bridge objects) or an entry.
constexpr int kBridgeCodes[] = {0,  kProtocolSpec, kPriority, kTimeSinceTc, kTopChanges, kDesignatedRoot,
                                kRootCost, kRootPort, kMaxAge, kHelloTime, kHoldTime, kForwardDelay,
                                kBridgeMaxAge, kBridgeHelloTime, kBridgeForwardDelay, 0, kVersion, kTxHoldCount,
                                kPathCostDefault};
constexpr int kPortCodes[] = {0,
                              kPort,
                              kPortPriority,
                              kPortState,
                              kPortEnable,
                              kPortPathCost,
                              kPortDesignatedRoot,
                              kPortDesignatedCost,
                              kPortDesignatedBridge,
                              kPortDesignatedPort,
                              kPortForwardTransitions};
constexpr int kExtCodes[] = {0, kPortProtocolMigration, kPortAdminEdge, kPortOperEdge, kPortAdminP2P, kPortOperP2P,
                             kPortAdminPathCost};

template <size_t N>
int code_of(const int (&codes)[N], oid column) {
  return column < N ? codes[column] : 0;
}

// The bridge times of one SET (seconds; 0 where the SET gives none) go to
// the engine together, by the first of their varbinds' ACTION: their
// relation holds for the values the SET leaves, whatever the varbinds'
// order, and UNDO puts all three back at once.
struct TimesWrite {
  SnmpBridgeTimes want;
  bool acted = false;
  int result = SNMP_ERR_NOERROR;
};
PerRequest<TimesWrite> g_times;

bool is_time(int code) { return code == kBridgeMaxAge || code == kBridgeHelloTime || code == kBridgeForwardDelay; }

bool times_send(const SnmpBridgeTimes& t) {
  SnmpBridgeRequest& blk = g_mod->blk;
  std::memcpy(blk.data, &t, sizeof t);
  return bridge_call(blk, SNMP_OP_SET, kBridgeTimesSet, kNoIndex, 0).status == 0;
}

SetChange times_action() {
  TimesWrite& tw = g_times.get();
  if (tw.acted) return set_unchanged(tw.result);
  tw.acted = true;
  SnmpBridgeTimes old;
  uint32_t* fields[] = {&old.max_age, &old.hello, &old.forward_delay};
  const int codes[] = {kBridgeMaxAge, kBridgeHelloTime, kBridgeForwardDelay};
  for (size_t i = 0; i < std::size(codes); ++i) {
    const SnmpBridgeRequest& r = bridge_call(g_mod->blk, SNMP_OP_GET, static_cast<uint32_t>(codes[i]), kNoIndex, 0);
    if (r.status != 0) {
      tw.result = SNMP_ERR_COMMITFAILED;
      return set_unchanged(tw.result);
    }
    *fields[i] = r.value / 100;
  }
  if (!times_send(tw.want)) {
    tw.result = SNMP_ERR_COMMITFAILED;
    return set_unchanged(tw.result);
  }
  return set_changed([old] { return times_send(old); });
}

// The three times as the request leaves them must keep the relation the
// engine holds them to, 2 x (hello + 1) <= max age <= 2 x (forward delay
// - 1): checked here, so that the engine never refuses them in ACTION.
int times_check() {
  const SnmpBridgeTimes& want = g_times.get().want;
  uint32_t now[3] = {};
  const int codes[] = {kBridgeMaxAge, kBridgeHelloTime, kBridgeForwardDelay};
  for (size_t i = 0; i < std::size(codes); ++i) {
    const SnmpBridgeRequest& r = bridge_call(g_mod->blk, SNMP_OP_GET, static_cast<uint32_t>(codes[i]), kNoIndex, 0);
    if (r.status != 0) return SNMP_ERR_INCONSISTENTNAME;
    now[i] = r.value / 100;
  }
  const uint64_t max_age = want.max_age != 0 ? want.max_age : now[0];
  const uint64_t hello = want.hello != 0 ? want.hello : now[1];
  const uint64_t fwd = want.forward_delay != 0 ? want.forward_delay : now[2];
  if (fwd < 1 || 2 * (hello + 1) > max_age || max_age > 2 * (fwd - 1)) return SNMP_ERR_INCONSISTENTVALUE;
  return SNMP_ERR_NOERROR;
}

int times_write(const Writable& w, int action, u_char* var_val, u_char type, size_t len) {
  return set_write(action, {.reserve1 =
                                [&] {
                                  long v = 0;
                                  const int err = check_int_write("dot1dStp", var_val, type, len, w.range, false, &v);
                                  if (err != SNMP_ERR_NOERROR) return err;
                                  SnmpBridgeTimes& want = g_times.get().want;
                                  const auto secs = static_cast<uint32_t>(v) / w.divisor;
                                  if (w.code == kBridgeMaxAge) want.max_age = secs;
                                  if (w.code == kBridgeHelloTime) want.hello = secs;
                                  if (w.code == kBridgeForwardDelay) want.forward_delay = secs;
                                  return SNMP_ERR_NOERROR;
                                },
                            .reserve2 = times_check,
                            .action = times_action,
                            .end = [](int) { g_times.reset(); }});
}

// A port's dot1dStpPortEnable and its other values in one SET: the engine
// keeps a port's values only while the port is in the spanning tree, so
// enabled is applied before the port's other values of the request and
// disabled after them, whatever the varbinds' order.
struct PortOrder {
  long enable = 0;   // 1 enabled, 2 disabled, 0 not in the request
  int others = 0;    // the port's other varbinds not yet applied
  bool enable_applied = false;
  int result = SNMP_ERR_NOERROR;
};
PerRequest<std::map<uint32_t, PortOrder>> g_port_order;

IntWrite port_int_write(const Writable& w, uint32_t port) {
  return IntWrite{"dot1dStp", &g_mod->blk, static_cast<uint32_t>(w.code), port, true, w.range, false,
                  w.fixed,    w.divisor,   w.undo_code};
}

// Applies the port's dot1dStpPortEnable of the request (once), noting its
// put-back in the request's journal.
int port_enable_apply(uint32_t port, PortOrder& po, oid* name, size_t name_len) {
  if (po.enable == 0 || po.enable_applied) return po.result;
  po.enable_applied = true;
  long v = po.enable;
  po.result = int_write(port_int_write(*writable(kPortEnable), port), ACTION, reinterpret_cast<u_char*>(&v),
                        ASN_INTEGER, sizeof v, name, name_len);
  return po.result;
}

int port_write_ordered(const Writable& w, uint32_t port, int action, u_char* var_val, u_char type, size_t len,
                       oid* name, size_t name_len) {
  const IntWrite iw = port_int_write(w, port);
  if (action == RESERVE1) {
    const int rc = int_write(iw, action, var_val, type, len, name, name_len);
    if (rc != SNMP_ERR_NOERROR) return rc;
    PortOrder& po = g_port_order.get()[port];
    if (w.code != kPortEnable) {
      ++po.others;
      return rc;
    }
    long v = 0;
    std::memcpy(&v, var_val, sizeof v);
    if (po.enable != 0 && po.enable != v) return SNMP_ERR_INCONSISTENTVALUE;
    po.enable = v;
    return rc;
  }
  if (action != ACTION) {
    const int rc = int_write(iw, action, var_val, type, len, name, name_len);
    if (action == COMMIT || action == UNDO || action == FREE) g_port_order.reset();
    return rc;
  }
  PortOrder& po = g_port_order.get()[port];
  if (w.code == kPortEnable) return po.enable == 2 && po.others > 0 ? SNMP_ERR_NOERROR : port_enable_apply(port, po, name, name_len);
  if (po.enable == 1) {
    const int rc = port_enable_apply(port, po, name, name_len);
    if (rc != SNMP_ERR_NOERROR) return rc;
  }
  const int rc = int_write(iw, action, var_val, type, len, name, name_len);
  if (--po.others == 0 && po.enable == 2) {
    const int off = port_enable_apply(port, po, name, name_len);
    if (rc == SNMP_ERR_NOERROR) return off;
  }
  return rc;
}

int stp_write(int code, uint32_t index, bool index_ok, int action, u_char* var_val, u_char type, size_t len,
              oid* name, size_t name_len) {
  const Writable* w = writable(code);
  if (w == nullptr) return SNMP_ERR_NOTWRITABLE;
  int rc = SNMP_ERR_NOERROR;
  if (is_time(code)) {
    rc = times_write(*w, action, var_val, type, len);
  } else if (index != kNoIndex && index_ok) {
    rc = port_write_ordered(*w, index, action, var_val, type, len, name, name_len);
  } else {
    const IntWrite iw{"dot1dStp", &g_mod->blk, static_cast<uint32_t>(code), index, index_ok, w->range, false,
                      w->fixed, w->divisor, w->undo_code};
    rc = int_write(iw, action, var_val, type, len, name, name_len);
  }
  // An instance a GET finds absent (the spanning tree is off) cannot be
  // written now: refused with the checks, not once they have passed.
  if (action == RESERVE1 && rc == SNMP_ERR_NOERROR && index_ok &&
      bridge_call(g_mod->blk, SNMP_OP_GET, static_cast<uint32_t>(code), index, 0).status != 0)
    return SNMP_ERR_INCONSISTENTNAME;
  return rc;
}

int write_dot1dStp(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name, size_t name_len) {
  int code = 0;
  if (name != nullptr && name_len == kStpLen + 2 && name[kStpLen + 1] == 0) code = code_of(kBridgeCodes, name[kStpLen]);
  return stp_write(code, kNoIndex, true, action, var_val, type, len, name, name_len);
}

int port_table_write(const int* codes, size_t ncodes, int action, u_char* var_val, u_char type, size_t len,
                     oid* name, size_t name_len) {
  const uint32_t port = port_of_name(name, name_len, kPortColumnLen);
  int code = 0;
  if (name != nullptr && name_len > kPortColumnLen) {
    const oid column = name[kPortColumnLen - 1];
    code = column < ncodes ? codes[column] : 0;
  }
  return stp_write(code, port, port != 0, action, var_val, type, len, name, name_len);
}

int write_dot1dStpPortTable(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                            size_t name_len) {
  return port_table_write(kPortCodes, std::size(kPortCodes), action, var_val, type, len, name, name_len);
}

int write_dot1dStpExtPortTable(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                               size_t name_len) {
  const int rc = port_table_write(kExtCodes, std::size(kExtCodes), action, var_val, type, len, name, name_len);
  if (rc == SNMP_ERR_NOTWRITABLE) snmp_set_detail("Unknown managed object");
  return rc;
}

constexpr u_short RO = NETSNMP_OLDAPI_RONLY;
constexpr u_short RW = NETSNMP_OLDAPI_RWRITE;
struct variable3 g_vars[] = {
    {kProtocolSpec, ASN_INTEGER, RO, var_dot1dStp, 1, {1}},
    {kPriority, ASN_INTEGER, RW, var_dot1dStp, 1, {2}},
    {kTimeSinceTc, ASN_TIMETICKS, RO, var_dot1dStp, 1, {3}},
    {kTopChanges, ASN_COUNTER, RO, var_dot1dStp, 1, {4}},
    {kDesignatedRoot, ASN_OCTET_STR, RO, var_dot1dStp, 1, {5}},
    {kRootCost, ASN_INTEGER, RO, var_dot1dStp, 1, {6}},
    {kRootPort, ASN_INTEGER, RO, var_dot1dStp, 1, {7}},
    {kMaxAge, ASN_INTEGER, RO, var_dot1dStp, 1, {8}},
    {kHelloTime, ASN_INTEGER, RO, var_dot1dStp, 1, {9}},
    {kHoldTime, ASN_INTEGER, RO, var_dot1dStp, 1, {10}},
    {kForwardDelay, ASN_INTEGER, RO, var_dot1dStp, 1, {11}},
    {kBridgeMaxAge, ASN_INTEGER, RW, var_dot1dStp, 1, {12}},
    {kBridgeHelloTime, ASN_INTEGER, RW, var_dot1dStp, 1, {13}},
    {kBridgeForwardDelay, ASN_INTEGER, RW, var_dot1dStp, 1, {14}},
    {kPort, ASN_INTEGER, RO, var_dot1dStpPortTable, 3, {15, 1, 1}},
    {kPortPriority, ASN_INTEGER, RW, var_dot1dStpPortTable, 3, {15, 1, 2}},
    {kPortState, ASN_INTEGER, RO, var_dot1dStpPortTable, 3, {15, 1, 3}},
    {kPortEnable, ASN_INTEGER, RW, var_dot1dStpPortTable, 3, {15, 1, 4}},
    {kPortPathCost, ASN_INTEGER, RW, var_dot1dStpPortTable, 3, {15, 1, 5}},
    {kPortDesignatedRoot, ASN_OCTET_STR, RO, var_dot1dStpPortTable, 3, {15, 1, 6}},
    {kPortDesignatedCost, ASN_INTEGER, RO, var_dot1dStpPortTable, 3, {15, 1, 7}},
    {kPortDesignatedBridge, ASN_OCTET_STR, RO, var_dot1dStpPortTable, 3, {15, 1, 8}},
    {kPortDesignatedPort, ASN_OCTET_STR, RO, var_dot1dStpPortTable, 3, {15, 1, 9}},
    {kPortForwardTransitions, ASN_COUNTER, RO, var_dot1dStpPortTable, 3, {15, 1, 10}},
    {kVersion, ASN_INTEGER, RW, var_dot1dStp, 1, {16}},
    {kTxHoldCount, ASN_INTEGER, RW, var_dot1dStp, 1, {17}},
    {kPathCostDefault, ASN_INTEGER, RW, var_dot1dStp, 1, {18}},
    {kPortProtocolMigration, ASN_INTEGER, RW, var_dot1dStpExtPortTable, 3, {19, 1, 1}},
    {kPortAdminEdge, ASN_INTEGER, RW, var_dot1dStpExtPortTable, 3, {19, 1, 2}},
    {kPortOperEdge, ASN_INTEGER, RO, var_dot1dStpExtPortTable, 3, {19, 1, 3}},
    {kPortAdminP2P, ASN_INTEGER, RW, var_dot1dStpExtPortTable, 3, {19, 1, 4}},
    {kPortOperP2P, ASN_INTEGER, RO, var_dot1dStpExtPortTable, 3, {19, 1, 5}},
    {kPortAdminPathCost, ASN_INTEGER, RW, var_dot1dStpExtPortTable, 3, {19, 1, 6}},
};

}  // namespace

void init_dot1dStp() {
  if (g_mod) return;
  g_mod.reset(new (std::nothrow) Module);
  if (!g_mod) return;
  register_mib("dot1dStp", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable3),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kStpOid), kStpLen);
  g_mod->blk = SnmpBridgeRequest{};
  g_mod->blk.module = kBridgeModDot1dStp;
}

}  // namespace swmib
