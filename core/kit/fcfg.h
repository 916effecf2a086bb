// The factory block "FCFG" in flash: board values as "name=value" strings,
// read only by the running system (the factory MAC address).
#pragma once

#include <cstdint>

struct FcfgTuple {
  char* name;
  char* value;
  FcfgTuple* next;
};

struct FcfgHandle {
  FcfgTuple* first;
  uint32_t used;      // 7 when empty
  uint32_t capacity;  // the block's total length
  uint32_t reserved;
};

// Null when the block has no "FCFG" magic or memory runs out. A malformed
// block gives a handle with no tuples.
FcfgHandle* fcfg_open();
// The first tuple's value with that name, or null.
const char* fcfg_get(FcfgHandle* handle, const char* name);
// Frees the handle; the block is never written back. Returns 1.
int fcfg_close(FcfgHandle* handle, uint32_t commit);
