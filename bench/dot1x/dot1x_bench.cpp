// The cost of one 802.1X exchange through the event ring: an EAPOL-Start on
// a port in Auto (Request/Identity sent), the identity answer, a server
// challenge relayed, the supplicant's answer and the server's Success, the
// port authorised in the chip, then an EAPOL-Logoff. Figures: time per
// exchange, the share of exchanges that ended authorised (1), and the
// "Proto" blocks still held after each exchange (goal: 0 - the event ring and
// the records exist before the first event, and nothing an exchange takes
// stays behind).
#include <benchmark/benchmark.h>

#include <cstring>
#include <span>
#include <vector>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint8_t kPort = 4;

std::vector<uint8_t> eapol(uint8_t type, std::vector<uint8_t> body) {
  std::vector<uint8_t> f = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03, 2, 0, 0, 0, 0, 5, 0x88, 0x8e, 2, type,
                            static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  f.reserve(f.size() + body.size());
  f.insert(f.end(), body.begin(), body.end());
  f.resize(f.size() < 60 ? 60 : f.size());
  return f;
}

void rx(const std::vector<uint8_t>& f) { dot1X_RxFrame(kPort + 1, std::span<const uint8_t>(f.data(), f.size())); }

void setup() {
  static bool done = [] {
    bcmx_device_attach(0);
    board_select_port_map(1u << 21);
    FE_ProtoSupInit();
    dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2));
    dot1X_SetTxHook([](uint8_t, const uint8_t*, uint32_t) {});
    dot1X_SetGlobalState(1);
    dot1X_PortStatusChange(kPort, 1, 1);
    uint8_t ports[kDot1xBitmapMax] = {1u << kPort};
    dot1X_EnablePorts(ports);
    dot1X_SetPortControl(kPort, DOT1X_AUTO);
    return true;
  }();
  (void)done;
}

void BM_Exchange(benchmark::State& state) {
  setup();
  const auto start = eapol(1, {});
  const auto logoff = eapol(2, {});
  size_t allocated = 0;
  size_t authorised = 0;
  for (auto _ : state) {
    const size_t before = sal_alloc_stats("Proto").blocks;
    rx(start);
    Dot1xPortRecord* pr = dot1X_LookupPort(kPort);
    const auto cur = static_cast<uint8_t>(pr->auth->currentId);
    rx(eapol(0, {2, cur, 0, 10, 1, 'a', 'l', 'i', 'c', 'e'}));
    const uint8_t challenge[] = {1, 9, 0, 6, 4, 'c'};
    dot1X_RadiusEapCallback(kPort, challenge, sizeof challenge);
    rx(eapol(0, {2, 9, 0, 6, 4, 'r'}));
    const uint8_t success[] = {3, 9, 0, 4};
    dot1X_RadiusEapCallback(kPort, success, sizeof success);
    uint32_t pae = 0;
    dot1X_GetPortAuthParam(kPort, 0, &pae);
    authorised += pae == PAE_AUTHENTICATED ? 1 : 0;
    rx(logoff);
    allocated += sal_alloc_stats("Proto").blocks - before;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["authorised"] = benchmark::Counter(static_cast<double>(authorised) / n);
  state.counters["proto_blocks_left"] = benchmark::Counter(static_cast<double>(allocated) / n);
}
BENCHMARK(BM_Exchange);

}  // namespace

BENCHMARK_MAIN();
