// The static unicast address table (8 operator entries), the two reserved
// protocol addresses the chip traps to the CPU, the clearing of learned
// addresses, and snapshots of the whole address table (the console listings
// built on them are the address-table commands').
//
// Results: 1 success, 0 failure (the snapshot count answers -4 for an unknown
// kind).
#pragma once

#include <cstdint>

#include "platform/kit/bcm_l2.h"

// One address: the kit's record and a used word (1 = in use).
struct l2static_entry {
  bcmx_l2_addr_t addr;
  uint32_t used = 0;
};

inline constexpr int kL2StaticMax = 8;
inline constexpr int kL2SnapshotMax = 8192;

int l2static_init();
void l2static_reserved_install();
int l2static_count();
int l2static_add(const l2static_entry* e);
int l2static_delete(const l2static_entry* key);
int l2static_get_by_index(int32_t index, l2static_entry* out);
int l2static_exists(const l2static_entry* key);

int l2table_clear_dynamic();
void l2table_snapshot_clear();
int l2table_snapshot_fill();
// kind 0 all, 1 static, 2 dynamic; -4 for other kinds.
int l2table_snapshot_count(int32_t kind);
int l2table_snapshot_get_by_index(int32_t index, l2static_entry* out);

// 1 with the key when one is waiting on the console, else 0 (never waits).
int l2table_wait_key(uint8_t* key);
