// Small network settings: the IP stack's default time-to-live and IP
// forwarding flag (configuration item "ipconf", and the SNMP agent's IP
// group), and the BOOTP auto-configuration flag (item "bootp"), which makes
// the DHCP client ask for a TFTP server and a boot file.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

// The factory settings: time-to-live 64, no forwarding.
inline constexpr uint32_t kIpconfFactoryTtl = 64;
inline constexpr uint32_t kIpconfFactoryForwarding = 0;

// 0, or -4 when value is 256 or more (the setting is unchanged).
int ipconf_get_value(uint32_t* out);
int ipconf_set_value(uint32_t value);
// 0, or -4 when value is 2 or more.
int ipconf_get_flag(uint32_t* out);
int ipconf_set_flag(uint32_t value);

uint32_t bootp_flag_get();
void bootp_flag_set(uint32_t value);

// "ipconf": u16 = time-to-live (low byte) | forwarding flag (high byte).
int32_t ipconf_item_cb(uint32_t op, const ConfigAccessors* io);
// "bootp": one byte, auto-configuration on (non-zero) or off.
int32_t bootp_item_cb(uint32_t op, const ConfigAccessors* io);
