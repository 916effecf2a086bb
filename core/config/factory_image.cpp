#include "core/config/factory_image.h"

std::span<const uint8_t> config_factory_image() { return {}; }
