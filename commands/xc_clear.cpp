#include "commands/xc_clear.h"

#include "core/config/serialize.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t { kClearLacp = 54 };

const XcmdRow kGlobalRows[] = {
    {kClearLacp,
     {xkw("clear", "Command to clear switch configuration or statistics"),
      xkw("lacp", "Restore LAG and LACP configuration to factory default")},
     xchandler_global_clear},
};

}  // namespace

const XcmdGroup xc_clear_global = {"clear", XcmdModeId::global, kGlobalRows};

uint32_t xchandler_global_clear(uint32_t id, xcmd_ctx*) {
  switch (id) {
    case kClearLacp:
      if (config_restore_factory_item("lacp") == 0) con_puts("Warning :  restore lacp failed!");
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}
