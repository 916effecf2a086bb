// Per-port MIB counters.
//
// Receive-side counters count what arrives on the port's wire (the CPU port:
// what the CPU sends), transmit-side counters what leaves it (the CPU port:
// what reaches the CPU). Octet counts include the 4-byte CRC and the padding
// to the 64-byte minimum, as on a real wire. The snmpEtherStats octet,
// packet, broadcast, multicast and size counters count both directions, as
// the chip keeps them; the snmpEtherStatsRx ones count the same frames as
// received only.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

enum bcm_stat_val_t : int {
  snmpIfInOctets = 0,
  snmpIfInUcastPkts = 1,
  snmpIfInNUcastPkts = 2,
  snmpIfInDiscards = 3,
  snmpIfInErrors = 4,
  snmpIfInUnknownProtos = 5,
  snmpIfOutOctets = 6,
  snmpIfOutUcastPkts = 7,
  snmpIfOutNUcastPkts = 8,
  snmpIfOutDiscards = 9,
  snmpIfOutErrors = 10,
  snmpIfOutQLen = 11,
  snmpDot1dBasePortDelayExceededDiscards = 12,
  snmpDot1dBasePortMtuExceededDiscards = 13,
  snmpDot1dTpPortInFrames = 14,
  snmpDot1dTpPortOutFrames = 15,
  snmpDot1dPortInDiscards = 16,
  snmpIfInMulticastPkts = 17,
  snmpIfInBroadcastPkts = 18,
  snmpIfOutMulticastPkts = 19,
  snmpIfOutBroadcastPkts = 20,
  snmpEtherStatsDropEvents = 21,
  snmpEtherStatsMulticastPkts = 22,
  snmpEtherStatsBroadcastPkts = 23,
  snmpEtherStatsUndersizePkts = 24,
  snmpEtherStatsFragments = 25,
  snmpEtherStatsPkts64Octets = 26,
  snmpEtherStatsPkts65to127Octets = 27,
  snmpEtherStatsPkts128to255Octets = 28,
  snmpEtherStatsPkts256to511Octets = 29,
  snmpEtherStatsPkts512to1023Octets = 30,
  snmpEtherStatsPkts1024to1518Octets = 31,
  snmpEtherStatsOversizePkts = 32,
  snmpEtherStatsJabbers = 33,
  snmpEtherStatsOctets = 34,
  snmpEtherStatsPkts = 35,
  snmpEtherStatsCollisions = 36,
  snmpEtherStatsCRCAlignErrors = 37,
  snmpEtherStatsTXNoErrors = 38,
  snmpEtherStatsRXNoErrors = 39,
  snmpDot3StatsAlignmentErrors = 40,
  snmpDot3StatsFCSErrors = 41,
  snmpDot3StatsSingleCollisionFrames = 42,
  snmpDot3StatsMultipleCollisionFrames = 43,
  snmpDot3StatsSQETTestErrors = 44,
  snmpDot3StatsDeferredTransmissions = 45,
  snmpDot3StatsLateCollisions = 46,
  snmpDot3StatsExcessiveCollisions = 47,
  snmpDot3StatsInternalMacTransmitErrors = 48,
  snmpDot3StatsCarrierSenseErrors = 49,
  snmpDot3StatsFrameTooLongs = 50,
  snmpDot3StatsInternalMacReceiveErrors = 51,
  snmpDot3StatsSymbolErrors = 52,
  snmpDot3ControlInUnknownOpcodes = 53,
  snmpDot3InPauseFrames = 54,
  snmpDot3OutPauseFrames = 55,
  snmpIfHCInOctets = 56,
  snmpIfHCInUcastPkts = 57,
  snmpIfHCInMulticastPkts = 58,
  snmpIfHCInBroadcastPkts = 59,
  snmpIfHCOutOctets = 60,
  snmpIfHCOutUcastPkts = 61,
  snmpIfHCOutMulticastPkts = 62,
  snmpIfHCOutBroadcastPkts = 63,
  snmpEtherStatsRxOctets = 64,
  snmpEtherStatsRxPkts = 65,
  snmpEtherStatsRxBroadcastPkts = 66,
  snmpEtherStatsRxMulticastPkts = 67,
  snmpEtherStatsRxPkts64Octets = 68,
  snmpEtherStatsRxPkts65to127Octets = 69,
  snmpEtherStatsRxPkts128to255Octets = 70,
  snmpEtherStatsRxPkts256to511Octets = 71,
  snmpEtherStatsRxPkts512to1023Octets = 72,
  snmpEtherStatsRxPkts1024to1518Octets = 73,
  snmpValCount = 74,
};

// Name of a counter type ("snmpIfInOctets"), or null.
const char* bcm_stat_name(int type);

// Unit level.
int bcm_stat_get(int unit, bcm_port_t port, bcm_stat_val_t type, uint64_t* value);
int bcm_stat_get32(int unit, bcm_port_t port, bcm_stat_val_t type, uint32_t* value);
int bcm_stat_clear(int unit, bcm_port_t port);

// Logical-port layer (unit 0). BCM_E_PARAM for an unknown type or a null
// pointer; get32 gives the low 32 bits.
int bcmx_stat_get(bcmx_lport_t lport, bcm_stat_val_t type, uint64_t* value);
int bcmx_stat_get32(bcmx_lport_t lport, bcm_stat_val_t type, uint32_t* value);
int bcmx_stat_clear(bcmx_lport_t lport);
