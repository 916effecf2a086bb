// The ports as the factory's "portconf" item loads them at start-up: the
// chip's settings and the forced speed, duplex and flow control kept beside
// them. A test program that never loads the item leaves that store empty,
// which no switch has and no saved record can give back.
#pragma once

#include "core/config/item_defaults.h"
#include "core/ports/board.h"
#include "managers/vlan/vlan_items.h"
#include "tests/support/fake_accessors.h"

inline void load_factory_ports() {
  fake_medium::reset();
  config_item_defaults("portconf")->record(board_info(), fake_medium::bytes);
  portconf_item_serialize(SERIALIZE_OP_LOAD, &fake_medium::io);
  fake_medium::reset();
}
