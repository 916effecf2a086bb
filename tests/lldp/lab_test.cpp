// LLDP agents on in-process links: what two switches learn of each other,
// and how a neighbour leaves (its information ages out, or it says so).
#include <gtest/gtest.h>

#include "tests/lldp/lldp_lab.h"

namespace {

using lldp_lab::Lab;

constexpr uint16_t kPortA = 0;
constexpr uint16_t kPortB = 3;

// Two agents, A (port 0) and B (port 3), linked and both sending.
struct Pair {
  Lab lab;
  Pair() {
    lab.add_agent(4, 0x0a);
    lab.add_agent(4, 0x0b);
    lab.connect(0, kPortA, 1, kPortB);
    lab.use(0);
    EXPECT_EQ(FE_LLDP_SetPortEnableTxManAddr(kPortA, 1), 0);
    lab.use(1);
    EXPECT_EQ(FE_LLDP_SetPortEnableTxManAddr(kPortB, 1), 0);
  }

  // 0 with the neighbour the agent knows on the port.
  int neighbour(int agent, uint16_t port, LldpRemoteSystemData* sys) {
    lab.use(agent);
    return FE_LLDP_GetMSAPSystemData(0, port, 0, sys);
  }
  LldpRemoteTableStats stats(int agent) {
    lab.use(agent);
    LldpRemoteTableStats s{};
    EXPECT_EQ(FE_LLDP_GetRemoteTableStats(&s), 0);
    return s;
  }
};

// The TTL TLV (the third) of an LLDPDU.
uint16_t ttl_of(const lldp_lab::Bytes& lldpdu) {
  size_t at = 0;
  for (int i = 0; i < 2; ++i) at += 2 + (((lldpdu[at] & 1u) << 8) | lldpdu[at + 1]);
  EXPECT_EQ(lldpdu[at] >> 1, 3);
  return static_cast<uint16_t>((lldpdu[at + 2] << 8) | lldpdu[at + 3]);
}

TEST(LldpLab, TwoAgentsLearnEachOther) {
  Pair p;
  p.lab.run(31);
  LldpRemoteSystemData sys{};
  ASSERT_EQ(p.neighbour(1, kPortB, &sys), 0);
  EXPECT_EQ(0, std::memcmp(sys.chassis_id, p.lab.agents[0]->mac, 6));
  EXPECT_EQ(sys.port_id[4], kPortA + 1);
  EXPECT_EQ(sys.ttl, 120u);
  ASSERT_EQ(p.neighbour(0, kPortA, &sys), 0);
  EXPECT_EQ(0, std::memcmp(sys.chassis_id, p.lab.agents[1]->mac, 6));
  EXPECT_EQ(sys.port_id[4], kPortB + 1);
  // Only the linked port learns anything.
  EXPECT_EQ(p.neighbour(1, kPortA, &sys), -7);
  // Every interval refreshes the same record.
  p.lab.run(300);
  EXPECT_EQ(p.neighbour(1, kPortB, &sys), 0);
  EXPECT_EQ(p.stats(1).inserts, 1u);
  EXPECT_EQ(p.stats(1).ageouts, 0u);
}

TEST(LldpLab, ASilentNeighbourAgesOutAfterItsTtl) {
  Pair p;
  p.lab.run(31);
  LldpRemoteSystemData sys{};
  ASSERT_EQ(p.neighbour(1, kPortB, &sys), 0);
  const uint64_t last = p.lab.agents[0]->sent.back().at_ms;
  p.lab.agents[0]->silent = true;
  while (p.lab.now_ms < last + 119000) p.lab.tick();
  EXPECT_EQ(p.neighbour(1, kPortB, &sys), 0);
  p.lab.run(2);
  EXPECT_EQ(p.neighbour(1, kPortB, &sys), -7);
  EXPECT_EQ(p.stats(1).ageouts, 1u);
  // A still hears B.
  EXPECT_EQ(p.neighbour(0, kPortA, &sys), 0);
}

TEST(LldpLab, AShutdownLldpduRemovesTheNeighbourAtOnce) {
  Pair p;
  p.lab.run(31);
  LldpRemoteSystemData sys{};
  ASSERT_EQ(p.neighbour(1, kPortB, &sys), 0);
  p.lab.use(0);
  ASSERT_EQ(FE_LLDP_SetPortAdminState(kPortA, LLDP_ADMIN_RX_ONLY), 0);
  p.lab.settle();
  const auto sent = p.lab.agents[0]->lldpdus(kPortA);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(ttl_of(sent.back()), 0);
  EXPECT_EQ(p.neighbour(1, kPortB, &sys), -7);
  EXPECT_EQ(p.stats(1).deletes, 1u);
  EXPECT_EQ(p.stats(1).ageouts, 0u);
  // A receives still; B, still sending, stays known to A.
  p.lab.run(31);
  EXPECT_EQ(p.neighbour(0, kPortA, &sys), 0);
  EXPECT_EQ(p.neighbour(1, kPortB, &sys), -7);
}

}  // namespace
