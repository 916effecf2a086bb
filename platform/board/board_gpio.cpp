#include <atomic>
#include <cstdlib>

#include "platform/board/board.h"

namespace {
std::atomic<uint32_t> g_hold_polls{0};

// Read once, before main and its threads: a restart by board_reset leaves
// the mark in the environment; it is not passed on further.
uint32_t read_start_mark() {
  const char* v = std::getenv(kBoardWarmStartEnv);
  uint32_t status = v != nullptr && v[0] == '1' ? 0x80000000u : 0;
  unsetenv(kBoardWarmStartEnv);
  return status;
}
const uint32_t g_gpiocore_status = read_start_mark();
}  // namespace

int32_t sb_gpiocore_status_get() { return static_cast<int32_t>(g_gpiocore_status); }

uint32_t board_gpio_in() {
  uint32_t n = g_hold_polls.load();
  while (n > 0 && !g_hold_polls.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : kBoardGpioResetButton;
}

void board_button_hold(uint32_t polls) { g_hold_polls.store(polls); }
