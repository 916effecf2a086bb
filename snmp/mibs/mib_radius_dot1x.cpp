#include "snmp/mibs/mib_radius_dot1x.h"

#include <cstring>

namespace swmib {
namespace {

// ---- RADIUS client ----------------------------------------------------------------------

constexpr oid kAuthOid[] = {1, 3, 6, 1, 2, 1, 67, 1, 2, 1, 1};
constexpr oid kAccOid[] = {1, 3, 6, 1, 2, 1, 67, 2, 2, 1, 1};
constexpr size_t kRadiusLen = sizeof kAuthOid / sizeof kAuthOid[0];
constexpr uint32_t kRadiusGroup = 10;
constexpr u_char kServerIndex = 1;  // answered without a request
constexpr u_char kAuthAddress = 122;
constexpr u_char kAuthPort = 124;
constexpr u_char kAccAddress = 126;
constexpr u_char kAccPort = 128;

struct RadiusState {
  SnmpSystemRequest block{};  // "Radius", shared by both tables
  long long_ret = 0;
  u_char address[4] = {};
};
RadiusState g_radius;

struct variable4 g_auth_vars[] = {
    {kServerIndex, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_radiusAuthServerTable, 3, {3, 1, 1}},
    {kAuthAddress, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_radiusAuthServerTable, 3, {3, 1, 2}},
    {kAuthPort, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_radiusAuthServerTable, 3, {3, 1, 3}},
};
struct variable4 g_acc_vars[] = {
    {kServerIndex, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_radiusAccServerTable, 3, {3, 1, 1}},
    {kAccAddress, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_radiusAccServerTable, 3, {3, 1, 2}},
    {kAccPort, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_radiusAccServerTable, 3, {3, 1, 3}},
};

// One column of a server table: the row walk, then the back end's answer.
u_char* radius_column(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method, uint32_t rows, u_char address_item, u_char port_item) {
  *write_method = nullptr;
  const uint32_t row = header_port_row(vp, name, length, exact, var_len, rows);
  if (row == 0) return nullptr;
  if (vp->magic == kServerIndex) {
    g_radius.long_ret = static_cast<long>(row);
    *var_len = sizeof g_radius.long_ret;
    return reinterpret_cast<u_char*>(&g_radius.long_ret);
  }
  if (vp->magic != address_item && vp->magic != port_item) {
    snmp_set_detail("Undefined Radius MIb reference");
    return nullptr;
  }
  SnmpSystemRequest& req = g_radius.block;
  req = SnmpSystemRequest{};
  req.group = kRadiusGroup;
  req.op = SNMP_OP_GET;
  req.item = vp->magic;
  req.value = row;  // the server number
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  if (vp->magic == address_item) {
    std::memcpy(g_radius.address, req.text, sizeof g_radius.address);
    *var_len = sizeof g_radius.address;
    return g_radius.address;
  }
  g_radius.long_ret = static_cast<long>(req.value);
  *var_len = sizeof g_radius.long_ret;
  return reinterpret_cast<u_char*>(&g_radius.long_ret);
}

// ---- 802.1X -----------------------------------------------------------------------------

constexpr oid kDot1xOid[] = {1, 0, 8802, 1, 1, 1, 1, 2, 4};
constexpr size_t kDot1xLen = sizeof kDot1xOid / sizeof kDot1xOid[0];
constexpr uint32_t kDot1xGroup = 11;
constexpr u_char kUserName = 129;
constexpr u_char kTerminateCause = 130;

struct Dot1xState {
  SnmpSystemRequest block{};  // "Dot1X"
  long long_ret = 0;
  char text[256] = {};
};
Dot1xState g_dot1x;

struct variable2 g_dot1x_vars[] = {
    {kTerminateCause, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_dot1xAuthSessionStatsTable, 2, {1, 8}},
    {kUserName, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_dot1xAuthSessionStatsTable, 2, {1, 9}},
};

}  // namespace

void init_Radius() {
  g_radius.block = SnmpSystemRequest{};
  register_mib("radiusAuth", reinterpret_cast<struct variable*>(g_auth_vars), sizeof(struct variable4),
               sizeof g_auth_vars / sizeof g_auth_vars[0], const_cast<oid*>(kAuthOid), kRadiusLen);
  register_mib("radiusAcc", reinterpret_cast<struct variable*>(g_acc_vars), sizeof(struct variable4),
               sizeof g_acc_vars / sizeof g_acc_vars[0], const_cast<oid*>(kAccOid), kRadiusLen);
  g_radius.block.group = kRadiusGroup;
}

u_char* var_radiusAuthServerTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                  WriteMethod** write_method) {
  return radius_column(vp, name, length, exact, var_len, write_method, snmp_bus_radius_auth_count(), kAuthAddress,
                       kAuthPort);
}

u_char* var_radiusAccServerTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method) {
  return radius_column(vp, name, length, exact, var_len, write_method, snmp_bus_radius_acct_count(), kAccAddress,
                       kAccPort);
}

void init_Dot1X() {
  g_dot1x.block = SnmpSystemRequest{};
  register_mib("Dot1X", reinterpret_cast<struct variable*>(g_dot1x_vars), sizeof(struct variable2),
               sizeof g_dot1x_vars / sizeof g_dot1x_vars[0], const_cast<oid*>(kDot1xOid), kDot1xLen);
  g_dot1x.block.group = kDot1xGroup;
}

u_char* var_dot1xAuthSessionStatsTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                       WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_row(vp, name, length, exact, var_len, snmp_bus_port_count());
  if (port == 0) return nullptr;
  if (vp->magic != kUserName && vp->magic != kTerminateCause) {
    snmp_set_detail("Undefined Dot1X MIb reference");
    return nullptr;
  }
  SnmpSystemRequest& req = g_dot1x.block;
  req = SnmpSystemRequest{};
  req.group = kDot1xGroup;
  req.op = SNMP_OP_GET;
  req.item = vp->magic;
  req.index = port;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  req.text[sizeof req.text - 1] = '\0';
  if (vp->magic == kUserName) {
    std::memcpy(g_dot1x.text, req.text, sizeof g_dot1x.text);
    *var_len = std::strlen(g_dot1x.text);
    return reinterpret_cast<u_char*>(g_dot1x.text);
  }
  g_dot1x.long_ret = static_cast<long>(req.value);
  *var_len = sizeof g_dot1x.long_ret;
  return reinterpret_cast<u_char*>(&g_dot1x.long_ret);
}

}  // namespace swmib
