// The firmware image as it lies in flash and as it is downloaded: a gzip
// member whose file-name field carries the product and vendor tags and whose
// comment field carries the image length in 8 hexadecimal characters.
//
//   0   1F 8B 08 18    gzip magic, deflate, file name and comment present
//   10  "PQW-BCM5324"  product tag (11 bytes), then one free byte
//   22  "Ostrel-k37"   vendor tag (10 bytes), the rest of the name, NUL
//   10 + L + 1         length field: total image bytes - L - 24 (L: name length)
//
// Also the flash side of an upgrade: where the image starts in flash and the
// writer of one sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint8_t kFirmwareMagic[4] = {0x1f, 0x8b, 0x08, 0x18};
inline constexpr char kFirmwareProductTag[] = "PQW-BCM5324";
inline constexpr char kFirmwareVendorTag[] = "Ostrel-k37";
inline constexpr uint32_t kFirmwareProductTagLen = 11;
inline constexpr uint32_t kFirmwareVendorTagLen = 10;
inline constexpr uint32_t kFirmwareNameOffset = 10;
inline constexpr uint32_t kFirmwareVendorOffset = 22;
inline constexpr uint32_t kFirmwareLengthDigits = 8;
// Bytes of the image beyond the name and the length field's value.
inline constexpr uint32_t kFirmwareLengthExtra = 24;
// The largest image a download accepts.
inline constexpr uint32_t kFirmwareMaxImage = 2500000;
// Where the image lies when no sector carries its header.
inline constexpr int32_t kFirmwareDefaultOffset = 0x80000;

enum class FirmwareHeader { ok, bad_header, bad_vendor };

// Checks the magic and the product tag (bad_header), then the vendor tag
// (bad_vendor). A head too short to hold both tags is bad_header.
FirmwareHeader firmware_header_check(std::span<const uint8_t> head);
// The magic and the product tag are there (how the image is found in flash).
bool firmware_header_found(std::span<const uint8_t> head);
// The image's total length from its header: the name must end and the length
// field must be 8 hexadecimal characters inside head. -1 otherwise.
int64_t firmware_image_length(std::span<const uint8_t> head);

// The whole received image is one gzip member (RFC 1952) whose deflate data
// ends exactly before its trailer and whose CRC-32 and ISIZE match what the
// data inflates to. Checked before the first erase, so that an image damaged
// in transfer never reaches the flash.
bool firmware_image_body_check(std::span<const uint8_t> image);

// ---- flash ------------------------------------------------------------------

// The image's start offset in flash: -1 until a transfer looked for it.
int32_t firmware_image_offset();
void firmware_image_offset_set(int32_t offset);
// Looks for the header from sector `first` on, reading each sector's first
// 256 bytes, and answers its offset (kFirmwareDefaultOffset when no sector
// has it). Does not store it.
int32_t firmware_image_locate(int first);
// Erases the sector and programs length bytes of data at its start. 0, or -1
// with an event logged.
int32_t firmware_sector_write(int32_t sector, const uint8_t* data, uint32_t length);
// Writes a checked image into flash from offset on, one whole sector at a
// time through sector_buf (one sector), the last piece as far as it goes.
// 0; -1 when a whole-sector write failed; -2 when the last piece failed.
int32_t firmware_image_program(std::span<const uint8_t> image, uint32_t offset, uint8_t* sector_buf);
