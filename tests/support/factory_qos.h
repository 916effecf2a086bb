// The QoS manager's maps and scheduling as the factory's "qos" item loads
// them, for tests that write the running configuration without that item
// (the manager starts with its maps cleared, which is no factory state).
#pragma once

#include "core/config/item_defaults.h"
#include "core/ports/board.h"
#include "managers/qos/qos_items.h"
#include "tests/support/fake_accessors.h"

inline void load_factory_qos() {
  fake_medium::reset();
  config_item_defaults("qos")->record(board_info(), fake_medium::bytes);
  qos_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io);
  fake_medium::reset();
}
