// Several MSTP engines on in-process links, on simulated time: one region
// converging per instance, and a boundary to a bridge of another region.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/proto/sys_events.h"
#include "tests/mstp/mstp_lab.h"

using namespace mstp_lab;

namespace {

// VLAN 10 in MSTI 1 (slot 1), VLAN 20 in MSTI 2 (slot 2); the regional
// roots of the MSTIs are chosen by MSTI bridge priority.
void region(uint32_t msti1_prio, uint32_t msti2_prio) {
  FE_SetVidToMstId(1, 1, 10, 10);
  FE_SetVidToMstId(2, 2, 20, 20);
  FL_SetBridgePriority(1, msti1_prio);
  FL_SetBridgePriority(2, msti2_prio);
}

// A (mac 1) B (mac 2) C (mac 3) in a ring: A.0-B.0, B.1-C.0, C.1-A.1.
// CIST root A; MSTI 1 root B; MSTI 2 root C.
struct Ring : ::testing::Test {
  Lab lab;
  void SetUp() override {
    lab.add_bridge(4, 1, [] { region(8, 8); });
    lab.add_bridge(4, 2, [] { region(0, 8); });
    lab.add_bridge(4, 3, [] { region(8, 0); });
    lab.connect(0, 0, 1, 0);
    lab.connect(1, 1, 2, 0);
    lab.connect(2, 1, 0, 1);
    lab.run(40);
  }
  uint32_t role(int b, uint16_t p, uint16_t s) { return lab.tree(b, p, s).role; }
  bool forwarding(int b, uint16_t p, uint16_t s) { return lab.tree(b, p, s).forwarding != 0; }
};

TEST_F(Ring, EachInstanceBlocksItsOwnPort) {
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(lab.bridges[b]->engine->PortMstp[0].infoInternal, 1u) << b;
    EXPECT_EQ(0, std::memcmp(lab.bridges[b]->engine->configId.digest, lab.bridges[0]->engine->configId.digest, 16));
  }
  // CIST: root A, C's port towards B is the alternate.
  EXPECT_EQ(role(0, 0, 0), kMstpRoleDesignated);
  EXPECT_EQ(role(1, 0, 0), kMstpRoleRoot);
  EXPECT_EQ(role(2, 1, 0), kMstpRoleRoot);
  EXPECT_EQ(role(1, 1, 0), kMstpRoleDesignated);
  EXPECT_EQ(role(2, 0, 0), kMstpRoleAlternate);
  EXPECT_FALSE(forwarding(2, 0, 0));
  // MSTI 1: root B, C's port towards A blocks.
  EXPECT_EQ(role(0, 0, 1), kMstpRoleRoot);
  EXPECT_EQ(role(2, 0, 1), kMstpRoleRoot);
  EXPECT_EQ(role(2, 1, 1), kMstpRoleAlternate);
  EXPECT_TRUE(forwarding(2, 0, 1));
  EXPECT_FALSE(forwarding(2, 1, 1));
  // MSTI 2: root C, B's port towards A blocks.
  EXPECT_EQ(role(0, 1, 2), kMstpRoleRoot);
  EXPECT_EQ(role(1, 1, 2), kMstpRoleRoot);
  EXPECT_EQ(role(1, 0, 2), kMstpRoleAlternate);
  EXPECT_FALSE(forwarding(1, 0, 2));
  EXPECT_TRUE(forwarding(2, 0, 2));
  // Every other port of every tree forwards, and the kit was told per group.
  int blocked = 0;
  for (int b = 0; b < 3; ++b) {
    for (uint16_t p = 0; p < 2; ++p) {
      for (uint16_t s = 0; s < 3; ++s) {
        if (!forwarding(b, p, s)) ++blocked;
        const uint32_t stg = lab.bridges[b]->engine->VG_MstpInstanceTable[s].stgId;
        EXPECT_EQ(lab.bridges[b]->hw[std::make_pair(p, stg)], forwarding(b, p, s) ? 4u : 1u) << b << p << s;
      }
    }
  }
  EXPECT_EQ(blocked, 3);
}

TEST_F(Ring, HopsFallByOneFromTheRegionalRoot) {
  // MSTI 1's root B sends MaxHops (7); A and C, one hop away, keep 6.
  EXPECT_EQ(lab.tree(0, 0, 1).portTimes.remainingHops, 6);
  EXPECT_EQ(lab.tree(2, 0, 1).portTimes.remainingHops, 6);
  EXPECT_EQ(lab.bridge_tree(0, 1).rootTimes.remainingHops, 6);
  // CIST: A is the regional root.
  EXPECT_EQ(lab.tree(1, 0, 0).portTimes.remainingHops, 6);
}

TEST_F(Ring, CuttingTheRootLinkUnblocksTheAlternate) {
  lab.cut(1);  // B.1 - C.0: MSTI 2's root port of B goes
  lab.run(40);
  EXPECT_EQ(role(1, 0, 2), kMstpRoleRoot);
  EXPECT_TRUE(forwarding(1, 0, 2));
  EXPECT_EQ(role(2, 1, 0), kMstpRoleRoot);
  EXPECT_TRUE(forwarding(2, 1, 1));
}

// What the engines post on the event bus; the lab's bridges run in this
// thread.
std::vector<SysEvent> g_posted;
void on_topology(const SysEvent& e, void*) { g_posted.push_back(e); }

TEST_F(Ring, DetectedTopologyChangesArePostedWithTheirInstance) {
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_TOPOLOGY_CHANGE), on_topology, nullptr), 0);
  g_posted.clear();
  lab.run(10);  // a settled ring changes nothing
  EXPECT_TRUE(g_posted.empty());
  lab.cut(1);  // MSTI 2's alternate port of B starts forwarding
  lab.run(40);
  bool msti2 = false;
  for (const SysEvent& e : g_posted) {
    EXPECT_TRUE(e.port >= 1 && e.port <= 4) << e.port;
    EXPECT_LE(e.instance, 2u);
    msti2 = msti2 || e.instance == 2;
  }
  EXPECT_TRUE(msti2);
  sys_event_unsubscribe(on_topology, nullptr);
}

TEST(Boundary, OtherRegionMakesBoundaryPortsAndMasterRole) {
  Lab lab;
  lab.add_bridge(4, 1, [] { region(8, 8); });
  lab.add_bridge(4, 2, [] {
    region(8, 8);
    std::strcpy(mstp_engine()->configId.name, "other");
  });
  lab.connect(0, 0, 1, 0);
  lab.run(40);
  EXPECT_EQ(lab.bridges[1]->engine->PortMstp[0].infoInternal, 0u);
  EXPECT_EQ(lab.tree(1, 0, 0).role, kMstpRoleRoot);
  EXPECT_EQ(lab.tree(1, 0, 1).role, kMstpRoleMaster);
  EXPECT_EQ(lab.tree(1, 0, 2).role, kMstpRoleMaster);
  EXPECT_TRUE(lab.tree(1, 0, 1).forwarding != 0);
}

TEST(Boundary, RstPeerMakesTheMstpSideSpeakRst) {
  Lab lab;
  lab.add_bridge(4, 1, [] { region(8, 8); });
  lab.add_bridge(4, 2, [] { mstp_engine()->settings.ForceProtocolVersion = 2; });
  lab.connect(0, 0, 1, 0);
  lab.run(20);
  auto& sent = lab.bridges[0]->sent;
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().bpdu.size(), 36u);
  EXPECT_EQ(sent.back().bpdu[2], 2);
  // Bridge 0 has the lower MAC: it is root of the CIST for both.
  EXPECT_EQ(lab.tree(1, 0, 0).role, kMstpRoleRoot);
  EXPECT_EQ(lab.tree(0, 0, 0).role, kMstpRoleDesignated);
  EXPECT_TRUE(lab.tree(0, 0, 0).forwarding != 0);
}

}  // namespace

// A chain of bridges of other regions, max age 6: the far bridge's root
// information, near its max age, lasts until the next hellos, so its root
// port and its port towards a silent host stay as they are at every tick.
TEST(Boundary, InformationNearMaxAgeLastsUntilTheNextHellos) {
  for (int hops = 1; hops <= 5; ++hops) {
    SCOPED_TRACE(hops);
    Lab lab;
    for (int i = 0; i <= hops; ++i) {
      const bool root = i == hops;
      lab.add_bridge(4, static_cast<uint8_t>(0x30 - i), [root, i] {
        mstp_engine()->settings.MaxAge = 6;
        mstp_engine()->settings.ForwardDelay = 4;
        std::snprintf(mstp_engine()->configId.name, sizeof mstp_engine()->configId.name, "r%d", i);
        if (root) FL_SetBridgePriority(0, 0);
      });
    }
    for (int i = 0; i < hops; ++i) lab.connect(i, 0, i + 1, 1);
    lab.use(0);
    FL_MstpPortStateChange(2, 1);
    lab.run(30);
    const uint16_t root_port = lab.bridge_tree(0, 0).rootPortId;
    ASSERT_NE(root_port, 0);
    for (int s = 0; s < 30; ++s) {
      lab.tick();
      ASSERT_EQ(lab.bridge_tree(0, 0).rootPortId, root_port) << s;
      ASSERT_NE(lab.tree(0, 2, 0).forwarding, 0u) << s;
    }
  }
}
