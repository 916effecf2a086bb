// The reset button and the DHCP lease renewal: one thread polls the button
// twice a second (a short press reboots, 21 polls held restore the factory
// settings and reboot) and asks for a new DHCP run of "eth1" once 40 % of
// its lease has passed.
#pragma once

#include <cstdint>

// Starts the thread "reset_button"; answers its handle, or 0 when it could
// not be made.
uintptr_t reset_button_start();
// The thread's loop; never returns.
void reset_button_thread(void* arg);

inline constexpr int32_t kResetButtonLongPolls = 21;
// Reads the button once: 0 nothing, 1 a press ended before 21 polls, 2 the
// 21st pressed poll.
int reset_button_poll();

// True when a renewal is due: the whole seconds since the lease started are
// a multiple of 5 and more than 40 % of a non-zero lease.
bool dhcp_lease_renewal_due(uint32_t now_ticks, uint32_t start_ticks, uint32_t lease_seconds);
// One renewal check of "eth1" (DHCP modes 2 and 3 only). True when a new
// DHCP run was asked for.
bool dhcp_lease_renewal_poll();
