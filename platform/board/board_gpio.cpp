#include <atomic>

#include "platform/board/board.h"

namespace {
std::atomic<uint32_t> g_hold_polls{0};
}

uint32_t board_gpio_in() {
  uint32_t n = g_hold_polls.load();
  while (n > 0 && !g_hold_polls.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : kBoardGpioResetButton;
}

void board_button_hold(uint32_t polls) { g_hold_polls.store(polls); }
