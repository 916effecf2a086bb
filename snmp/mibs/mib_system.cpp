#include "snmp/mibs/mib_system.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
void init_ip(void);
// The library's own authentication-trap switch (1 enabled, 2 disabled).
extern int snmp_enableauthentraps;
}

namespace swmib {
namespace {

constexpr uint32_t kSysGroup = 0;
// Items of the system back end's group 0.
constexpr uint32_t kItemDescr = 0;
constexpr uint32_t kItemObjectId = 1;
constexpr uint32_t kItemContact = 3;
constexpr uint32_t kItemName = 4;
constexpr uint32_t kItemLocation = 5;
constexpr uint32_t kItemServices = 6;
constexpr uint32_t kItemTtl = 9;
constexpr uint32_t kItemForwarding = 10;

constexpr size_t kMaxText = 255;

// Columns of the system group.
enum : u_char { kSysDescr = 1, kSysObjectID, kSysUpTime, kSysContact, kSysName, kSysLocation, kSysServices };
// Objects of the snmp group with a meaning of their own.
constexpr u_char kEnableAuthenTraps = 30;
constexpr u_char kSilentDrops = 31;
constexpr u_char kProxyDrops = 32;
// ip group.
enum : u_char { kIpForwarding = 1, kIpDefaultTTL = 2 };

// Answers stay here until the library has copied them; only the "snmpd"
// thread touches them.
struct Answers {
  long long_ret = 0;
  char text[kMaxText + 1] = {};
  oid objid[20] = {};
};
Answers g_ans;

struct SavedText {
  char text[kMaxText + 1];
};

const oid kSystemOid[] = {1, 3, 6, 1, 2, 1, 1};
struct variable1 g_system_vars[] = {
    {kSysDescr, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_system, 1, {1}},
    {kSysObjectID, ASN_OBJECT_ID, NETSNMP_OLDAPI_RONLY, var_system, 1, {2}},
    {kSysUpTime, ASN_TIMETICKS, NETSNMP_OLDAPI_RONLY, var_system, 1, {3}},
    {kSysContact, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_system, 1, {4}},
    {kSysName, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_system, 1, {5}},
    {kSysLocation, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_system, 1, {6}},
    {kSysServices, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_system, 1, {7}},
};

const oid kSnmpOid[] = {1, 3, 6, 1, 2, 1, 11};
// snmpInPkts .1 to snmpOutTraps .29 (no .7 and .23), then the switch and
// the two drop counters.
#define SNMP_COUNTER(n) {n, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_snmp, 1, {n}}
struct variable1 g_snmp_vars[] = {
    SNMP_COUNTER(1),  SNMP_COUNTER(2),  SNMP_COUNTER(3),  SNMP_COUNTER(4),  SNMP_COUNTER(5),  SNMP_COUNTER(6),
    SNMP_COUNTER(8),  SNMP_COUNTER(9),  SNMP_COUNTER(10), SNMP_COUNTER(11), SNMP_COUNTER(12), SNMP_COUNTER(13),
    SNMP_COUNTER(14), SNMP_COUNTER(15), SNMP_COUNTER(16), SNMP_COUNTER(17), SNMP_COUNTER(18), SNMP_COUNTER(19),
    SNMP_COUNTER(20), SNMP_COUNTER(21), SNMP_COUNTER(22), SNMP_COUNTER(24), SNMP_COUNTER(25), SNMP_COUNTER(26),
    SNMP_COUNTER(27), SNMP_COUNTER(28), SNMP_COUNTER(29),
    {kEnableAuthenTraps, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_snmp, 1, {30}},
    SNMP_COUNTER(31), SNMP_COUNTER(32),
};
#undef SNMP_COUNTER

const oid kIpOid[] = {1, 3, 6, 1, 2, 1, 4};
struct variable1 g_ip_vars[] = {
    {kIpForwarding, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_ip_settings, 1, {1}},
    {kIpDefaultTTL, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_ip_settings, 1, {2}},
};

const oid kSnmpV2EntitiesOid[] = {1, 3, 6, 1, 6, 3, 1};

template <size_t N>
void register_group(const char* descr, struct variable1 (&vars)[N], const oid* root, size_t root_len,
                    int priority) {
  register_mib_priority(descr, reinterpret_cast<struct variable*>(vars), sizeof(struct variable1), N,
                        const_cast<oid*>(root), root_len, priority);
}

uint32_t text_item(const oid* name, size_t name_len) {
  // 1.3.6.1.2.1.1.<column>.0
  if (name == nullptr || name_len != 9 || name[8] != 0) return UINT32_MAX;
  switch (name[7]) {
    case kSysContact:
      return kItemContact;
    case kSysName:
      return kItemName;
    case kSysLocation:
      return kItemLocation;
    default:
      return UINT32_MAX;
  }
}

void text_get(uint32_t item, SavedText* out) {
  const SnmpSystemRequest req = system_request(kSysGroup, SNMP_OP_GET, item, 0, 0);
  std::snprintf(out->text, sizeof out->text, "%s", req.text);
}

// Sets the text; true when it reads back as given.
bool text_set(uint32_t item, const char* text) {
  SnmpSystemRequest req{};
  req.group = kSysGroup;
  req.op = SNMP_OP_SET;
  req.item = item;
  std::snprintf(req.text, sizeof req.text, "%s", text);
  req.value = static_cast<uint32_t>(std::strlen(req.text));
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  SavedText now{};
  text_get(item, &now);
  return std::strcmp(now.text, req.text) == 0;
}

long long_value(const u_char* var_val) {
  long v = 0;
  std::memcpy(&v, var_val, sizeof v);
  return v;
}

long auth_get() {
  long v = 0;
  snmp_bus_authtrap_get(&v);
  return v;
}

// The ip settings as SNMP values.
long ip_get(u_char magic) {
  if (magic == kIpForwarding)
    return system_request(kSysGroup, SNMP_OP_GET, kItemForwarding, 0, 0).value != 0 ? 1 : 2;
  return static_cast<long>(system_request(kSysGroup, SNMP_OP_GET, kItemTtl, 0, 0).value);
}

void ip_set(u_char magic, long v) {
  if (magic == kIpForwarding)
    snmp_bus_ipforwarding_set(v);
  else
    snmp_bus_ipdefaultttl_set(v);
}

bool is_instance(const oid* name, size_t name_len, const oid* root, u_char column) {
  // root.<column>.0 with a 7-element root
  return name != nullptr && name_len == 9 && snmp_oid_compare(name, 7, root, 7) == 0 && name[7] == column &&
         name[8] == 0;
}

// Sets an ip setting; true when it reads back as given.
bool ip_put(u_char magic, long v) {
  ip_set(magic, v);
  return ip_get(magic) == v;
}

int write_ip(u_char magic, const char* what, long low, long high, int action, u_char* var_val,
             u_char var_val_type, size_t var_val_len, oid* name, size_t name_len) {
  return set_write(
      action, {.reserve1 =
                   [&] {
                     long v = 0;
                     const int err = check_integer(what, var_val, var_val_type, var_val_len, &v);
                     if (err != SNMP_ERR_NOERROR) return err;
                     if (v < low || v > high) return SNMP_ERR_WRONGVALUE;
                     if (!is_instance(name, name_len, kIpOid, magic)) return SNMP_ERR_NOTWRITABLE;
                     return SNMP_ERR_NOERROR;
                   },
               .action =
                   [&] {
                     const long old = ip_get(magic);
                     const bool done = ip_put(magic, long_value(var_val));
                     // A value the switch holds out of range cannot be written back.
                     if (old < low || old > high) return set_unchanged(done ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED);
                     return SetChange{done ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                                      [magic, old] { return ip_put(magic, old); }};
                   }});
}

}  // namespace

// ---- system group ----------------------------------------------------------

void init_system_group() { register_group("mibII/system", g_system_vars, kSystemOid, 7, DEFAULT_MIB_PRIORITY); }

u_char* var_system(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                   WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  switch (vp->magic) {
    case kSysDescr:
    case kSysContact:
    case kSysName:
    case kSysLocation: {
      static constexpr uint32_t kItems[] = {kItemDescr, 0, 0, kItemContact, kItemName, kItemLocation};
      if (vp->magic != kSysDescr) *write_method = write_system;
      const SnmpSystemRequest req = system_request(kSysGroup, SNMP_OP_GET, kItems[vp->magic - 1], 0, 0);
      std::memcpy(g_ans.text, req.text, sizeof g_ans.text);
      g_ans.text[kMaxText] = '\0';
      *var_len = std::strlen(g_ans.text);
      return reinterpret_cast<u_char*>(g_ans.text);
    }
    case kSysObjectID: {
      const SnmpSystemRequest req = system_request(kSysGroup, SNMP_OP_GET, kItemObjectId, 0, 0);
      size_t n = copy_request_oid(req, req.value / sizeof(uint32_t), g_ans.objid);
      if (n < 2) {  // nothing answered: zeroDotZero
        g_ans.objid[0] = g_ans.objid[1] = 0;
        n = 2;
      }
      *var_len = n * sizeof(oid);
      return reinterpret_cast<u_char*>(g_ans.objid);
    }
    case kSysUpTime:
      g_ans.long_ret = static_cast<long>(netsnmp_get_agent_uptime());
      return reinterpret_cast<u_char*>(&g_ans.long_ret);
    case kSysServices:
      g_ans.long_ret = static_cast<long>(system_request(kSysGroup, SNMP_OP_GET, kItemServices, 0, 0).value);
      return reinterpret_cast<u_char*>(&g_ans.long_ret);
    default:
      return nullptr;
  }
}

int write_system(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                 size_t name_len) {
  const uint32_t item = text_item(name, name_len);
  return set_write(action, {.reserve1 =
                                [&] {
                                  if (var_val_type != ASN_OCTET_STR) {
                                    snmp_log(LOG_ERR, "not string\n");
                                    return SNMP_ERR_WRONGTYPE;
                                  }
                                  if (var_val_len > kMaxText) {
                                    snmp_log(LOG_ERR, "bad length\n");
                                    return SNMP_ERR_WRONGLENGTH;
                                  }
                                  for (size_t i = 0; i < var_val_len; ++i) {
                                    if (var_val[i] < 0x20 || var_val[i] > 0x7e) {
                                      snmp_log(LOG_ERR, "not print %x\n", var_val[i]);
                                      return SNMP_ERR_WRONGVALUE;
                                    }
                                  }
                                  return item == UINT32_MAX ? SNMP_ERR_GENERR : SNMP_ERR_NOERROR;
                                },
                            .action = [&] {
                              if (item == UINT32_MAX) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              SavedText old{};
                              text_get(item, &old);
                              SavedText want{};
                              std::memcpy(want.text, var_val, var_val_len);  // checked: at most 255
                              want.text[var_val_len] = '\0';
                              // A text read back otherwise may still have changed.
                              return SetChange{text_set(item, want.text) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                                               [item, old] { return text_set(item, old.text); }};
                            }});
}

// ---- snmp group ------------------------------------------------------------

void init_snmp_group() {
  register_group("mibII/snmp", g_snmp_vars, kSnmpOid, 7, DEFAULT_MIB_PRIORITY);
  register_sysORTable(const_cast<oid*>(kSnmpV2EntitiesOid), 7, "The MIB module for SNMPv2 entities");
}

u_char* var_snmp(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                 WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic == kEnableAuthenTraps) {
    *write_method = write_snmpEnableAuthenTraps;
    g_ans.long_ret = auth_get();
  } else if (vp->magic == kSilentDrops) {
    g_ans.long_ret = static_cast<long>(snmp_get_statistic(STAT_SNMPSILENTDROPS));
  } else if (vp->magic == kProxyDrops) {
    g_ans.long_ret = static_cast<long>(snmp_get_statistic(STAT_SNMPPROXYDROPS));
  } else if (vp->magic >= 1 && vp->magic <= 29) {
    g_ans.long_ret = static_cast<long>(snmp_get_statistic(vp->magic + STAT_SNMPINPKTS - 1));
  } else {
    return nullptr;
  }
  *var_len = sizeof g_ans.long_ret;
  return reinterpret_cast<u_char*>(&g_ans.long_ret);
}

int write_snmpEnableAuthenTraps(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                oid* name, size_t name_len) {
  return set_write(action, {.reserve1 =
                                [&] {
                                  long v = 0;
                                  const int err = check_integer("snmpEnableAuthenTraps", var_val, var_val_type,
                                                                var_val_len, &v);
                                  if (err != SNMP_ERR_NOERROR) return err;
                                  if (v != 1 && v != 2) return SNMP_ERR_WRONGVALUE;
                                  if (!is_instance(name, name_len, kSnmpOid, kEnableAuthenTraps))
                                    return SNMP_ERR_NOTWRITABLE;
                                  return SNMP_ERR_NOERROR;
                                },
                            .action = [&] {
                              const long v = long_value(var_val);
                              const long bus = auth_get();
                              const int library = snmp_enableauthentraps;
                              snmp_enableauthentraps = static_cast<int>(v);
                              snmp_bus_authtrap_set(v);
                              return SetChange{auth_get() == v ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                                               [bus, library] {
                                                 snmp_enableauthentraps = library;
                                                 if (bus != 1 && bus != 2) return true;
                                                 snmp_bus_authtrap_set(bus);
                                                 return auth_get() == bus;
                                               }};
                            }});
}

// ---- ip group --------------------------------------------------------------

void init_ip_group() {
  init_ip();
  // ipForwarding.0 and ipDefaultTTL.0 are the switch's settings, not the
  // host stack's: ours win over the library's registration.
  register_group("ipSettings", g_ip_vars, kIpOid, 7, 100);
}

u_char* var_ip_settings(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic != kIpForwarding && vp->magic != kIpDefaultTTL) return nullptr;
  *write_method = vp->magic == kIpForwarding ? write_ipForwarding : write_ipDefaultTTL;
  g_ans.long_ret = ip_get(static_cast<u_char>(vp->magic));
  *var_len = sizeof g_ans.long_ret;
  return reinterpret_cast<u_char*>(&g_ans.long_ret);
}

int write_ipForwarding(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                       size_t name_len) {
  return write_ip(kIpForwarding, "ipForwarding", 1, 2, action, var_val, var_val_type, var_val_len, name, name_len);
}

int write_ipDefaultTTL(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                       size_t name_len) {
  return write_ip(kIpDefaultTTL, "ipDefaultTTL", 1, 255, action, var_val, var_val_type, var_val_len, name,
                  name_len);
}

size_t system_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
