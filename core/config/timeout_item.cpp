#include "core/config/timeout_item.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_timeout{300};
}  // namespace

uint32_t session_get_timeout() { return g_timeout.load(); }
void session_set_timeout(uint32_t seconds) { g_timeout.store(seconds); }
