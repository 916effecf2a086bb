// The system clock (local time) and its time zone.
#pragma once

#include <cstdint>
#include <ctime>

uintptr_t time_init();
int time_set_datetime(const std::tm* date);
int time_get_broken_down(std::tm* out);
