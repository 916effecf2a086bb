// A trunk's spanning-tree port moving to another member (its lowest member
// left, or a lower one joined): the port goes on where it was, and the
// bridge at the other end of the trunk sees no change it must act on.
#include <gtest/gtest.h>

#include "tests/stp/rstp_lab.h"

using namespace rstp_lab;

namespace {

bool forwarding(Lab& lab, int b, uint16_t p) {
  return lab.port(b, p).B_forwarding == 1 && lab.bridges[b]->hw_state[p] == kRstpHwForwarding;
}

}  // namespace

// A (priority 4096, the root) and B joined A.1-B.1, as a trunk seen by one
// member. Then the trunk's port on one side moves to its port 2, which the
// wire now reaches: it forwards at once in its role, the old port is down,
// and no topology change or discarding follows on either side.
TEST(RstpTrunk, AMovedTrunkPortGoesOnInItsRoleAndState) {
  struct Case {
    const char* side;
    int mover;
    uint32_t role;
  };
  for (const Case& c : {Case{"designated side", 0, kRstpRoleDesignated}, Case{"root port side", 1, kRstpRoleRoot}}) {
    SCOPED_TRACE(c.side);
    Lab lab;
    lab.add_bridge(4, 0x10, 4096);
    lab.add_bridge(4, 0x20);
    const int l = lab.connect(0, 1, 1, 1);
    lab.run(40);
    const int other = 1 - c.mover;
    ASSERT_EQ(lab.port(c.mover, 1).B_role, c.role);
    ASSERT_TRUE(forwarding(lab, 0, 1));
    ASSERT_TRUE(forwarding(lab, 1, 1));
    const uint32_t flushes_before = lab.bridges[other]->flushes[1];

    // The member that carried the trunk goes; port 2 already has link.
    Link& wire = lab.links[static_cast<size_t>(l)];
    (c.mover == 0 ? wire.pa : wire.pb) = 2;
    Bridge& m = *lab.bridges[static_cast<size_t>(c.mover)];
    m.link[2] = 1;
    m.link[1] = 0;
    lab.use(c.mover);
    m.sent.clear();
    ASSERT_TRUE(FE_Rstp_PortTakeOver(0, 1, 2));
    lab.pump();
    EXPECT_EQ(lab.port(c.mover, 2).B_role, c.role);
    EXPECT_TRUE(forwarding(lab, c.mover, 2));
    EXPECT_EQ(lab.port(c.mover, 1).B_role, kRstpRoleDisabled);
    EXPECT_EQ(lab.port(c.mover, 1).B_portEnabled, 0u);
    EXPECT_EQ(m.hw_state[1], kRstpHwDiscarding);
    if (c.mover == 1) {
      EXPECT_EQ(lab.bridge_rec(1).B_rootPortId, 0x8002);
    }

    // Later hellos: the far side keeps its role and forwarding; nothing
    // says or flushes a topology change.
    for (int s = 0; s < 10; ++s) {
      lab.tick();
      EXPECT_TRUE(forwarding(lab, c.mover, 2)) << s;
      EXPECT_TRUE(forwarding(lab, other, 1)) << s;
    }
    EXPECT_EQ(lab.port(other, 1).B_role, c.mover == 0 ? kRstpRoleRoot : kRstpRoleDesignated);
    EXPECT_EQ(lab.bridges[static_cast<size_t>(other)]->flushes[1], flushes_before);
    bool said = false;
    for (const Sent& s : m.sent) {
      EXPECT_NE(s.port, 1);
      EXPECT_EQ(s.bpdu[4] & kRstpFlagTc, 0);
      // The hellos name the port that carries the trunk now.
      if (s.port == 2 && s.bpdu.size() >= 27) said = said || (s.bpdu[25] == 0x80 && s.bpdu[26] == 0x02);
    }
    EXPECT_EQ(said, c.role == kRstpRoleDesignated);
    // A port that was not up has nothing to hand on.
    EXPECT_FALSE(FE_Rstp_PortTakeOver(0, 3, 4));
  }
}

// A (the root) and B over a single link on port 3, when the LAG on port 1
// comes back: A's trunk port comes up first and its proposal reaches B's
// port while link aggregation still holds that one back; then B's port
// comes up and, knowing nothing of A's yet, proposes itself. A answers at
// once, so B's root port moves to the LAG and both its ends forward before
// any hello, instead of the single link blocking while A's port waits a
// hello for an agreement.
TEST(RstpTrunk, AReturningTrunkPortProposesAgainWhenItsPartnerCameUpLater) {
  Lab lab;
  lab.add_bridge(4, 0x10, 4096);
  lab.add_bridge(4, 0x20);
  lab.connect(0, 3, 1, 3);
  lab.run(10);
  ASSERT_EQ(lab.bridge_rec(1).B_rootPortId, 0x8003);

  lab.links.push_back(Link{0, 1, 1, 1, true});
  lab.set_link(0, 1, 1);
  lab.pump();  // A's proposal arrives at B's port 1, down in B's engine
  ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleDesignated);
  ASSERT_FALSE(forwarding(lab, 0, 1));
  lab.set_link(1, 1, 1);
  lab.pump();
  EXPECT_EQ(lab.bridge_rec(1).B_rootPortId, 0x8001);
  EXPECT_TRUE(forwarding(lab, 0, 1));
  EXPECT_TRUE(forwarding(lab, 1, 1));
  EXPECT_FALSE(forwarding(lab, 1, 3));
}
