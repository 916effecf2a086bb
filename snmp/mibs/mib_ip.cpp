#include "snmp/mibs/mib_ip.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "core/net/mgmt_device.h"
#include "platform/net/net_if.h"

namespace swmib {
namespace {

const oid kIpOid[] = {1, 3, 6, 1, 2, 1, 4};

enum : u_char {
  kAdEntAddr = 1,
  kAdEntIfIndex,
  kAdEntNetMask,
  kAdEntBcastAddr,
  kAdEntReasmMaxSize,
};
enum : u_char {
  kRouteDest = 11,
  kRouteIfIndex,
  kRouteMetric1,
  kRouteMetric2,
  kRouteMetric3,
  kRouteMetric4,
  kRouteNextHop,
  kRouteType,
  kRouteProto,
  kRouteAge,
  kRouteMask,
  kRouteMetric5,
  kRouteInfo,
};
constexpr u_char kNetToMedia = 31;

// ipRouteType and ipRouteProto values.
constexpr long kRouteDirect = 3;
constexpr long kRouteIndirect = 4;
constexpr long kProtoLocal = 2;
// The largest datagram the stack reassembles.
constexpr long kReasmMaxSize = 65535;

struct variable3 g_vars[] = {
    {kAdEntAddr, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_ipAddrEntry, 3, {20, 1, 1}},
    {kAdEntIfIndex, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipAddrEntry, 3, {20, 1, 2}},
    {kAdEntNetMask, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_ipAddrEntry, 3, {20, 1, 3}},
    {kAdEntBcastAddr, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipAddrEntry, 3, {20, 1, 4}},
    {kAdEntReasmMaxSize, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipAddrEntry, 3, {20, 1, 5}},
    {kRouteDest, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 1}},
    {kRouteIfIndex, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 2}},
    {kRouteMetric1, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 3}},
    {kRouteMetric2, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 4}},
    {kRouteMetric3, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 5}},
    {kRouteMetric4, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 6}},
    {kRouteNextHop, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 7}},
    {kRouteType, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 8}},
    {kRouteProto, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 9}},
    {kRouteAge, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 10}},
    {kRouteMask, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 11}},
    {kRouteMetric5, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 12}},
    {kRouteInfo, ASN_OBJECT_ID, NETSNMP_OLDAPI_RONLY, var_ipRouteEntry, 3, {21, 1, 13}},
    {kNetToMedia + 1, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipNetToMediaEntry, 3, {22, 1, 1}},
    {kNetToMedia + 2, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_ipNetToMediaEntry, 3, {22, 1, 2}},
    {kNetToMedia + 3, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_ipNetToMediaEntry, 3, {22, 1, 3}},
    {kNetToMedia + 4, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_ipNetToMediaEntry, 3, {22, 1, 4}},
};

// Answers stay here until the library has copied them; only the "snmpd"
// thread touches them.
struct Answers {
  long long_ret = 0;
  in_addr_t addr = 0;
  oid zero_oid[2] = {0, 0};
};
Answers g_ans;

// The management interface's addresses and default route as the stack
// holds them.
std::vector<IpIfAddress> mgmt_addresses(uint32_t* gateway) {
  std::vector<IpIfAddress> out;
  NetIfState st;
  *gateway = 0;
  if (!net_if_state_get(kMgmtIfName, &st)) return out;
  for (const NetIfAddress& a : st.addrs)
    if (a.addr != 0) out.push_back(IpIfAddress{ntohl(a.addr), ntohl(a.mask)});
  std::sort(out.begin(), out.end(), [](const IpIfAddress& x, const IpIfAddress& y) { return x.addr < y.addr; });
  *gateway = ntohl(st.gateway);
  return out;
}

// The row of a table indexed by one IpAddress (key(row), rows in ascending
// order): the exact instance, or for a get-next the first after the
// request, written back into name. Null when there is none.
template <typename Row, typename Key>
const Row* header_ip_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         const std::vector<Row>& rows, Key key) {
  oid candidate[MAX_OID_LEN];
  const size_t len = vp->namelen + 4;
  if (len > MAX_OID_LEN) return nullptr;
  std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
  for (const Row& row : rows) {
    const uint32_t k = key(row);
    for (size_t b = 0; b < 4; ++b) candidate[vp->namelen + b] = (k >> (24 - 8 * b)) & 0xff;
    const int cmp = snmp_oid_compare(name, *length, candidate, len);
    if (exact ? cmp == 0 : cmp < 0) {
      std::memcpy(name, candidate, len * sizeof(oid));
      *length = len;
      *var_len = sizeof(long);
      return &row;
    }
  }
  return nullptr;
}

u_char* integer(long v, size_t* var_len) {
  g_ans.long_ret = v;
  *var_len = sizeof g_ans.long_ret;
  return reinterpret_cast<u_char*>(&g_ans.long_ret);
}

u_char* address(uint32_t host_order, size_t* var_len) {
  g_ans.addr = htonl(host_order);
  *var_len = sizeof g_ans.addr;
  return reinterpret_cast<u_char*>(&g_ans.addr);
}

}  // namespace

std::vector<IpRouteRow> ip_routes(const std::vector<IpIfAddress>& addrs, uint32_t gateway) {
  std::vector<IpRouteRow> rows;
  auto add = [&rows](const IpRouteRow& r) {
    if (std::none_of(rows.begin(), rows.end(), [&](const IpRouteRow& x) { return x.dest == r.dest; }))
      rows.push_back(r);
  };
  for (const IpIfAddress& a : addrs) add(IpRouteRow{a.addr & a.mask, a.mask, a.addr, true});
  if (gateway != 0) add(IpRouteRow{0, 0, gateway, false});
  std::sort(rows.begin(), rows.end(), [](const IpRouteRow& x, const IpRouteRow& y) { return x.dest < y.dest; });
  return rows;
}

long ip_mgmt_ifindex() { return static_cast<long>(snmp_bus_port_count()) + 1; }

void init_ip_tables() {
  register_mib_priority("ipTables", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable3),
                        sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kIpOid),
                        sizeof kIpOid / sizeof kIpOid[0], 100);
}

u_char* var_ipAddrEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method) {
  *write_method = nullptr;
  uint32_t gateway = 0;
  const std::vector<IpIfAddress> addrs = mgmt_addresses(&gateway);
  const IpIfAddress* row =
      header_ip_row(vp, name, length, exact, var_len, addrs, [](const IpIfAddress& a) { return a.addr; });
  if (row == nullptr) return nullptr;
  const IpIfAddress& a = *row;
  switch (vp->magic) {
    case kAdEntAddr:
      return address(a.addr, var_len);
    case kAdEntIfIndex:
      return integer(ip_mgmt_ifindex(), var_len);
    case kAdEntNetMask:
      return address(a.mask, var_len);
    case kAdEntBcastAddr:
      return integer(1, var_len);  // the all-ones broadcast
    case kAdEntReasmMaxSize:
      return integer(kReasmMaxSize, var_len);
    default:
      return nullptr;
  }
}

u_char* var_ipRouteEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         WriteMethod** write_method) {
  *write_method = nullptr;
  uint32_t gateway = 0;
  const std::vector<IpIfAddress> addrs = mgmt_addresses(&gateway);
  const std::vector<IpRouteRow> rows = ip_routes(addrs, gateway);
  const IpRouteRow* row =
      header_ip_row(vp, name, length, exact, var_len, rows, [](const IpRouteRow& r) { return r.dest; });
  if (row == nullptr) return nullptr;
  const IpRouteRow& r = *row;
  switch (vp->magic) {
    case kRouteDest:
      return address(r.dest, var_len);
    case kRouteIfIndex:
      return integer(ip_mgmt_ifindex(), var_len);
    case kRouteMetric1:
      return integer(0, var_len);
    case kRouteMetric2:
    case kRouteMetric3:
    case kRouteMetric4:
    case kRouteMetric5:
      return integer(-1, var_len);  // not used
    case kRouteNextHop:
      return address(r.next_hop, var_len);
    case kRouteType:
      return integer(r.direct ? kRouteDirect : kRouteIndirect, var_len);
    case kRouteProto:
      return integer(kProtoLocal, var_len);
    case kRouteAge:
      return integer(0, var_len);
    case kRouteMask:
      return address(r.mask, var_len);
    case kRouteInfo:
      *var_len = sizeof g_ans.zero_oid;
      return reinterpret_cast<u_char*>(g_ans.zero_oid);
    default:
      return nullptr;
  }
}

u_char* var_ipNetToMediaEntry(struct variable*, oid*, size_t*, int, size_t*, WriteMethod** write_method) {
  *write_method = nullptr;
  return nullptr;
}

}  // namespace swmib
