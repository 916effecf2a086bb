#include "core/system/reset_button.h"

#include <atomic>

#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/netif.h"
#include "platform/board/board.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr int kStackSize = 16384;
constexpr int kPriority = 128;
constexpr uint32_t kPollUs = 500000;
constexpr uint32_t kTicksPerSecond = 100;
constexpr const char* kIfName = "eth1";

// Touched only by the polling thread (and tests, which poll by hand).
std::atomic<int32_t> g_pressed_polls{0};

}  // namespace

int reset_button_poll() {
  if ((board_gpio_in() & kBoardGpioResetButton) == 0) {
    if (g_pressed_polls.fetch_add(1) + 1 >= kResetButtonLongPolls) {
      g_pressed_polls.store(0);
      return 2;
    }
    return 0;
  }
  if (g_pressed_polls.load() > 0) {
    g_pressed_polls.store(0);
    return 1;
  }
  return 0;
}

bool dhcp_lease_renewal_due(uint32_t now_ticks, uint32_t start_ticks, uint32_t lease_seconds) {
  const uint64_t elapsed = (now_ticks - start_ticks) / kTicksPerSecond;
  return lease_seconds != 0 && elapsed % 5 == 0 && 5 * elapsed > 2 * static_cast<uint64_t>(lease_seconds);
}

bool dhcp_lease_renewal_poll() {
  const int mode = netif_get_state(kIfName);
  if (mode != static_cast<int>(NETIF_MODE_DHCP) && mode != static_cast<int>(NETIF_MODE_DHCP_FALLBACK)) return false;
  if (!dhcp_lease_renewal_due(clk_ticks(), netif_lease_start(), netif_lease_time())) return false;
  // One renewal per lease: the next successful run records a new one.
  netif_lease_time_clear();
  netif_configure(kIfName, NETIF_MODE_DHCP, nullptr, nullptr, nullptr);
  return true;
}

void reset_button_thread(void*) {
  for (;;) {
    switch (reset_button_poll()) {
      case 1:
        con_puts("Reset button is pressed, system is going to reboot!");
        board_reboot();
      case 2:
        con_puts("Reset button is pressed, system is going to restore default configuration...");
        {
          // A restore that runs ends first; the board resets whatever came.
          ConfigWriterPass pass;
          config_restore_factory_all();
          config_save_all();
        }
        con_puts("Restore default configuration completely.");
        con_puts("Now system is going to reboot ...");
        board_reboot();
      default:
        break;
    }
    sal_usleep(kPollUs);
    dhcp_lease_renewal_poll();
  }
}

uintptr_t reset_button_start() {
  sal_thread_t t = sal_thread_create("reset_button", kStackSize, kPriority, reset_button_thread, nullptr);
  if (t == SAL_THREAD_ERROR || t == nullptr) {
    event_logf(LOG_WARNING, LOGMOD_INIT, "%s\n", "Init: falha ao criar thread reset_button");
    return 0;
  }
  return reinterpret_cast<uintptr_t>(t);
}
