#include "snmp/mibs/mib_interfaces.h"

#include <cstring>

#include "platform/clock/clock.h"

namespace swmib {
namespace {

constexpr oid kInterfacesOid[] = {1, 3, 6, 1, 2, 1, 2};
constexpr size_t kInterfacesLen = sizeof kInterfacesOid / sizeof kInterfacesOid[0];
constexpr uint32_t kGroup = 1;
// Item codes of the system back end's group 1.
constexpr uint32_t kIfNumber = 11;
constexpr uint32_t kIfIndex = 12;
constexpr uint32_t kIfDescr = 13;
constexpr uint32_t kIfType = 14;
constexpr uint32_t kIfMtu = 15;
constexpr uint32_t kIfSpeed = 16;
constexpr uint32_t kIfPhysAddress = 17;
constexpr uint32_t kIfAdminStatus = 18;
constexpr uint32_t kIfOperStatus = 19;
constexpr uint32_t kIfLastChange = 20;
constexpr uint32_t kIfInOctets = 21;
constexpr uint32_t kIfOutQLen = 32;
constexpr uint32_t kIfSpecific = 33;
constexpr oid kAdminColumn = 7;

// The answers live here until the library has copied them into the
// response; only the "snmpd" thread touches them.
struct State {
  SnmpSystemRequest block{};  // "interface_parms"
  // The platform clock when the agent's uptime began, in hundredths.
  uint64_t agent_start = 0;
  long long_ret = 0;
  char text[256] = {};
  u_char mac[6] = {};
  oid zero_oid[2] = {0, 0};
};
State g;

struct variable4 g_vars[] = {
    {kIfNumber, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_interfaces, 1, {1}},
    {kIfIndex, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 1}},
    {kIfDescr, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 2}},
    {kIfType, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 3}},
    {kIfMtu, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 4}},
    {kIfSpeed, ASN_GAUGE, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 5}},
    {kIfPhysAddress, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 6}},
    {kIfAdminStatus, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_ifEntry, 3, {2, 1, 7}},
    {kIfOperStatus, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 8}},
    {kIfLastChange, ASN_TIMETICKS, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 9}},
    {21, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 10}},
    {22, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 11}},
    {23, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 12}},
    {24, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 13}},
    {25, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 14}},
    {26, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 15}},
    {27, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 16}},
    {28, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 17}},
    {29, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 18}},
    {30, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 19}},
    {31, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 20}},
    {kIfOutQLen, ASN_GAUGE, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 21}},
    {kIfSpecific, ASN_OBJECT_ID, NETSNMP_OLDAPI_RONLY, var_ifEntry, 3, {2, 1, 22}},
};

uint32_t port_count() {
  uint32_t n = snmp_bus_port_count();
  return n > kIfTablePorts ? static_cast<uint32_t>(kIfTablePorts) : n;
}

// Finds the port of an ifEntry request among 1..port count: the exact
// instance, or for a get-next the first one after the request. Writes the
// instance back into name. 0 when there is none.
uint32_t header_ifEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len) {
  return header_port_row(vp, name, length, exact, var_len, port_count());
}

long admin_status_get(uint32_t port) {
  return static_cast<long>(system_request(kGroup, SNMP_OP_GET, kIfAdminStatus, port, 0).value);
}

// up(1) and down(2) read back as set.
bool admin_status_set(uint32_t port, long value) {
  system_request(kGroup, SNMP_OP_SET, kIfAdminStatus, port, static_cast<uint32_t>(value));
  return admin_status_get(port) == value;
}

constexpr oid kAdminStatusColumn[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, kAdminColumn};
// The ports have no test mode: testing(3) is refused rather than taken as
// down.
constexpr PortIntegerColumn kAdminStatus = {"ifAdminStatus", 1, 2, admin_status_get, admin_status_set};

}  // namespace

void init_interfaces() {
  register_mib("interfaces", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable4),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kInterfacesOid), kInterfacesLen);
  // Taken once, so that a change reads the same at every walk.
  const uint64_t now = clk_now_us() / 10000;
  const uint64_t up = netsnmp_get_agent_uptime();
  g.agent_start = now > up ? now - up : 0;
}

namespace {

// sysUpTime when the port entered its operational state (the back end
// tells the platform clock then), wrapped to 32 bits as sysUpTime's
// TimeTicks are; a state held since before the agent started answers 0.
long last_change_of(const SnmpSystemRequest& req) {
  SnmpIfChanged changed = 0;
  if (req.value != sizeof changed) return 0;
  std::memcpy(&changed, req.text, sizeof changed);
  if (changed <= g.agent_start) return 0;
  return static_cast<long>(static_cast<uint32_t>(changed - g.agent_start));
}

}  // namespace

u_char* var_interfaces(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic != kIfNumber) return nullptr;
  g.long_ret = static_cast<long>(snmp_bus_port_count());
  *var_len = sizeof g.long_ret;
  return reinterpret_cast<u_char*>(&g.long_ret);
}

u_char* var_ifEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_ifEntry(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  if (vp->magic == kIfAdminStatus) *write_method = write_ifAdminStatus;
  if (vp->magic == kIfSpecific) {
    *var_len = sizeof g.zero_oid;
    return reinterpret_cast<u_char*>(g.zero_oid);
  }

  SnmpSystemRequest& req = g.block;
  req = SnmpSystemRequest{};
  req.group = kGroup;
  req.op = SNMP_OP_GET;
  req.index = port;
  req.item = static_cast<uint32_t>(vp->magic);
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  req.text[sizeof req.text - 1] = '\0';

  switch (vp->magic) {
    case kIfDescr:
      std::memcpy(g.text, req.text, sizeof g.text);
      *var_len = std::strlen(g.text);
      return reinterpret_cast<u_char*>(g.text);
    case kIfPhysAddress:
      std::memcpy(g.mac, req.text, sizeof g.mac);
      *var_len = sizeof g.mac;
      return g.mac;
    case kIfLastChange:
      g.long_ret = last_change_of(req);
      return reinterpret_cast<u_char*>(&g.long_ret);
    case kIfIndex:
    case kIfType:
    case kIfMtu:
    case kIfSpeed:
    case kIfAdminStatus:
    case kIfOperStatus:
      g.long_ret = static_cast<long>(req.value);
      return reinterpret_cast<u_char*>(&g.long_ret);
    default:
      if (vp->magic >= kIfInOctets && vp->magic <= kIfOutQLen) {
        g.long_ret = static_cast<long>(req.value);
        return reinterpret_cast<u_char*>(&g.long_ret);
      }
      snmp_set_detail("");
      return nullptr;
  }
}

int write_ifAdminStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                        size_t name_len) {
  const uint32_t port = port_instance(name, name_len, kAdminStatusColumn, port_count());
  return port_integer_write(kAdminStatus, port, action, var_val, var_val_type, var_val_len);
}

size_t interfaces_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
