// The factory default record of every configuration item, for the product
// board and any other port count: the build writes the factory-defaults
// image from these records, and an item whose owner is not built yet holds
// its record (held_item.h) starting from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct BoardInfo;

struct ConfigItemDefaults {
  const char* name;
  uint16_t version;   // the item version its callback answers
  uint16_t text_max;  // text items: the longest text; 0 for binary items
  // Appends the default record: a binary item's bytes, or a text item's
  // text without its NUL.
  void (*record)(const BoardInfo& board, std::vector<uint8_t>& out);
};

const ConfigItemDefaults* config_item_defaults(const char* name);
std::span<const ConfigItemDefaults> config_item_defaults_table();
