// The instance of a dot1dStaticTable write (for the module and its tests).
#pragma once

#include <array>
#include <cstdint>

#include "snmp/mibs/mib_util.h"

namespace swmib {

struct StaticInstance {
  std::array<uint8_t, 6> mac{};
  uint32_t port = 0;
  bool operator==(const StaticInstance&) const = default;
};

// The address and receive port of a dot1dStaticTable column instance
// (1.3.6.1.2.1.17.5.1.1.<column 1..4>.<six octets>.<port 1..port_count>).
// false for any other name, an octet above 255 included.
bool static_instance_of(const oid* name, size_t name_len, uint32_t port_count, StaticInstance* out);

}  // namespace swmib
