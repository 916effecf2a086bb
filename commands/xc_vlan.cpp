#include "commands/xc_vlan.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/xc_lag.h"
#include "commands/xc_session.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  // "configure"
  kAddNumber = 141,
  kAddRange = 123,
  kDelete = 48,
  kIngress = 101,
  kAllConfigure = 152,
  kAllProtected = 108,
  kAllPvid = 106,
  kPortsConfigure = 91,
  kPortsProtected = 0,
  kPortsPvid = 113,
  kLag1 = 5,
  kLag2 = 149,
  kLag3 = 16,
  // "interface"
  kParticipation = 34,
  kIfProtected = 29,
  kIfDropnq = 16,
  kIfPvid = 23,
  // "global"
  kShowMember = 42,
  kShowNumber = 57,
};

constexpr uint32_t kMaxVlans = 256;
using State = std::array<char, kMaxUports + 1>;

using xc_util::n_ports;

std::string port_word(int32_t p) {
  char w[8] = "";
  if (xcmd_uport_format(p, w) != 1) std::snprintf(w, sizeof w, "%d", static_cast<int>(p));
  return w;
}

struct Map {
  UserPortBitmap b;
  Map() { upbmp_alloc(&b, n_ports()); }
  ~Map() { upbmp_free(&b); }
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
};

bool belongs_to_lag(int32_t p) { return xc_lag_of_port(p) != 0; }

// In port-based mode the table holds the web's port groups, which no line
// carries: written as 802.1Q VLANs they would be refused (a group's ports
// leaving VLAN 1) or make VLANs the switch never had.
bool port_based() {
  uint32_t mode = kVlanMode8021q;
  return wss_vlanmgr_mode_get(&mode) == 0 && mode != kVlanMode8021q;
}

// The first (lowest, when highest is false) or last member port of LAG k,
// 0 when the LAG has none.
int32_t lag_member(int32_t k, bool highest) {
  int32_t found = 0;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (xc_lag_of_port(p) != k) continue;
    found = p;
    if (!highest) break;
  }
  return found;
}

void lag_warning(int32_t p) {
  if (p <= kXcFastPorts) xc_warnf("Warning :Port %d belongs to a lag.\n", static_cast<int>(p));
  else xc_warnf("Warning :Port %s belongs to a lag.\n", port_word(p).c_str());
}

void warn_absent(uint32_t vid) { xc_warnf("Warning :  VLAN %d does not exist!\n", static_cast<int>(vid)); }

using xc_util::param;

// ---- rows ----------------------------------------------------------------------------

constexpr xcmd_enum_choice kIngressChoices[] = {
    {"forward", "Forward frame but don't learn SA into ARL table", 0},
    {"drop", "drop frames violation vid", 1},
    {"bypass", "Forward frame and learn SA into ARL table", 2},
};
constexpr xcmd_enum_choice kAllModes[] = {
    {"exclude", "Remove ports from a VLAN", 3},
    {"untagged", "Set to untagged ports", 4},
    {"tagged", "Set to tagged ports", 5},
};
constexpr xcmd_enum_choice kAllProtect[] = {
    {"enable", "Enable protected port", 6},
    {"disable", "Disable protected port", 7},
};
constexpr xcmd_enum_choice kPortsModes[] = {
    {"exclude", "Remove  ports from a VLAN", 8},
    {"untagged", "Set to untagged ports", 9},
    {"tagged", "Set to tagged ports", 10},
};
constexpr xcmd_enum_choice kPortsProtect[] = {
    {"enable", "Enable protected port", 11},
    {"disable", "Disable protected port", 12},
};
constexpr xcmd_enum_choice kLagModes[] = {
    {"exclude", "Remove  lag from a VLAN", 13},
    {"untagged", "Set to untagged lag", 14},
    {"tagged", "Set to tagged lag", 15},
};
constexpr xcmd_enum_choice kIfModes[] = {
    {"exclude", "Leave a VLAN", 0},
    {"untagged", "Join a VLAN with untagged mode", 1},
    {"tagged", "Join a VLAN with tagged mode", 2},
};
constexpr xcmd_enum_choice kIfProtect[] = {
    {"enable", "Enable protected port", 3},
    {"disable", "Disable protected port", 4},
};
constexpr xcmd_enum_choice kIfDrop[] = {
    {"enable", "Enable port drop no 8021q frame", 5},
    {"disable", "Disable port drop no 8021q frame", 6},
};

constexpr XcmdToken kVlan = xkw("vlan", "Configure VLAN");
constexpr XcmdToken kPort = xkw("port", "Configure 802.1Q port parameters for VLANs ");
constexpr XcmdToken kAll = xkw("all", "Configure all ports");
constexpr XcmdToken kPorts = xkw("ports", "Configure multiple ports");
constexpr XcmdToken kPortConfigure = xkw("port-configure", "Configure ports in a specific VLAN");
constexpr XcmdToken kProtected = xkw("protected", "Configure protected ports ");
constexpr XcmdToken kPortList = xtyped(10, nullptr, "Enter ports list(1,3-5,7,9-11)", &xc_type_uportlist);
constexpr XcmdToken kLagKw = xkw("lag", "Configure lag to a special VLAN");
constexpr XcmdToken kLagVlan = xkw("vlan", "Enter a VLAN ID");
constexpr XcmdToken kLagVid = xint(0, nullptr, "Enter a VLAN ID", 1, 4094);
constexpr XcmdToken kLags = xkw("lags", "Select a LAG ID");

const XcmdRow kConfigureRows[] = {
    {kAddNumber,
     {kVlan, xkw("add", "Create a new VLAN "), xkw("number", "Enter a VLAN ID"), xint(0, nullptr, "Enter a VLAN ID", 2, 4094)},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kAddRange,
     {kVlan, xkw("add", "Create a new VLAN "), xkw("range", "Enter a range of VLAN ID"),
      xkw("from", "Enter first vlan id of this range"), xint(1, nullptr, "Enter a VLAN ID", 2, 4094),
      xkw("to", "Enter eng vlan id of this range"), xint(2, nullptr, "Enter a VLAN ID", 2, 4094)},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kDelete,
     {kVlan, xkw("delete", "Remove a existed VLAN "), xint(3, nullptr, "Enter a VLAN ID", 2, 4094)},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kIngress,
     {kVlan, xkw("ingress", "Performs ingress VLAN source port membership check"), xchoice(4, kIngressChoices)},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kAllConfigure,
     {kVlan, kPort, kAll, kPortConfigure, xint(5, nullptr, "Enter a VLAN ID", 1, 4094), xchoice(6, kAllModes)},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kAllProtected, {kVlan, kPort, kAll, kProtected, xchoice(7, kAllProtect)}, xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kAllPvid,
     {kVlan, kPort, kAll, xkw("pvid", "Configure port pvid"), xint(8, nullptr, "Enter a PVID", 1, 4094)},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kPortsConfigure,
     {kVlan, kPort, kPorts, kPortConfigure, xint(5, nullptr, "Enter a VLAN ID", 1, 4094), xchoice(9, kPortsModes),
      kPortList},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kPortsProtected, {kVlan, kPort, kPorts, kProtected, xchoice(11, kPortsProtect), kPortList},
     xchandler_configure_vlan, xcsave_configure_vlan},
    {kPortsPvid,
     {kVlan, kPort, kPorts, xkw("pvid", "Configure port vid"), xint(8, nullptr, "Enter a PVID", 1, 4094), kPortList},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kLag1,
     {kVlan, kLagKw, kLagVlan, kLagVid, xchoice(12, kLagModes), kLags, xkw("lag1", "Configure lag1 to a special VLAN")},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kLag2,
     {kVlan, kLagKw, kLagVlan, kLagVid, xchoice(12, kLagModes), kLags, xkw("lag2", "Configure lag2 to a special VLAN")},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
    {kLag3,
     {kVlan, kLagKw, kLagVlan, kLagVid, xchoice(12, kLagModes), kLags, xkw("lag3", "Configure lag3 to a special VLAN")},
     xchandler_configure_vlan,
     xcsave_configure_vlan},
};

constexpr XcmdToken kIfVlan = xkw("vlan", "Configure VLAN properties on a port");

const XcmdRow kInterfaceRows[] = {
    {kParticipation,
     {kIfVlan, xkw("participation", "Join or leave a VLAN"), xchoice(0, kIfModes),
      xint(1, nullptr, "Enter a VLAN ID", 1, 4094)},
     xchandler_interface_vlan,
     xcsave_interface_vlan},
    {kIfProtected, {kIfVlan, xkw("protected", "Configure port protected property"), xchoice(2, kIfProtect)},
     xchandler_interface_vlan, xcsave_interface_vlan},
    {kIfDropnq, {kIfVlan, xkw("dropnq", "Configure port drop no 8021q frame"), xchoice(3, kIfDrop)},
     xchandler_interface_vlan, xcsave_interface_vlan},
    {kIfPvid,
     {kIfVlan, xkw("pvid", "Configure port PVID"), xint(4, nullptr, "Enter PVID value", 1, 4094)},
     xchandler_interface_vlan,
     xcsave_interface_vlan},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowVlan = xkw("vlan", "Display VLAN configuration");

const XcmdRow kGlobalRows[] = {
    {kShowMember,
     {kShow, kShowVlan, xkw("member", "Display VLAN configuration"), xint(6, nullptr, "Input vlan number", 1, 4094)},
     xchandler_global_show},
    {kShowNumber, {kShow, kShowVlan, xkw("number", "Display how many VLAN has been created")}, xchandler_global_show},
};

// ---- show ----------------------------------------------------------------------------

uint32_t show_number(uint32_t, xcmd_ctx*) {
  const uint16_t count = wss_vlanmgr_count();
  con_printf("Vlan  number:  %d\n", static_cast<int>(count));
  con_printf("Vlan id list:  ");
  for (uint32_t s = 0; s < count; ++s) {
    const int vid = static_cast<int>(wss_vlanmgr_vid_get(s));
    if (s == 0) {
      con_printf("%d", vid);
    } else if (s % 10 == 0) {
      con_printf("\n");
      con_printf("%13c  %d", ' ', vid);
    } else {
      con_printf(",  %d", vid);
    }
  }
  con_printf("\n");
  return XCMD_OK;
}

void show_state_row(char c) {
  if (c == '1') con_printf("\t--------\tUntagged\t--------");
  else if (c == '2') con_printf("\t--------\t--------\tTagged");
  else con_printf("\tExclude%c\t--------\t--------", ' ');
}

uint32_t show_member(uint32_t, xcmd_ctx* ctx) {
  uint32_t vid = 0;
  uint32_t rv = 0;
  if (!param(ctx, 6, &vid, &rv)) return rv;
  if (wss_vlanmgr_exists(vid) == 0) {
    con_printf("VLAN %d does not exist!\n", static_cast<int>(vid));
    return XCMD_OK;
  }
  State state{};
  xcvlan_state_get(vid, state.data());
  con_printf("Port ID\tExclude%c\tUntagged\tTagged", ' ');
  const int32_t n = n_ports();
  int counter = 0;
  for (int32_t row = 1; row <= n + 3; ++row) {
    if (++counter == 22) {
      con_printf("\n");
      const XcPage page = xc_page_wait(kXcPromptPress, true);
      if (page == XcPage::ended) return XCMD_LOGOUT;
      if (page == XcPage::quit) break;
      counter = 0;
    }
    if (row <= n) {
      con_printf("\n%s", port_word(row).c_str());
      show_state_row(state[static_cast<size_t>(row - 1)]);
    } else {
      const int32_t k = row - n;
      con_printf("\nlag%d", static_cast<int>(k));
      // The highest-numbered member decides the LAG's state.
      const int32_t last = lag_member(k, true);
      if (last == 0) con_printf("\t\tN/A");
      else show_state_row(state[static_cast<size_t>(last - 1)]);
    }
  }
  con_printf("\n");
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowMember, show_member},
    {kShowNumber, show_number},
};

// ---- configure commands ---------------------------------------------------------------

void add_number(uint32_t vid) {
  if (wss_vlanmgr_exists(vid) != 0) {
    xc_warnf("Warning :  Existent VLAN %d !\n", static_cast<int>(vid));
    return;
  }
  const int rv = wss_vlanmgr_create(vid);
  if (rv == 0) {
    wss_vlanmgr_static_set(vid, 1);
  } else if (rv == -6) {
    xc_warnf("Warning :  Number of VLAN exceeds %d\n", static_cast<int>(kMaxVlans));
  } else {
    xc_warnf("Warning :  %s\n", bcm_errmsg(rv));
  }
}

void add_range(uint32_t a, uint32_t b) {
  if (static_cast<uint32_t>(wss_vlanmgr_count() + (b - a) + 1) > kMaxVlans) {
    xc_warnf("Warning :  Number of VLAN exceeds %d\n", static_cast<int>(kMaxVlans));
    return;
  }
  for (uint32_t v = a; v <= b; ++v) {
    if (wss_vlanmgr_exists(v) != 0) {
      xc_warnf("Warning :  Existent VLAN %d !\n", static_cast<int>(v));
      return;
    }
  }
  for (uint32_t v = a; v <= b; ++v) {
    const int rv = wss_vlanmgr_create(v);
    if (rv != 0) {
      // The range is made whole or not at all: what this command made goes.
      xc_warnf("Warning :  %s\n", bcm_errmsg(rv));
      for (uint32_t u = a; u < v; ++u) wss_vlanmgr_destroy(u);
      break;
    }
    wss_vlanmgr_static_set(v, 1);
  }
  sal_sleep(3);
}

void delete_vlan(uint32_t vid) {
  switch (wss_vlanmgr_delete(vid)) {
    case kVlanErrAbsent:
      warn_absent(vid);
      break;
    case kVlanErrDynamic:
      con_puts("It's NOT recommended to delete a dynamic VLAN!");
      break;
    case kVlanErrMgmtCpu:
      con_puts("Warning :Can not add cpu_port for network! ");
      break;
    case kVlanErrMgmtVlan:
      con_puts("Warning :the vlan to be delete is management vlan Failed to set  MGMTVLAN for network! ");
      event_logf(LOG_WARNING, LOGMOD_VLAN, "%s!",
                 "Alterar VLAN ID de Gerenciamento: nao e possivel definir vlan id de gerenciamento");
      break;
    default:
      break;
  }
}

void ingress(uint32_t flags) {
  for (int32_t p = 1; p <= n_ports(); ++p) {
    bcmx_lport_t lp = 0;
    if (!uport_lport(p, &lp)) {
      con_printf("Warning : Set VLAN Ingress Filter Failed!\n ");
      return;
    }
    if (wss_vlanmgr_ingress_filter_set(lp, flags) == 0) {
      event_logf(LOG_INFO, LOGMOD_VLAN, "%s.Aplicar Filtro de Entrada na VLAN.", ("Porta " + port_word(p)).c_str());
    }
  }
}

void protect(const UserPortBitmap* ports, uint32_t enable) {
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (ports != nullptr && upbmp_test(const_cast<UserPortBitmap*>(ports), p) == 0) continue;
    bcmx_lport_t lp = 0;
    if (!uport_lport(p, &lp)) continue;
    if (wss_vlanmgr_protected_port_set(lp, enable) < 0) {
      con_puts("Warning :  wss_vlanmgr_protected_port_set failed.");
      event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "Set Private VLAN Edge : wss_vlanmgr_protected_port_set failed");
    }
  }
}

uint32_t mode_of(uint32_t choice, uint32_t untagged, uint32_t tagged) {
  return choice == untagged ? kVlanPortUntagged : (choice == tagged ? kVlanPortTagged : kVlanPortExclude);
}

// Every port's PVID and VLAN 1's members, taken before a membership change:
// what the change did besides what the command named (a PVID moved off the
// VLAN a port left, a port that left VLAN 1 as it joined the changed VLAN or
// returned to it as it left its last other VLAN) is told after it.
struct Before {
  std::array<uint32_t, kMaxUports + 1> pvid{};
  std::array<bool, kMaxUports + 1> home{};
  Before() {
    for (int32_t p = 1; p <= n_ports() && p <= kMaxUports; ++p) {
      pvid[static_cast<size_t>(p)] = wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1));
      home[static_cast<size_t>(p)] = wss_vlanmgr_port_is_member(1, static_cast<uint32_t>(p)) == 1;
    }
  }
  // A change of VLAN 1 itself is what its command named; of another VLAN,
  // every port whose VLAN 1 membership changed is told, named or not.
  void report(uint32_t vid) const {
    for (int32_t p = 1; p <= n_ports() && p <= kMaxUports; ++p) {
      const uint32_t now = wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1));
      if (now != pvid[static_cast<size_t>(p)])
        con_printf("Warning :  PVID of port %s moved to %d.\n", port_word(p).c_str(), static_cast<int>(now));
    }
    if (vid == 1) return;
    for (int32_t p = 1; p <= n_ports() && p <= kMaxUports; ++p) {
      const bool in = wss_vlanmgr_port_is_member(1, static_cast<uint32_t>(p)) == 1;
      if (in != home[static_cast<size_t>(p)])
        con_printf(in ? "Warning :  Port %s returned to VLAN 1.\n" : "Warning :  Port %s left VLAN 1.\n",
                   port_word(p).c_str());
    }
  }
};

// The texts of the membership refusals, each marking its line refused;
// last_vlan is the one of a port that would be left in no VLAN.
void join_result(int rv, int32_t detail, uint32_t vid, const char* last_vlan, const Before& before) {
  if (rv != 0) xcmd_line_refused();
  switch (rv) {
    case 0:
      before.report(vid);
      break;
    case kVlanErrAbsent:
      warn_absent(vid);
      break;
    case kVlanErrDynamic:
      con_puts("It's NOT recommended to configure a dynamic VLAN!");
      break;
    case kVlanErrLagPort:
      lag_warning(detail);
      break;
    case kVlanErrNoLag:
      con_printf("Warning :  LAG %d does not exist!\n", static_cast<int>(detail));
      break;
    case kVlanErrLastVlan:
      con_puts(last_vlan);
      break;
    case kVlanErrTrunkSplit:
      con_printf("Warning :  All trunk %d members don't belong to this vlan %d .\n", static_cast<int>(detail),
                 static_cast<int>(vid));
      break;
    case kVlanErrStaticGroup:
      // A leaving port holds a static multicast group of the VLAN.
      xc_warnf("Warning :  %s\n", bcm_errmsg(rv));
      break;
    case -2:
      con_puts("Warning :  Could not init tagged port list.");
      break;
    default:
      break;
  }
}

void all_configure(uint32_t vid, uint32_t choice) {
  int32_t detail = 0;
  const Before before;
  const int rv = wss_vlanmgr_ports_join(vid, nullptr, mode_of(choice, 4, 5), kVlanJoinStaticOnly, &detail);
  join_result(rv, detail, vid, "Warning :  At least all ports must belong to one vlan!", before);
}

// "This port" or "these ports" texts: one port listed or more.
bool single(UserPortBitmap* ports) {
  int n = 0;
  for (int32_t p = 1; p <= n_ports(); ++p) n += upbmp_test(ports, p) != 0 ? 1 : 0;
  return n == 1;
}

void pvid_result(int rv, uint32_t pvid, const char* not_member) {
  if (rv != 0) xcmd_line_refused();
  if (rv == kVlanErrAbsent) warn_absent(pvid);
  else if (rv == kVlanErrNotMember) con_printf(not_member, static_cast<int>(pvid));
}

void all_pvid(uint32_t pvid) {
  pvid_result(wss_vlanmgr_pvid_set(nullptr, pvid, nullptr), pvid,
              "Warning :  First all ports must belong to this vlan %d !\n");
}

void ports_configure(uint32_t vid, uint32_t choice, UserPortBitmap* ports) {
  int32_t detail = 0;
  const Before before;
  const int rv = wss_vlanmgr_ports_join(vid, ports, mode_of(choice, 9, 10), kVlanJoinStaticOnly, &detail);
  join_result(rv, detail, vid,
              single(ports) ? "Warning :  At least this port  must belong to one vlan."
                            : "Warning :  At least these ports  must belong to one vlan.",
              before);
}

void ports_pvid(uint32_t pvid, UserPortBitmap* ports) {
  pvid_result(wss_vlanmgr_pvid_set(ports, pvid, nullptr), pvid,
              single(ports) ? "Warning : This port doesn't belong to vlan %d!\n"
                            : "Warning : These ports don't belong to vlan %d!\n");
}

void lag_configure(uint32_t vid, uint32_t k, uint32_t choice) {
  int32_t detail = 0;
  const Before before;
  const int rv = wss_vlanmgr_lag_join(vid, static_cast<int32_t>(k), mode_of(choice, 14, 15), &detail);
  join_result(rv, detail, vid, "Warning :  At least this lag must belong to one vlan.", before);
}

}  // namespace

const XcmdGroup xc_vlan_global = {"vlan", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_vlan_configure = {"vlan", XcmdModeId::configure, kConfigureRows};

namespace {

// A port whose PVID is not 1 or that drops frames without a tag gets an
// "interface" block.
int vlan_interface_probe(int32_t uport) {
  if (wss_portmgr_pvid_get(static_cast<uint32_t>(uport - 1)) != 1) return 1;
  bcmx_lport_t lp = 0;
  uint32_t drop = 0;
  if (uport_lport(uport, &lp) && wss_vlanmgr_drop_non1q_get(lp, &drop) == 0 && drop != 0) return 1;
  return 0;
}

}  // namespace

const XcmdGroup xc_vlan_interface = {"vlan", XcmdModeId::interface, kInterfaceRows, {}, vlan_interface_probe};

uint32_t xcleftout_vlan(xcmd_ctx* ctx) {
  // dot1qPortAcceptableFrameTypes admitOnlyVlanTagged, set through SNMP.
  const std::string tagged_only = xc_uport_words(xc_util::n_ports(), [](int32_t p) {
    bcmx_lport_t lp = 0;
    int mode = BCM_PORT_DISCARD_NONE;
    return uport_lport(p, &lp) && bcmx_port_discard_get(lp, &mode) == BCM_E_NONE && mode == BCM_PORT_DISCARD_UNTAG;
  });
  if (const uint32_t r = xc_left_out_ports(ctx, "vlan acceptable frame types", tagged_only, "VLAN-tagged only");
      r != XCMD_OK)
    return r;
  // The web's port-based groups (the mode and the groups: no command sets
  // them), instead of the 802.1Q lines the table would otherwise give.
  if (port_based()) {
    if (const uint32_t r = xcmd_save_note(ctx, "vlan port-based mode and its groups"); r != XCMD_OK) return r;
  }
  // The switch's default VLAN, set on the web's "VLAN padrão" page: no
  // command sets it.
  if (const uint16_t vid = wss_vlanmgr_default_vid_get(); vid != 1) {
    char note[48];
    std::snprintf(note, sizeof note, "vlan default VLAN %u", static_cast<unsigned>(vid));
    return xcmd_save_note(ctx, note);
  }
  return XCMD_OK;
}

// ---- the worker ---------------------------------------------------------------------------

int xcvlan_state_get(uint32_t vid, char* out) {
  const int32_t n = n_ports();
  for (int32_t p = 0; p < n; ++p) out[p] = '0';
  out[n] = '\0';
  UserPortBitmap m;
  UserPortBitmap u;
  if (wss_vlanmgr_get(vid, &m, &u) != 0) return 1;
  for (int32_t p = 1; p <= n; ++p) {
    if (upbmp_test(&m, p) != 0) out[p - 1] = '2';
    if (upbmp_test(&m, p) != 0 && upbmp_test(&u, p) != 0) out[p - 1] = '1';
  }
  upbmp_free(&m);
  upbmp_free(&u);
  return 1;
}

// ---- exec handlers ---------------------------------------------------------------------------

uint32_t xchandler_configure_vlan(uint32_t id, xcmd_ctx* ctx) {
  uint32_t rv = 0;
  uint32_t vid = 0;
  uint32_t choice = 0;
  UserPortBitmap* ports = nullptr;
  switch (id) {
    case kAddNumber:
      if (!param(ctx, 0, &vid, &rv)) return rv;
      add_number(vid);
      return XCMD_OK;
    case kAddRange: {
      uint32_t a = 0;
      uint32_t b = 0;
      if (!param(ctx, 1, &a, &rv) || !param(ctx, 2, &b, &rv)) return rv;
      add_range(a, b);
      return XCMD_OK;
    }
    case kDelete:
      if (!param(ctx, 3, &vid, &rv)) return rv;
      delete_vlan(vid);
      return XCMD_OK;
    case kIngress:
      if (!param(ctx, 4, &choice, &rv)) return rv;
      if (choice > 2) return 23;
      ingress(choice);
      return XCMD_OK;
    case kAllConfigure:
      if (!param(ctx, 5, &vid, &rv) || !param(ctx, 6, &choice, &rv)) return rv;
      if (choice < 3 || choice > 5) return 23;
      all_configure(vid, choice);
      return XCMD_OK;
    case kAllProtected:
      if (!param(ctx, 7, &choice, &rv)) return rv;
      if (choice != 6 && choice != 7) return 23;
      protect(nullptr, choice == 6 ? 1 : 0);
      return XCMD_OK;
    case kAllPvid:
      if (!param(ctx, 8, &vid, &rv)) return rv;
      all_pvid(vid);
      return XCMD_OK;
    case kPortsConfigure:
      if (!param(ctx, 5, &vid, &rv) || !param(ctx, 9, &choice, &rv) || !param(ctx, 10, &ports, &rv)) return rv;
      if (choice < 8 || choice > 10) return 23;
      ports_configure(vid, choice, ports);
      return XCMD_OK;
    case kPortsProtected:
      if (!param(ctx, 11, &choice, &rv) || !param(ctx, 10, &ports, &rv)) return rv;
      if (choice != 11 && choice != 12) return 23;
      protect(ports, choice == 11 ? 1 : 0);
      return XCMD_OK;
    case kPortsPvid:
      if (!param(ctx, 8, &vid, &rv) || !param(ctx, 10, &ports, &rv)) return rv;
      ports_pvid(vid, ports);
      return XCMD_OK;
    case kLag1:
    case kLag2:
    case kLag3:
      if (!param(ctx, 0, &vid, &rv) || !param(ctx, 12, &choice, &rv)) return rv;
      if (choice < 13 || choice > 15) return 23;
      lag_configure(vid, id == kLag1 ? 1 : (id == kLag2 ? 2 : 3), choice);
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_vlan(uint32_t id, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_port(ctx);
  bcmx_lport_t lp = 0;
  const bool have_lport = uport_lport(p, &lp);
  uint32_t rv = 0;
  uint32_t value = 0;
  switch (id) {
    case kParticipation: {
      uint32_t vid = 0;
      if (!param(ctx, 0, &value, &rv) || !param(ctx, 1, &vid, &rv)) return rv;
      if (value > 2) return 23;
      Map one;
      upbmp_add(&one.b, p);
      int32_t detail = 0;
      const uint32_t mode = value == 1 ? kVlanPortUntagged : (value == 2 ? kVlanPortTagged : kVlanPortExclude);
      const Before before;
      // The join fills `detail`: call it before reading it (argument order is unspecified).
      const int joined = wss_vlanmgr_ports_join(vid, &one.b, mode, 0, &detail);
      join_result(joined, detail, vid, "Warning : At least this port must belong to one vlan", before);
      return XCMD_OK;
    }
    case kIfProtected:
      if (!param(ctx, 2, &value, &rv)) return rv;
      if (value != 3 && value != 4) return 23;
      if (!have_lport || wss_vlanmgr_protected_port_set(lp, value == 3 ? 1 : 0) < 0) {
        con_puts("Warning :  wss_vlanmgr_protected_port_set failed.");
        event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "Set Private VLAN Edge : wss_vlanmgr_protected_port_set failed");
      }
      return XCMD_OK;
    case kIfDropnq:
      if (!param(ctx, 3, &value, &rv)) return rv;
      if (value != 5 && value != 6) return 23;
      if (!have_lport || wss_vlanmgr_drop_non1q_set(lp, value == 5 ? 1 : 0) < 0) {
        con_puts("Waring : Enable Drop Non 1Q Frame failed!");
        event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "Enable Drop Non 1Q Frame : wss_vlanmgr_drop_non1q_set failed");
      }
      return XCMD_OK;
    case kIfPvid: {
      uint32_t pvid = 0;
      if (!param(ctx, 4, &pvid, &rv)) return rv;
      Map one;
      upbmp_add(&one.b, p);
      pvid_result(wss_vlanmgr_pvid_set(&one.b, pvid, nullptr), pvid,
                  "Warning :  This port doesn't belong to this vlan %d !\n");
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

// ---- save handlers ------------------------------------------------------------------------------

namespace {

// The members of a VLAN (all, or only the untagged ones, or only the tagged
// ones), ports in a LAG left out.
void members_of(uint32_t vid, int which, UserPortBitmap* out) {
  upbmp_clear(out);
  UserPortBitmap m;
  UserPortBitmap u;
  if (wss_vlanmgr_get(vid, &m, &u) != 0) return;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (upbmp_test(&m, p) == 0 || belongs_to_lag(p)) continue;
    const bool untag = upbmp_test(&u, p) != 0;
    if (which == 0 || (which == 1 && untag) || (which == 2 && !untag)) upbmp_add(out, p);
  }
  upbmp_free(&m);
  upbmp_free(&u);
}

bool empty(UserPortBitmap* b) {
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (upbmp_test(b, p) != 0) return false;
  }
  return true;
}

// The port-list parameter of a line being written; the engine copies it.
uint32_t set_ports(xcmd_ctx* ctx, UserPortBitmap* b) { return xcmd_param_set(ctx, 10, reinterpret_cast<xcmd_value>(b)); }

}  // namespace

uint32_t xcsave_configure_vlan(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  if ((id == kAddNumber || id == kPortsConfigure || id == kLag1 || id == kLag2 || id == kLag3) && port_based())
    return XCMD_SAVE_END;
  switch (id) {
    case kAddNumber: {
      const uint16_t count = wss_vlanmgr_count();
      if (instance + 1 >= count) return XCMD_SAVE_END;
      if (uint32_t rv = xcmd_param_set(ctx, 0, wss_vlanmgr_vid_get(instance + 1)); rv != 0) return rv;
      return instance + 2 >= count ? XCMD_SAVE_LAST : XCMD_SAVE_NEXT;
    }
    case kIngress: {
      uint32_t flags = 0;
      if (wss_vlanmgr_ingress_filter_get(0, &flags) != 0) {
        event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : wss_vlanmgr_ingress_filter_get %s",
                   "obter Filtro de Entrada na VLAN : wss_vlanmgr_ingress_filter_get falhou", "falhou");
        return XCMD_SAVE_END;
      }
      if (flags == 0) return XCMD_SAVE_END;
      const uint32_t choice = flags == 1 ? 1 : (flags == 2 ? 2 : 0);
      if (uint32_t rv = xcmd_param_set(ctx, 4, choice); rv != 0) return rv;
      return XCMD_SAVE_LAST;
    }
    case kPortsConfigure: {
      const uint16_t count = wss_vlanmgr_count();
      Map ports;
      if (instance >= 2u * count) {
        if (instance > 2u * count || wss_vlanmgr_exists(1) == 0) return XCMD_SAVE_END;
        // A LAG's ports leave VLAN 1 on the LAG's own line, which is the
        // only one a restore takes for them.
        for (int32_t p = 1; p <= n_ports(); ++p) {
          if (wss_vlanmgr_port_is_member(1, static_cast<uint32_t>(p)) == 0 && !belongs_to_lag(p))
            upbmp_add(&ports.b, p);
        }
        if (empty(&ports.b)) return XCMD_SAVE_END;
        uint32_t rv = xcmd_param_set(ctx, 5, 1);
        if (rv == 0) rv = xcmd_param_set(ctx, 9, 8);
        if (rv == 0) rv = set_ports(ctx, &ports.b);
        return rv != 0 ? rv : XCMD_SAVE_LAST;
      }
      const uint32_t slot = instance / 2;
      const bool untagged_line = instance % 2 == 0;
      const uint32_t vid = wss_vlanmgr_vid_get(slot);
      if (vid == kVlanFreeVid || (vid == 1 && untagged_line)) return XCMD_SAVE_SKIP;
      members_of(vid, untagged_line ? 1 : 2, &ports.b);
      if (empty(&ports.b)) return XCMD_SAVE_SKIP;
      uint32_t rv = xcmd_param_set(ctx, 5, vid);
      if (rv == 0) rv = xcmd_param_set(ctx, 9, untagged_line ? 9 : 10);
      if (rv == 0) rv = set_ports(ctx, &ports.b);
      return rv != 0 ? rv : XCMD_SAVE_NEXT;
    }
    case kPortsProtected: {
      Map ports;
      for (int32_t p = 1; p <= n_ports(); ++p) {
        bcmx_lport_t lp = 0;
        uint32_t on = 0;
        if (uport_lport(p, &lp) && wss_vlanmgr_protected_port_get(lp, &on) == 0 && on == 1) upbmp_add(&ports.b, p);
      }
      if (empty(&ports.b)) return XCMD_SAVE_END;
      uint32_t rv = xcmd_param_set(ctx, 11, 11);
      if (rv == 0) rv = set_ports(ctx, &ports.b);
      return rv != 0 ? rv : XCMD_SAVE_LAST;
    }
    case kLag1:
    case kLag2:
    case kLag3: {
      // Per VLAN slot: the LAG's state there is its first member's. VLAN 1
      // comes last: a LAG leaves it only once it is in another VLAN.
      const uint16_t count = wss_vlanmgr_count();
      if (instance > count) return XCMD_SAVE_END;
      const int32_t first = lag_member(id == kLag1 ? 1 : (id == kLag2 ? 2 : 3), false);
      const uint32_t vid = instance < count ? wss_vlanmgr_vid_get_by_slot(instance) : 1;
      if (instance < count && vid == 1) return XCMD_SAVE_SKIP;
      if (instance == count && wss_vlanmgr_exists(1) == 0) return XCMD_SAVE_END;
      if (first == 0 || vid == kVlanFreeVid) return XCMD_SAVE_SKIP;
      State state{};
      xcvlan_state_get(vid, state.data());
      const char c = state[static_cast<size_t>(first - 1)];
      if ((vid != 1 && c == '0') || (vid == 1 && c == '1')) return XCMD_SAVE_SKIP;
      const uint32_t choice = c == '1' ? 14 : (c == '2' ? 15 : 13);
      uint32_t rv = xcmd_param_set(ctx, 0, vid);
      if (rv == 0) rv = xcmd_param_set(ctx, 12, choice);
      return rv != 0 ? rv : XCMD_SAVE_NEXT;
    }
    case kAddRange:
    case kDelete:
    case kAllConfigure:
    case kAllProtected:
    case kAllPvid:
    case kPortsPvid:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_interface_vlan(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  const int32_t p = xc_interface_save_port(ctx);
  switch (id) {
    case kIfPvid: {
      const uint32_t pvid = wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1));
      if (p < 1 || pvid == 1) return XCMD_SAVE_END;
      if (uint32_t rv = xcmd_param_set(ctx, 4, pvid); rv != 0) return rv;
      return XCMD_SAVE_LAST;
    }
    case kIfDropnq: {
      bcmx_lport_t lp = 0;
      uint32_t on = 0;
      if (!uport_lport(p, &lp)) return XCMD_SAVE_END;
      if (wss_vlanmgr_drop_non1q_get(lp, &on) != 0) {
        event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "get Drop Non 1Q : wss_vlanmgr_drop_non1q_get failed");
        return XCMD_SAVE_END;
      }
      if (on == 0) return XCMD_SAVE_END;
      if (uint32_t rv = xcmd_param_set(ctx, 3, 5); rv != 0) return rv;
      return XCMD_SAVE_LAST;
    }
    case kParticipation:
    case kIfProtected:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}
