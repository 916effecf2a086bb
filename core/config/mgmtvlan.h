// The management VLAN: the VLAN in which the switch's own IP interface sends
// and receives, and the CPU port's membership in it. None of these saves;
// callers save the item "mgmtvlan".
#pragma once

#include <cstdint>

int mgmtvlan_get(uint32_t* out);
int mgmtvlan_set(uint32_t vid);
// Adds the CPU port to the VLAN as a tagged member. 0 or the kit's error.
int cpuport_vlan_add(uint32_t vid);
// Takes the CPU port out of the VLAN. 0 or the kit's error.
int cpuport_vlan_remove(uint32_t vid);
