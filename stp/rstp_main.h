// RSTP's glue to the switch: port refresh, automatic path costs, the
// address flush of the topology change machine and the receive callback.
#pragma once

#include <cstdint>

enum : uint32_t {
  kRstpRefreshLink = 0x3,
  kRstpRefreshCost = 0x4,
  kRstpRefreshP2P = 0x8,
  kRstpRefreshAll = 0xffffffffu,
};

// Re-reads every switch port from the kit and brings the engine up to date
// (link, automatic path cost, automatic point-to-point, by mask).
void rstp_refresh_ports(uint32_t mask);
// Computes the port's automatic path cost from its speed (a trunk's from its
// active members) into the automatic cost word of the port or trunk members.
void FE_Rstp_UpdateAutoPathCost(uint16_t port);
// Removes the addresses learned on the port, or on the whole trunk it stands
// for (nothing for another member). 0.
uint32_t FE_Rstp_FlushPortFdb(uint8_t b, uint16_t port);
int FE_Rstp_RegRxHandler();
int FE_Rstp_UnregRxHandler();
