// The per-port settings the switch chip cannot hold: the configured forced
// speed and duplex and the flow-control choice of every port, indexed by
// port index (user port - 1). Filled by the "portconf" item's load, read
// back by its save, changed by the port commands. Nothing here touches the
// chip.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPortSettingsSlots = 128;

void port_flowctrl_set(uint32_t port_index, uint8_t value);
uint8_t port_flowctrl_get(uint32_t port_index);
void port_speed_duplex_set(uint32_t port_index, int32_t speed, int32_t duplex);
int32_t port_speed_get(uint32_t port_index);
int32_t port_duplex_get(uint32_t port_index);
