#include "commands/xc_dot1x.h"

#include <cstring>

#include "auth/dot1X_API.h"
#include "commands/xc_session.h"
#include "core/log/printable.h"
#include "core/ports/upbmp.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kGlobalShowConfig = 55,
  kGlobalShowStatistics = 73,
  kConfigureEnable = 89,
  kConfigureDisable = 8,
  kConfigurePortControl = 17,
  kInterfacePortControl = 4,
};

constexpr uint32_t kChoiceEnable = 0;
constexpr char kWarnDisabled[] = "Warning : The dot1x is disabled!\n ";
constexpr int kPageRows = 20;

bool global_on() {
  uint32_t v = 0;
  dot1X_GetPortParam(0, 3, &v);
  return (v & 0xff) == 1;
}

bool test(const uint8_t* b, uint32_t i) { return (b[i / 8] >> (i % 8)) & 1u; }
void set(uint8_t* b, uint32_t i) { b[i / 8] = static_cast<uint8_t>(b[i / 8] | 1u << (i % 8)); }

uint32_t index_count() { return dot1X_PortCount(); }

// enable: the set grows by P, every port outside it is disabled and every
// port of it runs in Auto.
void enable_ports(const uint8_t* p) {
  uint8_t s[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(s);
  for (uint32_t i = 0; i < kDot1xBitmapMax; ++i) s[i] |= p[i];
  dot1X_EnablePorts(s);
  uint8_t off[kDot1xBitmapMax] = {};
  for (uint32_t i = 0; i < kDot1xBitmapMax; ++i) off[i] = static_cast<uint8_t>(~s[i]);
  dot1X_DisablePorts(off);
  for (uint32_t i = 0; i < index_count(); ++i) {
    if (test(s, i)) dot1X_SetPortControl(static_cast<uint8_t>(i), DOT1X_AUTO);
  }
}

// disable: P and every port not enabled are disabled.
void disable_ports(const uint8_t* p, bool set_auto) {
  uint8_t enabled[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(enabled);
  uint8_t d[kDot1xBitmapMax] = {};
  for (uint32_t i = 0; i < kDot1xBitmapMax; ++i) d[i] = static_cast<uint8_t>(p[i] | ~enabled[i]);
  dot1X_DisablePorts(d);
  if (!set_auto) return;
  for (uint32_t i = 0; i < index_count(); ++i) {
    if (test(d, i)) dot1X_SetPortControl(static_cast<uint8_t>(i), DOT1X_AUTO);
  }
}

// false when the listing ends here (q, or the console went away).
bool page(int* rows, uint32_t* result) { return xc_page_rows(rows, result, kPageRows); }

uint32_t show_config(uint32_t, xcmd_ctx*) {
  if (!global_on()) {
    con_puts("\n 802.1x is disabled!\r");
    con_puts("\r");
    return XCMD_OK;
  }
  con_puts("Port\t\tStatus ");
  con_puts("----        ----------");
  uint8_t enabled[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(enabled);
  uint32_t result = XCMD_OK;
  int rows = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kXcUserPorts); ++i) {
    if (!page(&rows, &result)) return result;
    if (i < static_cast<uint32_t>(kXcFastPorts)) {
      con_printf("%-4d\t", static_cast<int>(i + 1));
    } else {
      con_printf("%-4s\t", i == static_cast<uint32_t>(kXcFastPorts) ? "g1" : "g2");
    }
    con_printf("\t%s\n", test(enabled, i) ? "Enabled" : "Disabled");
  }
  con_puts("\r");
  return XCMD_OK;
}

uint32_t show_statistics(uint32_t, xcmd_ctx*) {
  con_puts("\nPort    Octet_Received  Octet_Transmit    Time    Terminate_Cause    User_Name");
  con_puts(" ------------------------------------------------------------------------------");
  uint8_t enabled[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(enabled);
  uint32_t result = XCMD_OK;
  int rows = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(kXcUserPorts); ++i) {
    if (!page(&rows, &result)) return result;
    uint32_t rx = 0, tx = 0, time = 0, cause = 0;
    uint32_t name[(kDot1xIdentityMax + 3) / 4 + 1] = {};
    if (test(enabled, i)) {
      const auto p = static_cast<uint8_t>(i);
      dot1X_GetPortSessionInfo(p, 2, &rx);
      dot1X_GetPortSessionInfo(p, 3, &tx);
      dot1X_GetPortSessionInfo(p, 7, &time);
      dot1X_GetPortSessionInfo(p, 0, &cause);
      dot1X_GetPortSessionInfo(p, 8, name);
    }
    const auto t = static_cast<int>(time);
    const auto c = static_cast<int>(cause);
    if (i < static_cast<uint32_t>(kXcFastPorts)) {
      con_printf(" %u\t%u\t\t%u\t\t  %d\t  %d\t\t     ", i + 1, rx, tx, t, c);
    } else if (i == static_cast<uint32_t>(kXcFastPorts)) {
      con_printf(" g1\t%u\t\t%u\t\t  %d\t  %d\t\t     ", rx, tx, t, c);
    } else {
      con_printf(" g2\t%u\t\t%u\t\t  %d\t  %d\t\t     ", rx, tx, t, c);
    }
    // The name the supplicant gave, as it came.
    const char* text = reinterpret_cast<const char*>(name);
    con_puts(text[0] != '\0' ? PrintableText(text).c_str() : "N/A");
  }
  con_puts("\n\r");
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kGlobalShowConfig, show_config},
    {kGlobalShowStatistics, show_statistics},
};

constexpr xcmd_enum_choice kConfigureChoices[] = {
    {"enable", "Set auto-authorized on ports", 0},
    {"disable", "Set force authorized on ports", 1},
};
constexpr xcmd_enum_choice kInterfaceChoices[] = {
    {"enable", "Set auto-authorized on ports", 0},
    {"disable", "Set force authorized on ports", 1},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowDot1x = xkw("dot1x", "Display dot1x information");
constexpr XcmdToken kDot1x = xkw("dot1x", "Configure 802.1x parameters");

const XcmdRow kGlobalRows[] = {
    {kGlobalShowConfig, {kShow, kShowDot1x, xkw("config", "Display dot1x and port configuration")},
     xchandler_global_show},
    {kGlobalShowStatistics, {kShow, kShowDot1x, xkw("statistics", "Display dot1x statistics")},
     xchandler_global_show},
};

const XcmdRow kConfigureRows[] = {
    {kConfigureEnable, {kDot1x, xkw("enable", "Enable 802.1x function")}, xchandler_configure_dot1x,
     xcsave_configure_dot1x},
    {kConfigureDisable, {kDot1x, xkw("disable", "Disable 802.1x function")}, xchandler_configure_dot1x,
     xcsave_configure_dot1x},
    {kConfigurePortControl,
     {kDot1x, xkw("port-control", "Configure port auto-authentication mode"), xchoice(0, kConfigureChoices),
      xkw("port", "Configure a range of ports"),
      xtyped(1, nullptr, "Enter port list(1,3-5,7,9-11)", &xc_type_uportlist)},
     xchandler_configure_dot1x, xcsave_configure_dot1x},
};

const XcmdRow kInterfaceRows[] = {
    {kInterfacePortControl,
     {xkw("dot1x", "Configure 802.1x mode"), xkw("port-control", "Set 802.1x port-control"),
      xchoice(0, kInterfaceChoices)},
     xchandler_interface_dot1x, xcsave_interface_dot1x},
};

int dot1x_interface_probe(int32_t uport) {
  if (uport < 1) return 0;
  uint8_t enabled[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(enabled);
  return test(enabled, static_cast<uint32_t>(uport - 1)) ? 1 : 0;
}

}  // namespace

const XcmdGroup xc_dot1x_global = {"dot1x", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_dot1x_configure = {"dot1x", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_dot1x_interface = {"dot1x", XcmdModeId::interface, kInterfaceRows, {}, dot1x_interface_probe};

uint32_t xchandler_configure_dot1x(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kConfigureEnable:
      dot1X_SetGlobalState(1);
      return XCMD_OK;
    case kConfigureDisable: {
      if (global_on()) dot1X_SetGlobalState(0);
      uint8_t enabled[kDot1xBitmapMax] = {};
      dot1X_GetEnabledPorts(enabled);
      bool any = false;
      for (uint32_t i = 0; i < index_count(); ++i) any = any || test(enabled, i);
      if (any) {
        uint8_t none[kDot1xBitmapMax] = {};
        dot1X_EnablePorts(none);
        uint8_t all[kDot1xBitmapMax];
        std::memset(all, 0xff, sizeof all);
        dot1X_DisablePorts(all);
      }
      return XCMD_OK;
    }
    case kConfigurePortControl: {
      uint32_t choice = 0;
      if (uint32_t rv = xcmd_param_get(ctx, 0, &choice); rv != 0) return rv;
      UserPortBitmap* ports = nullptr;
      if (uint32_t rv = xcmd_param_get(ctx, 1, &ports); rv != 0) return rv;
      if (choice > 1) return 23;  // a choice outside its set
      if (!global_on()) {
        con_printf("%s", kWarnDisabled);
        return XCMD_OK;
      }
      uint8_t p[kDot1xBitmapMax] = {};
      for (int32_t u = 1; u <= kXcUserPorts; ++u) {
        if (ports != nullptr && upbmp_test(ports, u) == 1 && static_cast<uint32_t>(u) <= index_count()) {
          set(p, static_cast<uint32_t>(u - 1));
        }
      }
      if (choice == kChoiceEnable) {
        enable_ports(p);
      } else {
        disable_ports(p, true);
      }
      dot1X_SetGlobalState(1);
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_dot1x(uint32_t id, uint32_t, xcmd_ctx*) {
  switch (id) {
    case kConfigureEnable:
      return global_on() ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kConfigureDisable:
    case kConfigurePortControl:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_dot1x(uint32_t id, xcmd_ctx* ctx) {
  if (id != kInterfacePortControl) return XCMD_E_WRONG_COMMAND;
  uint32_t choice = 0;
  if (uint32_t rv = xcmd_param_get(ctx, 0, &choice); rv != 0) return rv;
  if (choice > 1) return 23;  // a choice outside its set
  if (!global_on()) {
    con_printf("%s", kWarnDisabled);
    return XCMD_OK;
  }
  const int32_t port = xc_interface_port(ctx);
  if (port < 1) return XCMD_OK;
  uint8_t p[kDot1xBitmapMax] = {};
  set(p, static_cast<uint32_t>(port - 1));
  if (choice == kChoiceEnable) {
    enable_ports(p);
  } else {
    disable_ports(p, false);
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_dot1x(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kInterfacePortControl) return XCMD_E_WRONG_COMMAND;
  if (dot1x_interface_probe(xc_interface_save_port(ctx)) != 1) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 0); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}
