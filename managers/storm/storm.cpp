#include "managers/storm/storm.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_scope{0};
}

void storm_global_reset() { g_scope = 0; }
void storm_global_set(uint32_t value) { g_scope = value; }
void storm_global_get(uint32_t* out) {
  if (out != nullptr) *out = g_scope;
}
