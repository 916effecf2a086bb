#include "platform/kit/fcs.h"

#include "platform/board/crc32.h"

uint32_t fcs_crc32(std::span<const uint8_t> bytes) { return crc32_of(bytes.data(), bytes.size()); }

void fcs_append(std::vector<uint8_t>& frame) {
  const uint32_t crc = fcs_crc32(frame);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}
