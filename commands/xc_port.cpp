#include "commands/xc_port.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/port/port_settings.h"
#include "managers/port/portmgr.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/kit/bcm_port.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  // "configure"
  kAllAdmin = 69,
  kAllAutoneg = 62,
  kAllFlow = 104,
  kAll10hd = 77,
  kAll10fd = 36,
  kAll100hd = 83,
  kAll100fd = 94,
  kAllRmon = 135,
  // "interface"
  kAdmin = 30,
  kAutoneg = 20,
  kSpeed10hd = 5,
  kSpeed10fd = 28,
  kSpeed100hd = 14,
  kSpeed100fd = 2,
  kSpeed1000fd = 13,
  kSpeed100fx = 24,
  kSpeed1000x = 26,
  kFlow = 40,
  // "global"
  kShowAll = 20,
  kShowList = 66,
};

constexpr char kPort[] = "Definir Porta";
constexpr char kRate[] = "Definir Taxa";

// Shared by every session and by the save handlers that refresh it.
std::atomic<uint32_t> g_cli_autoneg{1};

using xc_util::n_ports;
bool fast(int32_t p) { return p < 25; }

using xc_util::word;

// One port of a forced speed command. Returns false when a failed
// advertisement must end a walk.
bool speed_one(int32_t p, int speed, int duplex, const char* prefix, bool odd_100fd, bool store_word) {
  int an = -1;
  const uint32_t flags = odd_100fd ? uint32_t{kPortSpeedLogComma} : 0u;
  const int rv = port_settings_speed_set(p, speed, duplex, prefix, flags, store_word ? &an : nullptr);
  if (store_word && an >= 0) g_cli_autoneg = static_cast<uint32_t>(an);
  return rv != -11;
}

using xc_util::param;

// ---- show ------------------------------------------------------------------------------

void show_header() { con_puts("\nPort\tLinkStatus\tAutoNego\tSpeedDuplex\tFlowControl\tPVID"); }

using xc_util::page;

bool port_exists(int32_t p) {
  bcmx_lport_t lp = 0;
  return uport_lport(p, &lp);
}

void print_mode(const port_status& v) {
  con_printf("%s", v.link == 1 ? "Up\t\t" : "Down\t\t");
  con_printf("%s", v.an == 1 ? "Enable\t\t" : "Disable\t\t");
  if (v.link == 1) con_printf(v.duplex == 1 ? "%dMbps Full\t" : "%dMbps Half\t", v.speed);
  else con_printf("  --\t\t");
}

uint32_t show_all(uint32_t, xcmd_ctx*) {
  show_header();
  int rows = 0;
  uint32_t result = XCMD_OK;
  for (int32_t p = 1; p <= kXcUserPorts; ++p) {
    port_status v;
    if (!port_exists(p)) continue;
    if (!page(&rows, &result)) return result;
    con_printf("%s\t", word(p).c_str());
    port_settings_status_get(p, &v);
    if (v.link_rc != 0) {
      v.link = 0;
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s link status failed.\n", word(p).c_str());
    }
    if (v.speed_rc != 0) {
      v.speed = 0;
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s speed failed.\n", word(p).c_str());
    }
    if (v.duplex_rc != 0) {
      v.duplex = 0;
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s duplex failed.\n", word(p).c_str());
    }
    print_mode(v);
    if (v.link == 1) {
      // Showing the ports puts each linked port's pause back as chosen.
      bool on = false;
      port_settings_pause_refresh(p, &on);
      con_printf("%s", on ? "Enabled\t\t" : "Disabled\t");
    } else {
      con_printf("  --\t\t");
    }
    con_printf("%d\n", static_cast<int>(wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)) & 0xffff));
  }
  return XCMD_OK;
}

uint32_t show_list(uint32_t, xcmd_ctx* ctx) {
  UserPortBitmap* ports = nullptr;
  uint32_t result = 0;
  if (!param(ctx, 4, &ports, &result)) return result;
  show_header();
  const int32_t n = n_ports();
  int rows = 0;
  port_status v;  // a failed read keeps the previous row's value
  const int32_t last = ports != nullptr ? static_cast<int32_t>(ports->count * 8) : 0;
  for (int32_t p = 1; p < last && p <= n; ++p) {
    if (upbmp_test(ports, p) == 0 || !port_exists(p)) continue;
    if (!page(&rows, &result)) return result;
    if (p <= n - 2) con_printf("%d\t", static_cast<int>(p));
    else con_printf("g%d\t", static_cast<int>(p - n + 2));
    v.tx_pause = 0;
    v.rx_pause = 0;
    port_settings_status_get(p, &v);
    if (v.link_rc != 0) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%s %s.\n", "Obter Porta", word(p).c_str(), "O Status do Link falhou");
    }
    if (v.speed_rc != 0) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%s %s.\n", "Obter Porta", word(p).c_str(), "Velocidade Falhou");
    }
    if (v.duplex_rc != 0) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s duplex failed.\n", word(p).c_str());
    }
    print_mode(v);
    if (v.pause_rc != 0) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%d pause failed.\n", static_cast<int>(p));
    }
    if (v.link == 1) con_printf("%s", v.tx_pause == 1 || v.rx_pause == 1 ? "Enabled\t" : "Disabled\t");
    else con_printf("  --\t\t");
    con_printf("%d\n", static_cast<int>(wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)) & 0xffff));
  }
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowAll, show_all},
    {kShowList, show_list},
};

// ---- rows ------------------------------------------------------------------------------

constexpr xcmd_enum_choice kAllAdminChoices[] = {
    {"enable", "enable: Set admin mode to enable; disable: Set admin mode to disable", 0},
    {"disable", "enable: Set admin mode to enable; disable: Set admin mode to disable", 1},
};
constexpr xcmd_enum_choice kAllAutonegChoices[] = {
    {"enable", "enable: Set auto-negotiation to enable; disable: Set auto-negotiation to disable", 2},
    {"disable", "enable: Set auto-negotiation to enable; disable: Set auto-negotiation to disable", 3},
};
constexpr xcmd_enum_choice kAllFlowChoices[] = {
    {"enable", "enable: Enable flow control; disable: Disable flow control", 4},
    {"disable", "enable: Enable flow control; disable: Disable flow control", 5},
};
constexpr xcmd_enum_choice kAllRmonChoices[] = {
    {"enable", "enable: Enable RMON counter capability; disable: Disable RMON counter capability", 8},
    {"disable", "enable: Enable RMON counter capability; disable: Disable RMON counter capability", 9},
};
constexpr xcmd_enum_choice kAdminChoices[] = {
    {"enable", "enable: Enable administrative mode on a port; disable: Disable administrative mode on a port", 0},
    {"disable", "enable: Enable administrative mode on a port; disable: Disable administrative mode on a port", 1},
};
constexpr xcmd_enum_choice kAutonegChoices[] = {
    {"enable", "enable: Enable auto-negotiate mode on a port; disable: Disable auto-negotiate mode on a port", 0},
    {"disable", "enable: Enable auto-negotiate mode on a port; disable: Disable auto-negotiate mode on a port", 1},
};
constexpr xcmd_enum_choice kFlowChoices[] = {
    {"enable", "enable: Enable port flow control; disable: Disable port flow control", 0},
    {"disable", "enable: Enable port flow control; disable: Disable port flow control", 1},
};

constexpr XcmdToken kPortAll = xkw("port-all", "Configure all switch ports");
constexpr XcmdToken kAllSpeed = xkw("speed", "Configure ports speed");

const XcmdRow kConfigureRows[] = {
    {kAllAdmin, {kPortAll, xkw("admin-mode", "Configure ports admin mode"), xchoice(0, kAllAdminChoices)},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAllAutoneg,
     {kPortAll, xkw("auto-negotiate", "Configure ports auto-negotiation mode"), xchoice(1, kAllAutonegChoices)},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAllFlow, {kPortAll, xkw("flow-control", "Configure ports flow control"), xchoice(2, kAllFlowChoices)},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAll10hd, {kPortAll, kAllSpeed, xkw("10hd", "Set all ports speed to 10Mbps half duplex")},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAll10fd, {kPortAll, kAllSpeed, xkw("10fd", "Set all ports speed to 10Mbps full duplex")},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAll100hd, {kPortAll, kAllSpeed, xkw("100hd", "Set all ports speed to 100Mbps half duplex")},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAll100fd, {kPortAll, kAllSpeed, xkw("100fd", "Set all ports speed to 100Mbps full duplex")},
     xchandler_configure_portall, xcsave_configure_portall},
    {kAllRmon,
     {kPortAll, xkw("rmon-counter", "Configure RMON counter capability on ports"), xchoice(6, kAllRmonChoices)},
     xchandler_configure_portall, xcsave_configure_portall},
};

constexpr XcmdToken kSpeedKw = xkw("speed", "Configure port phy parameter");

const XcmdRow kInterfaceRows[] = {
    {kAdmin, {xkw("admin-mode", "Configure administrative mode on a port"), xchoice(0, kAdminChoices)},
     xchandler_interface_adminmode, xcsave_interface_adminmode},
    {kAutoneg, {xkw("auto-negotiate", "Configure auto-negotiate mode on a port"), xchoice(0, kAutonegChoices)},
     xchandler_interface_autonegotiate, xcsave_interface_autonegotiate},
    {kSpeed10hd, {kSpeedKw, xkw("10hd", "Set port speed to 10Mbps half duplex")}, xchandler_interface_speed,
     xcsave_interface_speed},
    {kSpeed10fd, {kSpeedKw, xkw("10fd", "Set port speed to 10Mbps full duplex")}, xchandler_interface_speed,
     xcsave_interface_speed},
    {kSpeed100hd, {kSpeedKw, xkw("100hd", "Set port speed to 100Mbps half duplex")}, xchandler_interface_speed,
     xcsave_interface_speed},
    {kSpeed100fd, {kSpeedKw, xkw("100fd", "Set port speed to 100Mbps full duplex")}, xchandler_interface_speed,
     xcsave_interface_speed},
    {kSpeed1000fd, {kSpeedKw, xkw("1000fd", "Set port speed to 1000Mbps full duplex")}, xchandler_interface_speed,
     xcsave_interface_speed},
    {kSpeed100fx, {kSpeedKw, xkw("100fx", "Set combo fiber port speed to 100FX mode")}, xchandler_interface_speed,
     xcsave_interface_speed},
    {kSpeed1000x, {kSpeedKw, xkw("1000base-x", "Set combo fiber port speed to 1000Base-X mode")},
     xchandler_interface_speed, xcsave_interface_speed},
    {kFlow, {xkw("flow-control", "Configure port flow control"), xchoice(0, kFlowChoices)},
     xchandler_interface_flowcontrol, xcsave_interface_flowcontrol},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowPort = xkw("port", "Display port mode and settings,display port status");

const XcmdRow kGlobalRows[] = {
    {kShowAll, {kShow, kShowPort, xkw("all", "Display all switch interface")}, xchandler_global_show},
    {kShowList,
     {kShow, kShowPort, xkw("port-list", "Specify an switch interface"),
      xtyped(4, nullptr, "portlist(eg. 1,3-5,7,9-11)", &xc_type_uportlist)},
     xchandler_global_show},
};

// Settings of the group away from the factory state: flow control on, the
// port disabled, or a forced mode other than the port's own.
int port_interface_probe(int32_t p) { return port_settings_changed(p); }

}  // namespace

const XcmdGroup xc_port_global = {"port", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_port_configure = {"port", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_port_interface = {"port", XcmdModeId::interface, kInterfaceRows, {}, port_interface_probe};

uint32_t xcport_speed_abilities(int speed, int duplex) { return port_settings_speed_abilities(speed, duplex); }

// ---- exec handlers -------------------------------------------------------------------------

uint32_t xchandler_configure_portall(uint32_t id, xcmd_ctx* ctx) {
  uint32_t rv = 0;
  uint32_t v = 0;
  switch (id) {
    case kAllAdmin:
      if (!param(ctx, 0, &v, &rv)) return rv;
      if (v > 1) return 23;
      for (int32_t p = 1; p <= kXcUserPorts; ++p) {
        if (!port_exists(p)) continue;
        if (port_settings_admin_set(p, v == 0 ? 1 : 0, false) != 0) {
          event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%d: %s", kRate, static_cast<int>(p), "Ativar Porta falhou.\n");
        }
      }
      return XCMD_OK;
    case kAllAutoneg:
      if (!param(ctx, 1, &v, &rv)) return rv;
      if (v != 2 && v != 3) return 23;
      for (int32_t p = 1; p <= n_ports(); ++p) port_settings_autoneg_set(p, v == 2 ? 1 : 0, false, kRate);
      return XCMD_OK;
    case kAllFlow:
      if (!param(ctx, 2, &v, &rv)) return rv;
      if (v != 4 && v != 5) return 23;
      for (int32_t p = 1; p <= n_ports(); ++p) port_settings_flow_set(p, v == 4 ? 1 : 0, kRate);
      return XCMD_OK;
    case kAll10hd:
    case kAll10fd:
    case kAll100hd:
    case kAll100fd: {
      const int speed = id == kAll10hd || id == kAll10fd ? 10 : 100;
      const int duplex = id == kAll10fd || id == kAll100fd ? 1 : 0;
      const char* prefix = id == kAll100fd ? kRate : kPort;
      for (int32_t p = 1; p <= n_ports(); ++p) {
        if (!speed_one(p, speed, duplex, prefix, id == kAll100fd, false)) break;
      }
      return XCMD_OK;
    }
    case kAllRmon:
      if (!param(ctx, 6, &v, &rv)) return rv;
      if (v != 8 && v != 9) return 23;
      // The statistics row of each port: valid collects, a delete stops.
      for (int32_t p = 1; p <= n_ports(); ++p) {
        (void)rmonlite_entry_status_set(1, 1, static_cast<uint32_t>(p), v == 8 ? 1 : 4);
      }
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_portall(uint32_t id, uint32_t, xcmd_ctx*) {
  switch (id) {
    case kAllAdmin:
    case kAllAutoneg:
    case kAllFlow:
    case kAll10hd:
    case kAll10fd:
    case kAll100hd:
    case kAll100fd:
    case kAllRmon:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_adminmode(uint32_t id, xcmd_ctx* ctx) {
  if (id != kAdmin) return XCMD_E_WRONG_COMMAND;
  uint32_t rv = 0;
  uint32_t v = 0;
  if (!param(ctx, 0, &v, &rv)) return rv;
  if (v > 1) return 23;
  const int32_t p = xc_interface_port(ctx);
  if (port_settings_admin_set(p, v == 0 ? 1 : 0, true) != 0) {
    port_settings_log_error(kPort, p, "Ativar Porta falhou.\n");
    return XCMD_E_NO_OPERATION;
  }
  return XCMD_OK;
}

uint32_t xchandler_interface_autonegotiate(uint32_t id, xcmd_ctx* ctx) {
  if (id != kAutoneg) return XCMD_E_WRONG_COMMAND;
  uint32_t rv = 0;
  uint32_t v = 0;
  if (!param(ctx, 0, &v, &rv)) return rv;
  if (v > 1) return 23;
  g_cli_autoneg = v == 0 ? 1 : 0;
  port_settings_autoneg_set(xc_interface_port(ctx), static_cast<int>(g_cli_autoneg.load()), true, kPort);
  return XCMD_OK;
}

uint32_t xchandler_interface_speed(uint32_t id, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_port(ctx);
  switch (id) {
    case kSpeed10hd:
    case kSpeed10fd:
    case kSpeed100hd:
    case kSpeed100fd: {
      const int speed = id == kSpeed10hd || id == kSpeed10fd ? 10 : 100;
      const int duplex = id == kSpeed10fd || id == kSpeed100fd ? 1 : 0;
      speed_one(p, speed, duplex, kPort, false, true);
      return XCMD_OK;
    }
    case kSpeed1000fd: {
      if (fast(p)) {
        xc_warnf("Warning : The port %d can not be set to 1000M rate.\n", static_cast<int>(p));
        return XCMD_OK;
      }
      port_settings_copper1000_set(p);
      return XCMD_OK;
    }
    case kSpeed100fx:
    case kSpeed1000x: {
      if (fast(p)) {
        xc_warn("Warning : This port don't support Fiber!");
        return XCMD_OK;
      }
      port_settings_fibre_set(p, id == kSpeed100fx ? 100 : 1000);
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_flowcontrol(uint32_t id, xcmd_ctx* ctx) {
  if (id != kFlow) return XCMD_E_WRONG_COMMAND;
  uint32_t rv = 0;
  uint32_t v = 0;
  if (!param(ctx, 0, &v, &rv)) return rv;
  if (v > 1) return 23;
  port_settings_flow_set(xc_interface_port(ctx), v == 0 ? 1 : 0, kPort);
  return XCMD_OK;
}

// ---- save handlers -------------------------------------------------------------------------

uint32_t xcsave_interface_adminmode(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kAdmin) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_save_port(ctx);
  if (!port_exists(p)) return XCMD_SAVE_END;
  int en = 1;
  port_settings_admin_get(p, &en);
  if (en == 1) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 1); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

namespace {

// The port's auto-negotiation as the save handlers read it; also the CLI word.
int saved_autoneg(int32_t p) {
  int an = 1;
  port_settings_autoneg_get(p, &an);
  g_cli_autoneg = static_cast<uint32_t>(an);
  return an;
}

}  // namespace

uint32_t xcsave_interface_autonegotiate(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kAutoneg) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_save_port(ctx);
  if (!port_exists(p) || saved_autoneg(p) != 0) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 1); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

uint32_t xcsave_interface_speed(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_save_port(ctx);
  switch (id) {
    case kSpeed10hd:
    case kSpeed10fd:
    case kSpeed100hd:
    case kSpeed100fd:
    case kSpeed1000fd:
    case kSpeed100fx:
    case kSpeed1000x:
      break;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  if (!port_exists(p)) return XCMD_SAVE_END;
  saved_autoneg(p);
  int speed = 0;
  int duplex = 0;
  if (port_settings_forced_get(p, &speed, &duplex) != 0) return XCMD_SAVE_END;
  switch (id) {
    case kSpeed10hd:
      return speed == 10 && duplex == 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kSpeed10fd:
      return speed == 10 && duplex == 1 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kSpeed100hd:
      return speed == 100 && duplex == 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kSpeed100fd:
      return !fast(p) && speed == 100 && duplex == 1 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kSpeed100fx: {
      int fibre = 0;
      if (port_settings_fibre_get(p, &fibre) != 0) return XCMD_SAVE_END;
      return fibre == 100 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    }
    default:
      return XCMD_SAVE_END;
  }
}

uint32_t xcsave_interface_flowcontrol(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kFlow) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_save_port(ctx);
  if (p < 1 || port_flowctrl_get(static_cast<uint32_t>(p - 1)) != 1) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 0); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

uint32_t xcleftout_port(xcmd_ctx* ctx) {
  for (int prio = 1; prio <= 7; ++prio) {
    const std::string ports = xc_uport_words(n_ports(), [prio](int32_t p) {
      int lp = 0;
      int v = 0;
      return uport_lport(p, &lp) && bcmx_port_untagged_priority_get(lp, &v) == BCM_E_NONE && v == prio;
    });
    const std::string why = "priority " + std::to_string(prio);
    if (const uint32_t r = xc_left_out_ports(ctx, "port default priority", ports, why.c_str()); r != XCMD_OK) return r;
  }
  return XCMD_OK;
}
