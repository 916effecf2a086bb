// The system back end: answers the SnmpSystemRequest blocks of bus channel
// (1,6) for the agent's own system, SNMP and IP objects, the interfaces
// module and the product modules (EtherLike, address translation, EGP, MAU,
// 802.3ad, entity, RMON2 probe configuration, interfaces extension, RADIUS
// client, 802.1X), from the switch kit, the managers and the engines.
//
// Block conventions (see snmp_bus.h): text answers are NUL-terminated with
// their length in the value word; octet answers (MAC, IPv4, bit strings)
// carry their length in the value word; object identifiers carry 4 bytes per
// sub-identifier in the value word. A failed item leaves a zero value word,
// an empty text and, for object-identifier items, zeroed sub-identifiers.
// Text written by a set must be NUL-terminated inside the text field; a
// longer text than its setting holds is refused, never cut silently.
#pragma once

#include <cstdint>

#include "snmp/backend/snmp_bus.h"

// Group numbers of channel (1,6).
enum : uint32_t {
  SNMPAPP_GROUP_SYSTEM = 0,
  SNMPAPP_GROUP_IF = 1,
  SNMPAPP_GROUP_ETHERLIKE = 2,
  SNMPAPP_GROUP_AT = 3,
  SNMPAPP_GROUP_EGP = 4,
  SNMPAPP_GROUP_MAU = 5,
  SNMPAPP_GROUP_DOT3AD = 6,
  SNMPAPP_GROUP_ENTITY = 7,
  SNMPAPP_GROUP_PROBE = 8,
  SNMPAPP_GROUP_IFX = 9,
  SNMPAPP_GROUP_RADIUS = 10,
  SNMPAPP_GROUP_DOT1X = 11,
  SNMPAPP_GROUP_COUNT = 12,
};

// Seeds the per-port link table, copies the board name, sets up the entity,
// probe-configuration and MAU records and registers the handler on (1,6).
// Calling it again re-seeds the tables without registering twice. 0.
int snmpapp_system_init();
// 1 for a null block or a group of 12 or more (nothing changed), else the
// group handler's result.
int snmpapp_system_handler(uint32_t major, uint32_t minor, void* block, void* arg);

// Group handlers: 0 answered, 1 failed or not an item of the group (an item
// outside the group's range changes nothing).
int snmpapp_system_group0_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group1_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group2_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group3_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group4_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group5_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group6_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group7_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group8_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group9_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group10_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);
int snmpapp_system_group11_request(uint32_t major, uint32_t minor, SnmpSystemRequest* req);

// The link scan's news of a user port's link, from its own thread: the time
// of a change of the port's operational state (group 1 item 20).
void snmpapp_link_changed(uint32_t uport, bool up);
// A user port was enabled or disabled (the event bus, in the changer's
// thread): its operational state is read again and a change timed now.
void snmpapp_port_admin_changed(uint32_t uport);

// The MAC address of a user port: the board MAC (NVRAM "et1macaddr", else
// "et0macaddr"; the last address that parsed when the variable is missing or
// bad, all zero before any) plus the port number, carried from byte 5 up to
// byte 1 (byte 0 never changes).
void snmpapp_port_mac_get(uint32_t uport, uint8_t out[6]);

// Record set-up (called by snmpapp_system_init).
void snmpapp_entity_init();
void snmpapp_probe_config_init();
void snmpapp_mau_port_init();
// Speed and duplex of a logical port from a MAU type: 10/11 -> 10 Mb/s,
// 15/16 -> 100, 21/22/29/30 -> 1000; full duplex for 11, 16, 22 and 30.
// Other types change nothing. 0, or the kit's code.
int snmpapp_mau_speed_duplex_set(int lport, uint32_t type);

// The board reset that a probe reset control of 2 or 3 asks for; tests put
// their own in place of sal_reboot. A null hook restores sal_reboot.
using SnmpappRebootHook = void (*)();
void snmpapp_system_reboot_hook(SnmpappRebootHook hook);
