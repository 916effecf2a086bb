// The configuration store: named configuration items with group masks,
// loaded from and saved to NVRAM. Results are 1 for success, 0 for failure.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

void config_init();
int config_load_item(const char* name);
int config_save_item(const char* name);
int config_load_group(ConfigGroupMask mask);
int config_save_group(ConfigGroupMask mask);
int config_save_all();
int config_validate_nvram();
int config_validate_factory();
int config_restore_factory_all();
int config_restore_factory_group(ConfigGroupMask mask);
