// The "stat" configuration item: no stored data. Its factory default
// restarts what the operator's displays show of the port counters, through
// the hook the port manager registers; the chip's counters, which SNMP and
// RMON read, are never cleared, so none of their counters goes back.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t stat_item_cb(uint32_t op, const ConfigAccessors* io);

// The call that restarts the displayed counters (null: none).
using StatDefaultsHook = void (*)();
void stat_item_defaults_hook_set(StatDefaultsHook hook);
