// Where the system's own stores lie in the board's flash (uncached
// addresses), and the areas nothing else may erase.
#pragma once

#include <cstdint>

#include "platform/board/flash.h"
#include "platform/board/manufacture.h"

// Factory block "FCFG" (read only), inside sector 0 with the boot loader.
inline constexpr uint32_t kFcfgAddress = kFlashBase + kFcfgOffset;
// The flash event log's default region: sectors 2-3.
inline constexpr uint32_t kFlashLogDefaultAddress = kFlashBase + 0x20000;
inline constexpr uint32_t kFlashLogDefaultSize = 0x20000;
// The RAM filesystem's image: sectors 4-5.
inline constexpr uint32_t kRamfsImageAddress = kFlashBase + 0x40000;
inline constexpr uint32_t kRamfsImageSize = 0x20000;
// The firmware, to the end of the flash.
inline constexpr uint32_t kFirmwareAddress = kFlashBase + 0x80000;

// The uncached form of an address given in any MIPS segment.
constexpr uint32_t flash_uncached(uint32_t address) { return (address & 0x1fffffffU) | 0xa0000000U; }

// True when [offset, offset + size) of the flash touches sector 0 (boot
// loader and FCFG), the RAM filesystem's image or the firmware.
constexpr bool flash_area_reserved(uint32_t offset, uint32_t size) {
  auto overlaps = [offset, size](uint32_t lo, uint32_t hi) { return offset < hi && lo < offset + size; };
  return overlaps(0, kFlashSectorSize) ||
         overlaps(kRamfsImageAddress - kFlashBase, kRamfsImageAddress - kFlashBase + kRamfsImageSize) ||
         overlaps(kFirmwareAddress - kFlashBase, UINT32_MAX);
}
