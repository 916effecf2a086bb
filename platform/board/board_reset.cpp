#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/board/board.h"
#include "platform/os/os.h"

namespace {

struct ResetSetup {
  std::mutex mu;
  std::vector<std::string> argv;
  bool no_reboot = false;
  bool set = false;
  OsAlarm* watchdog = nullptr;
};

ResetSetup& setup() {
  static ResetSetup* s = new ResetSetup;
  return *s;
}

void close_descriptors_above_stderr() {
  if (close_range(3, ~0U, 0) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) close(static_cast<int>(fd));
}

void watchdog_fired(void*) { board_reset(); }

}  // namespace

void board_reset_setup(const std::vector<std::string>& argv, bool no_reboot) {
  ResetSetup& s = setup();
  std::lock_guard<std::mutex> g(s.mu);
  s.argv = argv;
  s.no_reboot = no_reboot;
  s.set = true;
}

void board_reset() {
  ResetSetup& s = setup();
  std::vector<std::string> argv;
  bool exec_it;
  {
    std::lock_guard<std::mutex> g(s.mu);
    argv = s.argv;
    exec_it = s.set && !s.no_reboot && !argv.empty();
  }
  os_console_flush_held();
  os_console_restore();
  std::fflush(nullptr);
  if (!exec_it) _exit(kBoardResetExitCode);
  close_descriptors_above_stderr();
  // The restarted firmware is a warm start (sb_gpiocore_status_get).
  setenv(kBoardWarmStartEnv, "1", 1);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());
  std::fprintf(stderr, "switchd: board reset: cannot restart: %s\n", std::strerror(errno));
  _exit(kBoardResetExitCode);
}

void board_watchdog_arm(uint32_t ticks) {
  ResetSetup& s = setup();
  OsAlarm* old;
  {
    std::lock_guard<std::mutex> g(s.mu);
    old = s.watchdog;
    s.watchdog = nullptr;
  }
  if (old != nullptr) os_alarm_delete(old);
  if (ticks == 0) return;
  OsAlarm* a = os_alarm_create(ticks, 0, watchdog_fired, nullptr);
  std::lock_guard<std::mutex> g(s.mu);
  s.watchdog = a;
}

void board_reboot() {
  board_watchdog_arm(1);
  for (;;) clk_sleep_us(kClkForever);
}
