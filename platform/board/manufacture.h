// What the factory writes into a new board before it ships: the flash
// configuration block in the first flash sector, holding the board's MAC
// address, and the firmware image at the start of the firmware area. A board
// whose first sector is still blank gets the block at its first start, with
// a locally administered address of its own; a blank firmware area gets the
// image the build made.
#pragma once

#include <cstdint>

// Offset of the flash configuration block in the first flash sector.
inline constexpr uint32_t kFcfgOffset = 0x400;

#include <cstddef>

// Offset of the firmware image in flash.
inline constexpr uint32_t kFactoryFirmwareOffset = 0x80000;
// The image, generated at build time.
extern const uint8_t kFactoryFirmwareImage[];
extern const size_t kFactoryFirmwareImageSize;

// Writes the block when the first sector is blank and the image when the
// firmware area's first sector is blank. Returns 0, or -1 when the flash
// refused a write.
int board_manufacture();
// True when board_manufacture wrote the configuration block in this run:
// the board is new, and so is its MAC address.
bool board_made_this_start();
