#include "managers/port/port_counters.h"

#include <array>
#include <mutex>

#include "core/ports/board.h"

namespace {

using Counters = std::array<uint64_t, snmpValCount>;

// The chip's counters at each port's last clear, by user port - 1.
std::array<Counters, kMaxUports> g_base{};
std::mutex g_lock;

bool in_range(int32_t uport) { return uport >= 1 && uport <= kMaxUports; }

// Gauges show what they are now, whatever the clear.
bool is_gauge(bcm_stat_val_t type) { return type == snmpIfOutQLen; }

}  // namespace

int port_counters_get(int32_t uport, bcm_stat_val_t type, uint64_t* value) {
  uint32_t lport = 0;
  if (const int rc = uport_to_ulpm(uport, &lport); rc != 0) return rc;
  uint64_t now = 0;
  if (const int rc = bcmx_stat_get(static_cast<bcmx_lport_t>(lport), type, &now); rc != BCM_E_NONE) return rc;
  uint64_t base = 0;
  if (in_range(uport) && !is_gauge(type)) {
    std::lock_guard<std::mutex> guard(g_lock);
    base = g_base[static_cast<size_t>(uport - 1)][static_cast<size_t>(type)];
  }
  // A chip counter below the baseline was restarted underneath (the chip's
  // own reset): it counts from that restart.
  *value = now >= base ? now - base : now;
  return 0;
}

int port_counters_get32(int32_t uport, bcm_stat_val_t type, uint32_t* value) {
  if (value == nullptr) return BCM_E_PARAM;
  uint64_t v = 0;
  if (const int rc = port_counters_get(uport, type, &v); rc != 0) return rc;
  *value = static_cast<uint32_t>(v);
  return 0;
}

int port_counters_clear(int32_t uport) {
  uint32_t lport = 0;
  if (const int rc = uport_to_ulpm(uport, &lport); rc != 0) return rc;
  if (!in_range(uport)) return BCM_E_PARAM;
  Counters now{};
  for (int t = 0; t < snmpValCount; ++t) {
    const int rc = bcmx_stat_get(static_cast<bcmx_lport_t>(lport), static_cast<bcm_stat_val_t>(t),
                                 &now[static_cast<size_t>(t)]);
    if (rc != BCM_E_NONE) return rc;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  g_base[static_cast<size_t>(uport - 1)] = now;
  return 0;
}

void port_counters_clear_all() {
  for (int32_t p = 1; p <= board_info().uport_count; ++p) (void)port_counters_clear(p);
}

void port_counters_forget() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Counters& c : g_base) c.fill(0);
}
