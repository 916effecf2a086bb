// The board's 4 MB flash: 64 sectors of 64 KB at the uncached MIPS address
// 0xbc000000. Erase sets a sector to 0xFF; programming can only clear bits.
// Each sector persists as flash/sector-NN.bin in the state directory,
// written crash-safe (a missing file reads as erased).
//
// Addresses may be given in any MIPS segment (cached 0x9c..., uncached
// 0xbc..., physical 0x1c...); they are compared as uncached addresses.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFlashBase = 0xbc000000;
inline constexpr uint32_t kFlashSectorSize = 64 * 1024;
inline constexpr int kFlashSectorCount = 64;
inline constexpr uint32_t kFlashSize = kFlashSectorSize * kFlashSectorCount;

// Loads the sectors from the state directory (once; later calls return 0).
// Returns 0, or -1 when there is no usable state directory.
int flash_init();
// Reloads every sector from the state directory (tests).
int flash_reload();

// The memory-mapped flash: kFlashSize bytes, valid for the whole run (all
// 0xFF before flash_init).
const uint8_t* flash_memory();

// ---- sector driver (each returns -1 on failure) ----
// 0 until flash_init has run.
int flash_sector_count();
uint32_t flash_sector_size();
// Copies count bytes from offset of the sector; 0 or -1.
int flash_sector_read(int sector, void* buf, uint32_t offset, uint32_t count);
// Erases count sectors from sector on; stops at the first failure.
int flash_bank_erase(int sector, int count);
// Programs count bytes at offset of the sector (within the sector).
int flash_block_write(int sector, const void* data, uint32_t offset, uint32_t count);

// ---- by address ----
// Erases every sector that [address, address + size) touches. On failure
// *err_address (when not null) is the uncached address of the failing
// sector. Returns 0 or -1.
int flash_erase(uint32_t address, uint32_t size, uint32_t* err_address);
// Programs size bytes at address (may cross sectors). On failure
// *err_address is the first address of the part that failed.
int flash_program(uint32_t address, const void* data, uint32_t size, uint32_t* err_address);
int flash_read(uint32_t address, void* buf, uint32_t size);

// ---- failure injection (tests) ----
// The next erase / program touching the sector fails and changes nothing.
void flash_fail_next_erase(int sector);
void flash_fail_next_program(int sector);
void flash_fail_clear();
