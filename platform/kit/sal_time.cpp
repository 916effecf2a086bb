// Sleeps, uptime, pseudo-random numbers and small string helpers.
#include <strings.h>

#include <cstring>
#include <mutex>

#include "platform/kit/sal.h"
#include "platform/os/os.h"

void sal_usleep(uint32_t usec) { clk_sleep_us(usec); }

void sal_sleep(int sec) {
  if (sec > 0) clk_sleep_us(static_cast<uint64_t>(sec) * 1000000);
}

uint32_t sal_time() { return static_cast<uint32_t>(clk_now_us() / 1000000); }

uint32_t sal_time_usecs() { return static_cast<uint32_t>(clk_now_us()); }

namespace {

struct Rand {
  std::mutex mu;
  uint64_t state = 0x853c49e6748fea9bULL;
};

Rand& rand_state() {
  static Rand* r = new Rand;
  return *r;
}

}  // namespace

int sal_rand() {
  Rand& r = rand_state();
  std::lock_guard<std::mutex> g(r.mu);
  // 64-bit LCG; the high bits are the well-mixed ones.
  r.state = r.state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int>((r.state >> 33) & SAL_RAND_MAX);
}

void sal_srand(uint32_t seed) {
  Rand& r = rand_state();
  std::lock_guard<std::mutex> g(r.mu);
  r.state = (static_cast<uint64_t>(seed) << 16) ^ 0x853c49e6748fea9bULL;
}

int sal_memcmp(const void* a, const void* b, size_t n) {
  int c = std::memcmp(a, b, n);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int sal_strcasecmp(const char* a, const char* b) { return strcasecmp(a, b); }
