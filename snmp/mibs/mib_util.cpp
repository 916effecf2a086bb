#include "snmp/mibs/mib_util.h"

#include <cstdio>
#include <cstring>

namespace swmib {

SnmpSystemRequest system_request(uint32_t group, uint32_t op, uint32_t item, uint32_t index, uint32_t value) {
  SnmpSystemRequest req{};
  req.group = group;
  req.op = op;
  req.item = item;
  req.index = index;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  req.text[sizeof req.text - 1] = '\0';
  return req;
}

int check_integer(const char* what, const u_char* var_val, u_char var_val_type, size_t var_val_len, long* out) {
  if (var_val_type != ASN_INTEGER) {
    std::fprintf(stderr, "write to %s not ASN_INTEGER\n", what);
    return SNMP_ERR_WRONGTYPE;
  }
  if (var_val == nullptr || var_val_len != sizeof(long)) {
    std::fprintf(stderr, "write to %s: bad length\n", what);
    return SNMP_ERR_WRONGLENGTH;
  }
  long v;
  std::memcpy(&v, var_val, sizeof v);
  if (out != nullptr) *out = v;
  return SNMP_ERR_NOERROR;
}

size_t copy_request_oid(const SnmpSystemRequest& req, size_t count, std::span<oid> out) {
  size_t n = count;
  if (n > sizeof req.oid / sizeof req.oid[0]) n = sizeof req.oid / sizeof req.oid[0];
  if (n > out.size()) n = out.size();
  for (size_t i = 0; i < n; ++i) out[i] = req.oid[i];
  return n;
}

uint32_t header_port_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len, uint32_t count) {
  oid newname[MAX_OID_LEN];
  if (vp->namelen + 1 > MAX_OID_LEN) return 0;
  std::memcpy(newname, vp->name, vp->namelen * sizeof(oid));
  for (uint32_t port = 1; port <= count; ++port) {
    newname[vp->namelen] = port;
    const int cmp = snmp_oid_compare(name, *length, newname, vp->namelen + 1);
    if ((exact && cmp == 0) || (!exact && cmp < 0)) {
      std::memcpy(name, newname, (vp->namelen + 1) * sizeof(oid));
      *length = vp->namelen + 1;
      *var_len = sizeof(long);
      return port;
    }
  }
  return 0;
}

}  // namespace swmib
