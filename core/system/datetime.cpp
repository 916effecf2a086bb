#include "core/system/datetime.h"

#include "platform/clock/clock.h"

uintptr_t time_init() { return 1; }

int time_set_datetime(const std::tm* date) {
  if (date == nullptr) return -1;
  std::tm copy = *date;
  clk_calendar_set(static_cast<int64_t>(timegm(&copy)));
  return 0;
}

int time_get_broken_down(std::tm* out) {
  if (out == nullptr) return -1;
  std::time_t t = static_cast<std::time_t>(clk_calendar_s());
  gmtime_r(&t, out);
  return 0;
}
