// Rate limits and storm control cut floods to the configured rate on the
// platform clock.
#include "platform/clock/clock.h"
#include "tests/platform_sim/sim_fixture.h"

namespace simtest {
namespace {

class PoliceTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    clk_manual_enable(true);
    attach({1, 2});
  }
  void TearDown() override {
    clk_manual_enable(false);
    SimTest::TearDown();
  }
  // Offers `count` frames on port 1, one every `gap_us`, and returns how many
  // left port 2.
  size_t offer(const Bytes& f, int count, uint64_t gap_us) {
    for (int i = 0; i < count; ++i) {
      at(1).send(f);
      clk_advance_us(gap_us);
    }
    return take_all()[2].size();
  }
};

// Bits a frame of `len` bytes (without FCS) takes on the wire and from a
// bucket: padded to the minimum, with FCS, preamble and gap.
double wire_bits(size_t len) { return static_cast<double>(std::max<size_t>(len, 60) + 24) * 8; }

// The three limits, each policing what port 1 sends to port 2.
struct Limit {
  const char* name;
  int (*set)(uint32_t kbits);
};
const Limit kLimits[] = {
    {"storm control", [](uint32_t k) { return bcmx_rate_bcast_set(static_cast<int>(k), BCM_RATE_BCAST, 1); }},
    {"ingress", [](uint32_t k) { return bcmx_port_rate_ingress_set(1, k, k); }},
    {"egress", [](uint32_t k) { return bcmx_port_rate_egress_set(2, k, k); }},
};

// 1000-byte frames at 8 Mb/s for 2 s: 2000 offered. A 1024 kb/s limit lets
// the rate through (250 frames of 1024 bytes on the wire per 2 s), plus
// at most what the bucket held when the flood began.
TEST_F(PoliceTest, StormControlCutsBroadcastToTheRate) {
  const Bytes bc = frame(kBcast, host(1), 0x0800, std::nullopt, 986);
  struct Case {
    const char* name;
    int flags;
    Mac da;
    bool limited;
  };
  const double rate_frames = 1024.0 * 1000 * 2 / wire_bits(1000);
  const double depth_frames = 1024.0 * 400 / wire_bits(1000);
  for (const Case& c : {Case{"broadcast only", BCM_RATE_BCAST, kBcast, true},
                        Case{"broadcast only leaves multicast", BCM_RATE_BCAST, Mac{0x01, 0, 0x5e, 0, 0, 9}, false},
                        Case{"all-cast takes unknown unicast", BCM_RATE_ALL, host(9), true}}) {
    for (auto call : {bcmx_rate_mcast_set, bcmx_rate_bcast_set, bcmx_rate_dlfbc_set}) {
      ASSERT_EQ(call(1024, c.flags, 1), BCM_E_NONE);
    }
    clk_advance_us(1000000);
    Bytes f = bc;
    std::copy(c.da.begin(), c.da.end(), f.begin());
    const auto got = static_cast<double>(offer(f, 2000, 1000));
    if (c.limited) {
      EXPECT_GE(got, rate_frames - 1) << c.name;
      EXPECT_LE(got, rate_frames + depth_frames + 1) << c.name;
    } else {
      EXPECT_EQ(got, 2000) << c.name;
    }
  }
  for (auto call : {bcmx_rate_mcast_set, bcmx_rate_bcast_set, bcmx_rate_dlfbc_set}) {
    ASSERT_EQ(call(0, 0, 1), BCM_E_NONE);
  }
  EXPECT_EQ(offer(bc, 100, 1000), 100u);
}

TEST_F(PoliceTest, IngressAndEgressLimits) {
  const Bytes f = frame(host(9), host(1), 0x0800, std::nullopt, 986);
  // A new limit starts with a full bucket: 2 s carry the rate's 2 s and
  // what the bucket holds, 0.4 s of the rate.
  const double expected = 2048.0 * 1000 * 2.4 / wire_bits(1000);
  ASSERT_EQ(bcmx_port_rate_ingress_set(1, 2048, 2048), BCM_E_NONE);
  EXPECT_NEAR(static_cast<double>(offer(f, 2000, 1000)), expected, expected * 0.02);
  ASSERT_EQ(bcmx_port_rate_ingress_set(1, 0, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_rate_egress_set(2, 2048, 2048), BCM_E_NONE);
  clk_advance_us(1000000);
  EXPECT_NEAR(static_cast<double>(offer(f, 2000, 1000)), expected, expected * 0.02);
}

// A 64 kb/s storm limit under a flood, measured over 5 s: the rate within a
// tenth, whether the bucket starts new or full after a long quiet spell, and
// for small and jumbo frames alike. A jumbo frame is bigger than the bucket
// and takes 1.2 s of the rate: 5 s hold four or five of them, so it gets one
// frame of slack. A new limit starts full, as a rested one: its first
// second carries the rate and what the bucket holds.
TEST_F(PoliceTest, LowRateHoldsOverFiveSeconds) {
  ASSERT_EQ(bcmx_port_frame_max_set(1, sim::kMaxFrameMax), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_frame_max_set(2, sim::kMaxFrameMax), BCM_E_NONE);
  ASSERT_EQ(bcmx_rate_bcast_set(64, BCM_RATE_BCAST, 1), BCM_E_NONE);
  for (const size_t len : {size_t{64}, size_t{1518}, size_t{sim::kMaxFrameMax}}) {
    const Bytes f = frame(kBcast, host(1), 0x0800, std::nullopt, len - 18);
    const uint64_t gap_us = len < 1000 ? 1000 : 20000;  // far above 64 kb/s
    for (const bool rested : {false, true}) {
      SCOPED_TRACE(testing::Message() << len << " bytes, " << (rested ? "full bucket" : "new bucket"));
      if (rested) {
        clk_advance_us(60000000);
      } else {
        // Another rate in between: 64 kb/s set again is a new, full bucket.
        ASSERT_EQ(bcmx_rate_bcast_set(1024, BCM_RATE_BCAST, 1), BCM_E_NONE);
        offer(f, 1, 0);
        ASSERT_EQ(bcmx_rate_bcast_set(64, BCM_RATE_BCAST, 1), BCM_E_NONE);
      }
      const auto per_second = static_cast<int>(1000000 / gap_us);
      const double first = static_cast<double>(offer(f, per_second, gap_us)) * wire_bits(len - 4);
      const double rest = static_cast<double>(offer(f, 4 * per_second, gap_us)) * wire_bits(len - 4);
      const double slack = len > 2000 ? wire_bits(len - 4) : 0;
      if (len < 1000) {
        EXPECT_GE(first, 64000 * 1.4 - wire_bits(len - 4));
      }
      EXPECT_LE(first, 64000 * 1.4 + slack);
      EXPECT_NEAR((first + rest) / 5, 64000, 6400 + slack / 5);
    }
  }
}

// A flood on an emptied bucket passes the rate's bits for its time, to within a
// frame, however close together its frames come: one or two microseconds
// apart (a fast sender), several at one instant (a batch read at once), or
// far apart. Each limit, for small and full-size frames.
TEST_F(PoliceTest, FloodPassesTheRateAtAnyFrameSpacing) {
  struct Spacing {
    const char* name;
    std::vector<uint64_t> gaps_us;  // cycled
  };
  // Small frames at 10 Mb/s, full-size ones at 100 Mb/s: a few hundred
  // frames pass in the window either way.
  struct Size {
    size_t len;
    uint32_t kbits;
  };
  constexpr uint64_t kWindowUs = 20000;
  for (const Size sz : {Size{60, 10240}, Size{1514, 102400}}) {
    const Bytes f = frame(kBcast, host(1), 0x0800, std::nullopt, sz.len - 14);
    const double expected = sz.kbits * 1000.0 * kWindowUs / 1e6 / wire_bits(sz.len);
    const auto slow_gap = static_cast<uint64_t>(wire_bits(sz.len) * 1000 / (3.0 * sz.kbits));  // 3x the rate
    const Spacing spacings[] = {
        {"1 us", {1}},
        {"1-2 us", {1, 2, 1, 1, 2}},
        {"8 at one instant", {0, 0, 0, 0, 0, 0, 0, 7}},
        {"slow", {slow_gap}},
    };
    for (const Limit& lim : kLimits) {
      for (const Spacing& sp : spacings) {
        SCOPED_TRACE(testing::Message() << lim.name << ", " << sz.len << " bytes, " << sp.name);
        const std::vector<uint64_t>& gaps = sp.gaps_us;
        // The new limit's bucket starts full: a burst at one instant empties
        // it before the flood is measured.
        ASSERT_EQ(lim.set(sz.kbits), BCM_E_NONE);
        const auto depth_frames = static_cast<int>(sz.kbits * 400.0 / wire_bits(sz.len));
        offer(f, depth_frames + 2, 0);
        uint64_t t = 0;
        for (size_t i = 0; t < kWindowUs; ++i) {
          at(1).send(f);
          clk_advance_us(gaps[i % gaps.size()]);
          t += gaps[i % gaps.size()];
        }
        const size_t got = take_all()[2].size();
        EXPECT_NEAR(static_cast<double>(got), expected, 1 + expected * 0.01);
        ASSERT_EQ(lim.set(0), BCM_E_NONE);
      }
    }
  }
}

// A limit set or changed starts with a full bucket, as a tbf does: the
// first burst passes the 0.4 s of the rate that the bucket holds, storm
// control and the ingress and egress limits alike. The same setting given
// again keeps the bucket as it is, and storm control's kinds at their own
// rates share one bucket without filling it for each other.
TEST_F(PoliceTest, ANewOrChangedLimitStartsWithAFullBucket) {
  const Bytes f = frame(kBcast, host(1), 0x0800, std::nullopt, 46);  // 64 bytes on the wire with FCS
  for (const Limit& lim : kLimits) {
    for (const uint32_t kbits : {1024u, 2048u}) {
      SCOPED_TRACE(testing::Message() << lim.name << " " << kbits);
      const double depth = kbits * 400.0 / wire_bits(f.size());
      ASSERT_EQ(lim.set(kbits), BCM_E_NONE);
      EXPECT_NEAR(static_cast<double>(offer(f, 2000, 0)), depth, 1.0);
      // Given again: still empty.
      ASSERT_EQ(lim.set(kbits), BCM_E_NONE);
      EXPECT_LE(offer(f, 100, 0), 1u);
    }
    ASSERT_EQ(lim.set(0), BCM_E_NONE);
  }
  // Broadcast at 1024 and multicast at 2048 kb/s, one bucket: frames of the
  // two kinds in turn never fill it.
  ASSERT_EQ(bcmx_rate_bcast_set(1024, BCM_RATE_BCAST, 1), BCM_E_NONE);
  ASSERT_EQ(bcmx_rate_mcast_set(2048, BCM_RATE_MCAST, 1), BCM_E_NONE);
  Bytes mc = f;
  const Mac group{0x01, 0, 0x5e, 0, 0, 9};
  std::copy(group.begin(), group.end(), mc.begin());
  size_t passed = 0;
  for (int i = 0; i < 1000; ++i) {
    at(1).send(i % 2 == 0 ? f : mc);
  }
  passed = take_all()[2].size();
  EXPECT_LE(static_cast<double>(passed), 2048 * 400.0 / wire_bits(f.size()) + 2);
  ASSERT_EQ(bcmx_rate_bcast_set(0, 0, 1), BCM_E_NONE);
  ASSERT_EQ(bcmx_rate_mcast_set(0, 0, 1), BCM_E_NONE);
}

// An idle bucket lets a burst of a good part of a second through (a TCP
// sender's window), and never more than the rate's second.
TEST_F(PoliceTest, BurstAfterQuietSpellIsBounded) {
  const Bytes f = frame(host(9), host(1), 0x0800, std::nullopt, 1500);
  ASSERT_EQ(bcmx_port_rate_ingress_set(1, 10240, 10240), BCM_E_NONE);
  offer(f, 1, 0);
  clk_advance_us(5000000);
  const double burst = static_cast<double>(offer(f, 2000, 0)) * wire_bits(f.size());
  EXPECT_GE(burst, 10240000 * 0.25);
  EXPECT_LE(burst, 10240000);
}

}  // namespace
}  // namespace simtest
