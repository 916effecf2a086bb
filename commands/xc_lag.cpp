#include "commands/xc_lag.h"

#include <cstdio>
#include <string>

#include "commands/xc_session.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "core/ports/upbmp.h"
#include "lacp/lam_config.h"
#include "lacp/pal.h"
#include "platform/kit/bcm_port.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  // "configure"
  kAddPortList = 136,
  kDelPortList = 39,
  kDelPortAll = 146,
  kSysPri = 140,
  // "interface"
  kAdminKey = 35,
  kPortPri = 43,
  kAddPort = 37,
  kDelPort = 10,
  // "global"
  kShowLag = 60,
  kShowAll = 61,
};

constexpr int32_t kLags = 3;
constexpr int32_t kLagMaxPorts = 4;
constexpr uint16_t kNoLagKey = 1000;
constexpr uint16_t kDefaultSysPri = 30610;

using xc_util::n_ports;
bool gig(int32_t p) { return p > kXcFastPorts; }

using xc_util::word;

bool lacp_runs(int32_t p) { return FE_LamGetPortInfo(p - 1, nullptr) == 0; }

uint16_t admin_key(int32_t p) {
  uint16_t k = kNoLagKey;
  FE_LamGetPortAdminKey(p - 1, &k);
  return k;
}

void port_map(int32_t p, uint8_t* map) { map[(p - 1) / 8] = static_cast<uint8_t>(1u << ((p - 1) % 8)); }

void switch_lacp(int32_t p, bool on) {
  uint8_t map[16] = {};
  port_map(p, map);
  if (on)
    FE_LamEnablePorts(map);
  else
    FE_LamDisablePorts(map);
}

bool member_of(int32_t p, int32_t k) { return lacp_runs(p) && admin_key(p) == k; }

int32_t member_count(int32_t k) {
  int32_t n = 0;
  for (int32_t p = 1; p <= n_ports(); ++p) n += member_of(p, k);
  return n;
}

// In another LAG than k: LACP runs and the key is below 4 and not k.
bool in_other_lag(int32_t p, int32_t k) {
  if (!lacp_runs(p)) return false;
  uint16_t key = admin_key(p);
  return key < 4 && key != k;
}

// A member or untagged member of a VLAN other than VLAN 1.
bool in_vlan(int32_t p) {
  uint8_t member[512] = {}, untagged[512] = {};
  if (FE_PalGetPortVlans(static_cast<uint32_t>(p - 1), member, untagged) != 0) return false;
  for (int i = 0; i < 512; ++i) {
    uint8_t m = static_cast<uint8_t>(member[i] | untagged[i]);
    if (i == 0) m &= static_cast<uint8_t>(~0x02);  // VLAN 1
    if (m) return true;
  }
  return false;
}

using xc_util::param;

bool listed(UserPortBitmap* ports, int32_t p) { return upbmp_test(ports, p) == 1; }

// ---- configure ---------------------------------------------------------------------

void add_port_list(int32_t k, UserPortBitmap* ports) {
  int32_t count = member_count(k);
  for (int32_t p = 1; p <= n_ports(); ++p) count += listed(ports, p);
  if (count > kLagMaxPorts) {
    xc_warn("Warning : user port numbers wrong!");
    return;
  }
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!listed(ports, p) || !in_vlan(p)) continue;
    if (gig(p))
      xc_warnf("Warning :Port %s belongs to a vlan.\n", word(p).c_str());
    else
      xc_warnf("Warning :Port %d belongs to a vlan.\n", static_cast<int>(p));
    return;
  }
  bool refused = false;
  std::string others;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!listed(ports, p)) continue;
    if (gig(p) && k != 3) {
      xc_warnf("Warning :  Port g%d should be set for Lag %d!\n", static_cast<int>(p - kXcFastPorts), 3);
      refused = true;
    } else if (!gig(p) && k == 3) {
      refused = true;
    } else if (!gig(p) && in_other_lag(p, k)) {
      if (!others.empty()) others += ',';
      others += std::to_string(p);
      refused = true;
    }
  }
  if (refused) {
    if (k == 3)
      xc_warnf("Warning :  Lag %d only support port--g1/g2\n", 3);
    else if (!others.empty())
      xc_warnf("Warning :  Port %s had set for another Lag group\n", others.c_str());
    return;
  }
  uint8_t map[16] = {};
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!listed(ports, p)) continue;
    bool runs = lacp_runs(p);
    uint16_t key = admin_key(p);
    if ((runs && key >= 4) || (!runs && key != k)) FE_LamSetPortAdminKey(p - 1, static_cast<uint16_t>(k), 0);
    map[(p - 1) / 8] |= static_cast<uint8_t>(1u << ((p - 1) % 8));
  }
  if (FE_LamEnablePorts(map) != 0) xc_warn("Warning :  Failed to enable LACP for ports");
}

void del_port_list(int32_t k, UserPortBitmap* ports) {
  std::string wrong;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!listed(ports, p) || admin_key(p) == k) continue;
    if (!wrong.empty()) wrong += ',';
    wrong += std::to_string(p);
  }
  if (!wrong.empty()) {
    xc_warnf("Warning :  Port %s not in Lag %d group\n", wrong.c_str(), static_cast<int>(k));
    return;
  }
  for (int32_t p = 1; p <= n_ports(); ++p)
    if (listed(ports, p)) switch_lacp(p, false);
}

// ---- show -----------------------------------------------------------------------------

void show_header() {
  con_printf("LAG%-2s", "");
  con_printf("Link Status%-9s", "");
  con_printf("Speed/Duplex%-4s", "");
  con_printf("LAG Mode%-3s", "");
  con_printf("Port Member\n");
  con_printf("%s\n", std::string(62, '-').c_str());
}

void show_lag(int32_t k, bool one) {
  std::string up_list, all;
  int speed = 0, duplex = 0;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (!member_of(p, k)) continue;
    if (!all.empty()) all += ',';
    all += word(p);
    uint32_t lp = 0;
    int st = 0;
    if (uport_to_ulpm(p, &lp) != 0 || bcmx_port_link_status_get(static_cast<bcmx_lport_t>(lp), &st) != BCM_E_NONE ||
        !st)
      continue;
    if (!up_list.empty()) up_list += ',';
    up_list += word(p);
    bcmx_port_speed_get(static_cast<bcmx_lport_t>(lp), &speed);
    bcmx_port_duplex_get(static_cast<bcmx_lport_t>(lp), &duplex);
  }
  con_printf("0%-4d", static_cast<int>(k));
  if (!up_list.empty()) {
    con_printf("%-20s", up_list.c_str());
    if (duplex == 1)
      con_printf("%dMbps/Full%-4s", speed, "");
    else
      con_printf("%dMbps/Half%-4s", speed, "");
    con_printf("  LACP%-5s", "");
  } else {
    if (one)
      con_printf("  DOWN%-14s", "");
    else
      con_printf("DOWN%-16s", "");
    con_printf("    --%-10s", "");
    con_printf("   --%-6s", "");
  }
  con_printf("%s\n", all.empty() ? "   N/A" : all.c_str());
}

uint32_t show_one(uint32_t, xcmd_ctx* ctx) {
  show_header();
  uint32_t k = 0, rv = 0;
  if (!param(ctx, 3, &k, &rv)) return rv;
  show_lag(static_cast<int32_t>(k), true);
  return XCMD_OK;
}

uint32_t show_all(uint32_t, xcmd_ctx*) {
  show_header();
  for (int32_t k = 1; k <= kLags; ++k) show_lag(k, false);
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowLag, show_one},
    {kShowAll, show_all},
};

// ---- rows -----------------------------------------------------------------------------

constexpr XcmdToken kLinkAgg = xkw("link-aggregation", "Configure link aggregation");
constexpr XcmdToken kDelport = xkw("delport", "Remove ports from LAG");
constexpr XcmdToken kDelLag = xint(0, nullptr, "Enter LAG group, 1 is LAG1, 2 is LAG2 and 3 is LAG3", 1, 3);
constexpr XcmdToken kLag = xkw("lag", "Specify LAG group");
constexpr XcmdToken kLacp = xkw("lacp", "Configure port LACP mode");
constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowLagKw = xkw("lag", "Display Link aggregation groups information");

const XcmdRow kConfigureRows[] = {
    {kAddPortList,
     {kLinkAgg, xkw("addport", "Configure LAG groups"), kLag,
      xint(0, nullptr, "Enter LAG group, 1 is LAG1, 2 is LAG2 and 3 is LAG3 ", 1, 3),
      xkw("port", "Add a range of ports to a LAG"),
      xtyped(1, nullptr, "Enter port list(1,3-5,7,9-11). Please note, LAG3 can only support port g1,g2",
             &xc_type_uportlist)},
     xchandler_configure_link_aggregation,
     xcsave_configure_link_aggregation},
    {kDelPortList,
     {kLinkAgg, kDelport, kLag, kDelLag, xkw("port", "Remove a range of ports from a LAG"),
      xtyped(1, nullptr, "Enter port list(1,3-5,7,g1-g2)", &xc_type_uportlist)},
     xchandler_configure_link_aggregation,
     xcsave_configure_link_aggregation},
    {kDelPortAll,
     {kLinkAgg, kDelport, xkw("all", "Remove all ports from a LAG"), kLag, kDelLag},
     xchandler_configure_link_aggregation,
     xcsave_configure_link_aggregation},
    {kSysPri,
     {xkw("lacp-syspri", "Configure LACP system priority"), xkw("system-priority", "Specify system priority"),
      xint(0, nullptr, "Enter system priority", 0, 65535)},
     xchandler_configure_lacp_syspri,
     xcsave_configure_lacp_syspri},
};

const XcmdRow kInterfaceRows[] = {
    {kAdminKey,
     {kLacp, xkw("admin", "Configure admin key of port"), xint(0, nullptr, "Enter admin key of port", 0, 65535)},
     xchandler_interface_lacp,
     xcsave_interface_lacp},
    {kPortPri,
     {kLacp, xkw("priority", "Configure LACP port priority"),
      xint(1, nullptr, "Enter a value for LACP port priority", 0, 65535)},
     xchandler_interface_lacp,
     xcsave_interface_lacp},
    {kAddPort,
     {xkw("addport", "Add one port to a LAG group"), xint(0, nullptr, "Configure a LAG group", 1, 3)},
     xchandler_interface_addport,
     xcsave_interface_addport},
    {kDelPort,
     {xkw("delport", "Remove a port from a LAG group"), xint(0, nullptr, "Configure a LAG group", 1, 3)},
     xchandler_interface_delport,
     xcsave_interface_delport},
};

const XcmdRow kGlobalRows[] = {
    {kShowLag,
     {kShow, kShowLagKw, xkw("lag-index", "Specify an switch lag"), xint(3, nullptr, "Switch lag number", 1, 3)},
     xchandler_global_show},
    {kShowAll, {kShow, kShowLagKw, xkw("all", "Display all switch lag")}, xchandler_global_show},
};

// A port has interface lines when its key or priority is away from the
// default, whether LACP runs on it or not: the port keeps them either way.
int lag_interface_probe(int32_t p) {
  if (p < 1 || p > n_ports()) return 0;
  uint16_t prio = 0;
  const bool prio_set = FE_LamGetPortPriority(p - 1, &prio) == 0 && prio != p + 1000;
  return admin_key(p) != kNoLagKey || prio_set ? 1 : 0;
}

}  // namespace

const XcmdGroup xc_lag_global = {"lag", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_lag_configure = {"lag", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_lag_interface = {"lag", XcmdModeId::interface, kInterfaceRows, {}, lag_interface_probe};

int32_t xc_lag_of_port(int32_t uport) { return lacp_port_lag(uport); }

// ---- configure handlers ------------------------------------------------------------------

uint32_t xchandler_configure_link_aggregation(uint32_t id, xcmd_ctx* ctx) {
  uint32_t k = 0, rv = 0;
  UserPortBitmap* ports = nullptr;
  switch (id) {
    case kAddPortList:
      if (!param(ctx, 0, &k, &rv) || !param(ctx, 1, &ports, &rv)) return rv;
      add_port_list(static_cast<int32_t>(k), ports);
      return XCMD_OK;
    case kDelPortList:
      if (!param(ctx, 0, &k, &rv) || !param(ctx, 1, &ports, &rv)) return rv;
      del_port_list(static_cast<int32_t>(k), ports);
      return XCMD_OK;
    case kDelPortAll:
      if (!param(ctx, 0, &k, &rv)) return rv;
      for (int32_t p = 1; p <= n_ports(); ++p)
        if (member_of(p, static_cast<int32_t>(k))) switch_lacp(p, false);
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_link_aggregation(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  switch (id) {
    case kAddPortList: {
      if (instance >= static_cast<uint32_t>(kLags)) return XCMD_SAVE_END;
      const auto k = static_cast<int32_t>(instance + 1);
      UserPortBitmap ports{};
      if (upbmp_alloc(&ports, n_ports()) != 0) return XCMD_SAVE_END;
      for (int32_t p = 1; p <= n_ports(); ++p)
        if (member_of(p, k)) upbmp_add(&ports, p);
      bool any = false;
      for (int32_t p = 1; p <= n_ports(); ++p) any = any || upbmp_test(&ports, p) == 1;
      uint32_t rv = 0;
      if (any) {
        rv = xcmd_param_set(ctx, 0, static_cast<xcmd_value>(k));
        if (rv == 0) rv = xcmd_param_set(ctx, 1, reinterpret_cast<xcmd_value>(&ports));
      }
      upbmp_free(&ports);
      if (rv != 0) return rv;
      return any ? XCMD_SAVE_NEXT : XCMD_SAVE_SKIP;
    }
    case kDelPortList:
    case kDelPortAll:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_configure_lacp_syspri(uint32_t id, xcmd_ctx* ctx) {
  if (id != kSysPri) return XCMD_E_WRONG_COMMAND;
  uint32_t n = 0, rv = 0;
  if (!param(ctx, 0, &n, &rv)) return rv;
  uint16_t cur = 0;
  FE_LamGetSystemPriority(&cur);
  if (n != cur) FE_LamSetSystemPriority(static_cast<uint16_t>(n), 0);
  return XCMD_OK;
}

uint32_t xcsave_configure_lacp_syspri(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kSysPri) return XCMD_E_WRONG_COMMAND;
  uint16_t cur = kDefaultSysPri;
  FE_LamGetSystemPriority(&cur);
  if (cur == kDefaultSysPri) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, cur); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

// ---- interface handlers ------------------------------------------------------------------

uint32_t xchandler_interface_lacp(uint32_t id, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_port(ctx);
  uint32_t v = 0, rv = 0;
  switch (id) {
    case kAdminKey:
      if (!param(ctx, 0, &v, &rv)) return rv;
      if (v == admin_key(p)) return XCMD_OK;
      FE_LamSetPortAdminKey(p - 1, static_cast<uint16_t>(v), 0);
      if (lacp_runs(p)) switch_lacp(p, false);
      return XCMD_OK;
    case kPortPri: {
      if (!param(ctx, 1, &v, &rv)) return rv;
      uint16_t cur = 0;
      if (FE_LamGetPortPriority(p - 1, &cur) == 0 && cur == v) return XCMD_OK;
      FE_LamSetPortPriority(p - 1, static_cast<uint16_t>(v), 0);
      if (lacp_runs(p)) {
        uint8_t off[16] = {}, on[16] = {};
        port_map(p, off);
        port_map(p, on);
        FE_LamRestartPorts(off, on);
      }
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_interface_lacp(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_save_port(ctx);
  if (p < 1) return id == kAdminKey || id == kPortPri ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
  uint32_t rv = 0;
  switch (id) {
    case kAdminKey: {
      uint16_t key = admin_key(p);
      if (key == kNoLagKey) return XCMD_SAVE_END;
      rv = xcmd_param_set(ctx, 0, key);
      break;
    }
    case kPortPri: {
      uint16_t prio = 0;
      if (FE_LamGetPortPriority(p - 1, &prio) != 0 || prio == p + 1000) return XCMD_SAVE_END;
      rv = xcmd_param_set(ctx, 1, prio);
      break;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  return rv != 0 ? rv : XCMD_SAVE_LAST;
}

uint32_t xchandler_interface_addport(uint32_t id, xcmd_ctx* ctx) {
  if (id != kAddPort) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_port(ctx);
  uint32_t v = 0, rv = 0;
  if (!param(ctx, 0, &v, &rv)) return rv;
  const auto k = static_cast<int32_t>(v);
  if (member_count(k) >= kLagMaxPorts) {
    xc_warn("Warning : Port numbers is exceeded!");
  } else if (!gig(p) && k == 3) {
    xc_warnf("Warning :  Port %d should not be add into lag group %d\n", static_cast<int>(p), 3);
  } else if (gig(p) && k != 3) {
    xc_warnf("Warning : Port %s should be set for Lag %d!\n", word(p).c_str(), 3);
  } else if (in_other_lag(p, k)) {
    if (gig(p))
      xc_warnf("Warning : Port g%d had set for another Lag group\n", static_cast<int>(p - kXcFastPorts));
    else
      xc_warnf("Warning : Port %d had set for another Lag group\n", static_cast<int>(p));
  } else {
    FE_LamSetPortAdminKey(p - 1, static_cast<uint16_t>(k), 0);
    switch_lacp(p, true);
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_addport(uint32_t id, uint32_t, xcmd_ctx*) {
  return id == kAddPort ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
}

uint32_t xchandler_interface_delport(uint32_t id, xcmd_ctx* ctx) {
  if (id != kDelPort) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_port(ctx);
  uint32_t v = 0, rv = 0;
  if (!param(ctx, 0, &v, &rv)) return rv;
  const auto k = static_cast<int32_t>(v);
  const uint16_t key = admin_key(p);
  if (!gig(p) && k == 3) {
    xc_warnf("Warning :  Port %d should not be delete from lag group %d\n", static_cast<int>(p), 3);
  } else if (gig(p) && k != 3) {
    xc_warnf("Warning : Port g%d should be in Lag %d!\n", static_cast<int>(p - kXcFastPorts), 3);
  } else if (!lacp_runs(p) || (key < 4 && key != k)) {
    if (gig(p))
      xc_warnf("Warning : Port g%d not in  Lag %d group\n", static_cast<int>(p - kXcFastPorts), static_cast<int>(k));
    else
      xc_warnf("Warning : Port %d not in  Lag %d group\n", static_cast<int>(p), static_cast<int>(k));
  } else {
    FE_LamSetPortAdminKey(p - 1, kNoLagKey, 0);
    switch_lacp(p, false);
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_delport(uint32_t id, uint32_t, xcmd_ctx*) {
  return id == kDelPort ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
}
