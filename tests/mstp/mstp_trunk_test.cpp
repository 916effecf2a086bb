// A trunk's MSTP port moving to another member (its first member left, or
// a lower one joined): the port goes on where it was in every tree, and the
// bridge at the other end of the trunk sees no change it must act on.
#include <gtest/gtest.h>

#include "tests/mstp/mstp_lab.h"

using namespace mstp_lab;

namespace {

bool forwarding(Lab& lab, int b, uint16_t p, uint16_t s) {
  const uint32_t stg = lab.bridges[static_cast<size_t>(b)]->engine->VG_MstpInstanceTable[s].stgId;
  return lab.tree(b, p, s).forwarding != 0 && lab.bridges[static_cast<size_t>(b)]->hw[{p, stg}] == 4;
}

}  // namespace

// A (the root of every tree) and B, one region with two MSTIs, joined
// A.0-B.0 as a trunk seen by one member. Then the trunk's port on one side
// moves to its port 1, which the wire now reaches: it forwards at once in
// its roles, the old port is down, and no topology change or discarding
// follows on either side.
TEST(MstpTrunk, AMovedTrunkPortGoesOnInItsRolesAndStates) {
  struct Case {
    const char* side;
    int mover;
    uint32_t role;
  };
  for (const Case& c : {Case{"designated side", 0, kMstpRoleDesignated}, Case{"root port side", 1, kMstpRoleRoot}}) {
    SCOPED_TRACE(c.side);
    Lab lab;
    auto instances = [] {
      FE_SetVidToMstId(1, 1, 10, 10);
      FE_SetVidToMstId(2, 2, 20, 20);
    };
    lab.add_bridge(4, 1, [&] {
      instances();
      FL_SetBridgePriority(1, 0);
      FL_SetBridgePriority(2, 0);
    });
    lab.add_bridge(4, 2, instances);
    const int l = lab.connect(0, 0, 1, 0);
    lab.run(40);
    const int other = 1 - c.mover;
    for (uint16_t s = 0; s < 3; ++s) {
      ASSERT_EQ(lab.tree(c.mover, 0, s).role, c.role) << s;
      ASSERT_TRUE(forwarding(lab, 0, 0, s)) << s;
      ASSERT_TRUE(forwarding(lab, 1, 0, s)) << s;
    }

    Link& wire = lab.links[static_cast<size_t>(l)];
    (c.mover == 0 ? wire.pa : wire.pb) = 1;
    Bridge& m = *lab.bridges[static_cast<size_t>(c.mover)];
    lab.use(c.mover);
    m.sent.clear();
    ASSERT_TRUE(FL_MstpPortTakeOver(0, 1));
    lab.pump();
    for (uint16_t s = 0; s < 3; ++s) {
      EXPECT_EQ(lab.tree(c.mover, 1, s).role, c.role) << s;
      EXPECT_TRUE(forwarding(lab, c.mover, 1, s)) << s;
      EXPECT_EQ(lab.tree(c.mover, 0, s).role, kMstpRoleDisabled) << s;
    }
    for (int t = 0; t < 10; ++t) {
      lab.tick();
      for (uint16_t s = 0; s < 3; ++s) {
        EXPECT_TRUE(forwarding(lab, c.mover, 1, s)) << t << " tree " << s;
        EXPECT_TRUE(forwarding(lab, other, 0, s)) << t << " tree " << s;
        EXPECT_EQ(lab.tree(other, 0, s).tcWhile, 0) << t << " tree " << s;
      }
    }
    bool said = false;
    for (const Frame& f : m.sent) {
      EXPECT_NE(f.port, 0);
      EXPECT_EQ(f.bpdu[4] & kMstpFlagTc, 0);
      // The hellos name the port that carries the trunk now.
      if (f.port == 1 && f.bpdu.size() >= 27) said = said || (f.bpdu[26] & 0xFF) == 2;
    }
    if (c.role == kMstpRoleDesignated) {
      EXPECT_TRUE(said);
    }
    EXPECT_FALSE(FL_MstpPortTakeOver(2, 3));  // a port that is not up hands nothing on
  }
}
