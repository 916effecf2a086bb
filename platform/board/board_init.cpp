#include <mutex>

#include "platform/board/board.h"
#include "platform/board/flash.h"
#include "platform/board/manufacture.h"
#include "platform/board/nvram.h"

int plf_board_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    nvram_init();
    flash_init();
    board_manufacture();
  });
  return 0;
}
