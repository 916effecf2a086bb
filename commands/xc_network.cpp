#include "commands/xc_network.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "commands/xc_frame.h"
#include "commands/xc_session.h"
#include "core/config/ipaccess.h"
#include "core/config/mgmtvlan.h"
#include "core/config/session_timeout.h"
#include "core/log/event_log.h"
#include "core/log/printable.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/system/system_name.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kShowNetwork = 33,
  kShowSwitchAdminTime = 15,
  kAccessIpaddr = 139,
  kAccessEnable = 67,
  kAccessDisable = 87,
  kNetMgmtVlan = 33,
  kNetParms = 118,
  kNetProtocol = 148,
  kNetRelayMode = 60,
  kNetRelayServer = 156,
  kNetRelayVlan = 41,
  kNetSysname = 68,
  kNetSyslocate = 153,
  kNetSyscontact = 159,
  kNetAdminTimeout = 76,
};

enum : uint32_t { kProtoDhcp = 0, kProtoNone = 1, kRelayEnable = 2, kRelayDisable = 3, kVlanAdd = 4, kVlanRemove = 5 };

constexpr uint32_t kDefaultTimeout = 300;
constexpr char kDefaultAddress[] = "10.0.0.26";
constexpr char kDefaultMask[] = "255.255.255.0";
constexpr char kDefaultGateway[] = "0.0.0.0";

// The system texts hold 255 characters, whichever front end set them (the
// web page, SNMP's sysName, sysLocation and sysContact): the command takes
// as many, so that the running configuration can carry every one of them.
constexpr uint32_t kSysLineMax = kSysTextSize - 1;

using xc_util::param;

uint32_t mgmt_vlan() {
  uint32_t vid = 1;
  mgmtvlan_get(&vid);
  return vid;
}

// ---- show ---------------------------------------------------------------------------

uint32_t show_network(uint32_t, xcmd_ctx*) {
  NetIfConfig c;
  netif_get_config("eth1", &c, 0);
  const int32_t s = c.state;
  const char* mac = "";
  if (s >= 2) {
    const char* v = nvram_get("et1macaddr");
    if (v != nullptr) mac = v;
  }
  const char* mode = s == 3 ? "STATIC" : s == 2 ? "DHCP" : s == -1 ? "off" : "N/A";
  // The address as the state file holds it, shown without controls.
  con_printf("\tMAC Address: %s\n", PrintableText(mac).c_str());
  con_printf("\tManagement VLAN: %d\n", static_cast<int>(mgmt_vlan()));
  if (s == -1) {
    con_puts("\n\toff");
  } else if (s == 0 || s == 1) {
    con_puts("\n\tDHCP in progress!");
  } else if (s == -2) {
    con_printf("\n\tDHCP Failed !");
  } else {
    con_printf("\t%s\n", mode);
    con_printf("\tIP: %s\n", c.address);
    con_printf("\tNetmask: %s\n", c.netmask);
    con_printf("\tGateway: %s\n", c.gateway);
  }
  return XCMD_OK;
}

uint32_t show_admin_time(uint32_t, xcmd_ctx*) {
  con_printf("switch web-time is %d seconds\n", static_cast<int>(session_get_timeout()));
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowNetwork, show_network},
    {kShowSwitchAdminTime, show_admin_time},
};

// ---- rows -----------------------------------------------------------------------------

constexpr xcmd_enum_choice kProtocolChoices[] = {
    {"dhcp", "Enable switch DHCP client", kProtoDhcp},
    {"none", "Disable switch DHCP client", kProtoNone},
};
constexpr xcmd_enum_choice kRelayModeChoices[] = {
    {"enable", "Enable switch DHCP relay", kRelayEnable},
    {"disable", "Disable switch DHCP relay", kRelayDisable},
};
constexpr xcmd_enum_choice kRelayVlanChoices[] = {
    {"add", "Enter a vlan which will be enbale dhcp-relay option82", kVlanAdd},
    {"remove", "Enter a vlan which will be disable dhcp-relay option82", kVlanRemove},
};

constexpr XcmdToken kAccess = xkw("mgmt-accesslist", "Set management access list, allows up to 8 IP addresses");
constexpr XcmdToken kNetwork = xkw("network", "Configuration for inband connectivity");
constexpr XcmdToken kRelay = xkw("dhcp-relay", "Configure switch DHCP relay functions");
constexpr XcmdToken kSysinfo = xkw("sysinfo", "Configure system infomation");

const XcmdRow kGlobalRows[] = {
    {kShowNetwork, {xkw("show", "Show configured data"), kNetwork}, xchandler_global_show},
    {kShowSwitchAdminTime,
     {xkw("show", "Show configured data"), xkw("switch", "Display switch information"),
      xkw("admin-time", "Display the age time of web and console")},
     xchandler_global_show},
};

const XcmdRow kConfigureRows[] = {
    {kAccessIpaddr,
     {kAccess, xkw("ipaddr", "Specify IP address"), xtyped(0, "WORD", "Enter IP address", &xc_type_ipstr)},
     xchandler_configure_mgmt_accesslist,
     xcsave_configure_mgmt_accesslist},
    {kAccessEnable,
     {kAccess, xkw("enable", "Enable management access list")},
     xchandler_configure_mgmt_accesslist,
     xcsave_configure_mgmt_accesslist},
    {kAccessDisable,
     {kAccess, xkw("disable", "Disable management access list")},
     xchandler_configure_mgmt_accesslist,
     xcsave_configure_mgmt_accesslist},
    {kNetMgmtVlan,
     {kNetwork, xkw("mgmt-vlan", "Change management VLAN"), xint(0, nullptr, "Enter management VLAN ID", 1, 4094)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetParms,
     {kNetwork, xkw("parms", "Configure static IP address of the switch"),
      xtyped(1, "A.B.C.D", "Enter IP address of the switch", &xc_type_ipstr),
      xtyped(2, "A.B.C.D", "Enter subnet mask of the switch", &xc_type_ipstr),
      xtyped(3, "A.B.C.D", "Enter gateway address of the switch", &xc_type_ipstr)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetProtocol,
     {kNetwork, xkw("protocol", "Configure switch DHCP client"), xchoice(4, kProtocolChoices)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetRelayMode,
     {kNetwork, kRelay, xkw("mode", "Configure DHCP relay mode"), xchoice(5, kRelayModeChoices)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetRelayServer,
     {kNetwork, kRelay, xkw("server", "Configure dhcp-relay server ip-address"),
      xtyped(1, "A.B.C.D", "Enter IP address of the dhcp-relay server", &xc_type_ipstr)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetRelayVlan,
     {kNetwork, kRelay, xkw("vlan", "Configure dhcp-relay option-82 vlan infomation"),
      xint(6, nullptr, "Enter a VLAN ID,except management VLAN", 1, 4094), xchoice(4, kRelayVlanChoices)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetSysname,
     {kNetwork, kSysinfo, xkw("sysname", "Configure system name"),
      xline(7, nullptr, "Enter system name. Max number of characters is 128", 1, kSysLineMax)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetSyslocate,
     {kNetwork, kSysinfo, xkw("syslocate", "Configure system location"),
      xline(8, nullptr, "Enter system location. Max number of characters is 128", 1, kSysLineMax)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetSyscontact,
     {kNetwork, kSysinfo, xkw("syscontact", "Configure system contact information."),
      xline(9, nullptr, "Enter system contact information. Max number of characters is 128", 1, kSysLineMax)},
     xchandler_configure_network,
     xcsave_configure_network},
    {kNetAdminTimeout,
     {kNetwork, xkw("admin-timeout", "Configure web/console admin time out interval"),
      xint(10, nullptr, "Enter time out value in seconds, '0' means disable", 0, 65535)},
     xchandler_configure_network,
     xcsave_configure_network},
};

// ---- network handlers -------------------------------------------------------------------

void reapply_interface() {
  const int mode = netif_get_state("eth1");
  if (mode == 2 || mode == 3) {
    netif_configure("eth1", NETIF_MODE_DHCP, nullptr, nullptr, nullptr);
  } else if (mode == 1) {
    NetIfConfig c;
    netif_get_config("eth1", &c, 0);
    netif_configure("eth1", NETIF_MODE_OFF, nullptr, nullptr, nullptr);
    netif_configure("eth1", NETIF_MODE_STATIC, c.address, c.netmask, c.gateway);
  }
}

void set_mgmt_vlan(uint32_t vid) {
  if (wss_vlanmgr_exists(vid) != 1) {
    xc_warnf("Warning : vlan %d does not exist!\n", static_cast<int>(vid));
    return;
  }
  if (wss_vlanmgr_static_get(vid) == 0) {
    xc_warn("Warning : Dynamic VLAN can't be set to a management VLAN!");
    return;
  }
  const uint32_t old = mgmt_vlan();
  if (vid == old) return;
  if (cpuport_vlan_add(vid) != 0) {
    xc_warn("Warning :Can not add cpu_port for network! ");
    return;
  }
  if (mgmtvlan_set(vid) != 0) {
    xc_warn("Warning :Failed to set  MGMTVLAN for network! ");
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s!",
               "Alterar VLAN ID de Gerenciamento: nao e possivel definir vlan id de gerenciamento");
    return;
  }
  if (cpuport_vlan_remove(old) != 0) {
    xc_warn("Warning :Can not remove cpu_port  for network!  ");
    return;
  }
  reapply_interface();
}

void set_parms(const char* a, const char* m, const char* g) {
  if (std::strcmp(a, "0.0.0.0") == 0) {
    xc_warn("Warning :Invalid IP address! ");
    return;
  }
  uint8_t ai[4];
  uint8_t mi[4];
  uint8_t gi[4];
  if (ip_from_string_strict(a, ai) != 0 || ip_from_string_strict(m, mi) != 0 || ip_from_string_strict(g, gi) != 0) {
    xc_warn("Warning :Invalid IP, network submask or gateway address! ");
    return;
  }
  const bool no_gateway = std::strcmp(g, "0.0.0.0") == 0;
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && (ai[i] & mi[i]) == (gi[i] & mi[i]);
  if (!same && !no_gateway) {
    xc_warn("Warning : IP and gateway addresses are in different domain!");
    return;
  }
  const bool ok = ai[0] >= 1 && ai[0] <= 223 && ai[3] != 0 && ai[3] != 255 && gi[0] < 224 && gi[3] != 255 &&
                  mi[3] != 255 && (no_gateway || (gi[0] != 0 && gi[3] != 0));
  if (!ok) {
    xc_warn("Warning :Invalid IP, network submask or gateway address! ");
    return;
  }
  netif_configure("eth1", NETIF_MODE_OFF, nullptr, nullptr, nullptr);
  netif_configure("eth1", NETIF_MODE_STATIC, a, m, g);
}

void relay_mode(uint32_t choice) {
  uint32_t enabled = 0;
  dhcprelay_get_enable(&enabled);
  if (choice == kRelayEnable) {
    if (enabled != 0) return;
    dhcprelay_set_enable(1);
    dhcprelay_start();
    return;
  }
  if (enabled == 0) return;
  uint16_t vlans[kDhcpRelayVlans] = {};
  dhcprelay_get_vlans(vlans);
  for (uint16_t v : vlans) {
    if (v == 0) break;
    cpuport_vlan_remove(v);
  }
  cpuport_vlan_add(mgmt_vlan());
  const uint16_t none[kDhcpRelayVlans] = {};
  dhcprelay_set_vlans(none);
  dhcprelay_set_enable(0);
  dhcprelay_set_server("0.0.0.0");
  dhcprelay_stop();
}

void relay_server(const char* text) {
  uint32_t enabled = 0;
  dhcprelay_get_enable(&enabled);
  uint8_t ip[4];
  if (enabled == 0) {
    xc_warn("Warning : DHCP relay is not enabled!");
  } else if (ip_from_string_strict(text, ip) != 0) {
    xc_warn("Warning : Invalid ip address!");
  } else {
    dhcprelay_stop();
    dhcprelay_set_server(text);
    dhcprelay_start();
  }
}

void relay_vlan(uint32_t vid, uint32_t choice) {
  if (wss_vlanmgr_exists(vid) != 1) {
    xc_warn("Warning : Invalid vlan id!");
    return;
  }
  if (vid == mgmt_vlan()) {
    xc_warn("Warning : Management vlan can not be add!");
    return;
  }
  uint16_t vlans[kDhcpRelayVlans] = {};
  dhcprelay_get_vlans(vlans);
  if (choice == kVlanAdd) {
    for (auto& v : vlans) {
      if (v == vid) {
        con_puts("Warning : This vlan exists!");
        return;
      }
      if (v == 0) {
        v = static_cast<uint16_t>(vid);
        cpuport_vlan_add(vid);
        dhcprelay_set_vlans(vlans);
        return;
      }
    }
    xc_warn("Warning : The max vlan number is 8!");
    return;
  }
  uint16_t kept[kDhcpRelayVlans] = {};
  size_t n = 0;
  for (uint16_t v : vlans) {
    if (v != 0 && v != vid) kept[n++] = v;
  }
  cpuport_vlan_remove(vid);
  dhcprelay_set_vlans(kept);
}

// The setters save at once: a save the NVRAM did not take is said.
void set_text(int (*setter)(const char*), const char* text) {
  char buf[kSysTextSize] = {};
  std::snprintf(buf, sizeof buf, "%s", text);
  if (setter(buf) != 1) xc_warn("Warning :Can't save to nvram!");
}

}  // namespace

const XcmdGroup xc_network_global = {"network", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_network_configure = {"network", XcmdModeId::configure, kConfigureRows};

uint32_t xchandler_configure_network(uint32_t id, xcmd_ctx* ctx) {
  uint32_t rv = XCMD_OK;
  switch (id) {
    case kNetMgmtVlan: {
      uint32_t vid = 0;
      if (!param(ctx, 0, &vid, &rv)) return rv;
      set_mgmt_vlan(vid);
      return XCMD_OK;
    }
    case kNetParms: {
      char a[16] = {};
      char m[16] = {};
      char g[16] = {};
      if (!param(ctx, 1, a, &rv) || !param(ctx, 2, m, &rv) || !param(ctx, 3, g, &rv)) return rv;
      set_parms(a, m, g);
      return XCMD_OK;
    }
    case kNetProtocol: {
      uint32_t choice = 0;
      if (!param(ctx, 4, &choice, &rv)) return rv;
      if (choice == kProtoDhcp) {
        netif_configure("eth1", NETIF_MODE_DHCP, nullptr, nullptr, nullptr);
      } else if (choice == kProtoNone) {
        netif_configure("eth1", NETIF_MODE_OFF, nullptr, nullptr, nullptr);
      } else {
        return 23;
      }
      return XCMD_OK;
    }
    case kNetRelayMode: {
      uint32_t choice = 0;
      if (!param(ctx, 5, &choice, &rv)) return rv;
      if (choice != kRelayEnable && choice != kRelayDisable) return 23;
      relay_mode(choice);
      return XCMD_OK;
    }
    case kNetRelayServer: {
      char server[16] = {};
      if (!param(ctx, 1, server, &rv)) return rv;
      relay_server(server);
      return XCMD_OK;
    }
    case kNetRelayVlan: {
      uint32_t vid = 0;
      uint32_t choice = 0;
      if (!param(ctx, 6, &vid, &rv) || !param(ctx, 4, &choice, &rv)) return rv;
      if (choice != kVlanAdd && choice != kVlanRemove) return 23;
      relay_vlan(vid, choice);
      return XCMD_OK;
    }
    case kNetSysname:
    case kNetSyslocate:
    case kNetSyscontact: {
      const uint32_t pid = id == kNetSysname ? 7 : id == kNetSyslocate ? 8 : 9;
      char* text = nullptr;
      if (!param(ctx, pid, &text, &rv)) return rv;
      set_text(id == kNetSysname ? sysname_set_name : id == kNetSyslocate ? sysname_set_location : sysname_set_contact,
               text != nullptr ? text : "");
      return XCMD_OK;
    }
    case kNetAdminTimeout: {
      uint32_t seconds = 0;
      if (!param(ctx, 10, &seconds, &rv)) return rv;
      session_set_timeout(seconds);
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_network(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  // Texts the engine reads after the call: kept per thread.
  thread_local NetIfConfig c;
  thread_local char server[16];
  thread_local char text[kSysTextSize];
  switch (id) {
    case kNetMgmtVlan: {
      const uint32_t vid = mgmt_vlan();
      if (vid == 1 || vid == 0 || vid > 4094) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 0, vid);
      return XCMD_SAVE_LAST;
    }
    case kNetParms:
      netif_get_config("eth1", &c, 0);
      // The factory's static address alone needs no line; a mask or a
      // gateway of its own does, or a restored text would lose it.
      if (c.state != 3 || (std::strcmp(c.address, kDefaultAddress) == 0 && std::strcmp(c.netmask, kDefaultMask) == 0 &&
                           std::strcmp(c.gateway, kDefaultGateway) == 0)) {
        return XCMD_SAVE_END;
      }
      xcmd_param_set(ctx, 1, reinterpret_cast<xcmd_value>(c.address));
      xcmd_param_set(ctx, 2, reinterpret_cast<xcmd_value>(c.netmask));
      xcmd_param_set(ctx, 3, reinterpret_cast<xcmd_value>(c.gateway));
      return XCMD_SAVE_LAST;
    case kNetProtocol:
      netif_get_config("eth1", &c, 0);
      if (c.state < 0 || c.state > 2) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 4, kProtoDhcp);
      return XCMD_SAVE_LAST;
    case kNetRelayMode: {
      uint32_t enabled = 0;
      dhcprelay_get_enable(&enabled);
      if (enabled == 0) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 5, kRelayEnable);
      return XCMD_SAVE_LAST;
    }
    case kNetRelayServer: {
      uint32_t enabled = 0;
      dhcprelay_get_enable(&enabled);
      dhcprelay_get_server(server);
      server[15] = '\0';
      if (enabled == 0 || std::strcmp(server, "0.0.0.0") == 0) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 1, reinterpret_cast<xcmd_value>(server));
      return XCMD_SAVE_LAST;
    }
    case kNetRelayVlan: {
      uint16_t vlans[kDhcpRelayVlans] = {};
      dhcprelay_get_vlans(vlans);
      if (instance >= kDhcpRelayVlans || vlans[instance] == 0) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 6, vlans[instance]);
      xcmd_param_set(ctx, 4, kVlanAdd);
      return XCMD_SAVE_NEXT;
    }
    case kNetSysname:
    case kNetSyslocate:
    case kNetSyscontact: {
      std::memset(text, 0, sizeof text);
      const char* dflt = nullptr;
      if (id == kNetSysname) {
        sysname_get_name(text);
        dflt = "KT4780VX";
      } else if (id == kNetSyslocate) {
        sysname_get_location(text);
        dflt = "Brasil";
      } else {
        sysname_get_contact(text);
        dflt = "";
      }
      if (std::strcmp(text, dflt) == 0) return XCMD_SAVE_END;
      // A text set through the web or SNMP that no line reads back the same
      // (empty where the factory text is not, a blank first, which the reader
      // skips, or a control character, a line end among them, as an older
      // NVRAM may hold): the running configuration says it leaves it out.
      const bool empty = text[0] == '\0';
      if (empty || text[0] == ' ' || printable_has_control(text)) {
        char note[96];
        std::snprintf(note, sizeof note, "network sysinfo %s (%s)",
                      id == kNetSysname ? "sysname" : id == kNetSyslocate ? "syslocate" : "syscontact",
                      empty ? "it is empty" : "it begins with a blank or holds a control character");
        const uint32_t r = xcmd_save_note(ctx, note);
        return r != XCMD_OK ? r : XCMD_SAVE_END;
      }
      xcmd_param_set(ctx, id == kNetSysname ? 7 : id == kNetSyslocate ? 8 : 9, reinterpret_cast<xcmd_value>(text));
      return XCMD_SAVE_LAST;
    }
    case kNetAdminTimeout: {
      const uint32_t t = session_get_timeout();
      if (t == kDefaultTimeout) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 10, t);
      return XCMD_SAVE_LAST;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_configure_mgmt_accesslist(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kAccessIpaddr: {
      char address[kIpAccessSlotSize] = {};
      uint32_t rv = XCMD_OK;
      if (!param(ctx, 0, address, &rv)) return rv;
      const int r = ipaccess_add(address);
      if (r == kIpAccessFull) {
        xc_warn("Warning : Management IP Exceed Max. Number.");
      } else if (r == kIpAccessExists) {
        con_puts("Warning : Management IP already exist in the list.");
      }
      return XCMD_OK;
    }
    case kAccessEnable:
      if (ipaccess_used() == 0) {
        xc_warn("Warning : Can't be enabled when management access list is empty.");
      } else {
        ipaccess_set_enabled(1);
      }
      return XCMD_OK;
    case kAccessDisable:
      ipaccess_set_enabled(0);
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_mgmt_accesslist(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  switch (id) {
    case kAccessIpaddr: {
      const size_t n = ipaccess_used();
      char address[kIpAccessSlotSize] = {};
      if (n == 0 || instance >= n || !ipaccess_entry(instance, address)) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(address));
      return instance + 1 == n ? XCMD_SAVE_LAST : XCMD_SAVE_NEXT;
    }
    case kAccessEnable: {
      uint32_t enabled = 0;
      ipaccess_get_enabled(&enabled);
      return enabled != 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    }
    case kAccessDisable:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}
