#include "platform/board/manufacture.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/board/flash.h"

namespace {

bool g_made = false;

bool sector_blank(uint32_t offset) {
  const uint8_t* f = flash_memory();
  if (f == nullptr || offset + flash_sector_size() > kFlashSize) return false;
  return std::all_of(f + offset, f + offset + flash_sector_size(), [](uint8_t b) { return b == 0xff; });
}

int write_firmware_image() {
  if (kFactoryFirmwareImageSize == 0 || !sector_blank(kFactoryFirmwareOffset) ||
      kFactoryFirmwareOffset + kFactoryFirmwareImageSize > kFlashSize)
    return 0;
  uint32_t err = 0;
  return flash_program(kFlashBase + kFactoryFirmwareOffset, kFactoryFirmwareImage,
                       static_cast<uint32_t>(kFactoryFirmwareImageSize), &err) == 0
             ? 0
             : -1;
}

int write_fcfg_block() {
  // Without random bytes the fixed tail serves: what matters is the
  // locally administered first byte.
  uint8_t r[3] = {0x5a, 0x36, 0x01};
  (void)getrandom(r, sizeof r, 0);
  // "FCFG", u16 total length, the tuple and its terminator, the empty string.
  std::array<uint8_t, 48> block{'F', 'C', 'F', 'G'};
  char* tuple = reinterpret_cast<char*>(block.data() + 6);
  int n = std::snprintf(tuple, block.size() - 8, "macaddr=02:10:18:%02x:%02x:%02x", r[0], r[1], r[2]);
  if (n <= 0 || static_cast<size_t>(n) >= block.size() - 8) return -1;
  const uint16_t total = static_cast<uint16_t>(6 + n + 2);  // tuple NUL and list end are zero already
  block[4] = static_cast<uint8_t>(total & 0xff);
  block[5] = static_cast<uint8_t>(total >> 8);
  uint32_t err = 0;
  return flash_program(kFlashBase + kFcfgOffset, block.data(), total, &err) == 0 ? 0 : -1;
}

}  // namespace

int board_manufacture() {
  if (flash_sector_count() <= 0) return 0;
  const bool blank = sector_blank(0);
  const int fcfg = blank ? write_fcfg_block() : 0;
  if (blank && fcfg == 0) g_made = true;
  const int image = write_firmware_image();
  return fcfg == 0 && image == 0 ? 0 : -1;
}

bool board_made_this_start() { return g_made; }
