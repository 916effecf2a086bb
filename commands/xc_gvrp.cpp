#include "commands/xc_gvrp.h"

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/gvrp/gvrp.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kEnable = 90,
  kDisable = 144,
  kPortEnable = 63,
  kPortDisable = 117,
  kPortStatus = 6,
};

constexpr const char* kGvrpOff = "Warning  : GVRP has disabled!.";
constexpr int kPageRows = 21;

constexpr XcmdToken kGvrp = xkw("gvrp", "Command to gvrp configuration or statistics");
constexpr XcmdToken kPorts = xtyped(0, "<ports>", "Specify ports, e.g., 1,3-5,7", &xc_type_uportlist);

const XcmdRow kConfigureRows[] = {
    {kEnable, {kGvrp, xkw("enable", "gvrp function enable")}, xchandler_configure_gvrp, xcsave_configure_gvrp},
    {kDisable, {kGvrp, xkw("disable", "gvrp function disable")}, xchandler_configure_gvrp, xcsave_configure_gvrp},
    {kPortEnable, {kGvrp, xkw("port_enable", "open the port"), kPorts}, xchandler_configure_gvrp,
     xcsave_configure_gvrp},
    {kPortDisable, {kGvrp, xkw("port_disable", "close the port"), kPorts}, xchandler_configure_gvrp,
     xcsave_configure_gvrp},
    {kPortStatus, {kGvrp, xkw("port_status", "display the gvrp port info"), kPorts}, xchandler_configure_gvrp,
     xcsave_configure_gvrp},
};

int32_t user_ports() { return board_info().uport_count > 0 ? board_info().uport_count : kXcUserPorts; }

}  // namespace

const XcmdGroup xc_gvrp_configure = {"gvrp", XcmdModeId::configure, kConfigureRows};

uint32_t xchandler_configure_gvrp(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kEnable:
      gvrp_admin_enabled_set(1);
      gvrp_enable_set(1);
      return XCMD_OK;
    case kDisable:
      gvrp_admin_enabled_set(0);
      gvrp_enable_set(0);
      return XCMD_OK;
    case kPortEnable:
    case kPortDisable:
    case kPortStatus: {
      UserPortBitmap* list = nullptr;
      const uint32_t r = xcmd_param_get(ctx, 0, &list);
      if (r != XCMD_OK) return r;
      if (gvrp_admin_enabled_get() == 0) {
        xc_warn(kGvrpOff);
        return XCMD_OK;
      }
      int shown = 0;
      for (int32_t p = 1; p <= user_ports(); ++p) {
        if (list == nullptr || upbmp_test(list, p) != 1) continue;
        if (id == kPortEnable || id == kPortDisable) {
          gvrp_port_set(id == kPortEnable ? 1 : 0, static_cast<uint32_t>(p));
          continue;
        }
        gvrp_port_show(p);
        if (++shown >= kPageRows) {
          const XcPage page = xc_page_wait(kXcPromptPress, true);
          if (page == XcPage::ended) return XCMD_LOGOUT;
          if (page == XcPage::quit) {
            con_printf("\n");
            return XCMD_OK;
          }
          shown = 0;
        }
      }
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_gvrp(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  switch (id) {
    case kEnable:
      return gvrp_admin_enabled_get() != 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kPortEnable: {
      if (gvrp_admin_enabled_get() == 0) return XCMD_SAVE_END;
      UserPortBitmap bmp{};
      if (upbmp_alloc(&bmp, user_ports()) != 0) {
        con_puts("Failed to allocate memory for ports which enabled GVRP!");
        return XCMD_SAVE_END;
      }
      bool any = false;
      for (int32_t p = 1; p <= user_ports(); ++p) {
        if (gvrp_port_enabled(static_cast<uint32_t>(p)) == 0) continue;
        if (upbmp_add(&bmp, p) != 0) {
          con_printf("Failed to get the information of port %d!\n", static_cast<int>(p));
          upbmp_free(&bmp);
          return XCMD_SAVE_END;
        }
        any = true;
      }
      if (!any) {
        if (upbmp_free(&bmp) != 0) con_puts("Failed to free the memory used by ports which enabled GVRP!");
        return XCMD_SAVE_END;
      }
      const uint32_t r = xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(&bmp));
      upbmp_free(&bmp);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    default:
      return XCMD_SAVE_END;
  }
}
