// The entries of the navigation menu that depend on the build or on the
// sinks the event log has.
#pragma once

#include <cstdint>

#include "web/server/ssp.h"

// Menu entry numbers that the page templates pass as parameter 0.
enum MenuEntry : uint16_t {
  MENU_VLAN_SECTION_0 = 0,
  MENU_VLAN_SECTION_1 = 1,
  MENU_PASSWORD = 2,
  MENU_USER_ACCOUNT = 3,
  MENU_DATE_TIME = 4,
  MENU_DEFAULT_VLAN = 5,
  MENU_PRIVATE_VLAN_EDGE = 6,
  MENU_TRUNKING = 7,
  MENU_LACP = 8,
  MENU_MIRROR = 9,
  MENU_QOS = 10,
  MENU_RATE = 11,
  MENU_STORM_CONTROL = 12,
  MENU_MAC_SECURITY = 13,
  MENU_MAC_GUARD = 14,
  MENU_MAC_LOCK = 15,
  MENU_LOCKING_TO_PORT = 16,
  MENU_LEARNING = 17,
  MENU_STATIC_MULTICAST = 18,
  MENU_SPANNING_TREE = 19,
  MENU_MSTP = 20,
  MENU_DOT1X = 21,
  MENU_IGMP_SNOOPING = 22,
  MENU_MLD_SNOOPING = 23,
  MENU_ACL = 24,
  MENU_CABLE_DIAGNOSTIC = 25,
  MENU_PING = 26,
  MENU_AUTO_DOS = 27,
  MENU_AUTO_VOIP = 28,
  MENU_LOGGING = 29,
  MENU_RAM_LOGS = 30,
  MENU_FLASH_LOGS = 31,
  MENU_SNMP = 32,
  MENU_RMON_LITE = 33,
  MENU_DYNAMIC_ARP = 34,
  MENU_UPNP = 35,
  MENU_LLDP = 36,
  MENU_WEB_GUARD = 37,
};

// Loop tag around one menu entry (parameter 0: its number): one pass when
// the entry is shown, none when it is hidden.
int ssploop_menu_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
