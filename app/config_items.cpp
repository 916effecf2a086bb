// The registration table. An item whose feature is not built yet has the
// store's held-record callback (held_item.h); the feature's own callback
// takes its place in the row when the feature arrives.
#include "core/config/config_items.h"

#include <array>
#include <utility>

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
// What a configuration text does to the item (the backup pages, "copy tftp",
// BOOTP). kTextCarried: a load puts the item back to its factory default,
// then the text's lines set it; what of it no line can express, its command
// group names on a "! left out" line. kKept: a load leaves it running as it
// is, since no line carries it (the account, counters, records of features
// not built, settings only SNMP or the web make) or a text without its line
// must not change it (the interfaces' addresses: "network parms"). Either way a refused
// text puts every item back as it ran, and its saves are never stored.
constexpr ConfigTextPart kCarried = ConfigTextPart::carried;
constexpr ConfigTextPart kKept = ConfigTextPart::kept;


constexpr std::array<ConfigItemRow, 53> kRows{{
    {"time", 0x0f000000, kBinary, kOwn, time_item_cb, kCarried},
    {"ramlogger", 0x02000000, kText, kImage, ramlogger_item_callback, kCarried},
    {"flashlogger", 0x02000000, kText, kImage, flashlogger_item_callback, kCarried},
    {"conslogger", 0x02000000, kText, kImage, conslogger_item_callback, kCarried},
    {"servlogger", 0x02000000, kBinary, kImage, servlogger_item_callback, kCarried},
    {"vlan", 0x0000fffe, kBinary, kImage, vlan_item_serialize, kCarried},
    {"protected", 0x0000fffe, kBinary, kImage, protected_item_serialize, kCarried},
    {"mgmtvlan", 0x0000fffe, kBinary, kImage, mgmtvlan_serialize, kCarried},
    {"pvlan", 0x0000fffe, kBinary, kImage, pvlan_item_serialize, kCarried},
    {"portconf", 0x0000fffe, kBinary, kImage, portconf_item_serialize, kCarried},
    {"l2", 0x0000fffe, kBinary, kImage, l2_item_cb, kCarried},
    {"mirror", 0x0000fffe, kBinary, kImage, mirror_item_cb, kCarried},
    {"rate", 0x0000fffe, kBinary, kImage, rate_item_cb, kCarried},
    {"qos", 0x0000fffe, kBinary, kImage, qos_item_cb, kCarried},
    {"aging", 0x0000fffe, kBinary, kImage, aging_item_cb, kCarried},
    {"trunk", 0x0000fffe, kBinary, kImage, trunk_item_cb, kCarried},
    {"sysname", 0x0000fffe, kText, kImage, sysname_item_cb, kCarried},
    {"syslocate", 0x0000fffe, kText, kImage, syslocate_item_cb, kCarried},
    {"syscontact", 0x0000fffe, kText, kImage, syscontact_item_cb, kCarried},
    {"macaddr", 0xa0000000, kBinary, kOwn, macaddr_item_cb, kKept},
    {"et0config", 0x40000000, kText, kImage, et0config_item_cb, kKept},
    {"et1config", 0x40000000, kText, kImage, et1config_item_cb, kKept},
    {"username", 0xf0000000, kText, kImage, username_item_cb, kKept},
    {"password", 0xf0000000, kBinary, kImage, password_item_cb, kKept},
    {"ipaccesslist", 0xf0000000, kBinary, kImage, ipaccesslist_item_cb, kCarried},
    {"ipaccessifenabled", 0xf0000000, kBinary, kImage, ipaccessifenabled_item_cb, kCarried},
    {"timeout", 0xf0000000, kBinary, kImage, timeout_item_cb, kCarried},
    {"lacp", 0x00ff0000, kBinary, kImage, FE_Lam_Serializer, kCarried},
    {"rstpconf", 0x00ff0000, kBinary, kImage, FE_Rstp_Serializer, kCarried},
    {"mstp", 0x00ff0000, kBinary, kImage, FE_Mstp_Serializer, kCarried},
    {"8021xconf", 0x00ff0000, kBinary, kImage, dot1X_Serializer, kCarried},
    {"igmpsnoopconf", 0x00ff0000, kBinary, kImage, igmpsnoop_serializer, kCarried},
    {"httpd", 0xf0000000, kText, kImage, httpd_item_cb, kCarried},
    {"snmp", 0x00800000, kBinary, kImage, snmp_item_cb, kCarried},
    {"rmon", 0x00ff0000, kBinary, kOwn, rmon_item_cb, kCarried},
    {"mcast", 0x0000fffe, kBinary, kImage, mcast_item_cb, kCarried},
    {"macguard", 0x0000fffe, kBinary, kImage, macguard_item_cb, kKept},
    {"lockport", 0x0000fffe, kBinary, kImage, lockport_item_cb, kCarried},
    {"ipconf", 0x0000fffe, kBinary, kImage, ipconf_item_cb, kKept},
    {"noneq", 0x0000fffe, kBinary, kOwn, noneq_item_serialize, kCarried},
    {"ingressfilter", 0x0000fffe, kText, kOwn, ingressfilter_item_serialize, kCarried},
    {"LLDP", 0x00ff0000, kBinary, kImage, FE_LLDP_Serializer, kKept},
    {"upnp", 0x00ff0000, kBinary, kImage, FE_UPNP_Serializer, kKept},
    {"snmp_engineid", 0x00800000, kBinary, kOwn, snmp_engineid_item_cb, kKept},
    {"mstp_extend", 0x00ff0000, kBinary, kImage, FE_Mstp_ExtendSerializer, kCarried},
    {"STARTUP", 0x40000000, kText, kImage, startup_item_cb, kKept},
    {"dhcprelayinfo", 0xf0000000, kBinary, kImage, dhcprelayinfo_item_cb, kCarried},
    {"stat", 0x0000fffe, kBinary, kOwn, stat_item_cb, kKept},
    {"tacplus", 0x00ff0000, kBinary, kImage, tacplus_item_cb, kCarried},
    {"ssh", 0x02000000, kBinary, kImage, ssh_item_cb, kCarried},
    {"loop_detect", 0xf0000000, kBinary, kImage, loop_detect_item_cb, kKept},
    {"gvrp", 0x00ff0000, kBinary, kImage, gvrp_serialize, kCarried},
    {"bootp", 0x00ff0000, kBinary, kImage, bootp_item_cb, kKept},
}};


}  // namespace

std::span<const ConfigItemRow> config_item_rows() { return kRows; }

std::span<const char* const> config_items_not_in_text() {
  static const auto kept = [] {
    std::array<const char*, kRows.size()> names{};
    size_t n = 0;
    for (const auto& row : kRows) {
      if (row.text == kKept) names[n++] = row.name;
    }
    return std::pair{names, n};
  }();
  return std::span<const char* const>(kept.first.data(), kept.second);
}

void config_register_items() {
  for (const auto& row : kRows) config_register_item(row.name, row.mask, row.callback, row.own_defaults, row.is_string);
}
