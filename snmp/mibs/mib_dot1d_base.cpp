// dot1dBase (BRIDGE-MIB) and the P-BRIDGE-MIB groups dot1dExtBase,
// dot1dGarp, dot1dGmrp and dot1dPriority.
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kit/bcm_cosq.h"
#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_common.h"

namespace swmib {
namespace {

using namespace dot1d;

// Object codes of the bridge back end.
enum : int {
  kBridgeAddress = 0,
  kNumPorts = 1,
  kBaseType = 2,
  kBasePort = 3,
  kBasePortIfIndex = 4,
  kBasePortCircuit = 5,
  kDelayExceeded = 6,
  kMtuExceeded = 7,
  kDeviceCapabilities = 8,
  kTrafficClassesEnabled = 9,
  kGmrpStatus = 10,
  kPortCapabilities = 11,
  kGarpJoin = 12,
  kGarpLeave = 13,
  kGarpLeaveAll = 14,
  kPortGmrpStatus = 15,
  kGmrpFailedRegs = 16,
  kGmrpLastPduOrigin = 17,
  kDefaultUserPriority = 18,
  kNumTrafficClasses = 19,
  kTrafficClassPriority = 22,
  kTrafficClass = 23,
};

// One module: its block and the answer buffers, valid until its next call.
struct Module {
  SnmpBridgeRequest blk{};
  long long_ret = 0;
  u_char mac[6] = {};
  u_char octet = 0;
  oid circuit[2] = {0, 0};
};

std::unique_ptr<Module> make_module(uint32_t id) {
  std::unique_ptr<Module> m(new (std::nothrow) Module);
  if (m) m->blk.module = id;
  return m;
}

std::unique_ptr<Module> g_base, g_ext, g_garp, g_gmrp, g_prio;

constexpr oid kBaseOid[] = {1, 3, 6, 1, 2, 1, 17, 1};
constexpr oid kExtOid[] = {1, 3, 6, 1, 2, 1, 17, 6, 1, 1};
constexpr oid kPrioOid[] = {1, 3, 6, 1, 2, 1, 17, 6, 1, 2};
constexpr oid kGarpOid[] = {1, 3, 6, 1, 2, 1, 17, 6, 1, 3};
constexpr oid kGmrpOid[] = {1, 3, 6, 1, 2, 1, 17, 6, 1, 4};
constexpr size_t kExtLen = 10;  // every P-BRIDGE base above has 10

// Answers from a module's buffers.
u_char* answer_long(Module& m, uint32_t v) {
  m.long_ret = static_cast<long>(v);
  return reinterpret_cast<u_char*>(&m.long_ret);
}
u_char* answer_mac(Module& m, size_t* var_len) {
  std::memcpy(m.mac, m.blk.data, sizeof m.mac);
  *var_len = sizeof m.mac;
  return m.mac;
}
u_char* answer_octet(Module& m, size_t* var_len) {
  m.octet = static_cast<u_char>(m.blk.value & 0xffu);
  *var_len = 1;
  return &m.octet;
}

int write_dot1dTrafficClassesEnabled(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dGmrpStatus(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dPortGarpJoinTime(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dPortGarpLeaveTime(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dPortGarpLeaveAllTime(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dPortGmrpStatus(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dPortDefaultUserPriority(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dPortNumTrafficClasses(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
int write_dot1dTrafficClass(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

// ---- dot1dBase -----------------------------------------------------------------

u_char* var_dot1dBase(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  Module& m = *g_base;
  switch (vp->magic) {
    case kBridgeAddress:
      bridge_call(m.blk, SNMP_OP_GET, kBridgeAddress, 0, 0);
      return answer_mac(m, var_len);
    case kNumPorts:
    case kBaseType:
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, 0, 0).value);
    default:
      snmp_set_detail("Undefined MIB reference in dot1dBase");
      return nullptr;
  }
}

u_char* var_dot1dBasePortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  Module& m = *g_base;
  switch (vp->magic) {
    case kBasePort:
    case kBasePortIfIndex:
    case kDelayExceeded:
    case kMtuExceeded:
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0).value);
    case kBasePortCircuit:
      bridge_call(m.blk, SNMP_OP_GET, kBasePortCircuit, port, 0);
      m.circuit[0] = m.blk.value;
      m.circuit[1] = 0;
      *var_len = sizeof m.circuit;
      return reinterpret_cast<u_char*>(m.circuit);
    default:
      snmp_set_detail("Undefined MIB access in dot1dPortTable");
      return nullptr;
  }
}

// ---- dot1dExtBase --------------------------------------------------------------

u_char* var_dot1dExtBase(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  Module& m = *g_ext;
  switch (vp->magic) {
    case kDeviceCapabilities:
      bridge_call(m.blk, SNMP_OP_GET, kDeviceCapabilities, 0, 0);
      return answer_octet(m, var_len);
    case kTrafficClassesEnabled:
      *write_method = write_dot1dTrafficClassesEnabled;
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, 0, 0).value);
    case kGmrpStatus:
      *write_method = write_dot1dGmrpStatus;
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, 0, 0).value);
    default:
      snmp_set_detail("Undefined MIB reference in dot1dExtbase Table");
      return nullptr;
  }
}

u_char* var_dot1dPortCapabilitiesTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                       WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  Module& m = *g_ext;
  if (vp->magic != kPortCapabilities) {
    snmp_set_detail("Undefined MIB reference in Ext Port Capab table");
    return nullptr;
  }
  bridge_call(m.blk, SNMP_OP_GET, kPortCapabilities, port, 0);
  return answer_octet(m, var_len);
}

// ---- dot1dGarp, dot1dGmrp ----------------------------------------------------

u_char* var_dot1dPortGarpTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  Module& m = *g_garp;
  switch (vp->magic) {
    case kGarpJoin:
      *write_method = write_dot1dPortGarpJoinTime;
      break;
    case kGarpLeave:
      *write_method = write_dot1dPortGarpLeaveTime;
      break;
    case kGarpLeaveAll:
      *write_method = write_dot1dPortGarpLeaveAllTime;
      break;
    default:
      snmp_set_detail("Undefined MIB reference");
      return nullptr;
  }
  return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0).value);
}

u_char* var_dot1dPortGmrpTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  Module& m = *g_gmrp;
  switch (vp->magic) {
    case kPortGmrpStatus:
      *write_method = write_dot1dPortGmrpStatus;
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0).value);
    case kGmrpFailedRegs:
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0).value);
    case kGmrpLastPduOrigin:
      bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0);
      return answer_mac(m, var_len);
    default:
      snmp_set_detail("Undefined MIB reference");
      return nullptr;
  }
}

// ---- dot1dPriority -------------------------------------------------------------

u_char* var_dot1dPortPriorityTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  Module& m = *g_prio;
  switch (vp->magic) {
    case kDefaultUserPriority:
      *write_method = write_dot1dPortDefaultUserPriority;
      break;
    case kNumTrafficClasses:
      *write_method = write_dot1dPortNumTrafficClasses;
      break;
    default:
      snmp_set_detail("Undefined MIB reference in dot1dPortPriority");
      return nullptr;
  }
  return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0).value);
}

u_char* var_dot1dTrafficClassTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method) {
  *write_method = nullptr;
  uint32_t prio = 0;
  const uint32_t port = header_port_prio_table(vp, name, length, exact, var_len, &prio);
  if (port == 0) return nullptr;
  Module& m = *g_prio;
  switch (vp->magic) {
    case kTrafficClassPriority:
      break;
    case kTrafficClass:
      *write_method = write_dot1dTrafficClass;
      break;
    default:
      snmp_set_detail("Undefined MIB access in var_dot1dTrafficClassTable");
      return nullptr;
  }
  // The mapping is one table for the whole switch: the priority is the index.
  return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, prio, 0).value);
}

// ---- writes ------------------------------------------------------------------------

// Column prefixes (up to the column sub-identifier) of the port tables.
constexpr size_t kGarpColumnLen = kExtLen + 3;  // ...6.1.3.1.1.<col>
constexpr size_t kPrioColumnLen = kExtLen + 3;  // ...6.1.2.<1|3>.1.<col>

int scalar_write(Module& m, const char* what, uint32_t code, IntRange r, bool fixed, int action, u_char* var_val,
                 u_char type, size_t len, oid* name, size_t name_len) {
  const IntWrite w{what, &m.blk, code, kNoIndex, true, r, true, fixed};
  return int_write(w, action, var_val, type, len, name, name_len);
}

int port_write(Module& m, const char* what, uint32_t code, IntRange r, bool fixed, size_t prefix_len, int action,
               u_char* var_val, u_char type, size_t len, oid* name, size_t name_len) {
  const uint32_t port = port_of_name(name, name_len, prefix_len);
  const IntWrite w{what, &m.blk, code, port, port != 0, r, true, fixed};
  return int_write(w, action, var_val, type, len, name, name_len);
}

// The switch cannot change these (the back end keeps fixed values): a SET
// that keeps the value is accepted, another is refused.
int write_dot1dTrafficClassesEnabled(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                                     size_t name_len) {
  return scalar_write(*g_ext, "dot1dExtBase", kTrafficClassesEnabled, {1, 2}, true, action, var_val, type, len, name,
                      name_len);
}
int write_dot1dGmrpStatus(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                          size_t name_len) {
  return scalar_write(*g_ext, "dot1dExtBase", kGmrpStatus, {1, 2}, true, action, var_val, type, len, name,
                      name_len);
}
int write_dot1dPortGarpJoinTime(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                                size_t name_len) {
  return port_write(*g_garp, "dot1dGarp", kGarpJoin, {1, 20}, true, kGarpColumnLen, action, var_val, type, len,
                    name, name_len);
}
int write_dot1dPortGarpLeaveTime(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                                 size_t name_len) {
  return port_write(*g_garp, "dot1dGarp", kGarpLeave, {1, 60}, true, kGarpColumnLen, action, var_val, type, len,
                    name, name_len);
}
int write_dot1dPortGarpLeaveAllTime(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                                    size_t name_len) {
  return port_write(*g_garp, "dot1dGarp", kGarpLeaveAll, {1, 1000}, true, kGarpColumnLen, action, var_val, type,
                    len, name, name_len);
}
int write_dot1dPortGmrpStatus(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                              size_t name_len) {
  return port_write(*g_gmrp, "dot1dGmrp", kPortGmrpStatus, {1, 2}, true, kGarpColumnLen, action, var_val, type,
                    len, name, name_len);
}
int write_dot1dPortDefaultUserPriority(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                                       size_t name_len) {
  return port_write(*g_prio, "dot1dPriority", kDefaultUserPriority, {0, 7}, false, kPrioColumnLen, action, var_val,
                    type, len, name, name_len);
}
// The number of traffic classes and the priorities' map are one setting of
// the whole switch (each port's row shows it): a SET's values of them are
// checked together in the checks, against what the request leaves, and the
// number is applied before any class of the same request, so that the
// answer does not hang on the varbinds' order. Changing the number moves
// the priorities of the classes that go, so its put-back restores the map.
struct ClassesWrite {
  long classes = 0;                  // the number this request gives (0: none)
  std::array<long, 8> map{-1, -1, -1, -1, -1, -1, -1, -1};  // the class each priority is given (-1: none)
  bool applied = false;
  int result = SNMP_ERR_NOERROR;
};
PerRequest<ClassesWrite> g_classes;

long classes_now() {
  const SnmpBridgeRequest& r = bridge_call(g_prio->blk, SNMP_OP_GET, kNumTrafficClasses, 1, 0);
  return r.status == 0 ? static_cast<long>(r.value) : 0;
}

// Applies the request's number of classes once; its put-back sets the number
// and the whole map back.
SetChange classes_apply() {
  ClassesWrite& cw = g_classes.get();
  if (cw.classes == 0 || cw.applied) return set_unchanged(cw.result);
  cw.applied = true;
  SnmpBridgeRequest& blk = g_prio->blk;
  const long old = classes_now();
  std::array<uint32_t, 8> map{};
  for (uint32_t p = 0; p < map.size(); ++p) map[p] = bridge_call(blk, SNMP_OP_GET, kTrafficClass, p, 0).value;
  if (old == 0 || bridge_call(blk, SNMP_OP_SET, kNumTrafficClasses, 1, static_cast<uint32_t>(cw.classes)).status == 1) {
    cw.result = SNMP_ERR_COMMITFAILED;
    return set_unchanged(cw.result);
  }
  return set_changed([old, map] {
    SnmpBridgeRequest& b = g_prio->blk;
    bool ok = bridge_call(b, SNMP_OP_SET, kNumTrafficClasses, 1, static_cast<uint32_t>(old)).status != 1;
    for (uint32_t p = 0; p < map.size(); ++p)
      ok = bridge_call(b, SNMP_OP_SET, kTrafficClass, p, map[p]).status != 1 && ok;
    return ok;
  });
}

int write_dot1dPortNumTrafficClasses(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                                     size_t name_len) {
  const uint32_t port = port_of_name(name, name_len, kPrioColumnLen);
  return set_write(action, {.reserve1 =
                                [&] {
                                  // The chip's queues: 8 classes would not be taken.
                                  IntRange r{1, BCM_COS_COUNT};
                                  r.powers_of_2 = true;
                                  long v = 0;
                                  const int err = check_int_write("dot1dPriority", var_val, type, len, r, true, &v);
                                  if (err != SNMP_ERR_NOERROR) return err;
                                  if (port == 0) return SNMP_ERR_NOCREATION;
                                  ClassesWrite& cw = g_classes.get();
                                  if (cw.classes != 0 && cw.classes != v) return SNMP_ERR_INCONSISTENTVALUE;
                                  cw.classes = v;
                                  return SNMP_ERR_NOERROR;
                                },
                            .action = classes_apply,
                            .end = [](int) { g_classes.reset(); }});
}

// Instance (port, priority); the range is 0 .. classes in use - 1, the
// classes this request leaves.
int write_dot1dTrafficClass(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                            size_t name_len) {
  bool ok = name != nullptr && name_len == kPrioColumnLen + 2;
  uint32_t prio = 0;
  if (ok) {
    const oid port = name[kPrioColumnLen];
    ok = port >= 1 && port <= port_count() && name[kPrioColumnLen + 1] <= 7;
    prio = ok ? static_cast<uint32_t>(name[kPrioColumnLen + 1]) : 0;
  }
  return set_write(
      action,
      {.reserve1 =
           [&] {
             long v = 0;
             const int err = check_int_write("dot1dPriority", var_val, type, len, IntRange{0, 7}, true, &v);
             if (err != SNMP_ERR_NOERROR) return err;
             if (!ok) return SNMP_ERR_NOCREATION;
             ClassesWrite& cw = g_classes.get();
             if (cw.map[prio] >= 0 && cw.map[prio] != v) return SNMP_ERR_INCONSISTENTVALUE;
             cw.map[prio] = v;
             return SNMP_ERR_NOERROR;
           },
       .reserve2 =
           [&] {
             long v = 0;
             std::memcpy(&v, var_val, sizeof v);
             const ClassesWrite& cw = g_classes.get();
             const long classes = cw.classes != 0 ? cw.classes : classes_now();
             return v < classes ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
           },
       .action =
           [&] {
             SetChange first = classes_apply();
             if (first.error != SNMP_ERR_NOERROR) return first;
             long v = 0;
             std::memcpy(&v, var_val, sizeof v);
             SnmpBridgeRequest& blk = g_prio->blk;
             const uint32_t was = bridge_call(blk, SNMP_OP_GET, kTrafficClass, prio, 0).value;
             if (bridge_call(blk, SNMP_OP_SET, kTrafficClass, prio, static_cast<uint32_t>(v)).status == 1)
               return set_then(std::move(first), set_unchanged(SNMP_ERR_COMMITFAILED));
             return set_then(std::move(first), set_changed([prio, was] {
                               return bridge_call(g_prio->blk, SNMP_OP_SET, kTrafficClass, prio, was).status != 1;
                             }));
           },
       .end = [](int) { g_classes.reset(); }});
}

// ---- registration ------------------------------------------------------------------

constexpr u_short RO = NETSNMP_OLDAPI_RONLY;
constexpr u_short RW = NETSNMP_OLDAPI_RWRITE;

struct variable3 g_base_vars[] = {
    {kBridgeAddress, ASN_OCTET_STR, RO, var_dot1dBase, 1, {1}},
    {kNumPorts, ASN_INTEGER, RO, var_dot1dBase, 1, {2}},
    {kBaseType, ASN_INTEGER, RO, var_dot1dBase, 1, {3}},
    {kBasePort, ASN_INTEGER, RO, var_dot1dBasePortTable, 3, {4, 1, 1}},
    {kBasePortIfIndex, ASN_INTEGER, RO, var_dot1dBasePortTable, 3, {4, 1, 2}},
    {kBasePortCircuit, ASN_OBJECT_ID, RO, var_dot1dBasePortTable, 3, {4, 1, 3}},
    {kDelayExceeded, ASN_COUNTER, RO, var_dot1dBasePortTable, 3, {4, 1, 4}},
    {kMtuExceeded, ASN_COUNTER, RO, var_dot1dBasePortTable, 3, {4, 1, 5}},
};
struct variable3 g_ext_vars[] = {
    {kDeviceCapabilities, ASN_OCTET_STR, RO, var_dot1dExtBase, 1, {1}},
    {kTrafficClassesEnabled, ASN_INTEGER, RW, var_dot1dExtBase, 1, {2}},
    {kGmrpStatus, ASN_INTEGER, RW, var_dot1dExtBase, 1, {3}},
    {kPortCapabilities, ASN_OCTET_STR, RO, var_dot1dPortCapabilitiesTable, 3, {4, 1, 1}},
};
struct variable3 g_garp_vars[] = {
    {kGarpJoin, ASN_INTEGER, RW, var_dot1dPortGarpTable, 3, {1, 1, 1}},
    {kGarpLeave, ASN_INTEGER, RW, var_dot1dPortGarpTable, 3, {1, 1, 2}},
    {kGarpLeaveAll, ASN_INTEGER, RW, var_dot1dPortGarpTable, 3, {1, 1, 3}},
};
struct variable3 g_gmrp_vars[] = {
    {kPortGmrpStatus, ASN_INTEGER, RW, var_dot1dPortGmrpTable, 3, {1, 1, 1}},
    {kGmrpFailedRegs, ASN_COUNTER, RO, var_dot1dPortGmrpTable, 3, {1, 1, 2}},
    {kGmrpLastPduOrigin, ASN_OCTET_STR, RO, var_dot1dPortGmrpTable, 3, {1, 1, 3}},
};
struct variable3 g_prio_vars[] = {
    {kDefaultUserPriority, ASN_INTEGER, RW, var_dot1dPortPriorityTable, 3, {1, 1, 1}},
    {kNumTrafficClasses, ASN_INTEGER, RW, var_dot1dPortPriorityTable, 3, {1, 1, 2}},
    {kTrafficClassPriority, ASN_INTEGER, RO, var_dot1dTrafficClassTable, 3, {3, 1, 1}},
    {kTrafficClass, ASN_INTEGER, RW, var_dot1dTrafficClassTable, 3, {3, 1, 2}},
};

template <size_t N, size_t L>
void register_module(const char* tag, std::unique_ptr<Module>& slot, uint32_t id, struct variable3 (&vars)[N],
                     const oid (&base)[L]) {
  if (slot) return;
  slot = make_module(id);
  if (!slot) return;
  register_mib(tag, reinterpret_cast<struct variable*>(vars), sizeof(struct variable3), N, const_cast<oid*>(base),
               L);
}

}  // namespace

void init_dot1dBase() { register_module("dot1dBase", g_base, kBridgeModDot1dBase, g_base_vars, kBaseOid); }
void init_dot1dExtBase() { register_module("dot1dExtBase", g_ext, kBridgeModDot1dExtBase, g_ext_vars, kExtOid); }
void init_dot1dGarp() { register_module("dot1dGarp", g_garp, kBridgeModDot1dGarp, g_garp_vars, kGarpOid); }
void init_dot1dGmrp() { register_module("dot1dGmrp", g_gmrp, kBridgeModDot1dGmrp, g_gmrp_vars, kGmrpOid); }
void init_dot1dPriority() {
  register_module("dot1dPriority", g_prio, kBridgeModDot1dPriority, g_prio_vars, kPrioOid);
}

}  // namespace swmib
