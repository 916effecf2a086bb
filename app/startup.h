// The application's entry, its first thread "Main App" and the fixed start-up
// order; the hooks through which the switch kit's start-up and diagnostic
// shell reach the system.
#pragma once

#include <cstdint>

#include "core/config/config_items.h"
#include "core/config/serialize.h"
#include "platform/os/app_entry.h"

[[noreturn]] void app_main();
void app_config_pass(int (*fn)(ConfigGroupMask mask));
int services_start();
int kit_units_bringup();
void unit_attach_hook(int unit);
[[noreturn]] void app_console_loop();
// Called by the kit's diagnostic shell before its first prompt.
int sh_product_cli_hook();
// Called by the kit's configuration store when it refreshes.
void sal_config_board_defaults();

// The boot configuration load (validate, load or fall back, save).
void app_boot_config_load();

// The pauses of the start-up (bench/boot/boot_bench.py reads them here): one
// after the services start and one after the configuration load, and one in
// every pass over the configuration groups, after the third group.
inline constexpr uint32_t kServicesSettleUs = 10000;
inline constexpr uint32_t kConfigLoadSettleUs = 10000;
inline constexpr uint32_t kConfigPassPauseS = 2;

// The boot passes' group masks, in order; the pause comes after the third.
inline constexpr const auto& kBootGroupMasks = kConfigLoadPasses;
