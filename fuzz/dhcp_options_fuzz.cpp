// The DHCP relay's option walks on any option area: finding, ending,
// cutting and appending stay within the area, and an appended option 82 is
// found again with its own bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "managers/dhcprelay/dhcprelay.h"

namespace {
constexpr size_t kArea = kDhcpMsgLen - kDhcpOptionsAt;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, kArea> area{};
  const size_t n = size < kArea ? size : kArea;
  if (n > 0) std::memcpy(area.data(), data, n);
  for (uint8_t code : {uint8_t{53}, uint8_t{82}, uint8_t{12}}) {
    const uint8_t* d = dhcp_option_find(area.data(), n, code);
    if (d != nullptr && (d < area.data() + 2 || d + d[-1] > area.data() + n)) __builtin_trap();
  }
  const int end = dhcp_option_end(area.data(), n);
  if (end >= static_cast<int>(n)) __builtin_trap();
  dhcp_option_cut(area.data(), n, 82);
  uint8_t info[18];
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
  dhcprelay_option82_build(10, 5, mac, info);
  if (dhcp_option_append(area.data(), n, 82, sizeof info, info) == 0) {
    const uint8_t* d = dhcp_option_find(area.data(), n, 82);
    if (d == nullptr || d[-1] != 18 || std::memcmp(d, info, 18) != 0) __builtin_trap();
  }
  return 0;
}
