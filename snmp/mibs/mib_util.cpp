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

uint32_t port_instance(const oid* name, size_t name_len, std::span<const oid> column, uint32_t count) {
  if (name == nullptr || name_len != column.size() + 1) return 0;
  if (snmp_oid_compare(name, column.size(), column.data(), column.size()) != 0) return 0;
  const oid port = name[column.size()];
  return port >= 1 && port <= count ? static_cast<uint32_t>(port) : 0;
}

int port_integer_write(const PortIntegerColumn& column, UndoStore<long>& undo, uint32_t port, int action,
                       const u_char* var_val, u_char var_val_type, size_t var_val_len, const oid* name,
                       size_t name_len) {
  switch (action) {
    case RESERVE1: {
      long v = 0;
      const int err = check_integer(column.what, var_val, var_val_type, var_val_len, &v);
      if (err != SNMP_ERR_NOERROR) return err;
      if (v < column.low || v > column.high) return SNMP_ERR_WRONGVALUE;
      return port == 0 ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_NOERROR;
    }
    case RESERVE2:
      return SNMP_ERR_NOERROR;
    case ACTION: {
      if (port == 0) return SNMP_ERR_COMMITFAILED;
      long v = 0;
      std::memcpy(&v, var_val, sizeof v);
      undo.put(name, name_len, column.get(port));
      return column.set(port, v) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED;
    }
    case UNDO: {
      long old = 0;
      if (port != 0 && undo.take(name, name_len, &old) && old >= column.low && old <= column.high)
        column.set(port, old);
      return SNMP_ERR_NOERROR;
    }
    case COMMIT:
    case FREE:
    default:
      undo.drop(name, name_len);
      return SNMP_ERR_NOERROR;
  }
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
