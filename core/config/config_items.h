// The system's configuration items: their names, group masks, kinds and
// registration order (also the layout order of the factory-defaults image).
// The table knows every feature, so the application defines it
// (app/config_items.cpp); the store registers it at config_init.
#pragma once

#include <cstdint>
#include <span>

#include "core/config/config_item.h"

struct ConfigItemRow {
  const char* name;
  ConfigGroupMask mask;
  uint8_t is_string;
  uint8_t own_defaults;
  ConfigItemCallback callback;
};

std::span<const ConfigItemRow> config_item_rows();

// Registers every row, in order (config_init).
void config_register_items();

// The items that no configuration text carries (no command's saved lines
// write them: the account, settings made only through the web or SNMP,
// records kept for features not built, counters). Reading a text back
// keeps their running values.
std::span<const char* const> config_items_not_in_text();
