// The LLDP-MIB module's readers of outside octets: a neighbour's
// management-address object identifier, the back end's remote port list,
// and every write method's RESERVE1 checks over any type and length.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "snmp/mibs/mib_lldp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  oid out[MAX_OID_LEN];
  swmib::lldpmib::oid_from_octets(in, out);
  swmib::lldpmib::RemoteEntry entries[8];
  swmib::lldpmib::parse_port_list(in, entries);
  if (size < 2) return 0;
  using Write = int (*)(int, u_char*, u_char, size_t, u_char*, oid*, size_t);
  constexpr Write kWrites[] = {swmib::write_lldpMessageTxInterval, swmib::write_lldpPortConfigAdminStatus,
                               swmib::write_lldpPortConfigTLVsTxEnable, swmib::write_lldpConfigManAddrPortsTxEnable};
  oid name[] = {1, 0, 8802, 1, 1, 2, 1, 1, 6, 1, 2, static_cast<oid>(data[1])};
  std::vector<u_char> value(data + 2, data + size);
  kWrites[data[0] % 4](RESERVE1, value.data(), data[0], value.size(), nullptr, name, sizeof name / sizeof name[0]);
  return 0;
}
