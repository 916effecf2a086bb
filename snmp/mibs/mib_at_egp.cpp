#include "snmp/mibs/mib_at_egp.h"

#include <cstdio>
#include <cstring>

namespace swmib {
namespace {

// ---- address translation --------------------------------------------------------

constexpr oid kAtOid[] = {1, 3, 6, 1, 2, 1, 3};
constexpr size_t kAtLen = sizeof kAtOid / sizeof kAtOid[0];
constexpr uint32_t kAtGroup = 3;
constexpr u_char kAtIfIndex = 1;
constexpr u_char kAtPhysAddress = 63;
constexpr u_char kAtNetAddress = 64;
constexpr uint32_t kAtRows = 5;
constexpr oid kAtNet[] = {10, 10, 10, 10};
constexpr size_t kAtInstanceLen = 1 + sizeof kAtNet / sizeof kAtNet[0];

struct AtState {
  SnmpSystemRequest block{};  // "atMIB"
  long long_ret = 0;
  u_char octets[6] = {};
};
AtState g_at;

struct variable4 g_at_vars[] = {
    {kAtIfIndex, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_atEntry, 3, {1, 1, 1}},
    {kAtPhysAddress, ASN_OCTET_STR, NETSNMP_OLDAPI_RWRITE, var_atEntry, 3, {1, 1, 2}},
    {kAtNetAddress, ASN_IPADDRESS, NETSNMP_OLDAPI_RWRITE, var_atEntry, 3, {1, 1, 3}},
};

// The RESERVE1 check of the three writes; a value that passes is still
// refused, the rows being fixed.
int at_check(int action, u_char var_val_type, size_t var_val_len, u_char want_type, const char* type_name,
             size_t want_len) {
  return set_write(action, {.reserve1 = [&] {
                     if (var_val_type != want_type) {
                       std::fprintf(stderr, "write to at not %s\n", type_name);
                       return SNMP_ERR_WRONGTYPE;
                     }
                     if (var_val_len != want_len) {
                       std::fprintf(stderr, "write to at: bad length\n");
                       return SNMP_ERR_WRONGLENGTH;
                     }
                     return SNMP_ERR_NOTWRITABLE;
                   }});
}

// ---- EGP ----------------------------------------------------------------------------

constexpr oid kEgpOid[] = {1, 3, 6, 1, 2, 1, 8};
constexpr size_t kEgpLen = sizeof kEgpOid / sizeof kEgpOid[0];
constexpr uint32_t kEgpGroup = 4;
constexpr uint32_t kEgpFirstItem = 66;

struct EgpState {
  SnmpSystemRequest block{};  // "egpmib_parms"
  long long_ret = 0;
};
EgpState g_egp;

struct variable4 g_egp_vars[] = {
    {1, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egp, 1, {1}},
    {2, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egp, 1, {2}},
    {3, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egp, 1, {3}},
    {4, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egp, 1, {4}},
    {10, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 1}},
    {11, ASN_IPADDRESS, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 2}},
    {12, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 3}},
    {13, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 4}},
    {14, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 5}},
    {15, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 6}},
    {16, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 7}},
    {17, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 8}},
    {18, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 9}},
    {19, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 10}},
    {20, ASN_COUNTER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 11}},
    {21, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 12}},
    {22, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 13}},
    {23, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 14}},
    {24, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egpNeighEntry, 3, {5, 1, 15}},
    {5, ASN_INTEGER, NETSNMP_OLDAPI_RONLY, var_egp, 1, {6}},
};

}  // namespace

// ---- address translation --------------------------------------------------------

void init_atMIB() {
  g_at.block = SnmpSystemRequest{};
  g_at.block.group = kAtGroup;
  register_mib("atMIB", reinterpret_cast<struct variable*>(g_at_vars), sizeof(struct variable4),
               sizeof g_at_vars / sizeof g_at_vars[0], const_cast<oid*>(kAtOid), kAtLen);
}

uint32_t header_atEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len) {
  oid candidate[MAX_OID_LEN];
  if (vp->namelen + kAtInstanceLen > MAX_OID_LEN) return 0;
  std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
  std::memcpy(candidate + vp->namelen + 1, kAtNet, sizeof kAtNet);
  const size_t full = vp->namelen + kAtInstanceLen;
  for (uint32_t i = 1; i <= kAtRows; ++i) {
    candidate[vp->namelen] = i;
    const int cmp = snmp_oid_compare(name, *length, candidate, full);
    if ((exact && cmp == 0) || (!exact && cmp < 0)) {
      std::memcpy(name, candidate, full * sizeof(oid));
      *length = full;
      *var_len = sizeof(long);
      return i;
    }
  }
  return 0;
}

u_char* var_atEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t row = header_atEntry(vp, name, length, exact, var_len);
  if (row == 0) return nullptr;
  switch (vp->magic) {
    case kAtIfIndex:
      *write_method = write_atIfIndex;
      g_at.long_ret = static_cast<long>(row);
      *var_len = sizeof g_at.long_ret;
      return reinterpret_cast<u_char*>(&g_at.long_ret);
    case kAtPhysAddress:
    case kAtNetAddress: {
      SnmpSystemRequest& req = g_at.block;
      req = SnmpSystemRequest{};
      req.group = kAtGroup;
      req.op = SNMP_OP_GET;
      req.item = vp->magic;
      snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
      const bool mac = vp->magic == kAtPhysAddress;
      *write_method = mac ? write_atPhysAddress : write_atNetAddress;
      *var_len = mac ? 6 : 4;
      std::memcpy(g_at.octets, req.text, *var_len);
      return g_at.octets;
    }
    default:
      snmp_set_detail("");
      return nullptr;
  }
}

int write_atIfIndex(int action, u_char*, u_char var_val_type, size_t var_val_len, u_char*, oid*, size_t) {
  return at_check(action, var_val_type, var_val_len, ASN_INTEGER, "ASN_INTEGER", sizeof(long));
}

int write_atPhysAddress(int action, u_char*, u_char var_val_type, size_t var_val_len, u_char*, oid*, size_t) {
  return at_check(action, var_val_type, var_val_len, ASN_OCTET_STR, "ASN_OCTET_STR", 6);
}

int write_atNetAddress(int action, u_char*, u_char var_val_type, size_t var_val_len, u_char*, oid*, size_t) {
  return at_check(action, var_val_type, var_val_len, ASN_IPADDRESS, "ASN_IPADDRESS", 4);
}

// ---- EGP ----------------------------------------------------------------------------

void init_egp() {
  g_egp.block = SnmpSystemRequest{};
  g_egp.block.group = kEgpGroup;
  register_mib("egp", reinterpret_cast<struct variable*>(g_egp_vars), sizeof(struct variable4),
               sizeof g_egp_vars / sizeof g_egp_vars[0], const_cast<oid*>(kEgpOid), kEgpLen);
}

u_char* var_egp(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  if (vp->magic < 1 || vp->magic > 5) return nullptr;
  SnmpSystemRequest& req = g_egp.block;
  req = SnmpSystemRequest{};
  req.group = kEgpGroup;
  req.op = SNMP_OP_GET;
  req.item = kEgpFirstItem + vp->magic - 1;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  g_egp.long_ret = static_cast<long>(req.value);
  *var_len = sizeof g_egp.long_ret;
  return reinterpret_cast<u_char*>(&g_egp.long_ret);
}

u_char* var_egpNeighEntry(struct variable*, oid*, size_t*, int, size_t*, WriteMethod** write_method) {
  *write_method = nullptr;
  return nullptr;
}

}  // namespace swmib
