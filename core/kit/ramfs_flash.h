// The RAM filesystem's flash image: the files under "/" kept in a 128 KB
// flash region, loaded at start and written back after every change, so
// that files such as "https.pem" survive a reboot.
//
// Image layout (little-endian): a 32-byte header {"RFSI", u32 used length,
// u32 entry count, u32 0x8ba60e35, u32 CRC-32 of the used bytes with this
// field as zero, 12 reserved bytes}, then entries {u8 kind (1 file,
// 2 directory), u8 0, u16 path length, u32 data length, path, data}. Paths
// are relative to "/". The rest of the region stays erased.
//
// Torn images never load: the write-back erases the header's sector first,
// writes the other sectors, and programs the header's sector last; a load
// checks the magic at offset 12, the length and the checksum of the whole
// used image. A write cut short therefore leaves either the complete old
// image, the complete new one, or none (an empty "/").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr uint32_t kRamfsImageMagic = 0x8ba60e35;
inline constexpr uint32_t kRamfsImageHeaderSize = 32;
// Ending of the names the file layer uses while replacing a file; such
// files are never part of an image.
inline constexpr const char* kRamfsTempSuffix = ".ramfs-tmp";

struct RamfsEntry {
  std::string path;  // relative to "/", '/'-separated
  bool directory = false;
  std::vector<uint8_t> data;
};

// 0, or -2 when the entries do not fit the region.
int ramfs_image_build(const std::vector<RamfsEntry>& entries, std::vector<uint8_t>& image);
// 0 with the entries of a valid image, else -1.
int ramfs_image_parse(std::span<const uint8_t> image, std::vector<RamfsEntry>& entries);
// The files and directories under the RAM filesystem's root, sorted by path;
// 0, or -2 when they cannot fit the region, -1 when unreadable.
int ramfs_snapshot(std::vector<RamfsEntry>& entries);

// Loads a valid image into "/" (otherwise "/" stays empty) and answers the
// mount result: 0, or -1 ("mount ramfs failed") without a RAM filesystem.
int ramfs_flash_mount();
// Writes the RAM filesystem back to flash. 0; -2 when the files do not fit
// (flash left as it was); -1 when the flash driver fails or nothing has been
// mounted yet.
int flashFsSync();
// Called after every change to "/" made without the ramfs_file_* calls.
int flash_sync_hook();

// Serialises write-backs and the changes they capture (recursive).
void ramfs_sync_lock();
void ramfs_sync_unlock();
