// Failed consistency checks stop the thread that found them.
#include "platform/kit/sal.h"
#include "platform/os/os.h"

void sal_assert(const char* expr, const char* file, int line) {
  os_console_printf("ERROR: Assertion failed: (%s) at %s:%d\n", expr != nullptr ? expr : "",
                    file != nullptr ? file : "", line);
  // A platform wait, so manual-time advances and thread kills still work.
  for (;;) clk_sleep_us(kClkForever);
}
