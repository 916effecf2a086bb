// Object identifiers of any content against the dot1d modules' instance
// readers: the static table's write instance, and the GET / GETNEXT lookups
// of the address-indexed tables (the request's name is written back on a
// match and must stay inside the name buffer). The bytes are 32-bit
// sub-identifiers; the first byte chooses exact or next.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "snmp/mibs/mib_dot1d_common.h"
#include "snmp/mibs/mib_dot1d_static.h"

using namespace swmib;
using namespace swmib::dot1d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SortedRows rows = [] {
    SortedRows r;
    std::vector<IndexedRow> v;
    for (uint32_t i = 0; i < 20; ++i) {
      IndexedRow row;
      row.instance = {2, 0, 0, 0, i % 7, i * 13 % 256, i % 27};
      row.row = i;
      v.push_back(row);
    }
    r.assign(v);
    return r;
  }();
  if (size < 1) return 0;
  const int exact = data[0] & 1;
  oid name[MAX_OID_LEN] = {};
  size_t len = (size - 1) / 4;
  if (len > MAX_OID_LEN) len = MAX_OID_LEN;
  for (size_t i = 0; i < len; ++i) {
    uint32_t v;
    std::memcpy(&v, data + 1 + 4 * i, 4);
    name[i] = v;
  }

  StaticInstance key;
  static_instance_of(name, len, 26, &key);

  struct variable v {};
  const oid column[] = {1, 3, 6, 1, 2, 1, 17, 5, 1, 1, 4};
  v.namelen = sizeof column / sizeof column[0];
  std::memcpy(v.name, column, sizeof column);
  size_t length = len;
  if (const IndexedRow* r = lookup(rows, &v, name, &length, exact, 7); r != nullptr) {
    if (length != v.namelen + 7) __builtin_trap();
  }
  return 0;
}
