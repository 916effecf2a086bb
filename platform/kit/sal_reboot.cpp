#include "platform/board/board.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"

void sal_reboot() {
  static const char msg[] = "Resetting...\n";
  os_console_write(msg, sizeof msg - 1);
  clk_sleep_us(1000000);
  board_reboot();
}
