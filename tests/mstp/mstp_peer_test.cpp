// The MSTP engine against peers it does not share code with: a legacy
// 802.1D bridge whose BPDUs the test writes byte by byte from the standard,
// and rapid agreements between engines on in-process links. Simulated time.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "tests/mstp/mstp_lab.h"

using namespace mstp_lab;

namespace {

// A configuration BPDU (802.1D-2004 9.3.1) from a legacy bridge with MAC
// 02:00:00:00:00:<mac_last>, itself the root, sent on its port 1. Times in
// 1/256 s as on the wire.
std::vector<uint8_t> legacy_config(uint16_t priority, uint8_t mac_last, uint8_t flags, uint16_t age_256 = 0) {
  std::vector<uint8_t> b(35, 0);
  b[3] = 0x00;
  b[4] = flags;
  const uint8_t id[8] = {static_cast<uint8_t>(priority >> 8), static_cast<uint8_t>(priority), 2, 0, 0, 0, 0, mac_last};
  std::memcpy(&b[5], id, 8);   // root
  std::memcpy(&b[17], id, 8);  // bridge
  b[25] = 0x80;
  b[26] = 0x01;
  b[27] = static_cast<uint8_t>(age_256 >> 8);
  b[28] = static_cast<uint8_t>(age_256);
  b[29] = 20;  // Max Age 20 s
  b[31] = 2;   // Hello 2 s
  b[33] = 15;  // Forward Delay 15 s
  return b;
}

const std::vector<uint8_t> kTcn = {0, 0, 0, 0x80};

std::map<const void*, int> g_flushes;
void count_flush(void* ctx, uint16_t, uint16_t) { ++g_flushes[ctx]; }

// One engine (bridge 0, MAC ...:05, 4 ports) whose port 0 faces a legacy
// bridge the test plays, and whose port 1 is up towards nothing.
struct LegacyPeer : ::testing::Test {
  Lab lab;
  Bridge* b = nullptr;
  void SetUp() override {
    b = &lab.add_bridge(4, 5, [] {});
    b->engine->ops.flush_fdb = &count_flush;
    g_flushes.clear();
    lab.use(0);
    FL_MstpPortStateChange(0, 1);
    FL_MstpPortStateChange(1, 1);
  }
  void receive(uint16_t port, const std::vector<uint8_t>& bpdu) {
    lab.use(0);
    ASSERT_EQ(FL_MstpRcvBpdu(port, bpdu.data(), static_cast<uint16_t>(bpdu.size())), 0u);
  }
  // Seconds of time with the legacy root's hello every 2 s.
  void root_hellos(int seconds, uint8_t flags) {
    for (int i = 0; i < seconds; ++i) {
      if (i % 2 == 0) receive(0, legacy_config(0x1000, 1, flags));
      lab.tick();
    }
  }
  std::vector<std::vector<uint8_t>> sent_on(uint16_t port, size_t from = 0) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = from; i < b->sent.size(); ++i) {
      if (b->sent[i].port == port) out.push_back(b->sent[i].bpdu);
    }
    return out;
  }
  static int tcns(const std::vector<std::vector<uint8_t>>& frames) {
    int n = 0;
    for (const auto& f : frames) n += f.size() == 4 && f[3] == 0x80 ? 1 : 0;
    return n;
  }
};

TEST_F(LegacyPeer, TopologyChangeFromTheRootIsPropagatedNotAnsweredAndEnds) {
  // Converge: the legacy bridge is the root, acknowledging any TCN.
  for (int i = 0; i < 40; ++i) {
    const bool acked = tcns(sent_on(0)) != 0;
    if (i % 2 == 0) receive(0, legacy_config(0x1000, 1, acked ? 0x80 : 0));
    lab.tick();
  }
  ASSERT_EQ(lab.tree(0, 0, 0).role, kMstpRoleRoot);
  ASSERT_NE(lab.tree(0, 0, 0).forwarding, 0u);
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  root_hellos(10, 0);
  const size_t mark = b->sent.size();
  const int flushes_before = g_flushes[b];

  // The root reports a topology change for 35 s (Max Age + Forward Delay).
  root_hellos(36, kMstpFlagTc);
  EXPECT_EQ(tcns(sent_on(0, mark)), 0) << "a received TC is never answered with a TCN";
  EXPECT_EQ(lab.tree(0, 0, 0).tcWhile, 0) << "the root port does not start a change of its own";
  // Propagated: the designated port carried the TC flag on.
  bool tc_on = false;
  for (const auto& f : sent_on(1, mark)) tc_on = tc_on || (f.size() > 4 && (f[4] & kMstpFlagTc) != 0);
  EXPECT_TRUE(tc_on);
  EXPECT_GT(g_flushes[b], flushes_before);

  // Once the root stops reporting it, nothing flushes any more and the
  // designated port's TC flag lapses.
  root_hellos(40, 0);
  const int settled = g_flushes[b];
  const size_t mark2 = b->sent.size();
  root_hellos(30, 0);
  EXPECT_EQ(g_flushes[b], settled) << "plain configuration BPDUs flush nothing";
  EXPECT_EQ(tcns(sent_on(0, mark)), 0);
  for (const auto& f : sent_on(1, mark2)) EXPECT_EQ(f[4] & kMstpFlagTc, 0);
}

TEST_F(LegacyPeer, TheRootHeardUnderAnotherPortNumberStaysTheRootPortsPartner) {
  // A link aggregation speaks under the member that stands for it. On a
  // point-to-point link the root bridge, heard from its port 2 and then
  // from its port 1 with a worse port priority, is still the one bridge
  // at the other end: the root port takes its word at once, and does not
  // keep the better word from port 2 until it ages (max age for a legacy
  // partner) and then offer its own.
  const auto from = [](uint16_t port_id) {
    auto f = legacy_config(0x1000, 1, 0);
    f[25] = static_cast<uint8_t>(port_id >> 8);
    f[26] = static_cast<uint8_t>(port_id);
    return f;
  };
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0) receive(0, from(0x8002));
    lab.tick();
  }
  ASSERT_EQ(lab.tree(0, 0, 0).role, kMstpRoleRoot);
  const size_t mark = b->sent.size();
  for (int i = 0; i < 30; ++i) {
    if (i % 2 == 0) receive(0, from(0xF001));
    EXPECT_EQ(lab.tree(0, 0, 0).role, kMstpRoleRoot) << i;
    lab.tick();
  }
  for (const auto& f : sent_on(0, mark)) {
    EXPECT_LT(f.size(), 35u) << "a configuration BPDU of its own";
  }
}

// An RST BPDU (802.1D-2004 9.3.3) from the same root bridge on its port
// port_id: Designated, proposing, neither learning nor forwarding.
std::vector<uint8_t> rst_proposal(uint16_t port_id) {
  auto b = legacy_config(0x1000, 1, 0);
  b[2] = 2;
  b[3] = 2;
  b[4] = kMstpFlagProposal | (3 << 2);
  b[25] = static_cast<uint8_t>(port_id >> 8);
  b[26] = static_cast<uint8_t>(port_id);
  b.push_back(0);  // Version 1 Length
  return b;
}

TEST_F(LegacyPeer, AlternatePortAgreesWithAVectorWorseThanTheProposers) {
  // An RSTP root proposes on two ports that both reach this bridge: port 0
  // becomes the root port, port 1 the alternate, which agrees.
  for (int i = 0; i < 3; ++i) {
    receive(0, rst_proposal(0x8001));
    receive(1, rst_proposal(0x8002));
    lab.tick();
  }
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleAlternate);
  const auto frames = sent_on(1);
  ASSERT_FALSE(frames.empty());
  const auto& agreement = frames.back();
  ASSERT_EQ(agreement.size(), 36u) << "RST BPDUs to an RSTP partner";
  EXPECT_EQ(agreement[4] & (kMstpFlagAgreement | kMstpFlagRoleMask), kMstpFlagAgreement | (1 << 2));
  // The partner records it only if the vector (root, cost, bridge, port)
  // is no better than its own port's: this bridge's, not an echo of the
  // partner's with this port's identifier in it.
  const auto proposal = rst_proposal(0x8002);
  EXPECT_GT(std::memcmp(&agreement[5], &proposal[5], 22), 0);
  EXPECT_EQ(agreement[15], 0x84) << "external root path cost 2000000 (0x1E8480)";
  EXPECT_EQ(agreement[24], 5) << "the bridge identifier is this bridge's (the regional root)";
}

TEST_F(LegacyPeer, MessageAgeIsTheReceivedAgePlusTheIncrement) {
  struct Case {
    uint16_t age_256;
    uint8_t want_seconds;
  };
  for (const Case c : {Case{0, 1}, Case{3 * 256, 4}, Case{10 * 256, 11}}) {
    for (int i = 0; i < 4; ++i) {
      if (i % 2 == 0) receive(0, legacy_config(0x1000, 1, 0, c.age_256));
      lab.tick();
    }
    const auto frames = sent_on(1);
    ASSERT_FALSE(frames.empty());
    const auto& last = frames.back();
    ASSERT_GE(last.size(), 35u);
    EXPECT_EQ(last[27], c.want_seconds) << c.age_256;
    EXPECT_EQ(last[28], 0) << c.age_256;
    EXPECT_EQ(last[29], 20) << "Max Age stays the root's";
  }
}

TEST_F(LegacyPeer, TcnFromALegacyBridgeBelowIsHandledByTheTopologyChangeMachine) {
  // This bridge is the root; port 0's partner is a legacy bridge below.
  lab.use(0);
  for (int i = 0; i < 40; ++i) {
    if (i % 2 == 0) receive(0, legacy_config(0x9000, 1, 0));
    lab.tick();
  }
  ASSERT_EQ(lab.tree(0, 0, 0).role, kMstpRoleDesignated);
  ASSERT_EQ(b->engine->PortMstp[0].sendRSTP, 0u);
  const size_t mark = b->sent.size();
  receive(0, kTcn);
  // Not answered at once: the acknowledgement rides on the next hello.
  EXPECT_TRUE(sent_on(0, mark).empty());
  EXPECT_EQ(lab.tree(0, 0, 0).tcmState, 4u);  // ACTIVE again, through NOTIFIED_TCN and NOTIFIED_TC
  EXPECT_NE(lab.tree(0, 0, 0).tcWhile, 0);
  EXPECT_NE(lab.tree(0, 1, 0).tcWhile, 0) << "the other designated port signals the change";
  // at once, with the TC flag of an RST/MST BPDU
  const auto now = sent_on(1, mark);
  ASSERT_FALSE(now.empty());
  EXPECT_NE(now.front()[4] & kMstpFlagTc, 0);
  lab.run(2);
  const auto frames = sent_on(0, mark);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().size(), 35u);
  EXPECT_EQ(frames.front()[4] & (kMstpFlagTc | kMstpFlagTcAck), kMstpFlagTc | kMstpFlagTcAck);
  bool tc_on = false;
  for (const auto& f : sent_on(1, mark)) tc_on = tc_on || (f[4] & kMstpFlagTc) != 0;
  EXPECT_TRUE(tc_on);
}

}  // namespace

namespace {

// Seconds of simulated time until the port forwards in each of the first
// n trees (limit for a tree that never does within limit seconds).
std::vector<int> seconds_until_forwarding(Lab& lab, int bridge, uint16_t port, uint16_t n, int limit) {
  std::vector<int> when(n, limit);
  for (int t = 0; t < limit; ++t) {
    for (uint16_t s = 0; s < n; ++s) {
      if (when[s] == limit && lab.tree(bridge, port, s).forwarding != 0) when[s] = t;
    }
    lab.tick();
  }
  return when;
}

void two_instances() {
  FE_SetVidToMstId(1, 1, 10, 10);
  FE_SetVidToMstId(2, 2, 20, 20);
}

// A (MAC 1, the root of every tree) and B joined by two links: A.0-B.0 and
// A.1-B.1. B's port 1 is the alternate.
struct Pair : ::testing::Test {
  Lab lab;
  int l0 = 0;
  void SetUp() override {
    lab.add_bridge(4, 1, [] {
      two_instances();
      FL_SetBridgePriority(1, 0);
      FL_SetBridgePriority(2, 0);
    });
    lab.add_bridge(4, 2, [] { two_instances(); });
    l0 = lab.connect(0, 0, 1, 0);
    lab.connect(0, 1, 1, 1);
    lab.run(40);
  }
};

TEST_F(Pair, ARestoredLinkAgreesWithoutWaitingForAHello) {
  for (uint16_t s = 0; s < 3; ++s) {
    ASSERT_EQ(lab.tree(1, 0, s).role, kMstpRoleRoot) << s;
    ASSERT_EQ(lab.tree(1, 1, s).role, kMstpRoleAlternate) << s;
  }
  lab.cut(l0);
  lab.run(5);
  ASSERT_NE(lab.tree(1, 1, 0).forwarding, 0u);
  // The link comes back: the proposal, B's agreement and A's forwarding
  // follow at once, within the same second.
  Link& l = lab.links[l0];
  l.up = true;
  lab.use(0);
  FL_MstpPortStateChange(0, 1);
  lab.use(1);
  FL_MstpPortStateChange(0, 1);
  lab.pump();
  for (uint16_t s = 0; s < 3; ++s) {
    EXPECT_EQ(lab.tree(1, 0, s).role, kMstpRoleRoot) << s;
    EXPECT_NE(lab.tree(1, 0, s).forwarding, 0u) << "tree " << s;
    EXPECT_NE(lab.tree(0, 0, s).forwarding, 0u) << "tree " << s;
  }
  EXPECT_EQ(seconds_until_forwarding(lab, 0, 0, 3, 40), std::vector<int>({0, 0, 0}));
}

TEST_F(Pair, ALinkUpSeenFirstByTheDesignatedSideStillAgreesAtOnce) {
  lab.cut(l0);
  lab.run(5);
  // A sees the link first: its proposal is lost at B's end, still down.
  // B's own BPDU, inferior, makes A repeat its information at once.
  Link& l = lab.links[l0];
  l.up = true;
  lab.use(0);
  FL_MstpPortStateChange(0, 1);
  lab.in_flight.clear();
  lab.use(1);
  FL_MstpPortStateChange(0, 1);
  lab.pump();
  for (uint16_t s = 0; s < 3; ++s) {
    EXPECT_EQ(lab.tree(1, 0, s).role, kMstpRoleRoot) << s;
    EXPECT_NE(lab.tree(0, 0, s).forwarding, 0u) << "tree " << s;
  }
}

// A (MAC 1) B (MAC 2) C (MAC 3) in a ring, one region, A the root of every
// tree: C's port towards B is the alternate in each. B's designated port
// facing it must get C's agreement, not wait twice the forward delay.
TEST(AlternateAgreement, DesignatedPortFacingAnAlternateForwardsAtOnce) {
  Lab lab;
  lab.add_bridge(4, 1, [] {
    two_instances();
    FL_SetBridgePriority(1, 0);
    FL_SetBridgePriority(2, 0);
  });
  lab.add_bridge(4, 2, [] { two_instances(); });
  lab.add_bridge(4, 3, [] { two_instances(); });
  lab.connect(0, 0, 1, 0);
  lab.connect(2, 1, 0, 1);
  lab.connect(1, 1, 2, 0);
  const auto when = seconds_until_forwarding(lab, 1, 1, 3, 40);
  for (uint16_t s = 0; s < 3; ++s) {
    EXPECT_LE(when[s], 1) << "tree " << s;
    EXPECT_EQ(lab.tree(1, 1, s).role, kMstpRoleDesignated) << s;
    EXPECT_EQ(lab.tree(2, 0, s).role, kMstpRoleAlternate) << s;
    EXPECT_EQ(lab.tree(2, 0, s).forwarding, 0u) << s;
  }
}

}  // namespace
