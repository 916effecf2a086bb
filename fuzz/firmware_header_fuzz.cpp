// The firmware image header checks on any bytes, in a buffer of exactly
// their size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/system/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> head(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(head.get(), data, size);
  const std::span<const uint8_t> s(head.get(), size);
  firmware_header_check(s);
  firmware_header_found(s);
  const int64_t total = firmware_image_length(s);
  if (total != -1 && total < kFirmwareLengthExtra) __builtin_trap();
  return 0;
}
