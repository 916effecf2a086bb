// The "trunk" configuration item (version 1, 40 bytes per trunk: u32 hash
// criterion, u32 member count, 8 x u32 member logical ports) and the
// address flush that goes with a trunk's change of members.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"
#include "core/ports/upbmp.h"
#include "platform/kit/bcm_trunk.h"

inline constexpr uint32_t kTrunkRecordPorts = 8;

struct TrunkRecord {
  uint32_t criterion = 0;
  uint32_t count = 0;  // 0: no trunk
  uint32_t lports[kTrunkRecordPorts] = {};
};

// The kit's trunk description to the stored record (at most 8 ports) and
// back (a count below 1 gives an empty list; the caller frees the list).
void trunk_record_from_info(const bcmx_trunk_add_info_t* info, TrunkRecord* rec);
void trunk_record_to_info(const TrunkRecord* rec, bcmx_trunk_add_info_t* info);

int32_t trunk_item_cb(uint32_t op, const ConfigAccessors* io);

// Deletes the addresses learned on the logical ports set in lport_mask (bit
// l = logical port l, l < 32) and, with trunk_too, those learned on the
// trunk. 1 ok, 0 failure (logged).
int trunk_addresses_flush(int32_t trunk, uint32_t lport_mask, bool trunk_too);

// The flush that goes with trunk `trunk` taking the members `members`: a
// port that joins loses the addresses it learned on its own, and the trunk's
// addresses go when a member leaves (nothing is flushed for an unchanged
// trunk). 1 ok, 0 failure (logged).
int trunkcbk_del_l2_trunk_member_change(int32_t trunk, const UserPortBitmap* members);

// trunk_static_set's answer when the flush failed (the trunk is left as it was).
inline constexpr int kTrunkFlushFailed = -100;

// Programs a static trunk (trunk index 0..T-1, members of the user-port
// count, criterion 0..3) into the chip and the trunk manager: the addresses
// the change makes stale are flushed first (kTrunkFlushFailed, and nothing
// else is done, when that fails); then the chip's trunk is (re)made with
// the members. When the chip refuses, its trunk is destroyed and the manager
// forgets the trunk too, so both agree. 0, or the kit's code of the refusal.
int trunk_static_set(int32_t trunk, UserPortBitmap* members, int criterion);
