// The command set of the configuration language: the command groups of each
// mode, in the order their rows join the trees, and the order of the first
// words of each mode.
#include "cli/xcli/xcmd_tree.h"
#include "commands/xc_clear.h"
#include "commands/xc_copy.h"
#include "commands/xc_dot1x.h"
#include "commands/xc_l2.h"
#include "commands/xc_lag.h"
#include "commands/xc_log.h"
#include "commands/xc_mirror.h"
#include "commands/xc_login_auth.h"
#include "commands/xc_network.h"
#include "commands/xc_port.h"
#include "commands/xc_igmp.h"
#include "commands/xc_portsec.h"
#include "commands/xc_qos.h"
#include "commands/xc_rate.h"
#include "commands/xc_remote_access.h"
#include "commands/xc_rmon.h"
#include "commands/xc_session.h"
#include "commands/xc_snmp.h"
#include "commands/xc_gvrp.h"
#include "commands/xc_vlan.h"
#include "commands/xc_spanning_tree.h"
#include "commands/xc_time.h"

namespace {

constexpr const char* kGlobalRoot[] = {"clear", "configuration", "copy", "exit", "help",  "logout",
                                       "ping",  "reload",        "save", "show", "telnet"};
constexpr const char* kConfigRoot[] = {"exit"};
// VLANs come before the "interface" blocks, whose PVIDs name them, and LAGs
// before the VLANs, which refuse LAG ports, so that the running
// configuration reads back in one pass.
constexpr const char* kConfigureRoot[] = {"exit", "link-aggregation", "vlan"};

}  // namespace

// Built at first use, after every group's rows exist.
const XcmdCommandSet& xcmd_command_set() {
  static const XcmdGroup groups[] = {
      xc_session_global,
      xc_dot1x_configure,
      // Before the session group: its "interface" blocks need the protocol
      // that the "spanning-tree" lines start.
      xc_spanning_tree_configure,
      xc_session_configure,
      xc_remote_access_global,
      xc_remote_access_configure,
      xc_login_auth_global,
      xc_login_auth_configure,
      xc_copy_global,
      xc_log_global,
      xc_log_configure,
      xc_network_global,
      xc_network_configure,
      xc_port_global,
      xc_port_configure,
      xc_rate_global,
      xc_rate_configure,
      xc_mirror_global,
      xc_mirror_configure,
      xc_qos_global,
      xc_qos_configure,
      xc_lag_configure,
      xc_vlan_global,
      xc_vlan_configure,
      xc_l2_global,
      xc_l2_configure,
      xc_portsec_global,
      xc_portsec_configure,
      xc_igmp_global,
      xc_igmp_configure,
      xc_clear_global,
      xc_gvrp_configure,
      xc_spanning_tree_global,
      xc_time_global,
      xc_time_configure,
      xc_snmp_global,
      xc_snmp_configure,
      xc_rmon_global,
      xc_rmon_configure,
      xc_session_interface,
      xc_port_interface,
      xc_rate_interface,
      xc_qos_interface,
      xc_vlan_interface,
      xc_portsec_interface,
      xc_igmp_interface,
      xc_rmon_interface,
      xc_spanning_tree_interface,
      xc_lag_interface,
      xc_lag_global,
      xc_dot1x_global,
      xc_dot1x_interface,
  };
  static const XcmdLeftOut left_out[] = {xcleftout_snmp,  xcleftout_lldp,     xcleftout_vlan,
                                         xcleftout_rmon,  xcleftout_spanning_tree, xcleftout_port,
                                         xcleftout_qos,   xcleftout_macguard};
  static const XcmdCommandSet set = {groups, {kGlobalRoot, kConfigureRoot, kConfigRoot}, left_out};
  return set;
}
