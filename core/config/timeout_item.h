// The management session idle time-out kept by the "timeout" configuration
// item: seconds, 0 for none.
#pragma once

#include <cstdint>

uint32_t session_get_timeout();
void session_set_timeout(uint32_t seconds);
