// Kit-internal parts of the OS layer, for the kit's own modules only.
#pragma once

#include "platform/kit/sal.h"

// The OS priority of the kit's own deferred-call and packet threads.
inline constexpr int kSalKitThreadOsPriority = 7;

// sal_thread_create for the kit's own threads ("bcmDPC", "bcmRX"): runs at
// kSalKitThreadOsPriority.
sal_thread_t sal_thread_create_kit(const char* name, int stack_size, sal_thread_entry_t entry,
                                   void* arg);

// Empties the configuration store (sal_config_refresh starts with it).
void sal_config_clear();
