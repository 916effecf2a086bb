// RSTP reconvergence in a ring of three engines on in-process links, on
// simulated time: the root's link to one bridge is cut and the clock runs
// until every bridge reaches the root again through forwarding ports. Each
// BPDU takes 1 ms across a link; the port timers tick once a simulated
// second. Figures: simulated milliseconds to reconverge (goal: under 50 ms
// on point-to-point links), BPDUs sent, and the CPU time of one run.
#include <benchmark/benchmark.h>

#include "tests/stp/rstp_lab.h"

using namespace rstp_lab;

namespace {

struct Result {
  uint64_t ms;
  size_t bpdus;
};

bool forwarding(Lab& lab, int b, uint16_t p) { return lab.port(b, p).B_forwarding == 1; }

// 0 -(1,1)- 1 -(2,1)- 2 -(2,2)- 0 with bridge 0 the root; bridge 2 blocks
// its port to bridge 1. Cutting 0-2 opens that alternate port at once;
// cutting 0-1 leaves bridge 1 without a way to the root until bridge 2
// offers one (proposal and agreement on point-to-point links, the forward
// delay twice on shared ones).
Result reconverge(bool point_to_point, bool cut_far) {
  Lab lab;
  lab.add_bridge(4, 0x01, 4096);
  lab.add_bridge(4, 0x02);
  lab.add_bridge(4, 0x03);
  if (!point_to_point) {
    for (int b = 0; b < 3; ++b) {
      lab.use(b);
      for (uint16_t p = 1; p <= 2; ++p) FE_Rstp_SetPortAdminP2P(p, 1);
    }
  }
  lab.hop_ms = 1;
  const int ab = lab.connect(0, 1, 1, 1);
  lab.connect(1, 2, 2, 1);
  const int ca = lab.connect(2, 2, 0, 2);
  lab.run(60);
  size_t sent = 0;
  for (auto& b : lab.bridges) sent += b->sent.size();
  const uint64_t t0 = lab.now_ms;
  lab.cut(cut_far ? ab : ca);
  // Then tick in 1 s steps until the remaining path forwards end to end.
  auto done = [&] {
    if (cut_far) return forwarding(lab, 1, 2) && forwarding(lab, 2, 1) && forwarding(lab, 2, 2) &&
                        forwarding(lab, 0, 2) && lab.port(1, 2).B_role == kRstpRoleRoot;
    return forwarding(lab, 2, 1) && forwarding(lab, 1, 2) && lab.port(2, 1).B_role == kRstpRoleRoot;
  };
  for (int s = 0; s < 120 && !done(); ++s) lab.tick();
  size_t after = 0;
  for (auto& b : lab.bridges) after += b->sent.size();
  return Result{lab.now_ms - t0, after - sent};
}

// Arguments: point-to-point (1) or shared (0); the far link (1) or the
// near one (0) cut.
void BM_RingReconverge(benchmark::State& state) {
  Result r{};
  for (auto _ : state) r = reconverge(state.range(0) != 0, state.range(1) != 0);
  state.counters["simulated_ms"] = static_cast<double>(r.ms);
  state.counters["bpdus"] = static_cast<double>(r.bpdus);
}
BENCHMARK(BM_RingReconverge)
    ->ArgNames({"p2p", "far"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
