// The store with no items registered: every pass over a group mask touches
// nothing and succeeds.
#include "core/config/serialize.h"

void config_init() {}
int config_load_item(const char*) { return 0; }
int config_save_item(const char*) { return 0; }
int config_load_group(ConfigGroupMask) { return 1; }
int config_save_group(ConfigGroupMask) { return 1; }
int config_save_all() { return config_save_group(0xffffffffu); }
int config_validate_nvram() { return 1; }
int config_validate_factory() { return 1; }
int config_restore_factory_all() { return 1; }
int config_restore_factory_group(ConfigGroupMask) { return 1; }
