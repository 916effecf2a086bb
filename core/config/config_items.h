// The system's configuration items: their names, group masks, kinds and
// registration order (also the layout order of the factory-defaults image).
// The table knows every feature, so the application defines it
// (app/config_items.cpp); the store registers it at config_init.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/config/config_item.h"

// What a configuration text does to an item (the table says why, per row).
enum class ConfigTextPart : uint8_t {
  carried,  // a load resets it to its factory default, then the text sets it
  kept,     // no text carries it: a load leaves it as it runs
};

struct ConfigItemRow {
  const char* name;
  ConfigGroupMask mask;
  uint8_t is_string;
  uint8_t own_defaults;
  ConfigItemCallback callback;
  ConfigTextPart text;
};

// The start-up's passes over the groups when it loads the saved settings, in
// order (the pause comes after the third); a refused restore puts the
// settings back in the same order.
inline constexpr std::array<ConfigGroupMask, 5> kConfigLoadPasses{0x0f000000u, 0x0000fffeu, 0x00800000u,
                                                                  0xf0000000u, 0x007f0000u};

std::span<const ConfigItemRow> config_item_rows();

// Registers every row, in order (config_init).
void config_register_items();

// The items that no configuration text carries (the rows marked kept: the
// account, settings made only through the web or SNMP, records kept for
// features not built, counters). Reading a text back keeps their running
// values.
std::span<const char* const> config_items_not_in_text();
