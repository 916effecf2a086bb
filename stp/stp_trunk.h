// The trunk manager's change as the trunk decision (core/proto/trunk_port.h)
// takes it, for both spanning-tree engines.
#pragma once

#include <cstdint>

#include "core/proto/trunk_port.h"
#include "managers/trunk/trunkmgr.h"

// engine_up(p): the engine port of user port p is up.
TrunkChange stp_trunk_change(const trunkmgr_cb_record& rec, uint32_t ports, bool (*engine_up)(uint32_t));
