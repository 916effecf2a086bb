// Per-port MIB counters.
#include "platform/kit/bcm_stat.h"

#include <array>

#include "platform/kit/kit_internal.h"

namespace {

constexpr std::array<const char*, snmpValCount> kNames = {
    "snmpIfInOctets", "snmpIfInUcastPkts", "snmpIfInNUcastPkts", "snmpIfInDiscards", "snmpIfInErrors",
    "snmpIfInUnknownProtos", "snmpIfOutOctets", "snmpIfOutUcastPkts", "snmpIfOutNUcastPkts",
    "snmpIfOutDiscards", "snmpIfOutErrors", "snmpIfOutQLen", "snmpDot1dBasePortDelayExceededDiscards",
    "snmpDot1dBasePortMtuExceededDiscards", "snmpDot1dTpPortInFrames", "snmpDot1dTpPortOutFrames",
    "snmpDot1dPortInDiscards", "snmpIfInMulticastPkts", "snmpIfInBroadcastPkts", "snmpIfOutMulticastPkts",
    "snmpIfOutBroadcastPkts", "snmpEtherStatsDropEvents", "snmpEtherStatsMulticastPkts",
    "snmpEtherStatsBroadcastPkts", "snmpEtherStatsUndersizePkts", "snmpEtherStatsFragments",
    "snmpEtherStatsPkts64Octets", "snmpEtherStatsPkts65to127Octets", "snmpEtherStatsPkts128to255Octets",
    "snmpEtherStatsPkts256to511Octets", "snmpEtherStatsPkts512to1023Octets",
    "snmpEtherStatsPkts1024to1518Octets", "snmpEtherStatsOversizePkts", "snmpEtherStatsJabbers",
    "snmpEtherStatsOctets", "snmpEtherStatsPkts", "snmpEtherStatsCollisions", "snmpEtherStatsCRCAlignErrors",
    "snmpEtherStatsTXNoErrors", "snmpEtherStatsRXNoErrors", "snmpDot3StatsAlignmentErrors",
    "snmpDot3StatsFCSErrors", "snmpDot3StatsSingleCollisionFrames", "snmpDot3StatsMultipleCollisionFrames",
    "snmpDot3StatsSQETTestErrors", "snmpDot3StatsDeferredTransmissions", "snmpDot3StatsLateCollisions",
    "snmpDot3StatsExcessiveCollisions", "snmpDot3StatsInternalMacTransmitErrors",
    "snmpDot3StatsCarrierSenseErrors", "snmpDot3StatsFrameTooLongs", "snmpDot3StatsInternalMacReceiveErrors",
    "snmpDot3StatsSymbolErrors", "snmpDot3ControlInUnknownOpcodes", "snmpDot3InPauseFrames",
    "snmpDot3OutPauseFrames", "snmpIfHCInOctets", "snmpIfHCInUcastPkts", "snmpIfHCInMulticastPkts",
    "snmpIfHCInBroadcastPkts", "snmpIfHCOutOctets", "snmpIfHCOutUcastPkts", "snmpIfHCOutMulticastPkts",
    "snmpIfHCOutBroadcastPkts", "snmpEtherStatsRxOctets", "snmpEtherStatsRxPkts", "snmpEtherStatsRxBroadcastPkts",
    "snmpEtherStatsRxMulticastPkts", "snmpEtherStatsRxPkts64Octets", "snmpEtherStatsRxPkts65to127Octets",
    "snmpEtherStatsRxPkts128to255Octets", "snmpEtherStatsRxPkts256to511Octets",
    "snmpEtherStatsRxPkts512to1023Octets", "snmpEtherStatsRxPkts1024to1518Octets",
};

static_assert(kNames.back() != nullptr, "a name for every counter");

bool type_ok(int type) { return type >= 0 && type < snmpValCount; }

}  // namespace

const char* bcm_stat_name(int type) { return type_ok(type) ? kNames[static_cast<size_t>(type)] : nullptr; }

int bcm_stat_get(int unit, bcm_port_t port, bcm_stat_val_t type, uint64_t* value) {
  if (!type_ok(type) || value == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](sim::ChipAccess&, sim::Port& p) -> int {
    *value = p.mib[static_cast<size_t>(type)];
    return BCM_E_NONE;
  });
}

int bcm_stat_get32(int unit, bcm_port_t port, bcm_stat_val_t type, uint32_t* value) {
  if (value == nullptr) return BCM_E_PARAM;
  uint64_t v = 0;
  if (int rv = bcm_stat_get(unit, port, type, &v); rv != BCM_E_NONE) return rv;
  *value = static_cast<uint32_t>(v);
  return BCM_E_NONE;
}

int bcm_stat_clear(int unit, bcm_port_t port) {
  return kit::with_port(unit, port, [&](sim::ChipAccess&, sim::Port& p) -> int {
    p.mib.fill(0);
    return BCM_E_NONE;
  });
}

int bcmx_stat_get(bcmx_lport_t lport, bcm_stat_val_t type, uint64_t* value) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return bcm_stat_get(unit, port, type, value); });
}

int bcmx_stat_get32(bcmx_lport_t lport, bcm_stat_val_t type, uint32_t* value) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return bcm_stat_get32(unit, port, type, value); });
}

int bcmx_stat_clear(bcmx_lport_t lport) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return bcm_stat_clear(unit, port); });
}
