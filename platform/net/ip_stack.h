// Variables of the IP stack that the system reads and sets: the default
// time-to-live of sent packets and the IP forwarding flag. In lab mode a
// change also goes to the switch namespace's kernel settings.
#pragma once

#include <cstdint>

uint32_t ip_stack_default_ttl();
void ip_stack_default_ttl_set(uint32_t ttl);
uint32_t ip_stack_forwarding();
void ip_stack_forwarding_set(uint32_t on);
