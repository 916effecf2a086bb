// The registration table. An item whose feature is not built yet has the
// store's held-record callback (held_item.h); the feature's own callback
// takes its place in the row when the feature arrives.
#include "core/config/config_items.h"

#include <array>

#include "auth/dot1X_API.h"
#include "auth/tacacs/tacplus_item.h"
#include "cli/ssh/ssh_item.h"
#include "core/config/held_item.h"
#include "core/config/macaddr_item.h"
#include "core/config/ipaccess.h"
#include "core/config/netif_items.h"
#include "core/config/serialize.h"
#include "core/config/session_timeout.h"
#include "core/config/stat_item.h"
#include "core/config/time_item.h"
#include "core/log/log_items.h"
#include "core/net/ip_settings.h"
#include "core/system/account.h"
#include "core/system/system_name.h"
#include "igmp/igmp.h"
#include "lacp/lam_config.h"
#include "lldp/lldp_api.h"
#include "managers/gvrp/gvrp.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/l2/l2_items.h"
#include "managers/loopdetect/loopdetect.h"
#include "managers/mcast/mcast_item.h"
#include "managers/portsec/lockport_item.h"
#include "managers/qos/qos_items.h"
#include "managers/rmon/rmon_record.h"
#include "managers/snmpcfg/snmpcfg_item.h"
#include "managers/trunk/trunk_item.h"
#include "managers/vlan/mgmtvlan_item.h"
#include "managers/vlan/vlan_items.h"
#include "stp/mstp_intf.h"
#include "stp/rstp_intf.h"
#include "core/upnp/upnp.h"
#include "web/server/httpd_item.h"

namespace {

constexpr uint8_t kBinary = 0;
constexpr uint8_t kText = 1;
constexpr uint8_t kImage = 0;  // factory default from the image
constexpr uint8_t kOwn = 1;    // the callback makes its own factory default


constexpr std::array<ConfigItemRow, 53> kRows{{
    {"time", 0x0f000000, kBinary, kOwn, time_item_cb},
    {"ramlogger", 0x02000000, kText, kImage, ramlogger_item_callback},
    {"flashlogger", 0x02000000, kText, kImage, flashlogger_item_callback},
    {"conslogger", 0x02000000, kText, kImage, conslogger_item_callback},
    {"servlogger", 0x02000000, kBinary, kImage, servlogger_item_callback},
    {"vlan", 0x0000fffe, kBinary, kImage, vlan_item_serialize},
    {"protected", 0x0000fffe, kBinary, kImage, protected_item_serialize},
    {"mgmtvlan", 0x0000fffe, kBinary, kImage, mgmtvlan_serialize},
    {"pvlan", 0x0000fffe, kBinary, kImage, pvlan_item_serialize},
    {"portconf", 0x0000fffe, kBinary, kImage, portconf_item_serialize},
    {"l2", 0x0000fffe, kBinary, kImage, l2_item_cb},
    {"mirror", 0x0000fffe, kBinary, kImage, mirror_item_cb},
    {"rate", 0x0000fffe, kBinary, kImage, rate_item_cb},
    {"qos", 0x0000fffe, kBinary, kImage, qos_item_cb},
    {"aging", 0x0000fffe, kBinary, kImage, aging_item_cb},
    {"trunk", 0x0000fffe, kBinary, kImage, trunk_item_cb},
    {"sysname", 0x0000fffe, kText, kImage, sysname_item_cb},
    {"syslocate", 0x0000fffe, kText, kImage, syslocate_item_cb},
    {"syscontact", 0x0000fffe, kText, kImage, syscontact_item_cb},
    {"macaddr", 0xa0000000, kBinary, kOwn, macaddr_item_cb},
    {"et0config", 0x40000000, kText, kImage, et0config_item_cb},
    {"et1config", 0x40000000, kText, kImage, et1config_item_cb},
    {"username", 0xf0000000, kText, kImage, username_item_cb},
    {"password", 0xf0000000, kBinary, kImage, password_item_cb},
    {"ipaccesslist", 0xf0000000, kBinary, kImage, ipaccesslist_item_cb},
    {"ipaccessifenabled", 0xf0000000, kBinary, kImage, ipaccessifenabled_item_cb},
    {"timeout", 0xf0000000, kBinary, kImage, timeout_item_cb},
    {"lacp", 0x00ff0000, kBinary, kImage, FE_Lam_Serializer},
    {"rstpconf", 0x00ff0000, kBinary, kImage, FE_Rstp_Serializer},
    {"mstp", 0x00ff0000, kBinary, kImage, FE_Mstp_Serializer},
    {"8021xconf", 0x00ff0000, kBinary, kImage, dot1X_Serializer},
    {"igmpsnoopconf", 0x00ff0000, kBinary, kImage, igmpsnoop_serializer},
    {"httpd", 0xf0000000, kText, kImage, httpd_item_cb},
    {"snmp", 0x00800000, kBinary, kImage, snmp_item_cb},
    {"rmon", 0x00ff0000, kBinary, kOwn, rmon_item_cb},
    {"mcast", 0x0000fffe, kBinary, kImage, mcast_item_cb},
    {"macguard", 0x0000fffe, kBinary, kImage, macguard_item_cb},
    {"lockport", 0x0000fffe, kBinary, kImage, lockport_item_cb},
    {"ipconf", 0x0000fffe, kBinary, kImage, ipconf_item_cb},
    {"noneq", 0x0000fffe, kBinary, kOwn, noneq_item_serialize},
    {"ingressfilter", 0x0000fffe, kText, kOwn, ingressfilter_item_serialize},
    {"LLDP", 0x00ff0000, kBinary, kImage, FE_LLDP_Serializer},
    {"upnp", 0x00ff0000, kBinary, kImage, FE_UPNP_Serializer},
    {"snmp_engineid", 0x00800000, kBinary, kOwn, snmp_engineid_item_cb},
    {"mstp_extend", 0x00ff0000, kBinary, kImage, FE_Mstp_ExtendSerializer},
    {"STARTUP", 0x40000000, kText, kImage, startup_item_cb},
    {"dhcprelayinfo", 0xf0000000, kBinary, kImage, dhcprelayinfo_item_cb},
    {"stat", 0x0000fffe, kBinary, kOwn, stat_item_cb},
    {"tacplus", 0x00ff0000, kBinary, kImage, tacplus_item_cb},
    {"ssh", 0x02000000, kBinary, kImage, ssh_item_cb},
    {"loop_detect", 0xf0000000, kBinary, kImage, loop_detect_item_cb},
    {"gvrp", 0x00ff0000, kBinary, kImage, gvrp_serialize},
    {"bootp", 0x00ff0000, kBinary, kImage, bootp_item_cb},
}};

constexpr std::array<const char*, 13> kNotInText{"macaddr", "username", "password", "snmp",        "rmon",
                                                  "macguard", "ipconf", "LLDP",     "snmp_engineid", "stat",
                                                  "upnp", "loop_detect", "bootp"};

}  // namespace

std::span<const ConfigItemRow> config_item_rows() { return kRows; }

std::span<const char* const> config_items_not_in_text() { return kNotInText; }

void config_register_items() {
  for (const auto& row : kRows) config_register_item(row.name, row.mask, row.callback, row.own_defaults, row.is_string);
}
