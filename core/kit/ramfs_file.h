// The file layer of the RAM filesystem ("/"): every change is written back
// to the flash image before the call returns, so a file written here
// survives a reboot. System code (the web server's "https.pem", ...) uses
// these calls; code that changes "/" by other means calls flash_sync_hook
// afterwards.
//
// Results: 0, or -4 for a bad path (empty, a directory, or one that would
// leave "/"), -7 for a missing file, -2 when the files would no longer fit
// the flash image (nothing changed), -1 for a host or flash failure (a
// write then stays in "/" until the next successful write-back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kRamfsNoRoom = -2;
inline constexpr int kRamfsBadPath = -4;
inline constexpr int kRamfsNotFound = -7;

int ramfs_file_write(const char* path, const void* data, size_t len);
int ramfs_file_read(const char* path, std::vector<uint8_t>& out);
int ramfs_file_remove(const char* path);
