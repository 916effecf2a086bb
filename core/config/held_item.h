// The callback of an item whose owner is not built yet: the store keeps the
// item's record (or text) in memory, so that it is loaded, saved, restored
// to its factory default and counted exactly like the real item, and no
// stored setting is lost while the feature is missing. The record starts as
// the item's factory default (item_defaults.h) and follows the board's port
// count. The owner later puts its own callback in the item's row.
#pragma once

#include <cstdint>
#include <span>

#include "core/config/config_item.h"

int32_t config_held_item_cb(uint32_t op, const ConfigAccessors* io);

// The record (or text, without its NUL) held for an item now; empty for an
// unknown name. For tests and diagnostics.
std::span<const uint8_t> config_held_record(const char* name);
