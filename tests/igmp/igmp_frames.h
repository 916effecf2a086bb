// IGMPv1/v2 frames as test hosts send them: untagged, to the group's
// multicast MAC, from a MAC and IPv4 source of the test's choosing.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/proto/byte_order.h"
#include "core/proto/igmp_util.h"

namespace igmp_frames {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// type, group, IPv4 destination and source; the source MAC ends in mac_last.
inline Bytes frame(uint8_t mac_last, uint8_t type, uint32_t group, uint32_t dst, uint32_t src) {
  Bytes f(60, 0);
  const uint8_t head[14] = {0x01, 0x00, 0x5e, static_cast<uint8_t>((dst >> 16) & 0x7f), static_cast<uint8_t>(dst >> 8),
                            static_cast<uint8_t>(dst), 0x02, 0, 0, 0, 0, mac_last, 0x08, 0x00};
  std::memcpy(f.data(), head, sizeof head);
  f[14] = 0x45;
  f[17] = 28;
  f[22] = 1;
  f[23] = 2;
  put32(&f[26], src);
  put32(&f[30], dst);
  const uint16_t hc = igmp_inet_checksum(&f[14], 20);
  std::memcpy(&f[24], &hc, 2);
  f[34] = type;
  put32(&f[38], group);
  const uint16_t c = igmp_inet_checksum(&f[34], 8);
  std::memcpy(&f[36], &c, 2);
  return f;
}

}  // namespace igmp_frames
