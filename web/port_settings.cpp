#include "web/port_settings.h"

#include <array>
#include <atomic>

namespace {

// One word per value: readers and writers are the threads that own a change.
std::array<std::atomic<uint8_t>, kPortSettingsSlots> g_flow{};
std::array<std::atomic<int32_t>, kPortSettingsSlots> g_speed{};
std::array<std::atomic<int32_t>, kPortSettingsSlots> g_duplex{};

}  // namespace

// Indexes beyond the table are ignored (reads give 0).
void port_flowctrl_set(uint32_t i, uint8_t value) {
  if (i < kPortSettingsSlots) g_flow[i].store(value);
}
uint8_t port_flowctrl_get(uint32_t i) { return i < kPortSettingsSlots ? g_flow[i].load() : 0; }
void port_speed_duplex_set(uint32_t i, int32_t speed, int32_t duplex) {
  if (i >= kPortSettingsSlots) return;
  g_speed[i].store(speed);
  g_duplex[i].store(duplex);
}
int32_t port_speed_get(uint32_t i) { return i < kPortSettingsSlots ? g_speed[i].load() : 0; }
int32_t port_duplex_get(uint32_t i) { return i < kPortSettingsSlots ? g_duplex[i].load() : 0; }
