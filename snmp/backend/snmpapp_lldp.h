// The LLDP back end: answers the SnmpLldpRequest blocks of the LLDP MIB
// modules (LLDP-MIB with its 802.1, 802.3 and LLDP-MED extensions) on
// channel (1,7) of the request bus through the LLDP engine. Every write
// that the engine accepts saves the configuration item "LLDP" at once.
//
// A block carries group, object code, set flag, time mark, port index (user
// port - 1), remote index and sub-index; the answer is the engine's result
// in the result field (0 answered) and the value word and data area. On a
// non-zero result the value word and the data area keep what they held.
// A data answer clears the whole data area first, so nothing of an earlier
// answer follows it. Port and sub-index above 65535 are refused (-4).
//
// Answer forms:
// - BITS (object codes 7, 28, 29, 45, 46, 58, 60, 88, 89, 115, 126, 139):
//   one octet in the low byte of the value word, the upper bytes zero, the
//   MIB's bit 0 in the most significant bit (engine bit i <-> 0x80 >> i).
//   Writes (7, 60, 115) take the low byte of the value word in the same
//   order, so what a read answered can be written back as it is.
// - Texts: the data area holds the text and a NUL, the value word its
//   length. Octet strings: the value word holds their length.
// - TruthValue-like flags: 1 set, 2 clear.
//
// Both back ends of (1,7) see every block of the channel, and nothing in a
// block tells its kind. The bridge handler runs first and ignores blocks
// whose second word (its operation, here the object code) is neither 0 nor
// 1. The LLDP codes 0 (group 1) and 1 (group 2) therefore share their first
// three words with the bridge requests of modules 1 (dot1dExtBase, codes
// 8..11) and 2 (dot1dGarp, codes 12..14), whose object code is this block's
// set flag: a block of those two shapes whose set flag is neither 0 nor 1
// is a bridge request and is left untouched. Every other block is answered
// only in its first 36 bytes (result and value word) unless its object
// code is 2 or above, which no bridge request has.
#pragma once

#include <cstdint>

#include "snmp/backend/snmp_bus.h"

// Registers snmpapp_lldp_mib_handler on (1,7); start-up calls it after the
// bridge back end's registration.
void snmpapp_lldp_mib_register();

// The (1,7) handler: the group handler's result; 1 for a null block, for
// groups 0, 12, 17 and 24 and above, and for a bridge block (see above).
int snmpapp_lldp_mib_handler(uint32_t major, uint32_t minor, void* block, void* arg);

// Group handlers: 0 when the object code belongs to the group (answered in
// the block), else 1 and the block is unchanged.
int snmpapp_lldp_group1_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 0
int snmpapp_lldp_group2_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 1..2
int snmpapp_lldp_group3_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 3..8
int snmpapp_lldp_group4_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 9..19
int snmpapp_lldp_group5_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 20
int snmpapp_lldp_group6_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 21..36
int snmpapp_lldp_group7_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 37..56
int snmpapp_lldp_group8_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 57
int snmpapp_lldp_group9_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);   // 58..62
int snmpapp_lldp_group10_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 65..71
int snmpapp_lldp_group11_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 72..78
int snmpapp_lldp_group13_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 79..80
int snmpapp_lldp_group14_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 81..84
int snmpapp_lldp_group15_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 85..87
int snmpapp_lldp_group16_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 88..113
int snmpapp_lldp_group18_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 142..145
int snmpapp_lldp_group19_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 146..155
int snmpapp_lldp_group20_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 156..165
int snmpapp_lldp_group21_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 115
int snmpapp_lldp_group22_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 116..128
int snmpapp_lldp_group23_request(uint32_t major, uint32_t minor, SnmpLldpRequest* req);  // 129..141

// The BITS octet of an engine mask (engine bit i -> 0x80 >> i) and back.
uint8_t snmpapp_lldp_bits_to_mib(uint8_t engine_mask);
uint8_t snmpapp_lldp_bits_from_mib(uint8_t octet);
