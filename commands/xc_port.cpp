#include "commands/xc_port.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/port/portmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/os/printf.h"
#include "web/port_settings.h"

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
constexpr uint32_t kPauseBits = BCM_PORT_ABIL_PAUSE_TX | BCM_PORT_ABIL_PAUSE_RX;

// Shared by every session and by the save handlers that refresh it.
std::atomic<uint32_t> g_cli_autoneg{1};

using xc_util::n_ports;
bool fast(int32_t p) { return p < 25; }

using xc_util::word;

const char* duplex_text(int d) { return d == BCM_PORT_DUPLEX_FULL ? "Full-Duplex" : "Half-Duplex"; }

// "%s #%d: %s" for ports 1..24, "%s #g%d: %s" for the combo ports.
void port_error(const char* prefix, int32_t p, const char* what) {
  if (fast(p)) event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%d: %s", prefix, static_cast<int>(p), what);
  else event_logf(LOG_ERROR, LOGMOD_PORT, "%s #g%d: %s", prefix, static_cast<int>(p - 24), what);
}
void word_error(const char* prefix, int32_t p, const char* what) {
  event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%s: %s", prefix, word(p).c_str(), what);
}
void autoneg_info(const char* prefix, int32_t p, int an) {
  event_logf(LOG_INFO, LOGMOD_PORT, "%s #%d %s %s\n", prefix, static_cast<int>(p), "auto-negociacao",
             an == 1 ? "ligado" : "desligado");
}

// Replaces the speed bits of the advertisement (and the pause bits when
// pause >= 0). 0, or 1 when the read failed, 2 when the write failed.
int advert_update(bcmx_lport_t lp, uint32_t speed_bits, int pause) {
  uint32_t adv = 0;
  int rv = 0;
  if (bcmx_port_advert_get(lp, &adv) != BCM_E_NONE) {
    adv = 0;
    rv = 1;
  }
  adv = (adv & ~static_cast<uint32_t>(BCM_PORT_ABIL_SPEED_MASK)) | speed_bits;
  if (pause == 1) adv |= kPauseBits;
  else if (pause == 0) adv &= ~kPauseBits;
  if (bcmx_port_advert_set(lp, adv) != BCM_E_NONE) return 2;
  return rv;
}

void report_advert(int result, const char* prefix, int32_t p, bool by_word) {
  if (result == 0) return;
  const char* what = result == 1 ? "obter anuncio da porta falhou.\n" : "definir anuncio da porta falhou.\n";
  if (by_word) word_error(prefix, p, what);
  else port_error(prefix, p, what);
}

// The forced mode of a port: the port calls for ports 1..24, the copper
// medium configuration of the combo ports.
void current_mode(int32_t p, bcmx_lport_t lp, int* speed, int* duplex) {
  *speed = 0;
  *duplex = 0;
  if (fast(p)) {
    bcmx_port_speed_get(lp, speed);
    bcmx_port_duplex_get(lp, duplex);
  } else {
    bcm_phy_config_t cu;
    if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu) == BCM_E_NONE) {
      *speed = cu.force_speed;
      *duplex = cu.force_duplex;
    }
  }
}

// One port of a forced speed command. Returns false when a failed
// advertisement must end a walk.
bool speed_one(int32_t p, int speed, int duplex, const char* prefix, bool odd_100fd, bool store_word) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return true;
  const uint32_t bits = xcport_speed_abilities(speed, duplex);
  if (fast(p)) {
    if (bcmx_port_speed_set(lp, speed) != BCM_E_NONE) {
      if (odd_100fd) event_logf(LOG_ERROR, LOGMOD_PORT, "%s, #%d: %s", kPort, static_cast<int>(p), "Definir velocidade falhou.\n");
      else port_error(prefix, p, "Definir velocidade falhou.\n");
    }
    if (bcmx_port_duplex_set(lp, duplex) != BCM_E_NONE) port_error(prefix, p, "Definir duplex falhou");
    event_logf(LOG_INFO, LOGMOD_PORT, "%s #%d %dMbps %s\n", prefix, static_cast<int>(p), speed, duplex_text(duplex));
    port_speed_duplex_set(static_cast<uint32_t>(p - 1), speed, duplex);
    int an = 0;
    if (store_word) g_cli_autoneg = 0;
    if (bcmx_port_autoneg_get(lp, &an) != BCM_E_NONE) {
      port_error(prefix, p, "Definir auto-negociacao falhou.\n");
    } else {
      autoneg_info(prefix, p, an);
    }
    if (store_word) g_cli_autoneg = static_cast<uint32_t>(an);
    if (an == 1) {
      const int r = advert_update(lp, bits, -1);
      report_advert(r, prefix, p, false);
      if (r != 0) return false;
    }
    return true;
  }
  bcm_phy_config_t cu;
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  cu.force_speed = speed;
  cu.force_duplex = duplex;
  bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  if (cu.autoneg_enable == 1) {
    const int r = advert_update(lp, bits, -1);
    report_advert(r, prefix, p, false);
    if (r != 0) return false;
  }
  return true;
}

// One port of an auto-negotiation command: "port-all" switches
// auto-negotiation before it puts the forced mode back, the interface
// command after.
void autoneg_one(int32_t p, int an, const char* prefix, bool mode_first) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return;
  const int mdix = bcmx_port_mdix_set(lp, an == 1 ? 0 : 1);
  if (mdix != BCM_E_NONE && mdix != BCM_E_UNAVAIL) port_error(prefix, p, "Definir MDI-X falhou.\n");
  int speed = 0;
  int duplex = 0;
  current_mode(p, lp, &speed, &duplex);
  if (fast(p)) {
    if (mode_first) {
      bcmx_port_speed_set(lp, speed);
      bcmx_port_duplex_set(lp, duplex);
    }
    if (bcmx_port_autoneg_set(lp, an) != BCM_E_NONE) port_error(prefix, p, "Definir auto-negociacao falhou.\n");
    else autoneg_info(prefix, p, an);
    if (!mode_first) {
      bcmx_port_speed_set(lp, speed);
      bcmx_port_duplex_set(lp, duplex);
    }
  } else {
    bcm_phy_config_t cu;
    bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    cu.autoneg_enable = an;
    cu.force_speed = speed;
    cu.force_duplex = duplex;
    bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    event_logf(LOG_INFO, LOGMOD_PORT, "%s #g%d %dMbps %s\n", prefix, static_cast<int>(p - 24), speed,
               duplex_text(duplex));
  }
  if (an == 1) {
    const int pause = port_flowctrl_get(static_cast<uint32_t>(p - 1)) == 1 ? 1 : 0;
    report_advert(advert_update(lp, xcport_speed_abilities(speed, duplex), pause), prefix, p, true);
  }
}

void flow_one(int32_t p, int fc, const char* prefix) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return;
  int an = 0;
  bcmx_port_autoneg_get(lp, &an);
  port_flowctrl_set(static_cast<uint32_t>(p - 1), static_cast<uint8_t>(fc));
  event_logf(LOG_INFO, LOGMOD_PORT, "%s #%s %s %s\n", prefix, word(p).c_str(), "Controle de Fluxo",
             fc == 1 ? "Ativado" : "Desativado");
  int speed = 0;
  int duplex = 0;
  bcmx_port_speed_get(lp, &speed);
  bcmx_port_duplex_get(lp, &duplex);
  if (an == 1) report_advert(advert_update(lp, xcport_speed_abilities(speed, duplex), fc), prefix, p, true);
  if (bcmx_port_pause_set(lp, fc, fc) != BCM_E_NONE) word_error(prefix, p, "Definir pausa falhou.\n");
}

using xc_util::param;

// ---- show ------------------------------------------------------------------------------

void show_header() { con_puts("\nPort\tLinkStatus\tAutoNego\tSpeedDuplex\tFlowControl\tPVID"); }

using xc_util::page;

struct RowValues {
  int link = 0;
  int an = 0;
  int speed = 0;
  int duplex = 0;
};

void print_mode(const RowValues& v) {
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
    bcmx_lport_t lp = 0;
    if (!uport_lport(p, &lp)) continue;
    if (!page(&rows, &result)) return result;
    RowValues v;
    con_printf("%s\t", word(p).c_str());
    if (bcmx_port_link_status_get(lp, &v.link) != BCM_E_NONE) {
      v.link = 0;
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s link status failed.\n", word(p).c_str());
    }
    bcmx_port_autoneg_get(lp, &v.an);
    if (bcmx_port_speed_get(lp, &v.speed) != BCM_E_NONE) {
      v.speed = 0;
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s speed failed.\n", word(p).c_str());
    }
    if (bcmx_port_duplex_get(lp, &v.duplex) != BCM_E_NONE) {
      v.duplex = 0;
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s duplex failed.\n", word(p).c_str());
    }
    print_mode(v);
    if (v.link == 1) {
      // Showing the ports puts each linked port's pause back as chosen.
      const bool on = port_flowctrl_get(static_cast<uint32_t>(p - 1)) == 1;
      con_printf("%s", on ? "Enabled\t\t" : "Disabled\t");
      bcmx_port_pause_set(lp, on ? 1 : 0, on ? 1 : 0);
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
  RowValues v;  // a failed read keeps the previous row's value
  const int32_t last = ports != nullptr ? static_cast<int32_t>(ports->count * 8) : 0;
  for (int32_t p = 1; p < last && p <= n; ++p) {
    bcmx_lport_t lp = 0;
    if (upbmp_test(ports, p) == 0 || !uport_lport(p, &lp)) continue;
    if (!page(&rows, &result)) return result;
    if (p <= n - 2) con_printf("%d\t", static_cast<int>(p));
    else con_printf("g%d\t", static_cast<int>(p - n + 2));
    if (bcmx_port_link_status_get(lp, &v.link) != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%s %s.\n", "Obter Porta", word(p).c_str(), "O Status do Link falhou");
    }
    bcmx_port_autoneg_get(lp, &v.an);
    if (bcmx_port_speed_get(lp, &v.speed) != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%s %s.\n", "Obter Porta", word(p).c_str(), "Velocidade Falhou");
    }
    if (bcmx_port_duplex_get(lp, &v.duplex) != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%s duplex failed.\n", word(p).c_str());
    }
    print_mode(v);
    int tx = 0;
    int rx = 0;
    if (bcmx_port_pause_get(lp, &tx, &rx) != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "Get Port #%d pause failed.\n", static_cast<int>(p));
    }
    if (v.link == 1) con_printf("%s", tx == 1 || rx == 1 ? "Enabled\t" : "Disabled\t");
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
int port_interface_probe(int32_t p) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return 0;
  if (port_flowctrl_get(static_cast<uint32_t>(p - 1)) == 1) return 1;
  int en = 1;
  bcmx_port_enable_get(lp, &en);
  if (en != 1) return 1;
  if (fast(p)) {
    int an = 1;
    bcmx_port_autoneg_get(lp, &an);
    // A store never filled (speed 0) holds no setting of its own.
    const int32_t speed = port_speed_get(static_cast<uint32_t>(p - 1));
    if (speed == 0) return an == 0 ? 1 : 0;
    return an == 0 || speed != 100 || port_duplex_get(static_cast<uint32_t>(p - 1)) == 0 ? 1 : 0;
  }
  bcm_phy_config_t cu;
  bcm_phy_config_t fi;
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi);
  return cu.enable == 0 || cu.force_speed != 1000 || fi.enable == 0 ? 1 : 0;
}

}  // namespace

const XcmdGroup xc_port_global = {"port", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_port_configure = {"port", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_port_interface = {"port", XcmdModeId::interface, kInterfaceRows, {}, port_interface_probe};

uint32_t xcport_speed_abilities(int speed, int duplex) {
  if (speed == 10) return duplex == 1 ? 0x03 : 0x01;
  if (speed == 100) return duplex == 1 ? 0x0f : 0x07;
  if (speed == 1000) return duplex == 1 ? 0x2f : 0x00;
  return 0;
}

// ---- exec handlers -------------------------------------------------------------------------

uint32_t xchandler_configure_portall(uint32_t id, xcmd_ctx* ctx) {
  uint32_t rv = 0;
  uint32_t v = 0;
  switch (id) {
    case kAllAdmin:
      if (!param(ctx, 0, &v, &rv)) return rv;
      if (v > 1) return 23;
      for (int32_t p = 1; p <= kXcUserPorts; ++p) {
        bcmx_lport_t lp = 0;
        if (!uport_lport(p, &lp)) continue;
        if (bcmx_port_enable_set(lp, v == 0 ? 1 : 0) != BCM_E_NONE) {
          event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%d: %s", kRate, static_cast<int>(p), "Ativar Porta falhou.\n");
        }
      }
      return XCMD_OK;
    case kAllAutoneg:
      if (!param(ctx, 1, &v, &rv)) return rv;
      if (v != 2 && v != 3) return 23;
      for (int32_t p = 1; p <= n_ports(); ++p) autoneg_one(p, v == 2 ? 1 : 0, kRate, false);
      return XCMD_OK;
    case kAllFlow:
      if (!param(ctx, 2, &v, &rv)) return rv;
      if (v != 4 && v != 5) return 23;
      for (int32_t p = 1; p <= n_ports(); ++p) flow_one(p, v == 4 ? 1 : 0, kRate);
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
      return XCMD_OK;  // the RMON probe is not built: nothing to switch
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
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp) || bcmx_port_enable_set(lp, v == 0 ? 1 : 0) != BCM_E_NONE) {
    port_error(kPort, p, "Ativar Porta falhou.\n");
    return XCMD_E_NO_OPERATION;
  }
  bcm_phy_config_t fi;
  if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi) == BCM_E_NONE) {
    bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_FIBER, &fi);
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
  autoneg_one(xc_interface_port(ctx), static_cast<int>(g_cli_autoneg.load()), kPort, true);
  return XCMD_OK;
}

uint32_t xchandler_interface_speed(uint32_t id, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_port(ctx);
  bcmx_lport_t lp = 0;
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
        con_printf("Warning : The port %d can not be set to 1000M rate.\n", static_cast<int>(p));
        return XCMD_OK;
      }
      if (!uport_lport(p, &lp)) return XCMD_OK;
      bcm_phy_config_t cu;
      bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
      cu.force_speed = 1000;
      cu.force_duplex = 1;
      bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
      uint32_t adv = 0;
      if (bcmx_port_advert_get(lp, &adv) != BCM_E_NONE) {
        event_logf(LOG_ERROR, LOGMOD_PORT, "Set Port #g%d: port advert get failed.\n", static_cast<int>(p - 24));
        return XCMD_OK;
      }
      adv = (adv & ~static_cast<uint32_t>(BCM_PORT_ABIL_SPEED_MASK)) | (cu.autoneg_enable == 1 ? 0x2fu : 0u);
      bcmx_port_advert_set(lp, adv);
      return XCMD_OK;
    }
    case kSpeed100fx:
    case kSpeed1000x: {
      if (fast(p)) {
        con_puts("Warning : This port don't support Fiber!");
        return XCMD_OK;
      }
      if (!uport_lport(p, &lp)) return XCMD_OK;
      bcm_phy_config_t fi;
      bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi);
      fi.force_speed = id == kSpeed100fx ? 100 : 1000;
      fi.force_duplex = 1;
      fi.autoneg_enable = 0;
      bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_FIBER, &fi);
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
  flow_one(xc_interface_port(ctx), v == 0 ? 1 : 0, kPort);
  return XCMD_OK;
}

// ---- save handlers -------------------------------------------------------------------------

uint32_t xcsave_interface_adminmode(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kAdmin) return XCMD_E_WRONG_COMMAND;
  bcmx_lport_t lp = 0;
  if (!uport_lport(xc_interface_save_port(ctx), &lp)) return XCMD_SAVE_END;
  int en = 1;
  bcmx_port_enable_get(lp, &en);
  if (en == 1) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 1); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

namespace {

// The port's auto-negotiation as the save handlers read it; also the CLI word.
int saved_autoneg(int32_t p, bcmx_lport_t lp) {
  int an = 1;
  if (fast(p)) {
    bcmx_port_autoneg_get(lp, &an);
  } else {
    bcm_phy_config_t cu;
    if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu) == BCM_E_NONE) an = cu.autoneg_enable;
  }
  g_cli_autoneg = static_cast<uint32_t>(an);
  return an;
}

}  // namespace

uint32_t xcsave_interface_autonegotiate(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kAutoneg) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_save_port(ctx);
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp) || saved_autoneg(p, lp) != 0) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 1); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

uint32_t xcsave_interface_speed(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_save_port(ctx);
  bcmx_lport_t lp = 0;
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
  if (!uport_lport(p, &lp)) return XCMD_SAVE_END;
  saved_autoneg(p, lp);
  int speed = 0;
  int duplex = 0;
  if (fast(p)) {
    speed = port_speed_get(static_cast<uint32_t>(p - 1));
    duplex = port_duplex_get(static_cast<uint32_t>(p - 1));
  } else {
    bcm_phy_config_t cu;
    if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu) != BCM_E_NONE) return XCMD_SAVE_END;
    speed = cu.force_speed;
    duplex = cu.force_duplex;
  }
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
      if (fast(p)) return XCMD_SAVE_END;
      bcm_phy_config_t fi;
      if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi) != BCM_E_NONE) return XCMD_SAVE_END;
      return fi.force_speed == 100 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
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
