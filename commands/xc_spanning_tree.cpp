#include "commands/xc_spanning_tree.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/xc_session.h"
#include "commands/xc_spanning_tree_mst.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/proto_sup.h"
#include "platform/os/printf.h"
#include "stp/rstp_intf.h"
#include "stp/mstp_intf.h"
#include "stp/rstp_main.h"

namespace {

// Command ids, "global" (show), "configure" and "interface".
enum : uint32_t {
  kShowStatus = 41,
  kShowInterfaceAll = 22,
  kShowInterfacePort = 56,

  kForceVersion = 114,
  kForwardTime = 61,
  kMaxAge = 65,
  kBridgePriority = 31,
  kPortAll = 49,
  kPortCost = 147,
  kPortPriority = 73,
  kPortEdge = 134,
  kPortRootGuard = 35,
  kPortP2P = 40,

  kIfCost = 12,
  kIfPriority = 22,
  kIfEdge = 31,
  kIfP2P = 3,
  kIfParticipation = 36,
};

// Choice values.
enum : uint32_t {
  kVer8021s = 0,
  kVer8021w = 1,
  kVerNone = 2,
  kAllEnable = 3,
  kAllDisable = 4,
  kEdgeEnable = 5,
  kEdgeDisable = 6,
  kGuardEnable = 7,
  kGuardDisable = 8,
  kP2PAuto = 9,
  kP2PEnable = 10,
  kP2PDisable = 11,
  kIfEdgeEnable = 0,
  kIfEdgeDisable = 1,
  kIfP2PAuto = 2,
  kIfP2PEnable = 3,
  kIfP2PDisable = 4,
  kIfPartEnable = 7,
  kIfPartDisable = 8,
};

// A choice value outside the command's set.
constexpr uint32_t kChoiceOutside = 23;

constexpr const char* kRstpDisabled = "Warning : RSTP is disabled";
constexpr const char* kNoProtocol = "Warning : MSTP and RSTP are disabled!";
constexpr const char* kCheckBridge = " Warning : Check Bridge Parameters: 2*(fwdDelay-1)>=maxAge";

constexpr xcmd_enum_choice kVersionChoices[] = {
    {"8021s", "Select 802.1s (multiple spaning tree)", kVer8021s},
    {"8021w", "Select 802.1w (rapid spanning tree)", kVer8021w},
    {"none", "Select none", kVerNone},
};
constexpr xcmd_enum_choice kAllChoices[] = {
    {"enable", "Enable RSTP capability for all ports", kAllEnable},
    {"disable", "Disable RSTP capability for all ports", kAllDisable},
};
constexpr xcmd_enum_choice kEdgeChoices[] = {
    {"enable", "Enable edge", kEdgeEnable},
    {"disable", "Disable edge", kEdgeDisable},
};
constexpr xcmd_enum_choice kGuardChoices[] = {
    {"enable", "Enable root guard", kGuardEnable},
    {"disable", "Disable root guard", kGuardDisable},
};
constexpr xcmd_enum_choice kP2PChoices[] = {
    {"auto", "Set force point to point link mode to auto", kP2PAuto},
    {"enable", "Set force point to point link mode to enable", kP2PEnable},
    {"disable", "Disable force point to point link mode", kP2PDisable},
};
constexpr xcmd_enum_choice kIfEdgeChoices[] = {
    {"enable", "Enable edge", kIfEdgeEnable},
    {"disable", "Disable edge", kIfEdgeDisable},
};
constexpr xcmd_enum_choice kIfP2PChoices[] = {
    {"auto", "Set force point to point link mode to auto", kIfP2PAuto},
    {"enable", "Enable force point to point link mode", kIfP2PEnable},
    {"disable", "Disable force point to point link mode", kIfP2PDisable},
};
constexpr xcmd_enum_choice kMigrationChoices[] = {
    {"enable", "Enable the appropriate BPDU format to send on ports", kMstMigrationEnable},
    {"disable", "Disable the appropriate BPDU format to send on ports", kMstMigrationDisable},
};
constexpr xcmd_enum_choice kMstVlanChoices[] = {
    {"add", "Add VLAN from a MST instance", kMstVlanAdd},
    {"delete", "Delete VLAN from a MST instance", kMstVlanDelete},
};
constexpr xcmd_enum_choice kIfMigrationChoices[] = {
    {"enable", "Enable migration check", kMstIfMigrationEnable},
    {"disable", "Disable migration check", kMstIfMigrationDisable},
};
constexpr xcmd_enum_choice kIfPartChoices[] = {
    {"enable", "Enable RSTP capability", kIfPartEnable},
    {"disable", "Disable RSTP capability", kIfPartDisable},
};

constexpr XcmdToken kSt = xkw("spanning-tree", "Configure spanning-tree");
constexpr XcmdToken kStIf = xkw("spanning-tree", "Configure port spanning-tree");
constexpr XcmdToken kPort = xkw("port", "Configure STP capablitiy on ports");
constexpr XcmdToken kPorts = xkw("ports", "Set range of ports");
constexpr XcmdToken kPortList = xtyped(8, "<port list>", "Enter port list eg.(1,3-5,7,9-11)", &xc_type_uportlist);
constexpr XcmdToken kConfiguration = xkw("configuration", "Configure MSTP region name and revision level");
constexpr XcmdToken kMst = xkw("mst", "Configure a multiple spanning tree instance");
constexpr XcmdToken kInstance = xkw("instance", "Create/remove a MST instance");
constexpr XcmdToken kVlanList = xword(15, "<WORD>", "Enter VLAN list eg.(1,3-5,7,9-11)", 1, 20);
constexpr XcmdToken kMstId = xint(17, "<0-4094>", "Specify a MST ID", 0, 4094);

uint32_t show_branch(uint32_t id, xcmd_ctx* ctx);

const XcmdRow kGlobalRows[] = {
    {kShowStatus,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("status", "Display spanning tree status")},
     xchandler_global_show},
    {kShowInterfaceAll,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("interface", "Display RSTP ports information"), xkw("all", "Display all switch interface")},
     xchandler_global_show},
    {kShowInterfacePort,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("interface", "Display RSTP ports information"), xkw("port", "Specify  an switch interface"),
      xword(0, "<port>", "Switch interface index", 1, 2)},
     xchandler_global_show},
    {kMstShowSummary,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("mst", "Display MST information"), xkw("summary", "Display all MST instance information")},
     xchandler_global_show},
    {kMstShowDetailed,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("mst", "Display MST information"), xkw("detailed", "Display a MST instance information"),
      xint(5, "<0-4094>", "Input multi spanning tree id", 0, 4094)},
     xchandler_global_show},
    {kMstShowAll,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("mst", "Display MST information"), xkw("instance", "Display ports information on a MST instance"),
      xint(5, "<0-4094>", "Input multi spanning tree id", 0, 4094), xkw("all", "Display all switch interface")},
     xchandler_global_show},
    {kMstShowPort,
     {xkw("show", "Show configured data"), xkw("spanning-tree", "Display spanning tree information"),
      xkw("mst", "Display MST information"), xkw("instance", "Display ports information on a MST instance"),
      xint(5, "<0-4094>", "Input multi spanning tree id", 0, 4094), xkw("port", "Specify  an switch interface"),
      xword(0, "<port>", "Switch interface index", 1, 2)},
     xchandler_global_show},
};

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowStatus, show_branch},
    {kShowInterfaceAll, show_branch},
    {kShowInterfacePort, show_branch},
    {kMstShowSummary, mst_show},
    {kMstShowDetailed, mst_show},
    {kMstShowAll, mst_show},
    {kMstShowPort, mst_show},
};

const XcmdRow kConfigureRows[] = {
    {kForceVersion,
     {kSt, xkw("forceversion", "Configure spanning tree protocol version"), xchoice(0, kVersionChoices)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstConfigName,
     {kSt, kConfiguration, xkw("name", "Configure region name  (Max. 32 chars)"),
      xword(1, "<WORD>", "Enter region name", 1, 32)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstConfigRevision,
     {kSt, kConfiguration, xkw("revision", "Configure revision level"),
      xint(2, "<0-65535>", "Enter revision level(0-65535)", 0, 65535)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kForwardTime,
     {kSt, xkw("forward-time", "Configure the bridge forward delay parameter"),
      xint(3, "<4-30>", "Enter forward delay time", 4, 30)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMaxAge,
     {kSt, xkw("max-age", "Configure the bridge max age parameter"), xint(4, "<6-40>", "Enter max age", 6, 40)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstMaxHops,
     {kSt, xkw("max-hops", "Configure the number of hops in a region"),
      xint(5, "<1-40>", "Enter the number of hops in a region", 1, 40)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kPortAll,
     {kSt, kPort, xkw("all", "Specify RSTP capability for all ports"), xchoice(6, kAllChoices)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kPortCost,
     {kSt, kPort, xkw("cost", "Configure RSTP port path cost"),
      xint(7, "<0-200000000>", "Enter path cost, 0 means 'auto'", 0, 200000000), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kPortPriority,
     {kSt, kPort, xkw("priority", "Configure RSTP port priority"),
      xint(9, "<0-240>", "Enter port priority;the priority must be multiples of 16", 0, 240), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kPortEdge,
     {kSt, kPort, xkw("edge", "Configure STP edge"), xchoice(10, kEdgeChoices), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kPortRootGuard,
     {kSt, kPort, xkw("root-guard", "Configure STP root guard"), xchoice(11, kGuardChoices), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kPortP2P,
     {kSt, kPort, xkw("force-p2plink", "Configure force point to point link mode on ports"),
      xchoice(12, kP2PChoices), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstPortMigration,
     {kSt, kPort, xkw("migration-check", "Re-checks the appropriate BPDU format to send on ports"),
      xchoice(13, kMigrationChoices), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kBridgePriority,
     {kSt, xkw("priority", "Configure RSTP bridge priority value"),
      xint(14, "<0-61440>", "Enter the bridge priority value; the priority must be multiples of 4096", 0, 61440)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstInstanceAdd,
     {kSt, kMst, kInstance, xkw("add", "Create a MST instance"), xkw("vlan", "Add VLAN to a MST instance"), kVlanList,
      xkw("mstpid", "Add MSTP-ID to a MST instance"), xint(16, "<1-4094>", "Enter Mstp id number", 1, 4094)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstInstanceDelete,
     {kSt, kMst, kInstance, xkw("delete", "remove the last MST instance")},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstVlan,
     {kSt, kMst, xkw("vlan", "Add or delete VLAN from a MST instance"),
      xint(17, "<1-4094>", "Specify a MST instance", 1, 4094), kVlanList, xchoice(18, kMstVlanChoices)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstBridgePri,
     {kSt, kMst, xkw("bridgepri", "Configure bridge priority for a MST instance"), kMstId,
      xint(9, "<0-61440>", "Enter bridge priority; the priority must be multiples of 4096", 0, 61440)},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstCost,
     {kSt, kMst, xkw("cost", "Configure port path cost in a MST instance"), kMstId,
      xint(7, "<1-200000000>", "Enter the path cost", 1, 200000000), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
    {kMstPriority,
     {kSt, kMst, xkw("priority", "Configure port priority in a MST instance"), kMstId,
      xint(9, "<0-240>", "Enter port priority; the priority must be multiples of 16", 0, 240), kPorts, kPortList},
     xchandler_configure_spanningtree,
     xcsave_configure_spanningtree},
};

const XcmdRow kInterfaceRows[] = {
    {kIfCost,
     {kStIf, xkw("cost", "Configure RSTP port path cost"),
      xint(0, "<0-200000000>", "Enter path cost, 0 means 'Auto'", 0, 200000000)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kIfPriority,
     {kStIf, xkw("priority", "Configure RSTP port priority"), xint(5, "<0-240>", "Enter port priority", 0, 240)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kIfEdge,
     {kStIf, xkw("edge", "Configure edge property"), xchoice(1, kIfEdgeChoices)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kIfP2P,
     {kStIf, xkw("force-p2plink", "Configure force point to point link mode"), xchoice(2, kIfP2PChoices)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kIfParticipation,
     {kStIf, xkw("participation", "Configure RSTP capability on a port"), xchoice(6, kIfPartChoices)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kMstIfMigration,
     {kStIf, xkw("migration-check", "Re-checks the appropriate BPDU format to send on this port"),
      xchoice(3, kIfMigrationChoices)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kMstIfCost,
     {kStIf, kMst, xkw("cost", "Configure the path cost on a MST instance"), xint(4, "<0-4094>", "Specify a MST ID", 0, 4094),
      xint(0, "<1-200000000>", "Enter path cost", 1, 200000000)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
    {kMstIfPriority,
     {kStIf, kMst, xkw("priority", "Configure port priority on a MST instance"),
      xint(4, "<0-4094>", "Specify a MST ID", 0, 4094), xint(5, "<0-240>", "Enter port priority", 0, 240)},
     xchandler_interface_spanningtree,
     xcsave_interface_spanningtree},
};

// ---- helpers --------------------------------------------------------------------

bool rstp_on() { return FE_Rstp_IsEnabled() == 1; }

using stp_cmd::dashes;
using stp_cmd::for_listed;
using stp_cmd::set_port_list;
using stp_cmd::user_ports;

bool member(int32_t p) { return rstp_port_member(static_cast<uint32_t>(p)); }

uint32_t field(int32_t p, uint32_t f) { return rstp_port_info(static_cast<uint16_t>(p), f); }

// The automatic cost of the port's type (no running-configuration line).
uint32_t default_cost(int32_t p) { return p <= kXcFastPorts ? 200000u : 20000u; }

// ---- configure exec -------------------------------------------------------------

void force_version(uint32_t choice) {
  switch (choice) {
    case kVer8021s:
      mst_force_version_8021s();
      break;
    case kVer8021w:
      if (rstp_on()) break;
      switch (FE_Rstp_Enable(static_cast<uint32_t>(user_ports()))) {
        case 0:
          break;
        case 478:
          xc_refuse(LOG_WARNING, LOGMOD_MSTP, "%s\n ", "802.1s ja esta ativo!");
          break;
        default:
          xc_refuse(LOG_WARNING, LOGMOD_MSTP, "%s\n ", "Falha ao ativar 802.1w");
          break;
      }
      break;
    default:
      if (rstp_on()) FE_Rstp_Disable();
      mst_force_version_none();
      break;
  }
}

void port_all(uint32_t choice) {
  if (!rstp_on()) {
    xc_warn(kRstpDisabled);
    return;
  }
  const uint32_t n = FE_Rstp_GetNumPorts();
  const uint32_t bytes = (n + 7) / 8;
  std::vector<uint8_t> b(bytes + 1, 0), current(bytes + 1, 0);
  if (choice == kAllEnable) {
    for (uint32_t p = 1; p <= n; ++p) b[(p - 1) / 8] |= static_cast<uint8_t>(1u << ((p - 1) % 8));
    for (int32_t p = 1; p <= user_ports(); ++p) FE_Rstp_SetPortAdminEdge(static_cast<uint16_t>(p), 0);
  }
  FE_Rstp_GetMemberPorts(current.data());
  if (std::memcmp(current.data(), b.data(), bytes) == 0) return;
  FE_Rstp_SetMemberPorts(b.data(), 1);
  for (uint32_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(~b[i]);
  FE_Rstp_SetMemberPorts(b.data(), 0);
}

}  // namespace

const XcmdGroup xc_spanning_tree_global = {"spanning-tree", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_spanning_tree_configure = {"spanning-tree", XcmdModeId::configure, kConfigureRows};

namespace {

// The cost an interface block writes: the configured one, when there is
// one and it is not the type's automatic cost. The cost in use is not
// written: on a LAG member or a port linked at another speed it follows
// the link, and read back it would pin the port to that cost for good.
uint32_t written_cost(int32_t p) {
  const uint32_t cost = field(p, 7);
  return cost != default_cost(p) ? cost : 0;
}

// An "interface" block is due for a member port with a cost of its own,
// and for a port taken out of RSTP.
int interface_probe(int32_t p) {
  if (!rstp_on()) return 0;
  if (!member(p)) return 1;
  return written_cost(p) != 0 ? 1 : 0;
}

}  // namespace

const XcmdGroup xc_spanning_tree_interface = {"spanning-tree", XcmdModeId::interface, kInterfaceRows, {},
                                              interface_probe};

uint32_t xchandler_configure_spanningtree(uint32_t id, xcmd_ctx* ctx) {
  uint32_t value = 0;
  uint32_t choice = 0;
  UserPortBitmap* list = nullptr;
  uint32_t r = XCMD_OK;
  switch (id) {
    case kForceVersion:
      if ((r = xcmd_param_get(ctx, 0, &choice)) != XCMD_OK) return r;
      if (choice > kVerNone) return kChoiceOutside;
      force_version(choice);
      return XCMD_OK;
    case kForwardTime: {
      if ((r = xcmd_param_get(ctx, 3, &value)) != XCMD_OK) return r;
      if (!rstp_on()) {
        // Like the port settings that act on whichever protocol runs: with
        // none, the line is refused aloud (nothing would keep the time).
        if (mst_on()) {
          mst_forward_time(value);
        } else {
          xc_warn(kNoProtocol);
        }
        return XCMD_OK;
      }
      uint16_t current = 0;
      FE_Rstp_GetForwardDelay(&current);
      if (current == value) return XCMD_OK;
      // Checked against the bridge's own max age, as max-age checks the
      // bridge's own forward delay: the root's would make the answer (and a
      // restored text) depend on which bridge is root.
      uint16_t max_age = 0;
      FE_Rstp_GetMaxAge(&max_age);
      if (2u * (value - 1u) < max_age) {
        xc_warn(kCheckBridge);
        return XCMD_OK;
      }
      FE_Rstp_SetForwardDelay(value);
      return XCMD_OK;
    }
    case kMaxAge: {
      if ((r = xcmd_param_get(ctx, 4, &value)) != XCMD_OK) return r;
      if (!rstp_on()) {
        // Like the port settings that act on whichever protocol runs: with
        // none, the line is refused aloud (nothing would keep the time).
        if (mst_on()) {
          mst_max_age(value);
        } else {
          xc_warn(kNoProtocol);
        }
        return XCMD_OK;
      }
      uint16_t current = 0;
      FE_Rstp_GetMaxAge(&current);
      if (current == value) return XCMD_OK;
      uint16_t delay = 0;
      FE_Rstp_GetForwardDelay(&delay);
      if (2u * (static_cast<uint32_t>(delay) - 1u) < value) {
        xc_warn(kCheckBridge);
        return XCMD_OK;
      }
      FE_Rstp_SetMaxAge(value);
      return XCMD_OK;
    }
    case kBridgePriority: {
      if ((r = xcmd_param_get(ctx, 14, &value)) != XCMD_OK) return r;
      if (!rstp_on()) {
        xc_warn(kRstpDisabled);
        return XCMD_OK;
      }
      uint16_t current = 0;
      FE_Rstp_GetBridgePriority(&current);
      if (current != value) FE_Rstp_SetBridgePriority(value);
      return XCMD_OK;
    }
    case kPortAll:
      if ((r = xcmd_param_get(ctx, 6, &choice)) != XCMD_OK) return r;
      if (choice != kAllEnable && choice != kAllDisable) return kChoiceOutside;
      port_all(choice);
      return XCMD_OK;
    case kPortCost:
      if ((r = xcmd_param_get(ctx, 7, &value)) != XCMD_OK || (r = xcmd_param_get(ctx, 8, &list)) != XCMD_OK) return r;
      if (!rstp_on()) {
        xc_warn(kRstpDisabled);
        return XCMD_OK;
      }
      for_listed(list, [&](int32_t p) {
        if (member(p) && field(p, 7) != value) FE_Rstp_SetPortPathCost(static_cast<uint16_t>(p), value);
      });
      return XCMD_OK;
    case kPortPriority:
      if ((r = xcmd_param_get(ctx, 9, &value)) != XCMD_OK || (r = xcmd_param_get(ctx, 8, &list)) != XCMD_OK) return r;
      if (!rstp_on()) {
        xc_warn(kRstpDisabled);
        return XCMD_OK;
      }
      if (value % 16 != 0) {
        xc_warn("Warning  : priority must be multiple of 16!");
        return XCMD_OK;
      }
      for_listed(list, [&](int32_t p) {
        if (member(p) && field(p, 6) != value) FE_Rstp_SetPortPriority(static_cast<uint16_t>(p), value);
      });
      return XCMD_OK;
    case kPortRootGuard:
      if ((r = xcmd_param_get(ctx, 11, &choice)) != XCMD_OK || (r = xcmd_param_get(ctx, 8, &list)) != XCMD_OK) {
        return r;
      }
      if (choice != kGuardEnable && choice != kGuardDisable) return kChoiceOutside;
      if (!rstp_on()) {
        xc_warn("Warning  : RSTP  is disabled!");
        return XCMD_OK;
      }
      for_listed(list, [&](int32_t p) {
        if (!member(p)) return;
        const uint32_t on = choice == kGuardEnable ? 1 : 0;
        if (field(p, 10) != on) FE_Rstp_SetPortRootGuard(static_cast<uint16_t>(p), on);
        if (on == 1) FE_Rstp_RegRxHandler();
      });
      return XCMD_OK;
    case kPortEdge:
    case kPortP2P: {
      const uint32_t param = id == kPortEdge ? 10 : 12;
      if ((r = xcmd_param_get(ctx, param, &choice)) != XCMD_OK || (r = xcmd_param_get(ctx, 8, &list)) != XCMD_OK) {
        return r;
      }
      if (id == kPortEdge && choice != kEdgeEnable && choice != kEdgeDisable) return kChoiceOutside;
      if (id == kPortP2P && (choice < kP2PAuto || choice > kP2PDisable)) return kChoiceOutside;
      if (!rstp_on() && mst_on()) {
        const uint32_t v = id == kPortEdge ? (choice == kEdgeEnable ? 1u : 0u)
                                           : (choice == kP2PEnable ? 1u : choice == kP2PDisable ? 0u : 2u);
        mst_port_setting(id == kPortEdge, v, list);
        return XCMD_OK;
      }
      if (!rstp_on()) {
        xc_warn(kNoProtocol);
        return XCMD_OK;
      }
      for_listed(list, [&](int32_t p) {
        if (!member(p)) return;
        if (id == kPortEdge) {
          const uint32_t on = choice == kEdgeEnable ? 1 : 0;
          if (field(p, 9) != on) FE_Rstp_SetPortAdminEdge(static_cast<uint16_t>(p), on);
        } else {
          const uint32_t p2p = choice == kP2PEnable ? 0 : choice == kP2PDisable ? 1 : 2;
          if (field(p, 8) != p2p) FE_Rstp_SetPortAdminP2P(static_cast<uint16_t>(p), p2p);
        }
      });
      return XCMD_OK;
    }
    default:
      return mst_configure(id, ctx);
  }
}

// ---- configure save ---------------------------------------------------------------

namespace {

// Distinct values of one port-list command, collected at instance 0 in the
// order they first appear (ports ascending), with the ports of each.
struct ValueLists {
  std::vector<uint32_t> values;
  std::vector<std::vector<int32_t>> ports;
  void clear() {
    values.clear();
    ports.clear();
  }
  void add(uint32_t v, int32_t p) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == v) {
        ports[i].push_back(p);
        return;
      }
    }
    values.push_back(v);
    ports.push_back({p});
  }
};

// Each session writes its running configuration on its own thread.
thread_local ValueLists t_save_lists;

// One line per collected value: value at `param` (choice or number), then
// the port list.
uint32_t save_lists(uint32_t instance, xcmd_ctx* ctx, uint32_t param, uint32_t (*value_of)(uint32_t)) {
  if (instance >= t_save_lists.values.size()) return XCMD_SAVE_END;
  uint32_t r = xcmd_param_set(ctx, param, value_of(t_save_lists.values[instance]));
  if (r == XCMD_OK) r = set_port_list(ctx, t_save_lists.ports[instance]);
  if (r != XCMD_OK) return r;
  return instance + 1 < t_save_lists.values.size() ? XCMD_SAVE_NEXT : XCMD_SAVE_LAST;
}

uint32_t same(uint32_t v) { return v; }

// The bridge times of the protocol that runs; false when none runs.
constexpr uint16_t kFactoryDelay = 15;
constexpr uint16_t kFactoryMaxAge = 20;
struct BridgeTimes {
  uint16_t delay = kFactoryDelay;
  uint16_t max_age = kFactoryMaxAge;
};
bool bridge_times(BridgeTimes* t) {
  if (rstp_on()) {
    FE_Rstp_GetForwardDelay(&t->delay);
    FE_Rstp_GetMaxAge(&t->max_age);
    return true;
  }
  if (!mst_on()) return false;
  mst_bridge_times(&t->delay, &t->max_age);
  return true;
}

// A text is read back onto the factory times, each line checked against the
// other time (2 x (delay - 1) >= max age): a forward delay below 11 s is
// taken only once the max age is lowered, so the max-age line comes first
// then; otherwise the forward delay, which a higher max age needs first.
bool max_age_first(const BridgeTimes& t) { return 2u * (t.delay - 1u) < kFactoryMaxAge; }

}  // namespace

uint32_t xcsave_configure_spanningtree(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  switch (id) {
    case kForceVersion:
      if (!rstp_on() && !mst_on()) return XCMD_SAVE_END;
      {
        const uint32_t r = xcmd_param_set(ctx, 0, rstp_on() ? kVer8021w : kVer8021s);
        return r != XCMD_OK ? r : XCMD_SAVE_LAST;
      }
    case kForwardTime: {
      BridgeTimes t;
      if (!bridge_times(&t) || t.delay == kFactoryDelay) return XCMD_SAVE_END;
      if (max_age_first(t)) {
        char line[48];
        std::snprintf(line, sizeof line, "spanning-tree max-age %u", static_cast<unsigned>(t.max_age));
        if (const uint32_t r = xcmd_save_line(ctx, line); r != XCMD_OK) return r;
      }
      const uint32_t r = xcmd_param_set(ctx, 3, t.delay);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kMaxAge: {
      BridgeTimes t;
      if (!bridge_times(&t) || t.max_age == kFactoryMaxAge || max_age_first(t)) return XCMD_SAVE_END;
      const uint32_t r = xcmd_param_set(ctx, 4, t.max_age);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kBridgePriority: {
      if (!rstp_on()) return XCMD_SAVE_END;
      uint16_t v = 0;
      FE_Rstp_GetBridgePriority(&v);
      if (v == 32768) return XCMD_SAVE_END;
      const uint32_t r = xcmd_param_set(ctx, 14, v);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kPortAll:
    case kPortCost:
      return XCMD_SAVE_END;
    case kPortPriority:
    case kPortEdge:
    case kPortRootGuard:
    case kPortP2P: {
      if (!rstp_on() && (!mst_on() || (id != kPortEdge && id != kPortP2P))) return XCMD_SAVE_END;
      if (instance == 0 && !rstp_on()) {
        t_save_lists.clear();
        for (int32_t p = 1; p <= user_ports(); ++p) {
          MstpPortInfo info{};
          if (FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p - 1), 0, &info) != 0) continue;
          if (id == kPortEdge && info.adminEdge == 1) t_save_lists.add(kEdgeEnable, p);
          if (id == kPortP2P && info.p2p == 2) t_save_lists.add(kP2PAuto, p);
          if (id == kPortP2P && info.p2p == 0) t_save_lists.add(kP2PDisable, p);
        }
      } else if (instance == 0) {
        t_save_lists.clear();
        for (int32_t p = 1; p <= user_ports(); ++p) {
          if (!member(p)) continue;
          switch (id) {
            case kPortPriority:
              if (field(p, 6) != 128) t_save_lists.add(field(p, 6), p);
              break;
            case kPortEdge:
              if (field(p, 9) == 1) t_save_lists.add(kEdgeEnable, p);
              break;
            case kPortRootGuard:
              if (field(p, 4) == 1) t_save_lists.add(kGuardEnable, p);
              break;
            default: {
              // Automatic is the default; forced values are written so that
              // the configuration reads back as it was.
              const uint32_t p2p = field(p, 8);
              if (p2p == 0) t_save_lists.add(kP2PEnable, p);
              if (p2p == 1) t_save_lists.add(kP2PDisable, p);
              break;
            }
          }
        }
      }
      const uint32_t param = id == kPortPriority ? 9 : id == kPortEdge ? 10 : id == kPortRootGuard ? 11 : 12;
      return save_lists(instance, ctx, param, same);
    }
    default:
      return mst_configure_save(id, instance, ctx);
  }
}

uint32_t xcleftout_spanning_tree(xcmd_ctx* ctx) {
  // RSTP compatible with 802.1D (SNMP's dot1dStpVersion 0): "forceversion
  // 8021w" would bring RSTP back.
  RstpBridgeInfo info{};
  if (rstp_on() && FE_Rstp_GetBridgeInfo(0, &info) == 0 && info.forceVersion == 0) {
    if (const uint32_t r = xcmd_save_note(ctx, "spanning-tree version (STP-compatible)"); r != XCMD_OK) return r;
  }
  constexpr uint16_t kFactoryHello = 2;
  uint16_t hello = kFactoryHello;
  if (rstp_on()) FE_Rstp_GetHelloTime(&hello);
  else if (mst_on()) hello = mst_hello_time();
  if (hello == kFactoryHello) return XCMD_OK;
  char note[48];
  std::snprintf(note, sizeof note, "spanning-tree hello time (%u s)", static_cast<unsigned>(hello));
  return xcmd_save_note(ctx, note);
}

// ---- interface ------------------------------------------------------------------

uint32_t xchandler_interface_spanningtree(uint32_t id, xcmd_ctx* ctx) {
  const int32_t port = xc_interface_port(ctx);
  if (id == kMstIfMigration || id == kMstIfCost || id == kMstIfPriority) return mst_interface(id, port, ctx);
  const auto p = static_cast<uint16_t>(port);
  uint32_t value = 0;
  uint32_t r = XCMD_OK;
  switch (id) {
    case kIfCost:
      r = xcmd_param_get(ctx, 0, &value);
      break;
    case kIfPriority:
      r = xcmd_param_get(ctx, 5, &value);
      break;
    case kIfEdge:
      r = xcmd_param_get(ctx, 1, &value);
      if (r == XCMD_OK && value != kIfEdgeEnable && value != kIfEdgeDisable) return kChoiceOutside;
      break;
    case kIfP2P:
      r = xcmd_param_get(ctx, 2, &value);
      if (r == XCMD_OK && (value < kIfP2PAuto || value > kIfP2PDisable)) return kChoiceOutside;
      break;
    case kIfParticipation:
      r = xcmd_param_get(ctx, 6, &value);
      if (r == XCMD_OK && value != kIfPartEnable && value != kIfPartDisable) return kChoiceOutside;
      break;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  if (r != XCMD_OK) return r;
  if (!rstp_on()) {
    xc_warn(kRstpDisabled);
    return XCMD_OK;
  }
  if (port < 1) return XCMD_OK;
  switch (id) {
    case kIfCost:
      if (field(port, 7) != value) FE_Rstp_SetPortPathCost(p, value);
      break;
    case kIfPriority:
      if (field(port, 6) != value) FE_Rstp_SetPortPriority(p, value);
      break;
    case kIfEdge: {
      const uint32_t on = value == kIfEdgeEnable ? 1 : 0;
      if (field(port, 9) != on) FE_Rstp_SetPortAdminEdge(p, on);
      break;
    }
    case kIfP2P: {
      const uint32_t p2p = value == kIfP2PEnable ? 0 : value == kIfP2PDisable ? 1 : 2;
      if (field(port, 8) != p2p) FE_Rstp_SetPortAdminP2P(p, p2p);
      break;
    }
    default:
      FE_Rstp_SetPortMember(static_cast<uint8_t>(port), value == kIfPartEnable ? 1 : 0);
      break;
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_spanningtree(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  const int32_t port = xc_interface_save_port(ctx);
  switch (id) {
    case kIfCost: {
      if (!rstp_on() || port < 1 || !member(port)) return XCMD_SAVE_END;
      const uint32_t cost = written_cost(port);
      if (cost == 0) return XCMD_SAVE_END;
      const uint32_t r = xcmd_param_set(ctx, 0, cost);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kIfParticipation: {
      if (!rstp_on() || port < 1 || member(port)) return XCMD_SAVE_END;
      const uint32_t r = xcmd_param_set(ctx, 6, kIfPartDisable);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kIfPriority:
    case kIfEdge:
    case kIfP2P:
    case kMstIfMigration:
    case kMstIfCost:
    case kMstIfPriority:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

// ---- show ---------------------------------------------------------------------------

namespace {

const char* yes_no(uint32_t v) { return v != 0 ? "Yes" : "No"; }

struct PortTexts {
  char state[16] = "";
  char role[16] = "";
  const char* why = "";  // what blocks the port, after its role
};

PortTexts texts_of(int32_t p) {
  PortTexts t;
  FE_Rstp_GetPortInfo(static_cast<uint16_t>(p), t.state, 0, sizeof t.state);
  FE_Rstp_GetPortInfo(static_cast<uint16_t>(p), t.role, 5, sizeof t.role);
  if (field(p, 11) != 0) t.why = " (root guard)";
  return t;
}

void show_status() {
  if (!rstp_on() && mst_on()) {
    mst_show_status();
    return;
  }
  if (!rstp_on()) {
    con_puts("  Warning : RSTP and MSTP are Disabled !");
    return;
  }
  char root_text[32] = "";
  FE_Rstp_GetRootIdText(root_text, sizeof root_text);
  root_text[5] = '\0';
  unsigned root_priority = 0;
  std::sscanf(root_text, "%u", &root_priority);
  uint16_t root_max_age = 0, root_delay = 0, priority = 0, max_age = 0, delay = 0;
  FE_Rstp_GetRootMaxAge(&root_max_age);
  FE_Rstp_GetRootForwardDelay(&root_delay);
  FE_Rstp_GetBridgePriority(&priority);
  FE_Rstp_GetMaxAge(&max_age);
  FE_Rstp_GetForwardDelay(&delay);
  con_puts("RSTP Enable ! \n");
  con_printf("%10c\t%4s\t%4s\n", ' ', "Root Status", "Bridge Setting");
  dashes(50);
  con_printf("Priority     :\t%d\t\t%d \n", static_cast<int>(root_priority), priority);
  con_printf("Max Age      :\t%d\t\t%d \n", root_max_age, max_age);
  con_printf("Forward Delay:\t%d\t\t%d \n\n", root_delay, delay);
  con_printf("Designated Root Bridge : %s \n", root_text);
  con_puts(" ");
}

void interface_row(int32_t p) {
  char word[16] = "";
  const bool gig = p > kXcFastPorts;
  if (gig) {
    std::snprintf(word, sizeof word, "g%-3d", p - kXcFastPorts);
  } else {
    std::snprintf(word, sizeof word, "%-4d", p);
  }
  if (member(p)) {
    const PortTexts t = texts_of(p);
    field(p, 4);  // root guard in use: read, not a column of the row
    con_printf("%s%2c%-11s%2c%-9d%2c%-8d%2c%-10s%2c%-4s%2c%-6s\t%-6s%s\n", word, ' ', "Yes", ' ',
               static_cast<int>(field(p, 1)), ' ', static_cast<int>(field(p, 6)), ' ', yes_no(field(p, 3)), ' ',
               yes_no(field(p, 2)), ' ', t.state, t.role, t.why);
  } else {
    con_printf("%s%2c%-11s%2c%-9s%2c%-8s%2c%-10s%2c%-4s%2c%-6s\t%-6s\n", word, ' ', "-", ' ', "-", ' ', "-", ' ', "-",
               ' ', "-", ' ', "-", "-");
  }
}

uint32_t show_interface_all() {
  if (!rstp_on()) {
    con_puts("  Warning: RSTP is disabled !");
    return XCMD_OK;
  }
  con_printf("\n");
  con_printf("Port%2cParticipate%2cPath_Cost%2cPriority%2cEdge%2cRoot_Guard  %2cP2P %2cStatus      Role\n", ' ', ' ',
             ' ', ' ', ' ', ' ', ' ');
  dashes(79);
  const int32_t n = user_ports();
  for (int32_t p = 1; p <= n; ++p) {
    if (p > 20 && (p - 1) % 20 == 0) {
      switch (xc_page_wait(kXcPromptPress, true)) {
        case XcPage::quit:
          con_printf("\n");
          return XCMD_OK;
        case XcPage::ended:
          return XCMD_LOGOUT;
        default:
          break;
      }
    }
    interface_row(p);
  }
  con_printf("\n");
  return XCMD_OK;
}

uint32_t show_interface_port(xcmd_ctx* ctx) {
  const char* word = nullptr;
  const uint32_t r = xcmd_param_get(ctx, 0, &word);
  if (r != XCMD_OK) return r;
  if (!rstp_on()) {
    con_puts("Warning: RSTP is disabled!");
    return XCMD_OK;
  }
  const int32_t p = xcmd_uport_parse(word);
  if (p == 0) {
    con_printf(" Warning: Invalid input, please input 1-%d,g1-g2!\n", kXcFastPorts);
    return XCMD_OK;
  }
  con_printf("\n");
  con_printf("Port%2cParticipate%2cPath_Cost%2cPriority%2cEdge    %2cP2P %2cStatus       Role\n", ' ', ' ', ' ', ' ',
             ' ', ' ');
  dashes(80);
  if (member(p)) {
    const PortTexts t = texts_of(p);
    con_printf("%-4s%2c%-11s%2c%-9d%2c%-8d%2c%-8s%2c%-4s%2c%-13s%-6s%s\n", word, ' ', "Yes", ' ',
               static_cast<int>(field(p, 1)), ' ', static_cast<int>(field(p, 6)), ' ', yes_no(field(p, 3)), ' ',
               yes_no(field(p, 2)), ' ', t.state, t.role, t.why);
  } else {
    con_printf("%-4s%2c%-11s%2c%-9s%2c%-8s%2c%-8s%2c%-4s%2c%-13s%-6s\n", word, ' ', "-", ' ', "-", ' ', "-", ' ', "-",
               ' ', "-", ' ', "-", "-");
  }
  con_printf("\n");
  return XCMD_OK;
}

uint32_t show_branch(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kShowStatus:
      show_status();
      return XCMD_OK;
    case kShowInterfaceAll:
      return show_interface_all();
    case kShowInterfacePort:
      return show_interface_port(ctx);
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

}  // namespace
