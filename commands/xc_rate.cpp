#include "commands/xc_rate.h"

#include <cstdio>
#include <string>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/storm/storm.h"
#include "platform/kit/bcm_rate.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  // "configure"
  kAllRate = 29,
  kAllStormOff = 32,
  kAllStormBc = 143,
  kAllStormBcMc = 7,
  kAllStormBcDlf = 15,
  kAllStormAll = 157,
  // "interface"
  kEgress = 32,
  kIngress = 42,
  kStormOff = 0,
  kStormBc = 19,
  kStormBcMc = 1,
  kStormBcDlf = 39,
  kStormAll = 18,
  // "global"
  kShowPort = 0,
  kShowAll = 65,
  kShowStorm = 77,
};

constexpr char kTaxa[] = "Definir Taxa";
constexpr char kPorta[] = "Definir Porta";
constexpr char kObter[] = "Obter Porta";
constexpr char kBandwidth[] = "Valor invalido para Controle de Banda";
constexpr char kFastPort[] = "Valor invalido para porta 10/100BaseTx!";
constexpr char kStormAllText[] = "Config. Storm Control";
constexpr char kStormPort[] = "Definir Storm Control";
constexpr char kSystem[] = "Valor invalido para o Sistema";

constexpr char kL1[] = "Choose a correct value from the list below:\n\t\t0, 64, 256, 1024, 10240, 65536, 102400";
constexpr char kL2[] =
    "Choose a correct value from the list below:\n\t\t0, 64, 256, 1024, 10240, 65536, 102400, 1024000";

// The rate-limit list R(k), and RG (R(23) with the Gigabit steps).
std::string rate_list(int tabs, bool gigabit) {
  std::string s = "Choose a correct value from the list below:\n\t\t0, 64, 128, 192, 256,...960, 1024, 1088,...1792,";
  s.append(12, ' ').append(static_cast<size_t>(tabs), '\t');
  s += "\n\t\t2048, 3072, 4096,...10240,...65536,...101376, 102400";
  if (gigabit) {
    s.append(1, ',').append(12, ' ').append(23, '\t');
    s += "\n\t\t106496, 114688, 122880, 131072,...1015808, 1024000";
  }
  return s;
}

struct StormMode {
  uint32_t mode;
  int traffic;
  const char* label;
  const char* type;
  const char* word;
};
constexpr StormMode kModes[] = {
    {1, 0, "", "Disabled", "disabled"},
    {2, BCM_RATE_BCAST, "BC", "Broadcast Only", "broadcast"},
    {3, BCM_RATE_BCAST | BCM_RATE_MCAST, "BC+MC", "Broadcast & known Multicast", "broadcast-multicast"},
    {4, BCM_RATE_BCAST | BCM_RATE_DLF, "BC+DLF", "Broadcast & Unknown Unicast", "broadcast-unknown"},
    {5, BCM_RATE_ALL, "BC+MC+DLF", "Broadcast, Multicast & Unknown Unicast", "all-cast"},
};

using xc_util::n_ports;

using xc_util::word;

bool storm_value_ok(uint32_t r, bool gigabit) {
  for (uint32_t v : {0u, 64u, 256u, 1024u, 10240u, 65536u, 102400u}) {
    if (r == v) return true;
  }
  return gigabit && r == 1024000;
}

// The three storm calls of one port; false (logged) on the first failure.
bool storm_port_set(int32_t p, uint32_t rate, int traffic) {
  int lp = 0;
  if (!uport_lport(p, &lp)) return true;
  const int r = static_cast<int>(rate);
  if (bcmx_rate_mcast_set(r, traffic, lp) != BCM_E_NONE || bcmx_rate_bcast_set(r, traffic, lp) != BCM_E_NONE) {
    xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: bcmx_rate_mcast_set %s.\n", "Conf. Storm", "falhou");
    return false;
  }
  if (bcmx_rate_dlfbc_set(r, traffic, lp) != BCM_E_NONE) {
    xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: bcmx_rate_dlfbc_set %s.\n", "Conf. Storm", "falhou");
    return false;
  }
  return true;
}

int rate_get(int32_t p, bool egress, uint32_t* rate) {
  int lp = 0;
  uint32_t burst = 0;
  if (!uport_lport(p, &lp)) return BCM_E_PORT;
  return egress ? bcmx_port_rate_egress_get(lp, rate, &burst) : bcmx_port_rate_ingress_get(lp, rate, &burst);
}

int rate_set(int32_t p, bool egress, uint32_t rate) {
  int lp = 0;
  if (!uport_lport(p, &lp)) return BCM_E_PORT;
  return egress ? bcmx_port_rate_egress_set(lp, rate, rate) : bcmx_port_rate_ingress_set(lp, rate, rate);
}

// ---- exec ------------------------------------------------------------------------------------

uint32_t portall_rate(xcmd_ctx* ctx) {
  uint32_t rv = 0;
  uint32_t dir = 0;
  uint32_t rate = 0;
  if (!xc_param(ctx, 4, &dir, &rv) || !xc_param(ctx, 5, &rate, &rv)) return rv;
  if (!xc_rate_value_ok(rate)) {
    xc_refuse(LOG_WARNING, LOGMOD_RATE, "%s: %s\n", kTaxa, kBandwidth);
    con_puts(rate_list(19, false).c_str());
    return XCMD_OK;
  }
  if (dir != 6 && dir != 7) return 23;
  const bool egress = dir == 6;
  const char* what = egress ? "taxa de saida falhou.\n" : "taxa de entrada falhou.\n";
  for (int32_t p = 1; p <= n_ports(); ++p) {
    uint32_t cur = 0;
    if (rate_get(p, egress, &cur) != BCM_E_NONE) {
      xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: %s #%d %s", kTaxa, kObter, static_cast<int>(p), what);
      return XCMD_OK;
    }
    if (cur != rate && rate_set(p, egress, rate) != BCM_E_NONE) {
      xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: %s #%d %s", kTaxa, egress ? kTaxa : kPorta, static_cast<int>(p), what);
      return XCMD_OK;
    }
  }
  const char* text = egress ? "Conf. Taxa de Saida em todas as portas" : "Conf. Taxa de Entrada em todas as portas";
  if (rate != 0) event_logf(LOG_INFO, LOGMOD_RATE, "%s %dKbps.\n", text, static_cast<int>(rate));
  else event_logf(LOG_INFO, LOGMOD_RATE, "%s sem limite\n", text);
  return XCMD_OK;
}

uint32_t portall_storm(uint32_t id, xcmd_ctx* ctx) {
  const StormMode* m = &kModes[0];
  uint32_t rate = 0;
  uint32_t rv = 0;
  switch (id) {
    case kAllStormOff: break;
    case kAllStormBc: m = &kModes[1]; break;
    case kAllStormBcMc: m = &kModes[2]; break;
    case kAllStormBcDlf: m = &kModes[3]; break;
    default: m = &kModes[4]; break;
  }
  if (id != kAllStormOff && !xc_param(ctx, 6 + m->mode - 1, &rate, &rv)) return rv;
  if (!storm_value_ok(rate, false)) {
    xc_refuse(LOG_WARNING, LOGMOD_RATE, "%s: %s\n", kStormAllText, kSystem);
    con_puts(kL1);
    return XCMD_OK;
  }
  storm_global_set(1);
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!storm_port_set(p, rate, m->traffic)) return XCMD_OK;
  }
  if (rate == 0 || id == kAllStormOff) {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s\n", "Conf. Storm Control sem limite para o sistema");
  } else if (id == kAllStormBcMc) {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s, %s %dKbps for System\n", kStormAllText, m->label, static_cast<int>(rate));
  } else {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s, %s %dKbps %s\n", kStormAllText, m->label, static_cast<int>(rate),
               "para o Sistema");
  }
  return XCMD_OK;
}

// ---- show ------------------------------------------------------------------------------------

void rate_header() { con_printf(" Port %6c Ingress Rate %8c Egress Rate\n", ' ', ' '); }

void rate_row(const char* port, uint32_t in, uint32_t eg) {
  const int i = static_cast<int>(in);
  const int e = static_cast<int>(eg);
  if (in != 0 && eg != 0) con_printf("%4s %6c %8dkbps %8c %8dkbps\n", port, ' ', i, ' ', e);
  else if (in != 0) con_printf("%4s %6c %8dkbps %8c %10s\n", port, ' ', i, ' ', "No Limit");
  else if (eg != 0) con_printf("%4s %8c %10s %10c %8dkbps\n", port, ' ', "No Limit", ' ', e);
  else con_printf("%4s %8c %10s %10c %10s\n", port, ' ', "No Limit", ' ', "No Limit");
}

// Reads both limits of a port; false (logged) when one fails.
bool read_limits(int32_t p, const char* port, uint32_t* in, uint32_t* eg) {
  if (rate_get(p, true, eg) != BCM_E_NONE) {
    xc_refuse(LOG_ERROR, LOGMOD_RATE, "Set Rate: Get Port #%s egress rate Failed.\n", port);
    return false;
  }
  if (rate_get(p, false, in) != BCM_E_NONE) {
    xc_refuse(LOG_ERROR, LOGMOD_RATE, "Set Rate: Get Port #%s ingress rate Failed.\n", port);
    return false;
  }
  return true;
}

using xc_util::page;

uint32_t show_port(uint32_t, xcmd_ctx* ctx) {
  const char* text = nullptr;
  uint32_t rv = 0;
  if (!xc_param(ctx, 0, &text, &rv)) return rv;
  const int32_t p = text != nullptr ? xcmd_uport_parse(text) : 0;
  if (p == 0) {
    con_printf(" Warning: Invalid input, please input 1-%d,g1-g2!\n", static_cast<int>(kXcFastPorts));
    return XCMD_OK;
  }
  uint32_t in = 0;
  uint32_t eg = 0;
  if (!read_limits(p, text, &in, &eg)) return XCMD_OK;
  rate_header();
  rate_row(text, in, eg);
  return XCMD_OK;
}

uint32_t show_all(uint32_t, xcmd_ctx*) {
  rate_header();
  int rows = 0;
  uint32_t result = XCMD_OK;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!page(&rows, &result)) return result;
    const std::string w = word(p);
    uint32_t in = 0;
    uint32_t eg = 0;
    if (!read_limits(p, w.c_str(), &in, &eg)) return XCMD_OK;
    rate_row(w.c_str(), in, eg);
  }
  return XCMD_OK;
}

uint32_t show_storm(uint32_t, xcmd_ctx*) {
  con_printf(" Port %4c Storm Control Type %24c Storm Control Rate\n", ' ', ' ');
  int rows = 0;
  uint32_t result = XCMD_OK;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!page(&rows, &result)) return result;
    const std::string w = word(p);
    uint32_t mode = 0;
    uint32_t rate = 0;
    storm_control_port_get(p, &mode, &rate);
    if (mode == 1) {
      con_printf("%4s %5c %-40s %4c %s\n", w.c_str(), ' ', "Disabled", ' ', "No Limit");
    } else if (mode >= 2 && mode <= 5) {
      con_printf("%4s %5c %-40s %4c %dkbps\n", w.c_str(), ' ', kModes[mode - 1].type, ' ', static_cast<int>(rate));
    } else {
      // A state the commands never set (or that cannot be read).
      con_printf("%4s %5c %-40s %4c %s\n", w.c_str(), ' ', "Unknown", ' ', "-");
    }
  }
  return XCMD_OK;
}

// ---- rows ------------------------------------------------------------------------------------

constexpr xcmd_enum_choice kDirChoices[] = {
    {"egress", "egress: Specify egress rate limit; ingress: Specify ingress rate limit", 6},
    {"ingress", "egress: Specify egress rate limit; ingress: Specify ingress rate limit", 7},
};

constexpr char kStormRateHelp[] = "   Enter a control rate, which the unit is Kbps and 0 means no limit";
constexpr XcmdToken kPortAll = xkw("port-all", "Configure all switch ports");
constexpr XcmdToken kAllStorm = xkw("storm-control", "Configure all ports' storm control settings");
constexpr XcmdToken kWordOff = xkw("disabled", "Disable storm control");
constexpr XcmdToken kWordBc = xkw("broadcast", "Storm control for broadcast only");
constexpr XcmdToken kWordBcMc = xkw("broadcast-multicast", "Storm control for broadcast and known multicast");
constexpr XcmdToken kWordBcDlf = xkw("broadcast-unknown", "Storm control for broadcast and unknown unicast");
constexpr XcmdToken kWordAll = xkw("all-cast", "Storm control for boardcast, multicast and unknown unicast");

const XcmdRow kConfigureRows[] = {
    {kAllRate,
     {kPortAll, xkw("rate-limit", "Configure rate limit value on all ports"), xchoice(4, kDirChoices),
      xint(5, nullptr, "   Enter a value for rate limit, unit is Kbps and 0 means no limit", 0, 102400)},
     xchandler_configure_portall_rate, xcsave_configure_portall_rate},
    {kAllStormOff, {kPortAll, kAllStorm, kWordOff}, xchandler_configure_portall_rate, xcsave_configure_portall_rate},
    {kAllStormBc, {kPortAll, kAllStorm, kWordBc, xint(7, nullptr, kStormRateHelp, 0, 102400)},
     xchandler_configure_portall_rate, xcsave_configure_portall_rate},
    {kAllStormBcMc, {kPortAll, kAllStorm, kWordBcMc, xint(8, nullptr, kStormRateHelp, 0, 102400)},
     xchandler_configure_portall_rate, xcsave_configure_portall_rate},
    {kAllStormBcDlf, {kPortAll, kAllStorm, kWordBcDlf, xint(9, nullptr, kStormRateHelp, 0, 102400)},
     xchandler_configure_portall_rate, xcsave_configure_portall_rate},
    {kAllStormAll, {kPortAll, kAllStorm, kWordAll, xint(10, nullptr, kStormRateHelp, 0, 102400)},
     xchandler_configure_portall_rate, xcsave_configure_portall_rate},
};

constexpr XcmdToken kRateLimit = xkw("rate-limit", "Configure rate limit on a port");
constexpr XcmdToken kStorm = xkw("storm-control", "Configure storm control on a port");

const XcmdRow kInterfaceRows[] = {
    {kEgress,
     {kRateLimit, xkw("egress", "Limit egress rate, which the unit is Kbps"),
      xint(0, nullptr, "   Enter a value for egress rate limit, 0 means no limit", 0, 1024000)},
     xchandler_interface_ratelimit, xcsave_interface_ratelimit},
    {kIngress,
     {kRateLimit, xkw("ingress", "Limit ingress rate, which the unit is Kbps"),
      xint(1, nullptr, "   Enter a value for ingress rate limit, 0 means no limit", 0, 1024000)},
     xchandler_interface_ratelimit, xcsave_interface_ratelimit},
    {kStormOff, {kStorm, kWordOff}, xchandler_interface_stormcontrol, xcsave_interface_stormcontrol},
    {kStormBc, {kStorm, kWordBc, xint(0, nullptr, kStormRateHelp, 0, 1024000)}, xchandler_interface_stormcontrol,
     xcsave_interface_stormcontrol},
    {kStormBcMc, {kStorm, kWordBcMc, xint(1, nullptr, kStormRateHelp, 0, 1024000)},
     xchandler_interface_stormcontrol, xcsave_interface_stormcontrol},
    {kStormBcDlf, {kStorm, kWordBcDlf, xint(2, nullptr, kStormRateHelp, 0, 1024000)},
     xchandler_interface_stormcontrol, xcsave_interface_stormcontrol},
    {kStormAll, {kStorm, kWordAll, xint(3, nullptr, kStormRateHelp, 0, 1024000)}, xchandler_interface_stormcontrol,
     xcsave_interface_stormcontrol},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowRate = xkw("rate-limit", "Ingress and Egress Rate Limit information");

const XcmdRow kGlobalRows[] = {
    {kShowPort,
     {kShow, kShowRate, xkw("port", "Specify an switch interface"),
      xword(0, nullptr, "Enter an interface number to show", 1, 2)},
     xchandler_global_show},
    {kShowAll, {kShow, kShowRate, xkw("all", "Display all interfaces' status")}, xchandler_global_show},
    {kShowStorm, {kShow, xkw("storm-control", "Display storm-control information")}, xchandler_global_show},
};

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowPort, show_port},
    {kShowAll, show_all},
    {kShowStorm, show_storm},
};

// A rate limit on the port, or a storm limit of its own.
int rate_interface_probe(int32_t p) {
  uint32_t in = 0;
  uint32_t eg = 0;
  if ((rate_get(p, false, &in) == BCM_E_NONE && in != 0) || (rate_get(p, true, &eg) == BCM_E_NONE && eg != 0)) {
    return 1;
  }
  uint32_t scope = 0;
  storm_global_get(&scope);
  uint32_t mode = 0;
  uint32_t rate = 0;
  return scope == 0 && storm_control_port_get(p, &mode, &rate) == 1 && mode >= 2 && rate != 0 ? 1 : 0;
}

}  // namespace

const XcmdGroup xc_rate_global = {"rate", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_rate_configure = {"rate", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_rate_interface = {"rate", XcmdModeId::interface, kInterfaceRows, {}, rate_interface_probe};

bool xc_rate_value_ok(uint32_t r) {
  return (r <= 1792 && r % 64 == 0) || (r >= 2048 && r <= 102400 && r % 1024 == 0) ||
         (r >= 106496 && r <= 1024000 && r % 8192 == 0);
}

int storm_control_port_get(int32_t uport, uint32_t* mode, uint32_t* rate) {
  *mode = 0;
  *rate = 0;
  int lp = 0;
  if (!uport_lport(uport, &lp)) return 0;
  int r = 0;
  int f = 0;
  int set = 0;
  if (bcmx_rate_mcast_get(&r, &f, lp) != BCM_E_NONE) return 0;
  if (r != 0 && (f & BCM_RATE_MCAST) != 0) *rate = static_cast<uint32_t>(r);
  set |= f;
  if (bcmx_rate_dlfbc_get(&r, &f, lp) != BCM_E_NONE) return 0;
  if (r != 0 && (f & BCM_RATE_DLF) != 0) *rate = static_cast<uint32_t>(r);
  set |= f;
  if (bcmx_rate_bcast_get(&r, &f, lp) != BCM_E_NONE) return 0;
  if (r != 0 && (f & BCM_RATE_BCAST) != 0) *rate = static_cast<uint32_t>(r);
  set |= f;
  for (const StormMode& m : kModes) {
    if (m.traffic == set) *mode = m.mode;
  }
  return 1;
}

uint32_t xchandler_configure_portall_rate(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kAllRate:
      return portall_rate(ctx);
    case kAllStormOff:
    case kAllStormBc:
    case kAllStormBcMc:
    case kAllStormBcDlf:
    case kAllStormAll:
      return portall_storm(id, ctx);
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_portall_rate(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  uint32_t want = 0;
  switch (id) {
    case kAllStormBc: want = 2; break;
    case kAllStormBcMc: want = 3; break;
    case kAllStormBcDlf: want = 4; break;
    case kAllStormAll: want = 5; break;
    case kAllRate:
    case kAllStormOff:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  uint32_t scope = 0;
  storm_global_get(&scope);
  uint32_t mode = 0;
  uint32_t rate = 0;
  if (scope == 0 || storm_control_port_get(1, &mode, &rate) != 1 || mode != want || rate == 0) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 7 + want - 2, rate); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

uint32_t xchandler_interface_ratelimit(uint32_t id, xcmd_ctx* ctx) {
  if (id != kEgress && id != kIngress) return XCMD_E_WRONG_COMMAND;
  const bool egress = id == kEgress;
  uint32_t rate = 0;
  uint32_t rv = 0;
  if (!xc_param(ctx, egress ? 0 : 1, &rate, &rv)) return rv;
  const int32_t p = xc_interface_port(ctx);
  const bool fast = p <= kXcFastPorts;
  const int ip = static_cast<int>(p);
  const std::string w = word(p);
  if (!xc_rate_value_ok(rate)) {
    xc_refuse(LOG_WARNING, LOGMOD_RATE, egress ? "%s: %s!\n" : "%s: %s\n", kTaxa, kBandwidth);
    con_puts(rate_list(23, !fast).c_str());
    return XCMD_OK;
  }
  if (fast && rate > 102400) {
    xc_refuse(LOG_WARNING, LOGMOD_RATE, "%s: %s!\n", kTaxa, kFastPort);
    con_puts(rate_list(egress ? 21 : 19, false).c_str());
    return XCMD_OK;
  }
  auto failed = [&](const char* which) {
    if (egress) {
      if (fast) xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: %s #%d %s", kTaxa, kObter, ip, "taxa de saida falhou.\n");
      else xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: %s #%s %s", kTaxa, kObter, w.c_str(), "taxa de saida falhou.\n");
    } else if (fast) {
      xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: %s #%d %s %s.\n", kTaxa, which, ip, "taxa de entrada", "falhou");
    } else {
      xc_refuse(LOG_ERROR, LOGMOD_RATE, "%s: %s #g%d %s %s.\n", kTaxa, which, ip - 24, "taxa de entrada", "falhou");
    }
  };
  uint32_t cur = 0;
  if (rate_get(p, egress, &cur) != BCM_E_NONE) {
    failed(kObter);
    return XCMD_OK;
  }
  if (cur == rate) return XCMD_OK;
  if (rate_set(p, egress, rate) != BCM_E_NONE) {
    failed(kPorta);
    return XCMD_OK;
  }
  const int r = static_cast<int>(rate);
  if (rate == 0) {
    const char* what = egress ? "taxa de saida sem limite." : "taxa de entrada sem limite.";
    if (fast) event_logf(LOG_INFO, LOGMOD_RATE, "%s #%d %s.\n", kPorta, ip, what);
    else event_logf(LOG_INFO, LOGMOD_RATE, "%s #%s %s.\n", kPorta, w.c_str(), what);
  } else if (!egress) {
    if (fast) event_logf(LOG_INFO, LOGMOD_RATE, "%s #%d %s %dKbps.\n", kPorta, ip, "taxa de entrada", r);
    else event_logf(LOG_INFO, LOGMOD_RATE, "%s #%s %s %dKbps.\n", kPorta, w.c_str(), "taxa de entrada", r);
  } else if (p == 26) {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s #%s %s %dKbps.\n", kPorta, "g2", "taxa de saida", r);
  } else if (fast) {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s #%d egress rate %dKbps.\n", kPorta, ip, r);
  } else {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s #%s egress rate %dKbps.\n", kPorta, w.c_str(), r);
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_ratelimit(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kEgress && id != kIngress) return XCMD_E_WRONG_COMMAND;
  uint32_t rate = 0;
  if (rate_get(xc_interface_save_port(ctx), id == kEgress, &rate) != BCM_E_NONE || rate == 0) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, id == kEgress ? 0 : 1, rate); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

uint32_t xchandler_interface_stormcontrol(uint32_t id, xcmd_ctx* ctx) {
  const StormMode* m = nullptr;
  uint32_t pid = 0;
  switch (id) {
    case kStormOff: m = &kModes[0]; break;
    case kStormBc: m = &kModes[1]; pid = 0; break;
    case kStormBcMc: m = &kModes[2]; pid = 1; break;
    case kStormBcDlf: m = &kModes[3]; pid = 2; break;
    case kStormAll: m = &kModes[4]; pid = 3; break;
    default: return XCMD_E_WRONG_COMMAND;
  }
  uint32_t rate = 0;
  uint32_t rv = 0;
  if (id != kStormOff && !xc_param(ctx, pid, &rate, &rv)) return rv;
  const int32_t p = xc_interface_port(ctx);
  const bool fast = p <= kXcFastPorts;
  if (!storm_value_ok(rate, true)) {
    xc_refuse(LOG_WARNING, LOGMOD_RATE, "%s: %s!\n", kStormPort, kSystem);
    con_puts(fast ? kL1 : kL2);
    return XCMD_OK;
  }
  if (fast && rate == 1024000) {
    xc_refuse(LOG_WARNING, LOGMOD_RATE, "%s: %s!\n", kStormPort, kFastPort);
    con_puts(kL1);
    return XCMD_OK;
  }
  storm_global_set(0);
  if (!storm_port_set(p, rate, m->traffic)) return XCMD_OK;
  const std::string w = word(p);
  const int ip = static_cast<int>(p);
  if (rate == 0 || id == kStormOff) {
    constexpr char kNone[] = "Definir storm control sem limite para a porta";
    if (fast) event_logf(LOG_INFO, LOGMOD_RATE, "%s %d\n", kNone, ip);
    else event_logf(LOG_INFO, LOGMOD_RATE, "%s %s\n", kNone, w.c_str());
  } else if (fast) {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s, %s %dKbps %s %d\n", kStormPort, m->label, static_cast<int>(rate),
               "for port", ip);
  } else {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s, %s %dKbps %s %s\n", kStormPort, m->label, static_cast<int>(rate),
               "for port", w.c_str());
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_stormcontrol(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  uint32_t want = 0;
  switch (id) {
    case kStormBc: want = 2; break;
    case kStormBcMc: want = 3; break;
    case kStormBcDlf: want = 4; break;
    case kStormAll: want = 5; break;
    case kStormOff: return XCMD_SAVE_END;
    default: return XCMD_E_WRONG_COMMAND;
  }
  uint32_t scope = 0;
  storm_global_get(&scope);
  uint32_t mode = 0;
  uint32_t rate = 0;
  if (scope != 0 || storm_control_port_get(xc_interface_save_port(ctx), &mode, &rate) != 1 || mode != want ||
      rate == 0) {
    return XCMD_SAVE_END;
  }
  if (uint32_t rv = xcmd_param_set(ctx, want - 2, rate); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}
