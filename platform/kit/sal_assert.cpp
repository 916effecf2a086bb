// Failed consistency checks stop the thread that found them.
#include <cstdio>

#include "platform/kit/sal.h"
#include "platform/os/os.h"

void sal_assert(const char* expr, const char* file, int line) {
  char msg[512];
  int n = std::snprintf(msg, sizeof msg, "ERROR: Assertion failed: (%s) at %s:%d\n", expr != nullptr ? expr : "",
                        file != nullptr ? file : "", line);
  if (n > 0) os_console_write(msg, n < static_cast<int>(sizeof msg) ? static_cast<size_t>(n) : sizeof msg - 1);
  // A platform wait, so manual-time advances and thread kills still work.
  for (;;) clk_sleep_us(kClkForever);
}
