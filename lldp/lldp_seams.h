// What the LLDP engine asks of neighbouring features: the VLAN membership of
// a port (from the VLAN manager) and a port's LACP record.
#pragma once

#include <cstdint>

// VIDs (ascending) of the VLANs whose member set holds the user port; at
// most max of them are written. Returns how many there are.
uint32_t lldp_port_vlans(uint32_t uport, uint16_t* vids, uint32_t max);
// 0 with the port's LACP administrative key when LACP runs on the port
// (port index p); non-zero otherwise.
int lldp_lacp_admin_key(uint32_t port_index, uint16_t* key);
