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

// One write method for the four columns. The columns of one instance
// written in a SET are kept in the pending row (checked in RESERVE1,
// stored in ACTION) and sent to the back end once, by the ACTION of the
// last of them (UNDO puts the address back as it was), or at COMMIT when
// it takes a static address out of the static table. The row is freed at
// COMMIT, FREE or UNDO, or five minutes after its last write. A second instance in the same SET is refused
// (inconsistentName); an instance that is no address and port 1..N answers
// noCreation.
int write_dot1dStaticTable(int action, u_char* var_val, u_char type, size_t len, u_char* statP, oid* name,
                           size_t name_len);

}  // namespace swmib
