#include "core/config/boot_settings.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/log/event_log.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kLoadedBit = 1;
// A wait looks again this often, whatever wakes it.
constexpr int64_t kRecheckUs = 100000;
// How often the watch of a long load looks at it.
constexpr uint32_t kWatchTicks = 1000000 / kClkTickUs;
// Work a load step may put after the load.
constexpr size_t kAfterRows = 8;
// The lineage word of the load's threads (os_thread_lineage): its top bits
// mark it, the rest counts the loads.
constexpr uint64_t kLoadLineage = uint64_t{0xb007} << 48;

std::atomic<bool> g_held{false};
std::atomic<uint64_t> g_load{0};  // the load's lineage word while it runs
std::atomic<uint64_t> g_loads{0};
std::atomic<const char*> g_step{nullptr};
std::atomic<uint64_t> g_since_us{0};      // the hold's start
std::atomic<uint64_t> g_next_say_us{0};   // the long load's next report
std::atomic<bool> g_said{false};          // a report went out
std::atomic<bool> g_refusal_told{false};  // a refused wait was logged

struct After {
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
};
std::mutex g_after_lock;
std::array<After, kAfterRows> g_after{};
OsAlarm* g_watch = nullptr;

OsEventFlags& loaded_flag() {
  static OsEventFlags flags;
  return flags;
}

const char* step_text() {
  const char* item = g_step.load();
  return item != nullptr ? item : "between two configuration items";
}

// Says what the load still does, on the console and in the event log.
void say(const char* text) {
  con_printf("%s\n", text);
  event_log(LOG_WARNING, LOGMOD_PERSISTENCIA, text);
}

void watch(void*) {
  if (!g_held.load()) return;
  const uint64_t now = clk_now_us();
  if (now < g_next_say_us.load()) return;
  g_next_say_us.store(now + kBootLoadReportUs);
  g_said.store(true);
  char text[200];
  std::snprintf(text, sizeof text,
                "Still loading the saved settings after %llu s (item \"%.60s\"); Telnet, SSH and the web take "
                "no connection until they are in",
                static_cast<unsigned long long>((now - g_since_us.load()) / 1000000), step_text());
  say(text);
}

}  // namespace

void boot_settings_hold() {
  g_held.store(true);
  loaded_flag().clear(kLoadedBit);
  const uint64_t now = clk_now_us();
  g_since_us.store(now);
  g_next_say_us.store(now + kBootLoadReportUs);
  g_said.store(false);
  g_refusal_told.store(false);
  g_step.store(nullptr);
  if (g_watch == nullptr) g_watch = os_alarm_create(kWatchTicks, kWatchTicks, watch, nullptr);
}

void boot_settings_loaded() {
  if (g_watch != nullptr) {
    os_alarm_delete(g_watch);  // returns once the watch cannot run any more
    g_watch = nullptr;
  }
  if (g_held.load() && g_said.load()) {
    char text[120];
    std::snprintf(text, sizeof text, "The saved settings are in after %llu s",
                  static_cast<unsigned long long>((clk_now_us() - g_since_us.load()) / 1000000));
    say(text);
  }
  g_held.store(false);
  loaded_flag().set(kLoadedBit);
  std::array<After, kAfterRows> work{};
  {
    std::lock_guard<std::mutex> hold(g_after_lock);
    work = g_after;
    g_after = {};
  }
  for (const After& a : work)
    if (a.fn != nullptr) a.fn(a.arg);
}

bool boot_settings_wait() {
  const uint64_t load = g_load.load();
  if (g_held.load() && load != 0 && os_thread_lineage() == load) {
    // The load may be waiting for this very thread: it must not wait for
    // the load's end.
    if (!g_refusal_told.exchange(true))
      event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "A thread of the load (item \"%.60s\") may not wait for the held "
                 "services; its work must go after the load", step_text());
    return false;
  }
  while (g_held.load()) {
    OsBlockingScope blocked;
    loaded_flag().wait(kLoadedBit, OsEventFlags::kOr, kRecheckUs);
  }
  return true;
}

bool boot_settings_held() { return g_held.load(); }

BootSettingsLoad::BootSettingsLoad() : outer_(os_thread_lineage()) {
  const uint64_t word = kLoadLineage | (g_loads.fetch_add(1) + 1);
  g_load.store(word);
  os_thread_lineage_set(word);
}

BootSettingsLoad::~BootSettingsLoad() {
  os_thread_lineage_set(outer_);
  g_load.store(0);
  g_step.store(nullptr);
}

void boot_settings_step(const char* item) { g_step.store(item); }

bool boot_settings_after(void (*fn)(void* arg), void* arg) {
  if (fn == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(g_after_lock);
    if (g_held.load()) {
      for (After& a : g_after) {
        if (a.fn != nullptr) continue;
        a = After{fn, arg};
        return true;
      }
      return false;
    }
  }
  fn(arg);
  return true;
}
