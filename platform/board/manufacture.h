// What the factory writes into a new board before it ships: the flash
// configuration block in the first flash sector, holding the board's MAC
// address. A board whose first sector is still blank gets it at its first
// start, with a locally administered address of its own.
#pragma once

#include <cstdint>

// Offset of the flash configuration block in the first flash sector.
inline constexpr uint32_t kFcfgOffset = 0x400;

// Writes the block when the first sector is blank. Returns 0, or -1 when the
// flash refused the write.
int board_manufacture();
