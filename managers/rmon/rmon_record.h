// The "rmon" configuration item: the rows in use of the RMON tables as one
// fixed-size record (its size follows the tables' capacity and the board's
// port count).
//
// Layout, little-endian:
//   header   u32 magic "RMON" (0x4e4f4d52), u16 user-port count N, u16 layout 1
//   N  etherStats      u8 status (1 valid, 3 underCreation), owner
//   2N historyControl  u8 status, owner, u32 interval, u32 buckets requested
//   30 alarm slots     u8 used, u8 status, u16 index, u32 interval,
//                      u8 variable length, 13 x u32 variable, u32 sample type,
//                      u32 startup alarm, u32 rising threshold, u32 falling
//                      threshold, u32 rising event, u32 falling event, owner
//   60 event slots     u8 used, u8 status, u16 index, u32 type,
//                      description, community, owner
// where a text is u8 length (0..127) and 127 octets, zero beyond the length.
// Unused slots are all zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/config/config_item.h"

inline constexpr uint32_t kRmonRecordMagic = 0x4e4f4d52u;
inline constexpr uint16_t kRmonRecordLayout = 1;
inline constexpr uint16_t kRmonItemVersion = 2;

// Bytes of the record for a board of `ports` user ports.
size_t rmon_record_size(uint32_t ports);
// The record of the current tables (walked under their locks).
void rmon_record_build(std::vector<uint8_t>& out);
// Checks every field of a record; 0 when it is sound, else -1 (nothing
// changed).
int rmon_record_check(std::span<const uint8_t> rec);
// Checks, resets the tables and restores the record's rows (events before
// alarms, activations last). 0; -1 when the record is unsound (the tables
// are then at their start-up state).
int rmon_record_apply(std::span<const uint8_t> rec);

// What the record keeps that the RMON lines of the text configuration cannot
// carry, a short description each (no outside text in it): fixed rows away
// from their start-up values (an etherStats owner; a historyControl row's
// status, interval, buckets or owner) and alarm and event rows under
// creation.
void rmon_record_unwritten(std::vector<std::string>& out);

// The item's callback (app/config_items.cpp).
int32_t rmon_item_cb(uint32_t op, const ConfigAccessors* io);

// Boot: a saved state from before the item had a record has no "rmon"
// variable; store the start-up tables' record so that the saved settings
// validate and load as they are. Does nothing on an empty NVRAM.
void rmon_record_nvram_ensure();
