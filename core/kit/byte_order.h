// Little-endian 32-bit words in byte buffers, as the system's stored
// images (log ring, RAM filesystem image, factory defaults) lay them out.
#pragma once

#include <cstdint>

constexpr uint32_t le32_get(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

constexpr void le32_put(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
