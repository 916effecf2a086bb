#include "core/config/boot_settings.h"

#include <atomic>

#include "platform/os/os.h"

namespace {

constexpr uint32_t kLoadedBit = 1;
// A wait looks again this often, whatever wakes it.
constexpr int64_t kRecheckUs = 100000;

std::atomic<bool> g_held{false};

OsEventFlags& loaded_flag() {
  static OsEventFlags flags;
  return flags;
}

}  // namespace

void boot_settings_hold() {
  g_held.store(true);
  loaded_flag().clear(kLoadedBit);
}

void boot_settings_loaded() {
  g_held.store(false);
  loaded_flag().set(kLoadedBit);
}

void boot_settings_wait() {
  while (g_held.load()) {
    OsBlockingScope blocked;
    loaded_flag().wait(kLoadedBit, OsEventFlags::kOr, kRecheckUs);
  }
}

bool boot_settings_held() { return g_held.load(); }
