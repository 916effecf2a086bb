// Random priority changes round four RSTP bridges in a ring, or fully
// meshed, while BPDUs are delivered one at a time in a random interleaving
// of the links: no step may leave the forwarding links closing a cycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "tests/stp/rstp_lab.h"
#include "tests/support/edge_cycle.h"

using namespace rstp_lab;

namespace {

// Whether the links forwarding at both ends close a cycle.
bool cycle(Lab& lab) {
  return links_close_a_cycle(lab.bridges.size(), lab.links, [&](const Link& l) {
    return l.up && lab.bridges[l.a]->hw_state[l.pa] == kRstpHwForwarding &&
           lab.bridges[l.b]->hw_state[l.pb] == kRstpHwForwarding;
  });
}

// In a seeded random order a bridge takes a new priority, a BPDU in flight
// is delivered (each direction of a link in order, the links interleaved at
// random), or a second passes on every bridge once what was sent before has
// arrived. With chords the bridges are fully meshed (0.3-2.3, 1.3-3.3 besides
// the ring 0.1-1.1, 1.2-2.1, 2.2-3.1, 3.2-0.2).
struct RingBursts {
  Lab lab;
  std::mt19937 rng;
  bool trace = false;
  std::map<std::pair<int, int>, std::string> shown;

  void print_changes(const std::string& when) {
    std::printf("%s\n", when.c_str());
    for (int b = 0; b < 4; ++b) {
      for (uint16_t p = 1; p <= 3; ++p) {
        const RstpPort& P = lab.port(b, p);
        char buf[300];
        std::snprintf(buf, sizeof buf,
                      "role %u/%u fwd %u hw %u agreed %u agree %u synced %u sync %u reRoot %u rr %u prop %u/%u root %02x/%u cost %u",
                      P.B_role, P.B_selectedRole, P.B_forwarding, lab.bridges[b]->hw_state[p], P.B_agreed, P.B_agree,
                      P.B_synced, P.B_sync, P.B_reRoot, P.B_rrWhile, P.B_proposing, P.B_proposed,
                      P.B_portPriority.B_rootId[7], P.B_portPriority.B_rootId[0] >> 4,
                      P.B_portPriority.B_rootPathCost / 200000);
        std::string& was = shown[{b, p}];
        if (was != buf) std::printf("  %d.%u %s\n", b, p, buf);
        was = buf;
      }
    }
  }

  void deliver_one() {
    const Frame& pick = lab.in_flight[rng() % lab.in_flight.size()];
    auto it = lab.in_flight.begin();
    while (it->bridge != pick.bridge || it->port != pick.port) ++it;
    Frame f = std::move(*it);
    lab.in_flight.erase(it);
    if (trace) {
      // Flags, root, root path cost, designated bridge and port.
      const uint8_t* d = f.bytes.data() + 17;  // past the Ethernet and LLC headers
      if (f.bytes.size() >= 17 + 35) {
        const uint32_t cost = uint32_t{d[13]} << 24 | uint32_t{d[14]} << 16 | uint32_t{d[15]} << 8 | d[16];
        std::printf("BPDU to %d.%u flags %02x root %x/%02x cost %u bridge %x/%02x port %02x\n", f.bridge, f.port, d[4],
                    d[5] >> 4, d[12], cost, d[17] >> 4, d[24], d[26]);
      } else {
        std::printf("BPDU to %d.%u\n", f.bridge, f.port);
      }
    }
    lab.deliver(f);
  }

  // The step of the first loop seen; empty if none.
  std::string run_seed(uint32_t seed, bool chords) {
    rng.seed(seed);
    for (int b = 0; b < 4; ++b) lab.add_bridge(4, static_cast<uint8_t>(b + 1), 61440);
    for (int b = 0; b < 4; ++b) lab.connect(b, b == 0 ? 1 : 2, (b + 1) % 4, b == 3 ? 2 : 1);
    if (chords) {
      lab.connect(0, 3, 2, 3);
      lab.connect(1, 3, 3, 3);
    }
    lab.run(20);
    if (cycle(lab)) return "before the changes";
    constexpr uint16_t kPriorities[] = {0, 4096, 8192, 32768, 61440};
    for (int step = 0; step < 3000; ++step) {
      const uint32_t what = rng() % 100;
      std::string when = "step " + std::to_string(step);
      if (what < 3) {
        const int b = static_cast<int>(rng() % 4);
        const uint16_t value = kPriorities[rng() % 5];
        lab.use(b);
        FE_Rstp_SetBridgePriority(value);
        when += ": bridge " + std::to_string(b) + " priority " + std::to_string(value);
      } else if (what < 6) {
        while (!lab.in_flight.empty()) {
          deliver_one();
          if (trace) print_changes(when + ": delivering");
          if (cycle(lab)) return when + ": delivering before a second passes";
        }
        lab.now_ms += 1000;
        for (auto& br : lab.bridges) {
          lab.use(*br);
          FE_Rstp_TickAll();
        }
        when += ": a second";
      } else if (!lab.in_flight.empty()) {
        deliver_one();
      }
      if (trace) print_changes(when);
      if (cycle(lab)) return when;
    }
    return "";
  }
};

// RSTP_RING_SEED replays one seed with a trace of its steps;
// RSTP_RING_SEEDS=N runs seeds 1 (or RSTP_RING_FIRST) to N instead of 1 to 200.
void run_seeds(bool chords, const char* name) {
  const char* replay = std::getenv("RSTP_RING_SEED");
  const char* count = std::getenv("RSTP_RING_SEEDS");
  const char* from = std::getenv("RSTP_RING_FIRST");
  const uint32_t first = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                         : from != nullptr ? static_cast<uint32_t>(std::strtoul(from, nullptr, 10))
                                           : 1;
  const uint32_t last = replay != nullptr ? first : count != nullptr ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 200;
  for (uint32_t seed = first; seed <= last; ++seed) {
    RingBursts lab;
    lab.trace = replay != nullptr;
    EXPECT_EQ(lab.run_seed(seed, chords), "") << name << " seed " << seed << " (RSTP_RING_SEED=" << seed << " replays it)";
  }
}

TEST(RstpRingBursts, RandomPriorityChangesNeverCloseTheRing) { run_seeds(false, "ring"); }

TEST(RstpRingBursts, RandomPriorityChangesNeverCloseTheMesh) { run_seeds(true, "mesh"); }

}  // namespace
