// Moving the root of MSTP trees between bridges joined by parallel links or
// in a ring, one BPDU at a time: no tree may ever forward on a cycle of
// links, and the new tree must forward again from the BPDU exchange, not
// after a forward delay of simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "tests/mstp/mstp_lab.h"
#include "tests/support/edge_cycle.h"

using namespace mstp_lab;

namespace {

constexpr uint16_t kLinks = 3;

// VLAN 10 in MSTI 1 (slot 1); max age 6, forward delay 4.
void region() {
  FE_SetVidToMstId(1, 1, 10, 10);
  mstp_engine()->settings.MaxAge = 6;
  mstp_engine()->settings.ForwardDelay = 4;
}

// Well below the forward delay of 4 s: the handshake, not the timers. A
// second may pass where the transmit hold count has held a BPDU back.
constexpr int kBound = 1;

// Bridges joined by links, checked after every BPDU delivered: in each
// tree the links forwarding at both ends never close a cycle.
struct Net : ::testing::Test {
  Lab lab;
  std::string loops;  // what the checks saw, one line per loop

  // Bridges of MAC 1, 2, ...; bridge 0 the root of both trees.
  void make(int bridges) {
    for (int b = 0; b < bridges; ++b) lab.add_bridge(4, static_cast<uint8_t>(b + 1), [] { region(); });
    for (int b = 0; b < bridges; ++b) {
      lab.use(b);
      FL_SetBridgePriority(0, b == 0 ? 0 : 0x8000);
      FL_SetBridgePriority(1, b == 0 ? 0 : 8);
    }
  }

  // Links of a tree that forward at both ends (the kit's state).
  int open_links(uint16_t slot) {
    int n = 0;
    for (const Link& l : lab.links) {
      const auto state = [&](int b, uint16_t port) {
        return lab.bridges[b]->hw[{port, lab.bridges[b]->engine->VG_MstpInstanceTable[slot].stgId}];
      };
      n += l.up && state(l.a, l.pa) == 4 && state(l.b, l.pb) == 4 ? 1 : 0;
    }
    return n;
  }

  // Bridges 0-3 in a ring: 0.0-1.0, 1.1-2.0, 2.1-3.0, 3.1-0.1.
  void ring_of_four() {
    for (int b = 0; b < 4; ++b) lab.connect(b, b == 0 ? 0 : 1, (b + 1) % 4, b == 3 ? 1 : 0);
  }

  // With every bridge reachable, a tree has one link fewer than bridges;
  // any more closes a cycle.
  int tree_links() const { return static_cast<int>(lab.bridges.size()) - 1; }

  // Whether the links of a tree that forward at both ends close a cycle.
  bool cycle(uint16_t slot) {
    const auto state = [&](int b, uint16_t port) {
      return lab.bridges[b]->hw[{port, lab.bridges[b]->engine->VG_MstpInstanceTable[slot].stgId}];
    };
    return links_close_a_cycle(lab.bridges.size(), lab.links,
                               [&](const Link& l) { return l.up && state(l.a, l.pa) == 4 && state(l.b, l.pb) == 4; });
  }

  void check(const char* when) {
    for (uint16_t s = 0; s < 2; ++s) {
      if (cycle(s)) loops += std::string(when) + ": tree " + std::to_string(s) + "\n";
    }
  }

  // Delivers the queued BPDUs one by one, checking for a loop after each.
  void pump(const char* when) {
    check(when);
    for (int guard = 0; guard < 100000 && !lab.in_flight.empty(); ++guard) {
      Frame f = std::move(lab.in_flight.front());
      lab.in_flight.pop_front();
      lab.use(f.bridge);
      FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
      check(when);
    }
  }

  // A priority change on one bridge, CIST (slot 0, full value) or MSTI 1
  // (slot 1, the top four bits).
  void set_priority(int bridge, uint16_t slot, uint32_t value, const char* when) {
    lab.use(bridge);
    FL_SetBridgePriority(slot, value);
    pump(when);
  }

  // Seconds ticked, each one's BPDUs delivered one by one.
  void run(int seconds, const char* when) {
    for (int i = 0; i < seconds; ++i) {
      for (size_t b = 0; b < lab.bridges.size(); ++b) {
        lab.use(static_cast<int>(b));
        FL_MstpTimerTick();
        pump(when);
      }
    }
  }

  // Every tree spans the bridges, with the given roots of the CIST and
  // MSTI 1 (-1: the CIST's).
  bool spanning(int root, int msti_root = -1) {
    for (uint16_t s = 0; s < 2; ++s) {
      const int want = s == 1 && msti_root >= 0 ? msti_root : root;
      if (open_links(s) != tree_links()) return false;
      for (size_t b = 0; b < lab.bridges.size(); ++b) {
        if ((lab.bridge_tree(static_cast<int>(b), s).rootPortId == 0) != (static_cast<int>(b) == want)) return false;
      }
    }
    return true;
  }

  // The root of both trees moves: `to` takes priority 0, then `from` goes
  // to 32768; the new tree must span within `bound` seconds and stay.
  void move_root(int from, int to, int bound, int move) {
    set_priority(to, 0, 0, "new root, CIST");
    set_priority(to, 1, 0, "new root, MSTI 1");
    set_priority(from, 0, 0x8000, "old root, CIST");
    set_priority(from, 1, 8, "old root, MSTI 1");
    EXPECT_LE(seconds_to_span(to, -1, 10, "converging"), bound) << "move " << move;
    run(10, "settled");
    EXPECT_TRUE(spanning(to)) << "move " << move;
  }

  // Bridge 0 (K), the root of both trees at priority 0, gives up the root
  // and takes it back, three times: `next` is the root meanwhile, and no
  // check may have seen a loop.
  void root_gives_up_and_comes_back(int next) {
    for (int round = 0; round < 3; ++round) {
      set_priority(0, 0, 0xF000, "K gives up, CIST");
      set_priority(0, 1, 15, "K gives up, MSTI 1");
      run(10, "after K gave up");
      EXPECT_TRUE(spanning(next)) << round;
      set_priority(0, 0, 0, "K back, CIST");
      set_priority(0, 1, 0, "K back, MSTI 1");
      run(10, "after K came back");
      EXPECT_TRUE(spanning(0)) << round;
    }
    EXPECT_EQ(loops, "");
  }

  // Seconds ticked until spanning(root, msti_root), at most limit.
  int seconds_to_span(int root, int msti_root, int limit, const char* when) {
    int t = 0;
    while (!spanning(root, msti_root) && t < limit) {
      run(1, when);
      ++t;
    }
    return t;
  }
};

// A (MAC 1) and B (MAC 2), port i of A to port i of B. A starts as the
// root of both trees.
struct RootMove : Net {
  void SetUp() override {
    make(2);
    for (uint16_t i = 0; i < kLinks; ++i) lab.connect(0, i, 1, i);
    lab.run(20);
    ASSERT_TRUE(spanning(0));
  }
};

TEST_F(RootMove, BothSwapPrioritiesRepeatedly) {
  for (int move = 0; move < 6; ++move) move_root(move % 2, 1 - move % 2, kBound, move);
  EXPECT_EQ(loops, "");
}

// B starts in another region (another name), so A hears it as a partner
// outside its region, then joins A's region. Right after, the root moves
// to B: what A heard B send as an outside partner does not hold B's new
// name back.
TEST_F(Net, APartnerThatJoinsTheRegionMovesTheRootAtOnce) {
  make(2);
  MstpConfigId& b_id = lab.bridges[1]->engine->configId;
  std::memcpy(b_id.name, "elsewhere", 10);
  for (uint16_t i = 0; i < kLinks; ++i) lab.connect(0, i, 1, i);
  run(5, "two regions");
  b_id = lab.bridges[0]->engine->configId;
  lab.use(1);
  for (uint16_t s = 0; s < 2; ++s) FL_MstpReselectTree(s);
  pump("B joins");
  run(1, "one region");
  ASSERT_TRUE(spanning(0));
  move_root(0, 1, kBound, 0);
  EXPECT_EQ(loops, "");
}

TEST_F(RootMove, OnlyOneBridgeChanges) {
  // B holds 4096 in both trees; A moves between 0 (root) and 32768.
  set_priority(1, 0, 0x1000, "setup");
  set_priority(1, 1, 1, "setup");
  run(10, "setup");
  for (int move = 0; move < 6; ++move) {
    const bool a_root = move % 2 != 0;
    set_priority(0, 0, a_root ? 0 : 0x8000, "CIST");
    set_priority(0, 1, a_root ? 0 : 8, "MSTI 1");
    EXPECT_LE(seconds_to_span(a_root ? 0 : 1, -1, 10, "converging"), kBound) << "move " << move;
    run(10, "settled");
    EXPECT_TRUE(spanning(a_root ? 0 : 1)) << "move " << move;
  }
  EXPECT_EQ(loops, "");
}

TEST_F(RootMove, OnlyTheMstiRootMoves) {
  // The CIST stays at A; MSTI 1 alone moves, which changes nothing in the
  // CIST messages the MSTI messages ride on.
  for (int move = 0; move < 4; ++move) {
    const int to = move % 2 == 0 ? 1 : 0;
    set_priority(to, 1, 0, "new root, MSTI 1");
    set_priority(1 - to, 1, 8, "old root, MSTI 1");
    EXPECT_LE(seconds_to_span(0, to, 10, "converging"), kBound) << "move " << move;
    run(10, "settled");
  }
  EXPECT_EQ(loops, "");
}

TEST_F(RootMove, RootPortMovingBackToABetterLinkForwardsAtOnce) {
  // B's first link costs more, so its root port moves to the second one;
  // the cost restored, it moves back. The old root port turns alternate and
  // discards, so the new one forwards at once: no wait for a hello or a
  // forward delay.
  auto cost = [&](uint32_t value) {
    lab.use(1);
    for (uint16_t s = 0; s < 2; ++s) FL_SetPortInstParam(0, s, 0xFFFFFFFFu, value, value);
    pump("cost");
  };
  for (int round = 0; round < 3; ++round) {
    cost(200000000);
    EXPECT_EQ(seconds_to_span(0, -1, 10, "away"), 0) << round;
    EXPECT_EQ(lab.bridge_tree(1, 0).rootPortId & 0xFF, 2) << round;
    cost(2000000);
    EXPECT_EQ(seconds_to_span(0, -1, 10, "back"), 0) << round;
    for (uint16_t s = 0; s < 2; ++s) {
      EXPECT_EQ(lab.bridge_tree(1, s).rootPortId & 0xFF, 1) << round;
      EXPECT_NE(lab.tree(1, 0, s).forwarding, 0u) << round;
    }
    run(5, "settled");
  }
  EXPECT_EQ(loops, "");
}

// A ring of three (A.0-B.0, B.1-C.0, C.1-A.1), the root of both trees
// moving on round it: each bridge in turn takes priority 0 and the last
// root goes back to 32768.
TEST_F(Net, RootMovesRoundARing) {
  make(3);
  lab.connect(0, 0, 1, 0);
  lab.connect(1, 1, 2, 0);
  lab.connect(2, 1, 0, 1);
  lab.run(20);
  ASSERT_TRUE(spanning(0));
  for (int move = 0; move < 6; ++move) move_root(move % 3, (move + 1) % 3, kBound, move);
  EXPECT_EQ(loops, "");
}

// K (bridge 0), the root of both trees, hangs on A (bridge 1); A and B
// (bridge 2) are joined by two links. K gives up the root: B may take A's
// new word on one link while the other still holds K's old root from A.
// That old root must never come back to A as a root path over the other
// link, a loop over the two links until it aged.
TEST_F(Net, ARootGivingUpLeavesNoStaleRootBetweenTwoParallelLinks) {
  make(3);
  lab.connect(0, 0, 1, 0);
  lab.connect(1, 1, 2, 1);
  lab.connect(1, 2, 2, 2);
  lab.run(20);
  ASSERT_TRUE(spanning(0));
  root_gives_up_and_comes_back(1);
}

}  // namespace
namespace {

// K (bridge 0), the root of both trees, hangs on A (bridge 1) and B
// (bridge 2, the next best); A and B are joined by two links, B-C and C-A
// close a ring. K gives up the root and takes it back, three times: the old
// root is never counted up round the ring.
TEST_F(Net, ARootGivingUpLeavesNoStaleRootRoundARing) {
  make(4);
  lab.use(2);
  FL_SetBridgePriority(0, 0x2000);
  FL_SetBridgePriority(1, 2);
  lab.connect(0, 0, 1, 0);
  lab.connect(0, 1, 2, 0);
  lab.connect(1, 1, 2, 1);
  lab.connect(1, 2, 2, 2);
  lab.connect(2, 3, 3, 0);
  lab.connect(3, 1, 1, 3);
  lab.run(20);
  ASSERT_TRUE(spanning(0));
  root_gives_up_and_comes_back(2);
}

}  // namespace
namespace {

// MSTI 1's root (B, bridge 1) in a ring A-B-C-D (0.0-1.0, 1.1-2.0,
// 2.1-3.0, 3.1-0.1); D hangs on C. D takes the root and gives it back
// (a worse priority than B's) while every BPDU towards C is lost: C still
// holds B's tree, and its port towards D forwards on the agreement D gave
// as C's child. D's port there forwards too, as the root's designated port:
// once D's word reaches C (by its next hello), C's port discards; it never
// agrees B's next proposal on that old agreement.
TEST_F(Net, ARootThatGivesUpWhileItsWordIsLostIsDisputed) {
  make(4);
  const uint32_t msti[] = {8, 1, 2, 8};
  for (int b = 0; b < 4; ++b) {
    lab.use(b);
    FL_SetBridgePriority(1, msti[b]);
  }
  ring_of_four();
  lab.run(20);
  ASSERT_TRUE(spanning(0, 1));
  ASSERT_EQ(lab.bridge_tree(3, 1).rootPortId & 0xFF, 1);  // towards C
  // Delivers what is in flight, losing what goes to C.
  const auto pump_losing_c = [&](const char* when) {
    for (int guard = 0; guard < 100000 && !lab.in_flight.empty(); ++guard) {
      Frame f = std::move(lab.in_flight.front());
      lab.in_flight.pop_front();
      if (f.bridge == 2) continue;
      lab.use(f.bridge);
      FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
      check(when);
    }
  };
  lab.use(3);
  FL_SetBridgePriority(1, 0);
  pump_losing_c("D the root");
  lab.use(3);
  FL_SetBridgePriority(1, 1);
  pump_losing_c("D gives up");
  run(10, "settling");
  EXPECT_EQ(loops, "");
  EXPECT_TRUE(spanning(0, 1));
}

// Four bridges of one region in a ring (0.0-1.0, 1.1-2.0, 2.1-3.0, 3.1-0.1).
// In a seeded random order, a bridge takes a new CIST priority, MSTI 1
// priority or both, a BPDU in flight is delivered (each direction of a link
// in order, the links interleaved at random), or a second passes on every
// bridge once what was sent before has arrived. After every step neither
// tree forwards on all four links, and once the changes stop both trees
// span the ring again.
struct RingBursts : Net {
  std::mt19937 rng;
  bool trace = false;

  // The oldest BPDU towards a port chosen at random among those with one.
  void deliver_one() {
    const Frame& pick = lab.in_flight[rng() % lab.in_flight.size()];
    auto it = lab.in_flight.begin();
    while (it->bridge != pick.bridge || it->port != pick.port) ++it;
    if (trace) {
      // The CIST's flags, root, external cost, regional root, internal cost,
      // designated bridge and port; MSTI 1's flags, regional root, internal
      // cost and designated bridge.
      const auto& d = it->bpdu;
      const auto cost = [&](size_t at) {
        return (uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3]) / 20000;
      };
      if (d.size() >= 118) {
        std::printf("BPDU to %d.%u cist flags %02x root %x/%02x ext %u rr %x/%02x int %u bridge %x/%02x port %02x",
                    it->bridge, it->port, d[4], d[5] >> 4, d[12], cost(13), d[17] >> 4, d[24], cost(89), d[93] >> 4,
                    d[100], d[26]);
        std::printf(" | msti flags %02x root %02x cost %u bridge %x/%02x\n", d[102], d[110], cost(111),
                    d[115] >> 4, d[100]);
      } else {
        std::printf("BPDU to %d.%u\n", it->bridge, it->port);
      }
    }
    Frame f = std::move(*it);
    lab.in_flight.erase(it);
    lab.use(f.bridge);
    FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
  }

  // For a replay: each port's state in both trees where it changed.
  std::map<std::pair<int, int>, std::string> shown;
  void print_changes(const std::string& when) {
    std::printf("%s\n", when.c_str());
    for (int b = 0; b < 4; ++b) {
      for (uint16_t p = 0; p < kLinks; ++p) {
        std::string line;
        for (uint16_t s = 0; s < 2; ++s) {
          const MstpPortTree& t = lab.tree(b, p, s);
          const MstpPriorityVector& v = t.portPriority;
          char buf[200];
          std::snprintf(buf, sizeof buf,
                        " [t%u role %u/%u fwd %u agreed %u agree %u synced %u sync %u reRoot %u rr %u prop %u/%u root %02x/%02x cost %u]",
                        s, t.role, t.selectedRole, t.forwarding, t.agreed, t.agree, t.synced, t.sync, t.reRoot, t.rrWhile,
                        t.proposing, t.proposed, v.regionalRootId.mac[5], v.regionalRootId.priority >> 12,
                        v.internalRootPathCost / 20000);
          line += buf;
        }
        std::string& was = shown[{b, p}];
        if (line != was) std::printf("  %d.%u%s\n", b, p, line.c_str());
        was = line;
      }
    }
  }

  // The first loop seen, with its step; empty if none. With chords the
  // four bridges are fully meshed (0.2-2.2 and 1.2-3.2 besides the ring).
  std::string run_seed(uint32_t seed, bool chords) {
    rng.seed(seed);
    mstp_engine_use(nullptr);
    lab.bridges.clear();
    lab.links.clear();
    lab.in_flight.clear();
    loops.clear();
    make(4);
    for (int b = 0; b < 4; ++b) {
      lab.use(b);
      FL_SetBridgePriority(0, 0xF000);
      FL_SetBridgePriority(1, 15);
    }
    ring_of_four();
    if (chords) {
      lab.connect(0, 2, 2, 2);
      lab.connect(1, 2, 3, 2);
    }
    lab.run(20);
    if (!spanning(0)) return "no tree before the changes";
    constexpr uint32_t kPriorities[] = {0, 0x1000, 0x2000, 0x8000, 0xF000};
    for (int step = 0; step < 3000 && loops.empty(); ++step) {
      const uint32_t what = rng() % 100;
      std::string when = "step " + std::to_string(step);
      if (what < 3) {
        const int b = static_cast<int>(rng() % 4);
        const uint32_t value = kPriorities[rng() % 5];
        const uint32_t trees = rng() % 3;  // 0 both, 1 the CIST, 2 MSTI 1
        lab.use(b);
        if (trees != 2) FL_SetBridgePriority(0, value);
        if (trees != 1) FL_SetBridgePriority(1, value >> 12);
        when += ": bridge " + std::to_string(b) + " priority " + std::to_string(value) +
                (trees == 0 ? " in both trees" : trees == 1 ? " in the CIST" : " in MSTI 1");
      } else if (what < 6) {
        while (!lab.in_flight.empty() && loops.empty()) {
          if (trace) print_changes(when + ": delivering");
          deliver_one();
          check((when + ": delivering before a second passes").c_str());
        }
        for (int b = 0; b < 4; ++b) {
          lab.use(b);
          FL_MstpTimerTick();
        }
        when += ": a second";
      } else if (!lab.in_flight.empty()) {
        when += ": BPDU to " + std::to_string(lab.in_flight.front().bridge);
        deliver_one();
      }
      if (trace) print_changes(when);
      check(when.c_str());
    }
    if (!loops.empty()) return loops;
    run(20, "settling");
    if (!loops.empty()) return loops;
    int root = 0;
    for (int b = 1; b < 4; ++b) {
      if (FL_MstpCompareBridgeId(lab.bridge_tree(b, 0).BridgeIdentifier, lab.bridge_tree(root, 0).BridgeIdentifier) < 0) root = b;
    }
    int msti_root = 0;
    for (int b = 1; b < 4; ++b) {
      if (FL_MstpCompareBridgeId(lab.bridge_tree(b, 1).BridgeIdentifier, lab.bridge_tree(msti_root, 1).BridgeIdentifier) < 0) msti_root = b;
    }
    return spanning(root, msti_root) ? "" : "no tree spans the ring after the changes";
  }
};

// MSTP_RING_SEED replays one seed with a trace of its steps;
// MSTP_RING_SEEDS=N runs seeds 1 (or MSTP_RING_FIRST) to N instead of 1 to 50.
void run_seeds(RingBursts& lab, bool chords, const char* name) {
  const char* replay = std::getenv("MSTP_RING_SEED");
  const char* count = std::getenv("MSTP_RING_SEEDS");
  const char* from = std::getenv("MSTP_RING_FIRST");
  const uint32_t first = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                         : from != nullptr ? static_cast<uint32_t>(std::strtoul(from, nullptr, 10))
                                           : 1;
  const uint32_t last = replay != nullptr  ? first
                        : count != nullptr ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10))
                                           : 50;
  for (uint32_t seed = first; seed <= last; ++seed) {
    lab.trace = replay != nullptr;
    const std::string loop = lab.run_seed(seed, chords);
    EXPECT_EQ(loop, "") << name << " seed " << seed << " (MSTP_RING_SEED=" << seed << " replays it)";
  }
}

TEST_F(RingBursts, RandomPriorityChangesNeverCloseTheRing) { run_seeds(*this, false, "ring"); }

// The same with the four bridges fully meshed: a bridge's ports propose to
// partners that answer over several paths, late.
TEST_F(RingBursts, RandomPriorityChangesNeverCloseTheMesh) { run_seeds(*this, true, "mesh"); }

// Seeds of the mesh where both ends of a link changed at once and each
// heard an answer the other gave to older information. Here the answer
// came while the port's new word was still held by the transmit hold
// count: no answer to it can have been given yet.
TEST_F(RingBursts, AnAnswerHeardBeforeThePortsWordWentOutAgreesToNothing) {
  for (const uint32_t seed : {878u, 917u, 1711u}) EXPECT_EQ(run_seed(seed, true), "") << "mesh seed " << seed;
}

// Here the port's word had gone out, but the port had taken its partner's
// word, or replaced its own, while its earlier one was still unanswered, and
// the answer fits that earlier word (the same vector again, or a root port's
// cost above it).
TEST_F(RingBursts, AnAnswerThatMayBeToThePortsEarlierWordAgreesToNothingOnce) {
  for (const uint32_t seed : {455u, 887u, 1120u, 1128u, 1784u}) {
    EXPECT_EQ(run_seed(seed, true), "") << "mesh seed " << seed;
  }
}

}  // namespace
