// Configuration and firmware transfer by TFTP: backup of the running
// configuration and of the firmware image, download of a configuration
// (applied shortly afterwards, replacing the current one) or of a firmware
// image (checked and written to flash, to run after the next restart).
#pragma once

#include <cstdint>

#include "commands/xc_frame.h"

// "copy ..." of "global".
uint32_t xchandler_global_copy(uint32_t id, xcmd_ctx* ctx);
// The deferred apply of a downloaded configuration text (owned and freed
// here): loads it over the factory defaults and saves everything when every
// line loaded; otherwise puts the previous running configuration back and
// saves nothing.
void config_restore_job(void* text);

extern const XcmdGroup xc_copy_global;
