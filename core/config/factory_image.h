// The factory-defaults image built into the firmware: a u32 length word
// (little-endian, counting itself), then the default record of every item
// without own defaults, in registration order (text items NUL-padded to
// their longest text + 1). The build generates it from the items' default
// records (item_defaults.h) with config_factory_image_build.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

std::span<const uint8_t> config_factory_image();

// Writes the image of the registered items for the current board through
// the RAM medium, checking every record against its item's size and version
// and validating the result. Returns 0, or -1 with the reason in error.
int config_factory_image_build(std::vector<uint8_t>& image, std::string& error);
