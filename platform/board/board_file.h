// Crash-safe files of the board's persistent state: NVRAM, flash sectors,
// and the few small records a service keeps beside them in the state
// directory (the SNMP engine's boot count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Replaces path with data so that a kill at any moment leaves either the old
// or the new file: write path.tmp, fsync, rename over path, fsync the
// directory. Returns 0 or -1 (errno set).
int board_file_write_atomic(const std::string& path, const void* data, size_t len);
// Removes path durably (missing is fine). Returns 0 or -1.
int board_file_remove_durable(const std::string& path);
// Reads at most max_len bytes of path into out. Returns 0, 1 when the file
// does not exist, -1 on another error or when it is longer than max_len
// (out then holds the first max_len + 1 bytes).
int board_file_read(const std::string& path, std::vector<uint8_t>& out, size_t max_len);
// Moves a damaged file aside as path.corrupt-N (the first unused N), never
// deleting it. Returns the new name, or an empty string on failure.
std::string board_file_keep_aside(const std::string& path);
// Creates the directory when missing. Returns 0 or -1.
int board_dir_ensure(const std::string& dir);
