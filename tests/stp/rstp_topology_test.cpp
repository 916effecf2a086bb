// Two and three RSTP engines on in-process links: election, roles, rapid
// forwarding, reconvergence, topology change, migration, edge and root guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/proto/sys_events.h"
#include "tests/stp/rstp_lab.h"

using namespace rstp_lab;

namespace {

bool forwarding(Lab& lab, int b, uint16_t p) {
  return lab.port(b, p).B_forwarding == 1 && lab.bridges[b]->hw_state[p] == kRstpHwForwarding;
}

// Bridge 0 (priority 0, the root) and bridge 1, both in STP-compatible mode.
void legacy_pair(Lab& lab, uint32_t ports) {
  lab.add_bridge(ports, 0x01, 0);
  lab.add_bridge(ports, 0x02);
  for (int i = 0; i < 2; ++i) {
    lab.use(i);
    ASSERT_EQ(FE_Rstp_SetForceVersion(0), 0u);
  }
}

int count_role(Lab& lab, uint32_t role) {
  int n = 0;
  for (auto& b : lab.bridges) {
    for (uint16_t p = 1; p <= b->engine.numPorts; ++p) {
      if (b->engine.VG_RstpBridge[0].ports[p].B_portEnabled && b->engine.VG_RstpBridge[0].ports[p].B_role == role) {
        ++n;
      }
    }
  }
  return n;
}

}  // namespace

TEST(RstpTopology, LowerPriorityThenLowerMacBecomesRoot) {
  struct Case {
    uint32_t prio_a;
    uint8_t mac_a;
    uint32_t prio_b;
    uint8_t mac_b;
    int root;
  };
  const Case cases[] = {
      {4096, 0x20, 32768, 0x10, 0},   // priority wins over MAC
      {32768, 0x20, 32768, 0x10, 1},  // equal priority: lower MAC
      {61440, 0x01, 0, 0xff, 1},
  };
  for (const Case& c : cases) {
    Lab lab;
    lab.add_bridge(4, c.mac_a, c.prio_a);
    lab.add_bridge(4, c.mac_b, c.prio_b);
    lab.connect(0, 1, 1, 1);
    const int other = 1 - c.root;
    EXPECT_EQ(lab.bridge_rec(c.root).B_rootPortId, 0);
    EXPECT_EQ(std::memcmp(lab.bridge_rec(other).B_rootPriority.B_rootId, lab.bridge_rec(c.root).B_bridgeId, 8), 0);
    EXPECT_EQ(lab.port(c.root, 1).B_role, kRstpRoleDesignated);
    EXPECT_EQ(lab.port(other, 1).B_role, kRstpRoleRoot);
  }
}

TEST(RstpTopology, ProposalAgreementForwardsWithoutWaitingForForwardDelay) {
  Lab lab;
  lab.add_bridge(4, 0x01);
  lab.add_bridge(4, 0x02);
  lab.connect(0, 1, 1, 1);
  // No second of protocol time has passed: the handshake alone opened the link.
  EXPECT_TRUE(forwarding(lab, 0, 1));
  EXPECT_TRUE(forwarding(lab, 1, 1));
  // The designated side sent a proposal and the root side an agreement.
  bool proposal = false, agreement = false;
  for (const Sent& s : lab.bridges[0]->sent) proposal |= (s.bpdu[4] & kRstpFlagProposal) != 0;
  for (const Sent& s : lab.bridges[1]->sent) agreement |= (s.bpdu[4] & kRstpFlagAgreement) != 0;
  EXPECT_TRUE(proposal);
  EXPECT_TRUE(agreement);
}

TEST(RstpTopology, ARootThatMakesItselfWorseIsBelievedAtOnce) {
  // A (priority 0) the root over two links to B (4096). A goes to 32768:
  // its worse information, from the same ports as before, is taken at once,
  // so B is the root and one link forwards within a second, not after A's
  // old information has aged out with both ends designated.
  Lab lab;
  lab.add_bridge(4, 0x01, 0);
  lab.add_bridge(4, 0x02, 4096);
  lab.connect(0, 1, 1, 1);
  lab.connect(0, 2, 1, 2);
  lab.run(10);
  ASSERT_EQ(lab.bridge_rec(0).B_rootPortId, 0);
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetBridgePriority(32768), 0u);
  lab.pump();
  lab.run(1);
  EXPECT_EQ(lab.bridge_rec(1).B_rootPortId, 0);
  EXPECT_NE(lab.bridge_rec(0).B_rootPortId, 0);
  int open = 0;
  for (uint16_t p = 1; p <= 2; ++p) open += forwarding(lab, 0, p) && forwarding(lab, 1, p) ? 1 : 0;
  EXPECT_EQ(open, 1);
}

TEST(RstpTopology, SharedLinkWaitsForTwiceTheForwardDelay) {
  Lab lab;
  lab.add_bridge(4, 0x01);
  lab.add_bridge(4, 0x02);
  for (int i = 0; i < 2; ++i) {
    lab.use(i);
    ASSERT_EQ(FE_Rstp_SetPortAdminP2P(1, 1), 0u);  // forced not point-to-point
  }
  lab.connect(0, 1, 1, 1);
  lab.run(10);
  EXPECT_FALSE(forwarding(lab, 0, 1));
  lab.run(25);
  EXPECT_TRUE(forwarding(lab, 0, 1));
  EXPECT_TRUE(forwarding(lab, 1, 1));
}

TEST(RstpTopology, ParallelLinksPickLowerDesignatedPortThenLowerOwnPort) {
  Lab lab;
  lab.add_bridge(4, 0x01);
  lab.add_bridge(4, 0x02);
  // Root's port 2 reaches bridge 1's port 3, root's port 1 reaches port 4.
  lab.connect(0, 2, 1, 3);
  lab.connect(0, 1, 1, 4);
  lab.run(3);
  EXPECT_EQ(lab.port(1, 4).B_role, kRstpRoleRoot);  // lower designated port id (0x8001)
  EXPECT_EQ(lab.port(1, 3).B_role, kRstpRoleAlternate);
  EXPECT_EQ(lab.bridges[1]->hw_state[3], kRstpHwDiscarding);

  // Same designated port seen twice (a hub): the lower receiving port wins.
  Lab hub;
  hub.add_bridge(4, 0x01);
  hub.add_bridge(4, 0x02);
  hub.connect(0, 1, 1, 3);
  hub.links.push_back(Link{0, 1, 1, 2, true});
  hub.set_link(1, 2, 1);
  hub.pump();
  hub.run(3);
  EXPECT_EQ(hub.port(1, 2).B_role, kRstpRoleRoot);
  EXPECT_EQ(hub.port(1, 3).B_role, kRstpRoleAlternate);
}

class RstpRing : public ::testing::Test {
 protected:
  // 0 -(1,1)- 1 -(2,1)- 2 -(2,2)- 0; bridge 0 is the root.
  void SetUp() override {
    lab.add_bridge(4, 0x01, 4096);
    lab.add_bridge(4, 0x02);
    lab.add_bridge(4, 0x03);
    ab = lab.connect(0, 1, 1, 1);
    bc = lab.connect(1, 2, 2, 1);
    ca = lab.connect(2, 2, 0, 2);
    lab.run(3);
  }
  Lab lab;
  int ab = 0, bc = 0, ca = 0;
};

TEST_F(RstpRing, OneAlternatePortBlocksTheLoop) {
  EXPECT_EQ(count_role(lab, kRstpRoleAlternate), 1);
  EXPECT_EQ(count_role(lab, kRstpRoleRoot), 2);
  // Bridge 2 (highest id) blocks its port towards bridge 1.
  EXPECT_EQ(lab.port(2, 1).B_role, kRstpRoleAlternate);
  EXPECT_EQ(lab.bridges[2]->hw_state[1], kRstpHwDiscarding);
  for (auto [b, p] : {std::pair{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}) EXPECT_TRUE(forwarding(lab, b, p)) << b << ":" << p;
}

TEST_F(RstpRing, CuttingTheRootLinkOpensTheAlternateAtOnce) {
  const uint32_t tc_before = lab.bridge_rec(1).B_tcCount;
  const uint32_t flushes_before = lab.bridges[1]->flushes[2];
  lab.cut(ca);  // bridge 2 loses its root port
  // No protocol second passed: the alternate port became root and forwards.
  EXPECT_EQ(lab.port(2, 1).B_role, kRstpRoleRoot);
  EXPECT_TRUE(forwarding(lab, 2, 1));
  EXPECT_EQ(lab.port(1, 2).B_role, kRstpRoleDesignated);
  EXPECT_TRUE(forwarding(lab, 1, 2));
  // The new forwarding path is a topology change: bridge 1 learns of it and
  // flushes the port it propagates to.
  lab.run(1);
  EXPECT_GT(lab.bridge_rec(1).B_tcCount, tc_before);
  EXPECT_GT(lab.bridges[1]->flushes[1] + lab.bridges[1]->flushes[2], flushes_before);
  EXPECT_TRUE(lab.bridges[1]->ageing.empty());  // rapid ageing is STP-compatible mode's
}

// What the engines post on the event bus; the lab's bridges run in this
// thread.
std::vector<SysEvent> g_posted;
void on_topology(const SysEvent& e, void*) { g_posted.push_back(e); }

TEST_F(RstpRing, DetectedTopologyChangesArePosted) {
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_TOPOLOGY_CHANGE), on_topology, nullptr), 0);
  g_posted.clear();
  lab.run(5);  // a settled ring changes nothing
  EXPECT_TRUE(g_posted.empty());
  lab.cut(ca);  // bridge 2's alternate port starts forwarding
  lab.run(1);
  ASSERT_FALSE(g_posted.empty());
  bool port1 = false;
  for (const SysEvent& e : g_posted) {
    EXPECT_EQ(e.instance, 0u);
    EXPECT_TRUE(e.port == 1 || e.port == 2) << e.port;
    port1 = port1 || e.port == 1;
  }
  EXPECT_TRUE(port1);
  sys_event_unsubscribe(on_topology, nullptr);
}

TEST_F(RstpRing, ChangeOnTheFarSideReachesTheMiddleBridgeBeforeTheNextHello) {
  // Bridge 2 reaches the root through bridge 1 until its own root link
  // comes back; then bridge 1 holds stale addresses on its port 2 and must
  // hear of the change from the root at once, not with its next hello.
  lab.cut(ca);
  lab.run(8);  // settled, and every change period over
  lab.hop_ms = 1;
  const uint32_t tc_before = lab.bridge_rec(1).B_tcCount;
  const uint32_t flushes_before = lab.bridges[1]->flushes[2];
  const uint64_t restored_at = lab.now_ms;
  lab.bridges[0]->sent.clear();
  lab.restore(ca);  // no protocol second passes from here on
  EXPECT_EQ(lab.port(2, 2).B_role, kRstpRoleRoot);
  EXPECT_EQ(lab.port(2, 1).B_role, kRstpRoleAlternate);
  EXPECT_GT(lab.bridge_rec(1).B_tcCount, tc_before);
  EXPECT_GT(lab.bridges[1]->flushes[2], flushes_before);
  bool told = false;
  for (const Sent& s : lab.bridges[0]->sent) {
    if (s.port != 1 || (s.bpdu[4] & kRstpFlagTc) == 0) continue;
    EXPECT_LT(s.at_ms - restored_at, 20u);
    told = true;
  }
  EXPECT_TRUE(told);
}

TEST_F(RstpRing, PartnerSilenceAgesTheInformationOut) {
  // Bridge 2's alternate port stops hearing bridge 1 (frames lost, link up).
  lab.drop_all = true;
  lab.run(7);  // 3 x hello = 6 s
  EXPECT_NE(lab.port(2, 1).B_infoIs, kRstpInfoReceived);
  EXPECT_EQ(lab.port(2, 1).B_selectedRole, kRstpRoleDesignated);
}

TEST(RstpTopology, MessageAgeGrowsByTheIncrementOfMaxAge) {
  struct Case {
    uint16_t max_age_s;
    uint16_t msg_age_s;
    uint16_t root_age_s;
  };
  for (const Case& c : {Case{20, 3, 4}, Case{40, 3, 6}, Case{6, 0, 1}}) {
    Lab lab;
    lab.add_bridge(2, 0x10);
    lab.set_link(0, 1, 1);
    BpduSpec s;
    s.max_age = static_cast<uint16_t>(c.max_age_s * 256);
    s.msg_age = static_cast<uint16_t>(c.msg_age_s * 256);
    EXPECT_EQ(lab.inject(0, 1, make_bpdu(s)), 0u);
    EXPECT_EQ(lab.bridge_rec(0).B_rootTimes.B_messageAge, c.root_age_s * 256) << c.max_age_s;
    EXPECT_EQ(lab.bridge_rec(0).B_rootTimes.B_messageAge >> 8, c.root_age_s);
  }
}

// A chain of bridges from the root (priority 0) to a far bridge some hops
// away, on max age 6 and forward delay 4, with a port of the far bridge
// towards a host that never sends a BPDU. The far bridge's timers run just
// ahead of its neighbour's hellos (it ticks first). Information within max
// age stays until the next hellos renew it, however few seconds of its age
// are left: the far bridge keeps its root port, and its port towards the
// host forwards after its two forward delays and stays so. (Aged out before
// each hello, the bridge took itself for the root for an instant, and the
// root port coming back synced every designated port again: the host's
// port never got through its forward delays.)
TEST(RstpTopology, InformationNearMaxAgeLastsUntilTheNextHellos) {
  for (int hops = 1; hops <= 5; ++hops) {
    SCOPED_TRACE(hops);
    Lab lab;
    // Bridge 0 is the far one; bridge i's port 1 leads to bridge i + 1, the
    // root last.
    for (int i = 0; i <= hops; ++i) {
      lab.add_bridge(3, static_cast<uint8_t>(0x10 + i), i == hops ? 0 : 32768);
      ASSERT_EQ(FE_Rstp_SetMaxAge(6), 0u);
      ASSERT_EQ(FE_Rstp_SetForwardDelay(4), 0u);
    }
    for (int i = 0; i < hops; ++i) lab.connect(i, 1, i + 1, 2);
    lab.set_link(0, 3, 1);
    lab.run(20);
    ASSERT_EQ(lab.bridge_rec(0).B_rootPriority.B_rootId[0], 0);
    ASSERT_EQ(lab.bridge_rec(0).B_rootTimes.B_messageAge >> 8, hops);
    for (int s = 0; s < 30; ++s) {
      lab.tick();
      ASSERT_EQ(lab.bridge_rec(0).B_rootPortId, 0x8001) << s;
      ASSERT_TRUE(forwarding(lab, 0, 3)) << s;
    }
  }
}

TEST(RstpTopology, HoldCountLimitsTransmissionsPerSecond) {
  Lab lab;
  lab.add_bridge(2, 0x10);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  RstpPort& p = lab.port(0, 1);
  p.B_txCount = 0;
  lab.bridges[0]->sent.clear();
  lab.use(0);
  for (int i = 0; i < 6; ++i) {
    p.B_newInfo = 1;
    FE_Rstp_PortTransmitSM(0, 1, nullptr);
  }
  EXPECT_EQ(p.B_txCount, 3);
  EXPECT_EQ(lab.bridges[0]->sent.size(), 3u);
  // The tick lowers the count by one: what was held back goes at once,
  // without waiting for the next hello.
  lab.bridges[0]->sent.clear();
  lab.tick();
  EXPECT_EQ(lab.bridges[0]->sent.size(), 1u);
  EXPECT_EQ(p.B_newInfo, 0u);
  lab.bridges[0]->sent.clear();
  p.B_newInfo = 1;
  lab.use(0);
  FE_Rstp_PortTransmitSM(0, 1, nullptr);
  EXPECT_TRUE(lab.bridges[0]->sent.empty());
}

TEST(RstpTopology, LegacyPartnerMovesThePortToConfigBpdus) {
  Lab lab;
  lab.add_bridge(2, 0x10);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  BpduSpec s;
  s.version = 0;
  s.type = 0x00;
  s.flags = 0;
  s.len = 35;
  ASSERT_EQ(lab.inject(0, 1, make_bpdu(s)), 0u);
  EXPECT_EQ(lab.port(0, 1).B_stpPartner, 1u);
  EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
  for (int i = 0; i < 4; ++i) {
    lab.tick();
    lab.inject(0, 1, make_bpdu(s));
  }
  EXPECT_EQ(lab.port(0, 1).B_sendRSTP, 0u);  // SEND_STP after mdelayWhile (3 s)
  // The root port opens only when fdWhile runs out twice (listening, learning).
  for (int i = 0; i < 20; ++i) {
    lab.tick();
    lab.inject(0, 1, make_bpdu(s));
  }
  EXPECT_FALSE(forwarding(lab, 0, 1));
  for (int i = 0; i < 12; ++i) {
    lab.tick();
    lab.inject(0, 1, make_bpdu(s));
  }
  EXPECT_TRUE(forwarding(lab, 0, 1));
  // A TCN from the legacy side is what it would send; a root port sends TCNs.
  lab.bridges[0]->sent.clear();
  lab.port(0, 1).B_tcWhile = 5 * 256;
  lab.port(0, 1).B_newInfo = 1;
  lab.port(0, 1).B_txCount = 0;
  lab.use(0);
  FE_Rstp_PortTransmitSM(0, 1, nullptr);
  ASSERT_FALSE(lab.bridges[0]->sent.empty());
  EXPECT_EQ(lab.bridges[0]->sent.back().bpdu.size(), kRstpTcnLen);
}

TEST(RstpTopology, RootAnswersATcnWithTopologyChangeAck) {
  Lab lab;
  lab.add_bridge(2, 0x01, 0);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  lab.run(1);
  lab.bridges[0]->sent.clear();
  lab.port(0, 1).B_txCount = 0;
  BpduSpec tcn;
  tcn.version = 0;
  tcn.type = 0x80;
  tcn.len = 4;
  EXPECT_EQ(lab.inject(0, 1, make_bpdu(tcn)), 0u);
  ASSERT_FALSE(lab.bridges[0]->sent.empty());
  const auto& first = lab.bridges[0]->sent.front().bpdu;
  EXPECT_EQ(first.size(), kRstpConfigLen);
  EXPECT_EQ(first[4] & kRstpFlagTcAck, kRstpFlagTcAck);
  // With the hold count used up the answer waits.
  lab.bridges[0]->sent.clear();
  lab.port(0, 1).B_txCount = 3;
  lab.inject(0, 1, make_bpdu(tcn));
  EXPECT_TRUE(lab.bridges[0]->sent.empty());
}

TEST(RstpTopology, ForceVersionZeroSendsConfigAndNeverFlushes) {
  Lab lab;
  legacy_pair(lab, 2);
  lab.connect(0, 1, 1, 1);
  lab.run(40);
  EXPECT_TRUE(forwarding(lab, 1, 1));
  for (const Sent& s : lab.bridges[0]->sent) EXPECT_EQ(s.bpdu[3], kRstpBpduConfig);
  EXPECT_EQ(lab.bridges[0]->flushes[1] + lab.bridges[1]->flushes[1], 0u);
}

TEST(RstpTopology, StpCompatibleModeAgesByTheRootsForwardDelayInsteadOfFlushing) {
  // Legacy root 0 (forward delay 4 s, max age 6 s) -(1,1)- bridge 1; port 2
  // of each leads to hosts. A port of bridge 1 that starts forwarding is a
  // change detected there; the root hears of it by a TCN.
  Lab lab;
  legacy_pair(lab, 3);
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetMaxAge(6), 0u);
  ASSERT_EQ(FE_Rstp_SetForwardDelay(4), 0u);
  lab.connect(0, 1, 1, 1);
  lab.set_link(0, 2, 1);
  lab.set_link(1, 2, 1);
  lab.run(60);
  ASSERT_TRUE(forwarding(lab, 1, 1) && forwarding(lab, 1, 2));
  ASSERT_FALSE(lab.bridges[0]->rapid_ageing() || lab.bridges[1]->rapid_ageing());
  for (auto& b : lab.bridges) b->ageing.clear();

  lab.set_link(1, 3, 1);
  for (int s = 0; s < 25 && !forwarding(lab, 1, 3); ++s) lab.tick();
  ASSERT_TRUE(forwarding(lab, 1, 3));
  ASSERT_EQ(lab.bridges[1]->ageing.size(), 1u);
  EXPECT_EQ(lab.bridges[1]->ageing[0].seconds, 4u);  // the root's forward delay, not its own 15 s
  EXPECT_EQ(lab.bridges[1]->ageing[0].at_ms, lab.now_ms);
  lab.run(3);  // the TCN goes up with the next hello
  ASSERT_EQ(lab.bridges[0]->ageing.size(), 1u);
  EXPECT_EQ(lab.bridges[0]->ageing[0].seconds, 4u);
  // Past the forward delay, but tcWhile (max age + forward delay) runs on.
  lab.run(4);
  EXPECT_TRUE(lab.bridges[0]->rapid_ageing() && lab.bridges[1]->rapid_ageing());
  lab.run(40);
  for (auto& b : lab.bridges) {
    EXPECT_FALSE(b->rapid_ageing());
    EXPECT_EQ(b->flushes[1] + b->flushes[2] + b->flushes[3], 0u);
  }
  // Stopping the engine ends rapid ageing it started.
  lab.set_link(1, 3, 0);
  lab.run(1);
  ASSERT_TRUE(lab.bridges[1]->rapid_ageing());
  lab.use(1);
  FL_RstpStopEngine();
  EXPECT_FALSE(lab.bridges[1]->rapid_ageing());
}

TEST(RstpTopology, EdgePortForwardsAtOnceUntilItHearsABpdu) {
  Lab lab;
  lab.add_bridge(2, 0x01);
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetPortAdminEdge(2, 1), 0u);
  lab.drop_all = true;
  lab.set_link(0, 2, 1);
  EXPECT_EQ(lab.port(0, 2).B_operEdge, 1u);
  EXPECT_TRUE(forwarding(lab, 0, 2));
  BpduSpec s;
  s.root_prio = 61440;
  s.bridge_prio = 61440;
  s.root_mac = 0x09;
  s.bridge_mac = 0x09;
  lab.inject(0, 2, make_bpdu(s));
  EXPECT_EQ(lab.port(0, 2).B_operEdge, 0u);
  lab.set_link(0, 2, 0);
  lab.set_link(0, 2, 1);
  EXPECT_EQ(lab.port(0, 2).B_operEdge, 1u);
}

TEST(RstpTopology, RootGuardBlocksASuperiorRoot) {
  Lab lab;
  lab.add_bridge(2, 0x05);
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetPortRootGuard(1, 1), 0u);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  BpduSpec better;
  better.root_prio = 4096;
  EXPECT_EQ(lab.inject(0, 1, make_bpdu(better)), 0u);
  EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleAlternate);
  EXPECT_EQ(lab.bridges[0]->hw_state[1], kRstpHwDiscarding);
  EXPECT_EQ(lab.bridge_rec(0).B_rootPortId, 0);  // a guarded port is never the root port
  // A worse root is taken as usual; a short frame is no root-guard matter.
  BpduSpec worse;
  worse.root_prio = 61440;
  worse.root_mac = 0x07;
  worse.bridge_prio = 61440;
  worse.bridge_mac = 0x07;
  EXPECT_EQ(lab.inject(0, 1, make_bpdu(worse)), 0u);
  BpduSpec short_one = better;
  short_one.len = 3;
  EXPECT_EQ(lab.inject(0, 1, make_bpdu(short_one)), kRstpErrDiscard);
}

TEST(RstpTopology, ARootGivingUpLeavesNoStaleRootBetweenTwoParallelLinks) {
  // K, the root (4096), hangs on A's port 1; A and B are joined by two
  // links (ports 2 and 3 on both). K goes to 32768: A then calls itself the
  // root on both links, but B may take A's new word on one link while the
  // other still holds K's old root from A. Were B to offer that old root
  // back to A on the link it just heard from, A would take it and the two
  // links would forward at both ends at once: a loop until the old root
  // ages out. At no moment may both links forward at both ends. K runs
  // plain 802.1D or RSTP; either link may carry A's new word first.
  for (const bool legacy_k : {false, true}) {
    for (const bool port3_first : {false, true}) {
      Lab lab;
      lab.add_bridge(4, 0x03, 4096);  // K
      lab.add_bridge(4, 0x01);        // A
      lab.add_bridge(4, 0x02);        // B
      if (legacy_k) {
        lab.use(0);
        ASSERT_EQ(FE_Rstp_SetForceVersion(0), 0u);
      }
      lab.connect(0, 1, 1, 1);
      lab.connect(1, 2, 2, 2);
      lab.connect(1, 3, 2, 3);
      lab.run(40);
      ASSERT_EQ(std::memcmp(lab.bridge_rec(2).B_rootPriority.B_rootId, lab.bridge_rec(0).B_bridgeId, 8), 0);
      lab.use(0);
      ASSERT_EQ(FE_Rstp_SetBridgePriority(32768), 0u);
      int worst = 0;
      for (int step = 0; step < 60; ++step) {
        for (int guard = 0; guard < 10000 && !lab.in_flight.empty(); ++guard) {
          std::deque<Frame> generation;
          generation.swap(lab.in_flight);
          if (port3_first) {
            std::stable_sort(generation.begin(), generation.end(),
                             [](const Frame& x, const Frame& y) { return x.port > y.port; });
          }
          for (const Frame& f : generation) {
            lab.deliver(f);
            int open = 0;
            for (uint16_t p = 2; p <= 3; ++p) open += forwarding(lab, 1, p) && forwarding(lab, 2, p) ? 1 : 0;
            worst = std::max(worst, open);
          }
        }
        lab.tick();
      }
      EXPECT_LE(worst, 1) << "legacy K " << legacy_k << ", port 3 first " << port3_first;
      // A, the best bridge left, is the root; one link forwards.
      EXPECT_EQ(lab.bridge_rec(1).B_rootPortId, 0);
      int open = 0;
      for (uint16_t p = 2; p <= 3; ++p) open += forwarding(lab, 1, p) && forwarding(lab, 2, p) ? 1 : 0;
      EXPECT_EQ(open, 1);
    }
  }
}

TEST(RstpTopology, AProposalEchoingAGivenUpRootLeavesTheOtherPortsForwarding) {
  // B (priority 8192) is the root; port 1 leads to a partner that runs no
  // spanning tree. B goes to 32768 and stays the root. A neighbour that has
  // not believed the change yet proposes B's old root on port 2: that can
  // never be B's root path, so B must not sync to it and send port 1 back
  // through two forward delays of discarding.
  Lab lab;
  lab.add_bridge(4, 0x01, 8192);
  lab.set_link(0, 1, 1);
  lab.set_link(0, 2, 1);
  lab.run(30);
  ASSERT_TRUE(forwarding(lab, 0, 1));
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetBridgePriority(32768), 0u);
  lab.pump();
  BpduSpec echo;
  echo.flags = kRstpFlagRoleMask | kRstpFlagProposal;
  echo.root_prio = 8192;
  echo.root_mac = 0x01;
  echo.cost = 200002;
  echo.bridge_mac = 0x09;
  echo.max_age = 6 * 256;
  echo.fwd_delay = 4 * 256;
  for (int s = 0; s < 6; ++s) {
    lab.inject(0, 2, make_bpdu(echo));
    lab.pump();
    EXPECT_TRUE(forwarding(lab, 0, 1)) << s;
    EXPECT_EQ(lab.bridge_rec(0).B_rootPortId, 0) << s;
    lab.tick();
  }
}


namespace {

// Links forwarding at both ends: their count, or -1 when they close a cycle.
int open_tree_links(Lab& lab) {
  std::vector<int> parent(lab.bridges.size());
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
  auto find = [&](int x) {
    while (parent[x] != x) x = parent[x];
    return x;
  };
  int n = 0;
  for (const Link& l : lab.links) {
    if (!l.up || !forwarding(lab, l.a, l.pa) || !forwarding(lab, l.b, l.pb)) continue;
    const int ra = find(l.a), rb = find(l.b);
    if (ra == rb) return -1;
    parent[ra] = rb;
    ++n;
  }
  return n;
}

// Runs the lab for up to `seconds` of protocol time, delivering each
// second's BPDUs one at a time in the given order (0 as sent, 1 reversed,
// 2 by receiving bridge from the last), and counts the checks that saw the
// links forwarding at both ends close a cycle. Stops early once `done`.
int watch_for_loops(Lab& lab, int order, int seconds, const std::function<bool()>& done = nullptr) {
  int loops = 0;
  for (int second = 0; second < seconds; ++second) {
    while (!lab.in_flight.empty()) {
      std::deque<Frame> generation;
      generation.swap(lab.in_flight);
      if (order == 1) std::reverse(generation.begin(), generation.end());
      if (order == 2) {
        std::stable_sort(generation.begin(), generation.end(),
                         [](const Frame& x, const Frame& y) { return x.bridge > y.bridge; });
      }
      for (const Frame& f : generation) {
        lab.deliver(f);
        loops += open_tree_links(lab) < 0 ? 1 : 0;
      }
    }
    if (done && done()) break;
    // One second of the engines' timers; what they send goes round above.
    lab.now_ms += 1000;
    for (auto& b : lab.bridges) {
      lab.use(*b);
      FE_Rstp_TickAll();
    }
    loops += open_tree_links(lab) < 0 ? 1 : 0;
  }
  return loops;
}

}  // namespace

TEST(RstpTopology, ARootGivingUpLeavesNoStaleRootRoundARing) {
  // K, the root (4096), hangs on A and B; A and B are joined by two links,
  // and B-C and C-A close a ring. B (8192) is the next best. K goes to
  // 61440. A and B hear K under its new priority: its old root is no root
  // path to them, so it is not counted up round the ring until its message
  // age runs out (max age 20 s): B is the root of A, B and C within a few
  // seconds. K runs RSTP or plain 802.1D; three orders of delivery.
  for (const bool legacy_k : {false, true}) {
    for (int order = 0; order < 3; ++order) {
      Lab lab;
      lab.add_bridge(4, 0x04, 4096);   // K
      lab.add_bridge(5, 0x01, 61440);  // A
      lab.add_bridge(5, 0x02, 8192);   // B
      lab.add_bridge(5, 0x03, 61440);  // C
      if (legacy_k) {
        lab.use(0);
        ASSERT_EQ(FE_Rstp_SetForceVersion(0), 0u);
      }
      lab.connect(0, 1, 1, 1);
      lab.connect(0, 2, 2, 1);
      lab.connect(1, 2, 2, 2);
      lab.connect(1, 3, 2, 3);
      lab.connect(2, 4, 3, 1);
      lab.connect(3, 2, 1, 4);
      lab.run(40);
      ASSERT_EQ(open_tree_links(lab), 3);
      lab.use(0);
      ASSERT_EQ(FE_Rstp_SetBridgePriority(61440), 0u);
      const std::string why = "legacy K " + std::to_string(legacy_k) + ", order " + std::to_string(order);
      // A, B and C under B, joined by two links that forward.
      const auto settled = [&lab] {
        for (int b = 1; b < 4; ++b) {
          if (std::memcmp(lab.bridge_rec(b).B_rootPriority.B_rootId, lab.bridge_rec(2).B_bridgeId, 8) != 0) return false;
        }
        int open = 0;
        for (const Link& l : lab.links) open += l.a != 0 && forwarding(lab, l.a, l.pa) && forwarding(lab, l.b, l.pb);
        return open == 2;
      };
      EXPECT_EQ(watch_for_loops(lab, order, 4, settled), 0) << why;
      EXPECT_TRUE(settled()) << why;
      EXPECT_EQ(watch_for_loops(lab, order, 60), 0) << why;
      EXPECT_EQ(open_tree_links(lab), 3) << why;
    }
  }
}

TEST(RstpTopology, CountingToInfinityNeverForwardsRoundARing) {
  // Where the old root goes round a ring of bridges that nobody tells it is
  // gone (RSTP's count to infinity, until its message age passes the max
  // age), each bridge that takes it anew syncs before it agrees, and an
  // agreement counts only for the information it answers: the ring never
  // forwards all round. Checked after every BPDU delivered, in three orders
  // of delivery; then one tree spans the bridges left.
  struct Case {
    const char* what;
    std::vector<uint32_t> priorities;            // K first
    std::vector<std::array<int, 4>> links;       // bridge, port, bridge, port
    std::vector<int> cut;                        // links cut at once
    bool give_up;                                // or K goes to 61440
  };
  const Case cases[] = {
      {"the root's only link cut", {0, 61440, 4096, 8192}, {{0, 1, 1, 1}, {1, 3, 2, 3}, {2, 4, 3, 1}, {3, 2, 1, 4}}, {0},
       false},
      {"the root gone from two bridges of the ring", {4096, 61440, 8192, 61440},
       {{0, 1, 1, 1}, {0, 2, 2, 1}, {1, 2, 2, 2}, {1, 3, 2, 3}, {2, 4, 3, 1}, {3, 2, 1, 4}}, {0, 1}, false},
      {"the root gone from two bridges, one of them outside the ring", {4096, 61440, 61440, 8192, 61440},
       {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {3, 2, 4, 1}, {4, 2, 2, 3}, {0, 2, 3, 3}}, {0, 5}, false},
      {"the root gives up behind a bridge outside the ring", {4096, 8192, 61440, 61440, 61440},
       {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}, {3, 2, 4, 1}, {4, 2, 2, 3}}, {}, true},
  };
  for (const Case& c : cases) {
    for (int order = 0; order < 3; ++order) {
      Lab lab;
      for (size_t b = 0; b < c.priorities.size(); ++b) {
        lab.add_bridge(5, static_cast<uint8_t>(b == 0 ? 0x0f : b), c.priorities[b]);
      }
      for (const auto& l : c.links) lab.connect(l[0], static_cast<uint16_t>(l[1]), l[2], static_cast<uint16_t>(l[3]));
      lab.run(40);
      ASSERT_EQ(open_tree_links(lab), static_cast<int>(c.priorities.size()) - 1) << c.what;
      for (const int i : c.cut) {
        Link& l = lab.links[i];
        l.up = false;
        lab.set_link(l.a, l.pa, 0);
        lab.set_link(l.b, l.pb, 0);
      }
      if (c.give_up) {
        lab.use(0);
        ASSERT_EQ(FE_Rstp_SetBridgePriority(61440), 0u);
      }
      const std::string why = std::string(c.what) + ", order " + std::to_string(order);
      EXPECT_EQ(watch_for_loops(lab, order, 60), 0) << why;
      const int left = static_cast<int>(c.priorities.size()) - (c.cut.empty() ? 0 : 1);
      EXPECT_EQ(open_tree_links(lab), left - 1) << why;
    }
  }
}

TEST(RstpTopology, ARootNamedUnderItsSendersOldPriorityIsNoRootPath) {
  // A bridge that gave up the root and took its own old name back as a
  // root path (as plain 802.1D does) sends it on under its new priority.
  // That root is stale on its face; the same sender's current name is not.
  struct Case {
    uint16_t sender_prio;
    bool root_path;
  };
  for (const Case& c : {Case{61440, false}, Case{4096, true}}) {
    Lab lab;
    lab.add_bridge(2, 0x10, 32768);
    lab.drop_all = true;
    lab.set_link(0, 1, 1);
    BpduSpec s;
    s.root_prio = 4096;
    s.root_mac = 0x09;
    s.cost = c.sender_prio == 4096 ? 0 : 400000;
    s.bridge_prio = c.sender_prio;
    s.bridge_mac = 0x09;
    ASSERT_EQ(lab.inject(0, 1, make_bpdu(s)), 0u);
    EXPECT_EQ(lab.bridge_rec(0).B_rootPortId != 0, c.root_path) << c.sender_prio;
    EXPECT_EQ(lab.port(0, 1).B_role == kRstpRoleRoot, c.root_path) << c.sender_prio;
  }

  // Heard on port 1 under 61440, the partner's old name 4096 is no root path
  // on port 2 either, for a max age (20 s) from its last BPDU; then it is
  // one again, as when that partner's port went silent and its priority
  // changed since.
  Lab lab;
  lab.add_bridge(3, 0x10, 32768);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  lab.set_link(0, 2, 1);
  BpduSpec now_worse;
  now_worse.root_prio = now_worse.bridge_prio = 61440;
  now_worse.root_mac = now_worse.bridge_mac = 0x09;
  ASSERT_EQ(lab.inject(0, 1, make_bpdu(now_worse)), 0u);
  BpduSpec relayed;
  relayed.root_prio = 4096;
  relayed.root_mac = 0x09;
  relayed.cost = 400000;
  relayed.bridge_mac = 0x07;
  for (int second = 0; second < 19; ++second) {
    ASSERT_EQ(lab.inject(0, 2, make_bpdu(relayed)), 0u);
    EXPECT_EQ(lab.bridge_rec(0).B_rootPortId, 0) << second;
    lab.tick();
  }
  for (int second = 19; second < 22; ++second) {
    lab.tick();
    lab.inject(0, 2, make_bpdu(relayed));
  }
  EXPECT_EQ(lab.port(0, 2).B_role, kRstpRoleRoot);
}

TEST(RstpTopology, ARootHeardFirstThroughAnotherBridgeOpensNoLoop) {
  // B (the root, lowest address) has C on port 4 and A on ports 1 and 3
  // (port 3 at a cost of 2000000), A has C on port 4, and a plain 802.1D
  // bridge K hangs on A and B. C lowers
  // its priority and becomes the root: its proposal reaches A first, and A
  // offers C's new root to B before C's own word reaches B. B takes each
  // message whole before it chooses its roles again, and no moment opens a
  // loop. Three orders of delivery; max age 6, forward delay 4.
  for (int order = 0; order < 3; ++order) {
    Lab lab;
    lab.add_bridge(2, 0x02, 32768);  // K
    lab.add_bridge(8, 0x03, 32768);  // A
    lab.add_bridge(8, 0x01, 32768);  // B
    lab.add_bridge(8, 0x04, 32768);  // C
    for (int b = 0; b < 4; ++b) {
      lab.use(b);
      if (b == 0) {
        ASSERT_EQ(FE_Rstp_SetForceVersion(0), 0u);
      }
      ASSERT_EQ(FE_Rstp_SetMaxAge(6), 0u);
      ASSERT_EQ(FE_Rstp_SetForwardDelay(4), 0u);
      for (uint16_t p = 1; p <= (b == 0 ? 2 : 8); ++p) ASSERT_EQ(FE_Rstp_SetPortPathCost(p, 20000), 0u);
    }
    lab.connect(1, 1, 2, 1);
    lab.connect(1, 3, 2, 3);
    const int bc = lab.connect(2, 4, 3, 1);
    lab.connect(3, 2, 1, 4);
    lab.connect(1, 8, 0, 1);
    lab.connect(2, 8, 0, 2);
    lab.use(2);
    ASSERT_EQ(FE_Rstp_SetPortPathCost(3, 2000000), 0u);
    lab.use(3);
    ASSERT_EQ(FE_Rstp_SetPortPriority(1, 0), 0);
    lab.run(30);
    // B-C comes back a second before: B has just heard C's word on port 4.
    lab.cut(bc);
    lab.run(1);
    lab.restore(bc);
    lab.run(1);
    ASSERT_EQ(lab.bridge_rec(2).B_rootPortId, 0);
    lab.use(3);
    ASSERT_EQ(FE_Rstp_SetBridgePriority(8192), 0u);
    const std::string why = "order " + std::to_string(order);
    EXPECT_EQ(watch_for_loops(lab, order, 20), 0) << why;
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(std::memcmp(lab.bridge_rec(b).B_rootPriority.B_rootId, lab.bridge_rec(3).B_bridgeId, 8), 0) << why;
    }
    EXPECT_EQ(open_tree_links(lab), 3) << why;
  }
}

TEST(RstpTopology, ABridgeHeardUnderAnotherPortNumberIsTheSamePartnerOnAPointToPointLink) {
  // A link aggregation speaks under the identifier of the member that
  // stands for it. When a member with a worse port priority comes back and
  // stands for it again, the partner hears the same bridge under another,
  // worse, port identifier. On a point-to-point link that is still the
  // bridge's one port there: its word replaces what the port held at once,
  // and the root port never ages while the bridge goes on speaking. On a
  // shared segment another port of that bridge may be there too: the better
  // word is kept until it ages, and the port then offers its own.
  for (const bool p2p : {true, false}) {
    Lab lab;
    lab.add_bridge(2, 0x10, 32768);
    lab.drop_all = true;
    lab.set_link(0, 1, 1);
    ASSERT_EQ(FE_Rstp_SetPortAdminP2P(1, p2p ? 0 : 1), 0u);
    BpduSpec partner;
    partner.root_prio = partner.bridge_prio = 4096;
    partner.root_mac = partner.bridge_mac = 0x09;
    partner.flags = 0x3C;  // designated, learning and forwarding
    partner.port_id = 0x8002;
    ASSERT_EQ(lab.inject(0, 1, make_bpdu(partner)), 0u);
    lab.tick();
    ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
    partner.port_id = 0xF001;
    const size_t before = lab.bridges[0]->sent.size();
    bool offered_own = false;
    for (int second = 0; second < 20; ++second) {
      if (second % 2 == 0) {
        ASSERT_EQ(lab.inject(0, 1, make_bpdu(partner)), 0u);
      }
      if (p2p) {
        EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot) << second;
        EXPECT_EQ(lab.port(0, 1).B_portPriority.B_designatedPortId[0], 0xF0) << second;
      }
      lab.tick();
    }
    for (size_t i = before; i < lab.bridges[0]->sent.size(); ++i) {
      const Sent& s = lab.bridges[0]->sent[i];
      offered_own = offered_own || (s.port == 1 && s.bpdu.size() > 4 && (s.bpdu[4] & 0x0C) == 0x0C);
    }
    EXPECT_EQ(offered_own, !p2p) << "p2p " << p2p;
  }
}

// The root makes itself worse and proposes on our root port, which forwards
// on: our designated port, whose partner agreed to the better vector only,
// discards until it agrees again, and the addresses it had learned go with
// it, though no topology change reaches it.
TEST(RstpTopology, ADesignatedPortThatDiscardsToSyncForgetsWhatItLearned) {
  Lab lab;
  lab.add_bridge(2, 0x10);
  lab.add_bridge(2, 0x20);
  lab.connect(0, 2, 1, 1);
  lab.set_link(0, 1, 1);
  BpduSpec root;  // a root outside the lab, heard on bridge 0's port 1
  root.root_prio = root.bridge_prio = 4096;
  root.flags = 0x0C | 0x30;  // designated, learning, forwarding
  for (int s = 0; s < 10; ++s) {
    ASSERT_EQ(lab.inject(0, 1, make_bpdu(root)), 0u);
    lab.pump();
    lab.tick();
  }
  ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
  ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleDesignated);
  ASSERT_TRUE(forwarding(lab, 0, 1) && forwarding(lab, 0, 2));
  const uint32_t flushes = lab.bridges[0]->flushes[2];

  root.root_prio = root.bridge_prio = 8192;
  root.flags = 0x0C | 0x02;  // designated, proposing, discarding
  ASSERT_EQ(lab.inject(0, 1, make_bpdu(root)), 0u);
  lab.pump();
  EXPECT_TRUE(forwarding(lab, 0, 1));
  EXPECT_TRUE(forwarding(lab, 0, 2));  // the partner agreed
  EXPECT_EQ(lab.bridges[0]->flushes[2], flushes + 1);
}

// We are the root. The partner on port 1 agreed; port 2 forwards after its
// forward delays towards a partner that never agrees. The partner on port 1
// makes itself the root and proposes: port 1 becomes our root port, and its
// agreement may go out only once port 2 has discarded (a legacy bridge
// beyond it reporting a topology change makes the root port send at once).
// Agreeing earlier closes a loop through port 2.
TEST(RstpTopology, ADesignatedPortThatBecomesRootAgreesOnlyOnceTheOthersHaveSynced) {
  Lab lab;
  lab.add_bridge(2, 0x20, 8192);
  lab.set_link(0, 1, 1);
  lab.set_link(0, 2, 1);
  BpduSpec partner;  // the partner's root port: our root, its agreement
  partner.root_prio = 8192;
  partner.root_mac = 0x20;
  partner.cost = 200000;
  partner.bridge_prio = 32768;
  partner.bridge_mac = 0x10;
  partner.port_id = 0x8002;
  partner.flags = 0x08 | 0x40 | 0x30;
  ASSERT_EQ(lab.inject(0, 1, make_bpdu(partner)), 0u);
  lab.pump();
  lab.run(31);
  ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleDesignated);
  ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleDesignated);
  ASSERT_TRUE(forwarding(lab, 0, 1) && forwarding(lab, 0, 2));

  lab.bridges[0]->sent.clear();
  partner.root_prio = partner.bridge_prio = 4096;
  partner.root_mac = 0x10;
  partner.cost = 0;
  partner.flags = 0x0C | 0x02 | 0x40;  // designated, proposing
  ASSERT_EQ(lab.inject(0, 1, make_bpdu(partner)), 0u);
  lab.pump();
  ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
  const std::vector<uint8_t> tcn = {0, 0, 0, 0x80};
  ASSERT_EQ(lab.inject(0, 2, tcn), 0u);
  lab.pump();
  bool agreed = false;
  for (int s = 0; s < 3; ++s) {
    for (const Sent& sent : lab.bridges[0]->sent) {
      if (sent.port != 1 || (sent.bpdu[4] & kRstpFlagAgreement) == 0) continue;
      agreed = true;
      EXPECT_NE(lab.bridges[0]->hw_state[2], kRstpHwForwarding) << "agreed at " << sent.at_ms << " ms";
    }
    lab.bridges[0]->sent.clear();
    lab.tick();
  }
  EXPECT_TRUE(agreed);
  EXPECT_TRUE(forwarding(lab, 0, 1));
}
