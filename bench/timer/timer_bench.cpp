// The protocol timer service: the cost of starting and stopping many timers,
// and how regularly 1,000 periodic 10 ms timers fire on the real clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/proto/wp_timer.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"

namespace {

void nothing(wpTimer*, void*) {}

bool service() {
  static const bool started = wpTimerInit() == 0;
  return started;
}

// Starts 10,000 idle timers at spread durations (the delta list's insertion
// walk grows with the list), then stops them all.
void BM_StartStop10k(benchmark::State& state) {
  if (!service()) return state.SkipWithError("timer service did not start");
  constexpr int kTimers = 10000;
  std::vector<wpTimer*> timers(kTimers);
  for (auto& t : timers) t = wpTimerCreate(nothing, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kTimers; ++i) wpTimerStart(timers[i], 60000 + static_cast<uint32_t>((i * 7919) % 50000));
    for (int i = 0; i < kTimers; ++i) wpTimerStop(timers[i]);
  }
  state.counters["ns_per_start_stop"] = benchmark::Counter(
      static_cast<double>(kTimers) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (auto t : timers) wpTimerDelete(t);
}
BENCHMARK(BM_StartStop10k)->Unit(benchmark::kMillisecond);

// 1,000 periodic timers of 10 ms for two seconds: the spread of the
// intervals between firings of one timer.
constexpr int kPeriodic = 1000;
constexpr int kMaxFires = 400;
struct Fires {
  std::atomic<int> n{0};
  uint64_t at[kMaxFires];
};
std::vector<Fires>* g_fires = nullptr;

void fired(void* arg) {
  Fires& f = (*g_fires)[reinterpret_cast<uintptr_t>(arg)];
  const int i = f.n.fetch_add(1);
  if (i < kMaxFires) f.at[i] = clk_now_us();
}

void BM_PeriodicJitter(benchmark::State& state) {
  if (!service()) return state.SkipWithError("timer service did not start");
  std::vector<Fires> fires(kPeriodic);
  g_fires = &fires;
  std::vector<wpTimer*> timers(kPeriodic);
  for (auto _ : state) {
    const uint32_t period = 10;
    for (int i = 0; i < kPeriodic; ++i) {
      timers[i] = wpTimerCreateEx(WP_TIMER_PERIODIC, fired);
      wpTimerStartEx(timers[i], &period, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    }
    sal_usleep(2000000);
    for (auto t : timers) wpTimerStopEx(t, nullptr);
    for (auto t : timers) wpTimerDeleteEx(t);
  }
  std::vector<double> dev;
  uint64_t total = 0;
  for (auto& f : fires) {
    const int n = std::min(f.n.load(), kMaxFires);
    total += static_cast<uint64_t>(f.n.load());
    for (int i = 1; i < n; ++i) dev.push_back(std::fabs(static_cast<double>(f.at[i] - f.at[i - 1]) - 10000.0));
  }
  std::sort(dev.begin(), dev.end());
  double sum = 0;
  for (double d : dev) sum += d;
  if (!dev.empty()) {
    state.counters["fires_per_timer"] = static_cast<double>(total) / kPeriodic;
    state.counters["jitter_mean_us"] = sum / static_cast<double>(dev.size());
    state.counters["jitter_p99_us"] = dev[dev.size() * 99 / 100];
    state.counters["jitter_max_us"] = dev.back();
  }
  g_fires = nullptr;
}
BENCHMARK(BM_PeriodicJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
