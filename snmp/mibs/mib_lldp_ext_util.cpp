#include "snmp/mibs/mib_lldp_ext_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace swmib::lldpx {

uint32_t port_count() { return std::min(snmp_bus_port_count(), kMaxPorts); }

int lldp_request(SnmpLldpRequest& b, uint32_t group, uint32_t code, uint32_t set, uint32_t port, uint32_t time_mark,
                 uint32_t remote, uint32_t sub, uint32_t value) {
  b = SnmpLldpRequest{};
  b.group = group;
  b.code = code;
  b.set = set;
  b.time_mark = time_mark;
  b.port = port;
  b.remote = remote;
  b.sub = sub;
  b.value = value;
  b.result = -1;  // stays so when no back end answers
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &b);
  return b.result;
}

size_t app_type_bits(uint32_t type, std::span<uint8_t, 2> out) {
  out[0] = out[1] = 0;
  if (type > 15) return 0;
  out[type / 8] = static_cast<uint8_t>(0x80u >> (type % 8));
  return 2;
}

uint32_t location_subtype(uint32_t format) { return format >= 1 && format <= 3 ? format + 1 : format; }

std::vector<RemoteEntry> parse_port_list(const uint8_t* data, size_t area, uint32_t ports) {
  std::vector<RemoteEntry> out;
  if (data == nullptr || area < 2) return out;
  int16_t count = 0;
  std::memcpy(&count, data, sizeof count);
  if (count <= 0) return out;
  const size_t pairs = std::min(static_cast<size_t>(count), (area - 2) / 2);
  for (size_t k = 0; k < pairs; ++k) {
    const auto port = static_cast<int8_t>(data[2 + 2 * k]);
    const auto remote = static_cast<int8_t>(data[3 + 2 * k]);
    if (port < 0 || remote < 0 || static_cast<uint32_t>(port) >= ports) continue;
    out.push_back({static_cast<uint32_t>(port), static_cast<uint32_t>(remote)});
  }
  return out;
}

int remote_entries(SnmpLldpRequest& b, uint32_t time_mark, std::vector<RemoteEntry>* out, uint32_t* next_mark) {
  if (lldp_request(b, 7, 37, 0, 0, time_mark) != 0) return -1;
  *out = parse_port_list(b.data, sizeof b.data, port_count());
  *next_mark = b.value;
  return 0;
}

RowPicker::RowPicker(const oid* column, size_t column_len, const oid* name, size_t name_len, int exact)
    : column_(column), column_len_(column_len), name_(name), name_len_(name_len), exact_(exact) {}

size_t RowPicker::full(const Row& r, oid* out) const {
  std::memcpy(out, column_, column_len_ * sizeof(oid));
  for (size_t i = 0; i < r.n; ++i) out[column_len_ + i] = r.idx[i];
  return column_len_ + r.n;
}

void RowPicker::offer(const Row& r) {
  if (r.n > r.idx.size() || column_len_ + r.n > MAX_OID_LEN) return;
  oid cand[MAX_OID_LEN];
  const size_t len = full(r, cand);
  const int cmp = snmp_oid_compare(name_, name_len_, cand, len);
  if (exact_) {
    if (cmp == 0 && !found_) {
      best_ = r;
      found_ = true;
    }
    return;
  }
  if (cmp >= 0) return;
  if (found_) {
    oid best[MAX_OID_LEN];
    const size_t best_len = full(best_, best);
    if (snmp_oid_compare(cand, len, best, best_len) >= 0) return;
  }
  best_ = r;
  found_ = true;
}

void RowPicker::apply(oid* name, size_t* length) const {
  *length = full(best_, name);
}

uint32_t write_port(const oid* name, size_t name_len, const oid* column, size_t column_len, bool scalar) {
  if (!scalar) return port_instance(name, name_len, {column, column_len}, port_count());
  if (name == nullptr || name_len != column_len + 1) return 0;
  if (snmp_oid_compare(name, column_len, column, column_len) != 0) return 0;
  return name[column_len] == 0 ? 1 : 0;
}

int check_bits(const char* mib, const u_char* val, u_char type, size_t len, uint8_t defined, uint8_t* octet) {
  if (type != ASN_OCTET_STR) {
    std::fprintf(stderr, "write to %s not ASN_OCTET_STR\n", mib);
    return SNMP_ERR_WRONGTYPE;
  }
  if (len > 1 || (len == 1 && val == nullptr)) {
    std::fprintf(stderr, "write to %s: bad length\n", mib);
    return SNMP_ERR_WRONGLENGTH;
  }
  const uint8_t v = len == 1 ? val[0] : 0;
  if ((v & ~defined) != 0) return SNMP_ERR_WRONGVALUE;
  *octet = v;
  return SNMP_ERR_NOERROR;
}

int check_unsigned(const char* mib, const u_char* val, u_char type, size_t len, long* out) {
  if (type != ASN_UNSIGNED) {
    std::fprintf(stderr, "write to %s not ASN_UNSIGNED\n", mib);
    return SNMP_ERR_WRONGTYPE;
  }
  if (val == nullptr || len != sizeof(long)) {
    std::fprintf(stderr, "write to %s: bad length\n", mib);
    return SNMP_ERR_WRONGLENGTH;
  }
  std::memcpy(out, val, sizeof *out);
  return SNMP_ERR_NOERROR;
}

const Column* find_column(std::span<const Column> table, int magic) {
  for (const Column& c : table) {
    if (c.magic == magic) return &c;
  }
  return nullptr;
}

u_char* read_column(Answer& a, SnmpLldpRequest& b, const Column& c, const Row& row, size_t* var_len) {
  if (c.form == Form::Index) {
    if (c.pos >= row.n) return nullptr;
    a.long_ret = static_cast<long>(row.idx[c.pos]);
    *var_len = sizeof a.long_ret;
    return reinterpret_cast<u_char*>(&a.long_ret);
  }
  if (lldp_request(b, c.group, c.code, 0, row.port, row.time_mark, row.remote, row.sub) != 0) return nullptr;
  a.octets.fill(0);
  constexpr size_t kArea = sizeof b.data;
  switch (c.form) {
    case Form::Value:
      a.long_ret = static_cast<long>(static_cast<int32_t>(b.value));
      *var_len = sizeof a.long_ret;
      return reinterpret_cast<u_char*>(&a.long_ret);
    case Form::Text:
      *var_len = strnlen(reinterpret_cast<const char*>(b.data), kArea);
      std::memcpy(a.octets.data(), b.data, *var_len);
      return a.octets.data();
    case Form::Octets:
      *var_len = std::min(static_cast<size_t>(b.value), kArea);
      std::memcpy(a.octets.data(), b.data, *var_len);
      return a.octets.data();
    case Form::Two:
      *var_len = 2;
      std::memcpy(a.octets.data(), b.data, 2);
      return a.octets.data();
    case Form::Bits:
      a.octets[0] = static_cast<uint8_t>(b.value & 0xFF);
      *var_len = 1;
      return a.octets.data();
    case Form::AppType:
      *var_len = app_type_bits(b.value, std::span<uint8_t, 2>(a.octets.data(), 2));
      return a.octets.data();
    case Form::Location:
      *var_len = std::min({static_cast<size_t>(b.value), kArea, static_cast<size_t>(256)});
      std::memcpy(a.octets.data(), b.data, *var_len);
      return a.octets.data();
    case Form::Index:
      break;
  }
  return nullptr;
}

void offer_ports(RowPicker& pk) {
  const uint32_t n = port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    Row r;
    r.idx[0] = p;
    r.n = 1;
    r.port = p - 1;
    pk.offer(r);
  }
}

int write_object(const WriteSpec& s, int action, const u_char* val, u_char type, size_t len, const oid* name,
                 size_t name_len) {
  const uint32_t port = write_port(name, name_len, s.column, s.column_len, s.scalar);
  const uint32_t port_index = s.scalar ? 0 : port - 1;
  return set_write(
      action,
      {.reserve1 =
           [&] {
             int err = SNMP_ERR_NOERROR;
             if (s.kind == WriteKind::Bits) {
               uint8_t octet = 0;
               err = check_bits(s.mib, val, type, len, s.defined, &octet);
             } else {
               long v = 0;
               err = s.kind == WriteKind::Unsigned ? check_unsigned(s.mib, val, type, len, &v)
                                                   : check_integer(s.mib, val, type, len, &v);
               if (err == SNMP_ERR_NOERROR && (v < s.lo || v > s.hi)) err = SNMP_ERR_WRONGVALUE;
             }
             if (err != SNMP_ERR_NOERROR) return err;
             return port == 0 ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_NOERROR;
           },
       .action = [&] {
         if (port == 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
         uint32_t value = 0;
         if (s.kind == WriteKind::Bits) {
           value = len == 1 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(val[0]))) : 0;
         } else {
           long v = 0;
           std::memcpy(&v, val, sizeof v);
           value = static_cast<uint32_t>(v);
         }
         SnmpLldpRequest b{};
         if (lldp_request(b, s.group, s.code, 0, port_index) != 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
         uint32_t old = b.value;
         if (s.kind == WriteKind::Bits)
           old = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(old & 0xFF)));
         if (lldp_request(b, s.group, s.code, 1, port_index, 0, 0, 0, value) != 0)
           return set_unchanged(SNMP_ERR_COMMITFAILED);
         return set_changed([group = s.group, code = s.code, port_index, old] {
           SnmpLldpRequest r{};
           return lldp_request(r, group, code, 1, port_index, 0, 0, 0, old) == 0;
         });
       }});
}

}  // namespace swmib::lldpx
