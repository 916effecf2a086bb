// The system's reset: every front port is disabled and the address and
// multicast tables are emptied before the board resets, so nothing forwards
// on stale entries while it restarts.
#pragma once

[[noreturn]] void system_reboot();
