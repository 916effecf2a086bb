// Items as the factory's records load them at start-up, for test programs
// that never run the start-up's loads.
#pragma once

#include "core/config/config_item.h"
#include "core/config/item_defaults.h"
#include "core/ports/board.h"
#include "managers/vlan/vlan_items.h"
#include "tests/support/fake_accessors.h"

// Loads the factory record of the item name through its callback.
inline void load_factory_item(const char* name, ConfigItemCallback cb) {
  fake_medium::reset();
  config_item_defaults(name)->record(board_info(), fake_medium::bytes);
  cb(SERIALIZE_OP_LOAD, &fake_medium::io);
  fake_medium::reset();
}

// The ports as "portconf" loads them: the chip's settings and the forced
// speed, duplex and flow control kept beside them. A program that never
// loads the item leaves that store empty, which no switch has and no saved
// record can give back.
inline void load_factory_ports() { load_factory_item("portconf", portconf_item_serialize); }
