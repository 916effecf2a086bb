// The bridge back end: answers the SnmpBridgeRequest blocks of the twelve
// bridge MIB modules on channel (1,7) of the request bus through the port,
// address-table, VLAN and multicast managers, the kit and the RSTP engine.
//
// Module handlers answer 0 (answered) or non-zero (failed); the dispatcher
// puts that into the block's status byte. A failed request leaves the value
// word and the first data byte zero. An object code outside a module's
// range is answered (0) and changes nothing.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"
#include "platform/kit/bcm_l2.h"
#include "snmp/backend/snmp_bus.h"

// Bridge module ids.
enum : uint32_t {
  kBridgeModDot1dBase = 0,
  kBridgeModDot1dExtBase = 1,
  kBridgeModDot1dGarp = 2,
  kBridgeModDot1dGmrp = 3,
  kBridgeModDot1dPriority = 4,
  kBridgeModDot1dStatic = 5,
  kBridgeModDot1dStp = 6,
  kBridgeModDot1dTp = 7,
  kBridgeModDot1qBase = 8,
  kBridgeModDot1qStatic = 9,
  kBridgeModDot1qTp = 10,
  kBridgeModDot1qVlan = 11,
  kBridgeModules = 12,
};

// Objects 160 (get) and 161 (set) of module 5: an address's entry exactly as
// the switch holds it (learned on a port or on a trunk, static in the switch
// or in the static table), so that a write of the address can be taken back
// whatever it was. The get takes the MAC and VID of args.st and answers the
// image in the data area (value: its size); the set takes an image there and
// puts the address back as it describes it: none, the entry, or the static
// table's entry (the "l2" item saved when the table changed).
struct SnmpAddressImage {
  bcm_l2_addr_t chip{};    // the chip's entry (unit 0), when present
  bcmx_l2_addr_t table{};  // the static table's record, when in_table
  uint32_t present = 0;    // 1 when the switch had the address
  uint32_t in_table = 0;   // 1 when it was in the static table
};
static_assert(sizeof(SnmpAddressImage) <= sizeof(SnmpBridgeRequest::data));
inline constexpr uint32_t kBridgeAddressImage = 160;
inline constexpr uint32_t kBridgeAddressPutBack = 161;

// Object 162 of module 6 (set): the three bridge times at once, in seconds
// in the data area (0 leaves one as it is), their relation checked on the
// values they make together.
struct SnmpBridgeTimes {
  uint32_t max_age = 0;
  uint32_t hello = 0;
  uint32_t forward_delay = 0;
};
inline constexpr uint32_t kBridgeTimesSet = 162;

// Registers the handler on (1,7) and the kit's address-change callback that
// marks the address-table snapshot stale. Calling it again re-registers the
// callback once; the bus keeps what was registered before.
void snmpapp_bridge_mib_register();
// The (1,7) handler. 1 for a null block, else 0. A block whose operation is
// neither get (0) nor set (1) is no bridge request (the LLDP blocks of the
// same channel carry their object code there) and is left untouched.
int snmpapp_bridge_mib_handler(uint32_t major, uint32_t minor, void* block, void* arg);

int snmpapp_dot1dBase_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dExtBase_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dGarp_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dGmrp_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dPriority_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dStatic_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dStp_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1dTp_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1qBase_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1qStatic_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1qTp_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);
int snmpapp_dot1qVlan_request(uint32_t major, uint32_t minor, SnmpBridgeRequest* req);

// ---- SNMP port lists -------------------------------------------------------
// A port list is a bit string, most significant bit first: user port p is
// bit 0x80 >> ((p - 1) % 8) of byte (p - 1) / 8; (N + 7) / 8 bytes for N user
// ports, the unused low-order bits of the last byte 0.

// Bytes of a port list for port_count ports.
inline uint32_t portlist_len(int32_t port_count) {
  return port_count > 0 ? (static_cast<uint32_t>(port_count) + 7) / 8 : 0;
}
// Sets bit 0x80 >> (index % 8) of byte index / 8 (index = port - 1); a
// negative index changes nothing.
void portlist_set_bit(uint8_t* list, int32_t index);
// Clears out (already allocated) and adds user port i + 1 for every set bit
// i below port_count; the list itself is only read. 0, or the first failure
// of upbmp_add (ports before it are in out); -4 for a null argument.
int portlist_to_upbmp(const uint8_t* list, UserPortBitmap* out, int32_t port_count);
// Clears len bytes of list and sets the bit of every user port 1..port_count
// of the bitmap that fits in them.
void upbmp_to_portlist(UserPortBitmap* bmp, uint8_t* list, uint32_t len, int32_t port_count);

// For tests: the address-table-changed flag that object 25 consumes.
bool snmpapp_bridge_l2_changed();
