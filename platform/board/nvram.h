// The board's NVRAM: a 128 KB partition of name=value variables.
//
// Changes stay in memory until nvram_commit writes the whole partition
// (crash-safe) to nvram.bin in the state directory; nvram_init loads it at
// platform start. A damaged file is reported on the console, kept aside as
// nvram.bin.corrupt-<n>, and the board starts with an empty NVRAM.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kNvramPartitionSize = 128 * 1024;

// Return codes.
enum : int {
  kNvramOk = 0,
  kNvramInvalid = -1,  // bad name or value
  kNvramNoSpace = -2,  // the partition image would exceed 128 KB
  kNvramIoError = -3,  // no state directory, or the file could not be written
};

// Loads nvram.bin from the state directory, replacing what is in memory.
// Returns 0 (a missing or damaged file gives an empty NVRAM).
int nvram_init();

// The value, or null. The text stays readable for a long while after the
// variable changes (old values are retired, not freed at once), but callers
// should copy what they keep.
const char* nvram_get(const char* name);
// Names are non-empty and hold no '='; values are any text.
int nvram_set(const char* name, const char* value);
int nvram_unset(const char* name);
// Fills buf with "name=value" strings, each NUL-terminated, then an empty
// string. Returns 0, or -1 when buf is too small (or null).
int nvram_getall(char* buf, int size);
// Writes the partition. Returns 0, kNvramNoSpace (nothing written, the
// values in memory kept) or kNvramIoError.
int nvram_commit();

// The board's NVRAM lock, held by other layers around flash copies
// (recursive). nvram_commit takes it too.
void nvram_lock();
void nvram_unlock();
