// The image header checks, kept free of the flash and the event log so that
// the build-time image generator can use them.
#include <cstring>

#include "core/system/firmware_image.h"

namespace {

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool firmware_header_found(std::span<const uint8_t> head) {
  if (head.size() < kFirmwareNameOffset + kFirmwareProductTagLen) return false;
  return std::memcmp(head.data(), kFirmwareMagic, sizeof kFirmwareMagic) == 0 &&
         std::memcmp(head.data() + kFirmwareNameOffset, kFirmwareProductTag, kFirmwareProductTagLen) == 0;
}

FirmwareHeader firmware_header_check(std::span<const uint8_t> head) {
  if (!firmware_header_found(head) || head.size() < kFirmwareVendorOffset + kFirmwareVendorTagLen)
    return FirmwareHeader::bad_header;
  if (std::memcmp(head.data() + kFirmwareVendorOffset, kFirmwareVendorTag, kFirmwareVendorTagLen) != 0)
    return FirmwareHeader::bad_vendor;
  return FirmwareHeader::ok;
}

int64_t firmware_image_length(std::span<const uint8_t> head) {
  if (head.size() <= kFirmwareNameOffset) return -1;
  const uint8_t* name = head.data() + kFirmwareNameOffset;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(name, 0, head.size() - kFirmwareNameOffset));
  if (nul == nullptr) return -1;
  const size_t name_len = static_cast<size_t>(nul - name);
  const size_t field = kFirmwareNameOffset + name_len + 1;
  if (field + kFirmwareLengthDigits > head.size()) return -1;
  int64_t value = 0;
  for (uint32_t i = 0; i < kFirmwareLengthDigits; ++i) {
    const int d = hex_digit(head[field + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value + static_cast<int64_t>(name_len) + kFirmwareLengthExtra;
}
