#include "commands/xc_mirror.h"

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "platform/kit/bcm_mirror.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kEnable = 72,
  kDisable = 122,
  kDes = 10,
  kShowMonitor = 79,
};

using xc_util::n_ports;

bool in_set(UserPortBitmap* set, int32_t p) { return set != nullptr && upbmp_test(set, p) == 1; }

// A user-port set of the board's size, freed with the object.
struct Ports {
  UserPortBitmap b{};
  Ports() { upbmp_alloc(&b, n_ports()); }
  ~Ports() { upbmp_free(&b); }
  Ports(const Ports&) = delete;
  Ports& operator=(const Ports&) = delete;
};

uint32_t monitor_des(xcmd_ctx* ctx) {
  const char* text = nullptr;
  uint32_t dir = 0;
  UserPortBitmap* src = nullptr;
  uint32_t rv = 0;
  if (!xc_param(ctx, 0, &text, &rv) || !xc_param(ctx, 1, &dir, &rv) || !xc_param(ctx, 2, &src, &rv)) return rv;
  const int32_t dest = text != nullptr ? xcmd_uport_parse(text) : 0;
  if (dest == 0) {
    xc_warn_invalid_port();
    return XCMD_OK;
  }
  int dlp = 0;
  if (!uport_lport(dest, &dlp)) {
    event_logf(LOG_ERROR, LOGMOD_MIRROR, "%s %d", "Falha ao mapear porta logica de", static_cast<int>(dest));
    xc_warnf("Warning : failed to map logical port !");
    return XCMD_OK;
  }
  if (dir > 3) return 23;
  int mode = 0;
  bcmx_mirror_mode_get(&mode);
  if (mode == 0) {
    xc_warn("Please enable Monitor first!");
    return XCMD_OK;
  }
  if (dir != 3) {
    int in = 0;
    int eg = 0;
    bcmx_mirror_ingress_get(dlp, &in);
    bcmx_mirror_egress_get(dlp, &eg);
    if (in_set(src, dest) || in != 0 || eg != 0) {
      con_puts("Can't set ingress/egress port mirror to the same port!");
      return XCMD_OK;
    }
  }
  const bool to_in = dir == 0 || dir == 2;
  const bool to_eg = dir == 1 || dir == 2;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    if (!uport_lport(p, &lp)) continue;
    bcmx_lport_t cur = 0;
    uint32_t flags = 0;
    bcmx_mirror_port_get(lp, &cur, &flags);
    const bool listed = in_set(src, p);
    uint32_t set = BCM_MIRROR_PORT_ENABLE;
    int on = 0;
    if ((listed && to_in) || (!listed && cur != 0 && bcmx_mirror_ingress_get(lp, &on) == BCM_E_NONE && on == 1)) {
      set |= BCM_MIRROR_PORT_INGRESS;
    }
    on = 0;
    if ((listed && to_eg) || (!listed && cur != 0 && bcmx_mirror_egress_get(lp, &on) == BCM_E_NONE && on == 1)) {
      set |= BCM_MIRROR_PORT_EGRESS;
    }
    if (bcmx_mirror_port_set(lp, dlp, set) != BCM_E_NONE) {
      con_puts("An error occured while setting port mirroring!");
      return XCMD_OK;
    }
  }
  return XCMD_OK;
}

void print_list(bool ingress) {
  bool first = true;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    int on = 0;
    if (!uport_lport(p, &lp)) continue;
    if ((ingress ? bcmx_mirror_ingress_get(lp, &on) : bcmx_mirror_egress_get(lp, &on)) != BCM_E_NONE || on == 0) {
      continue;
    }
    const char* sep = first ? "" : ",";
    if (p <= kXcFastPorts) con_printf("%s%d", sep, static_cast<int>(p));
    else con_printf("%s%s", sep, p == 25 ? "g1" : "g2");
    first = false;
  }
  con_printf("\n");
}

// The user port of the mirror-to port of the first mirrored port; 0 none.
int32_t destination() {
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    bcmx_lport_t d = 0;
    uint32_t flags = 0;
    if (!uport_lport(p, &lp) || bcmx_mirror_port_get(lp, &d, &flags) != BCM_E_NONE || (flags & 0x7) == 0) continue;
    uint32_t u = 0;
    return ulpm_to_uport(static_cast<uint32_t>(d), &u) == 0 ? static_cast<int32_t>(u) : 0;
  }
  return 0;
}

uint32_t show_monitor(uint32_t, xcmd_ctx*) {
  con_printf("Ingress Mirror Port :");
  print_list(true);
  con_printf("Egress Mirror Port  :");
  print_list(false);
  con_printf("Mirror to Port      :");
  const int32_t u = destination();
  if (u > 0 && u < 25) con_printf("%d\n", static_cast<int>(u));
  else if (u == 25) con_puts("g1");
  else if (u == 26) con_puts("g2");
  con_printf("\n");
  return XCMD_OK;
}

constexpr xcmd_enum_choice kDirChoices[] = {
    {"ingress", "ingress: Monitor ingress traffic; egress: Monitor egress traffic; bidirection: Monitor bi-direction "
                "traffic; bothnot: No Monitor", 0},
    {"egress", "ingress: Monitor ingress traffic; egress: Monitor egress traffic; bidirection: Monitor bi-direction "
               "traffic; bothnot: No Monitor", 1},
    {"bidirection", "ingress: Monitor ingress traffic; egress: Monitor egress traffic; bidirection: Monitor "
                    "bi-direction traffic; bothnot: No Monitor", 2},
    {"bothnot", "ingress: Monitor ingress traffic; egress: Monitor egress traffic; bidirection: Monitor bi-direction "
                "traffic; bothnot: No Monitor", 3},
};

constexpr XcmdToken kMonitor = xkw("monitor", "Configure port mirroring");

const XcmdRow kConfigureRows[] = {
    {kEnable, {kMonitor, xkw("enable", "Enable port mirroring")}, xchandler_configure_monitor,
     xcsave_configure_monitor},
    {kDisable, {kMonitor, xkw("disable", "Disable port mirroring")}, xchandler_configure_monitor,
     xcsave_configure_monitor},
    {kDes,
     {kMonitor, xkw("des", "Configure destination port"), xword(0, "1-24,g1-g2", "Configure destination port ", 1, 2),
      xkw("probetype", "Configure probe type"), xchoice(1, kDirChoices), xkw("src", "Configure source port"),
      xtyped(2, nullptr, "Enter port list(1-24,g1-g2)", &xc_type_uportlist)},
     xchandler_configure_monitor, xcsave_configure_monitor},
};

const XcmdRow kGlobalRows[] = {
    {kShowMonitor, {xkw("show", "Show configured data"), xkw("monitor", "Display port mirroring settings")},
     xchandler_global_show},
};

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowMonitor, show_monitor},
};

}  // namespace

const XcmdGroup xc_mirror_global = {"mirror", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_mirror_configure = {"mirror", XcmdModeId::configure, kConfigureRows};

uint32_t xchandler_configure_monitor(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kEnable:
      if (bcmx_mirror_mode_set(BCM_MIRROR_L2) != BCM_E_NONE) {
        xc_warn("Warning : Set Mirror : Set mirror mode enable failed");
      }
      return XCMD_OK;
    case kDisable:
      if (bcmx_mirror_mode_set(BCM_MIRROR_DISABLE) != BCM_E_NONE) {
        xc_warn("Warning : Set Mirror : Set mirror mode enable failed");
        return XCMD_OK;
      }
      for (int32_t p = 1; p <= n_ports(); ++p) {
        int lp = 0;
        if (uport_lport(p, &lp)) bcmx_mirror_port_set(lp, 0, 0);
      }
      event_logf(LOG_INFO, LOGMOD_MIRROR, "%s", "Desativar Modo de Espelhamento");
      return XCMD_OK;
    case kDes:
      return monitor_des(ctx);
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_monitor(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  int mode = 0;
  bcmx_mirror_mode_get(&mode);
  switch (id) {
    case kEnable:
      if (mode != 1) return XCMD_SAVE_END;
      return XCMD_SAVE_LAST;
    case kDisable:
      return XCMD_SAVE_END;
    case kDes:
      break;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  const int32_t dest = destination();
  if (mode == 0 || dest == 0 || instance > 2) return XCMD_SAVE_END;
  Ports set;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    int in = 0;
    int eg = 0;
    if (!uport_lport(p, &lp)) continue;
    bcmx_mirror_ingress_get(lp, &in);
    bcmx_mirror_egress_get(lp, &eg);
    const bool take = instance == 0 ? (in != 0 && eg != 0) : instance == 1 ? (in != 0 && eg == 0) : (in == 0 && eg != 0);
    if (take) upbmp_add(&set.b, p);
  }
  bool empty = true;
  for (int32_t p = 1; p <= n_ports(); ++p) empty = empty && upbmp_test(&set.b, p) != 1;
  if (empty) return instance == 2 ? XCMD_SAVE_END : XCMD_SAVE_SKIP;
  char w[8] = "";
  xcmd_uport_format(dest, w);
  uint32_t rv = xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(w));
  if (rv == 0) rv = xcmd_param_set(ctx, 1, instance == 0 ? 2 : instance == 1 ? 0 : 1);
  if (rv == 0) rv = xcmd_param_set(ctx, 2, reinterpret_cast<xcmd_value>(&set.b));
  if (rv != 0) return rv;
  return instance == 2 ? XCMD_SAVE_LAST : XCMD_SAVE_NEXT;
}
