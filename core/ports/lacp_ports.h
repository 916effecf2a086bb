// What the VLAN, GVRP, trunk and LLDP code read of link aggregation's port
// records: whether LACP runs on a port and the port's administrative key.
// Link aggregation sits above them, so it registers its readers when it
// starts; until then LACP runs on no port.
#pragma once

#include <cstdint>

struct LacpPortReaders {
  // 0 when LACP runs on the port (index = user port - 1), else LACP's code.
  int (*check)(int32_t port_index);
  // 0 with the key, else LACP's code.
  int (*admin_key)(int32_t port_index, uint16_t* key);
};

void lacp_ports_register(const LacpPortReaders& readers);
// 0 when LACP runs on the port; LACP's reason otherwise (252 an index outside
// its range, 279 no LACP record; 279 before LACP starts).
int lacp_port_check(int32_t port_index);
// 0 with the port's administrative key; LACP's code otherwise (279 before
// LACP starts).
int lacp_port_admin_key(int32_t port_index, uint16_t* key);
// The operator's LAG (1-3) a user port belongs to through its administrative
// key; 0 when it belongs to none or LACP does not run on it.
int32_t lacp_port_lag(int32_t uport);
