// The factory-defaults image built into the firmware.
#pragma once

#include <cstdint>
#include <span>

std::span<const uint8_t> config_factory_image();
