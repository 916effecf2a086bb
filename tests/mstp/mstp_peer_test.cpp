// The MSTP engine against peers it does not share code with: a legacy
// 802.1D bridge whose BPDUs the test writes byte by byte from the standard,
// and rapid agreements between engines on in-process links. Simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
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
// An RST BPDU (802.1D-2004 9.3.3) from a bridge outside the region: root
// <root_priority, MAC ...:root_mac> at cost, sent by <bridge_priority, MAC
// ...:bridge_mac> on its port 1.
std::vector<uint8_t> rst_bpdu(uint8_t flags, uint16_t root_priority, uint8_t root_mac, uint32_t cost,
                              uint16_t bridge_priority, uint8_t bridge_mac) {
  std::vector<uint8_t> b(36, 0);
  b[2] = 2;
  b[3] = 2;
  b[4] = flags;
  const uint8_t root[8] = {static_cast<uint8_t>(root_priority >> 8), static_cast<uint8_t>(root_priority), 2, 0, 0, 0, 0,
                           root_mac};
  const uint8_t bridge[8] = {static_cast<uint8_t>(bridge_priority >> 8), static_cast<uint8_t>(bridge_priority), 2, 0, 0,
                             0, 0, bridge_mac};
  std::memcpy(&b[5], root, 8);
  for (int i = 0; i < 4; ++i) b[13 + i] = static_cast<uint8_t>(cost >> (24 - 8 * i));
  std::memcpy(&b[17], bridge, 8);
  b[25] = 0x80;
  b[26] = 0x01;
  b[29] = 20;  // Max Age 20 s
  b[31] = 2;   // Hello 2 s
  b[33] = 15;  // Forward Delay 15 s
  return b;
}

// One bridge (MAC 5) with ports 0 .. ports-1 up, fed BPDUs by hand.
struct OneBridge {
  Lab lab;
  explicit OneBridge(uint16_t ports) {
    lab.add_bridge(4, 5, [] {});
    lab.use(0);
    for (uint16_t p = 0; p < ports; ++p) FL_MstpPortStateChange(p, 1);
  }
  void receive(uint16_t port, const std::vector<uint8_t>& bpdu) {
    lab.use(0);
    ASSERT_EQ(FL_MstpRcvBpdu(port, bpdu.data(), static_cast<uint16_t>(bpdu.size())), 0u);
  }
  bool forwarding(uint16_t port) {
    return lab.bridges[0]->hw[{port, lab.bridges[0]->engine->VG_MstpInstanceTable[0].stgId}] == 4;
  }
  void set_priority(uint32_t value) {
    lab.use(0);
    FL_SetBridgePriority(0, value);
  }
  // A second: what the transmit hold count kept back goes out.
  void tick() {
    lab.use(0);
    FL_MstpTimerTick();
  }
};

// A designated port forwards on its partner's agreement to the root it was
// given under. When a better root is heard on another port, the root port
// moves there and the port's information names the new root: the agreement
// covers nothing it now sends, and the sync the new root port asks of every
// port holds through that update of its information. The port discards until
// its partner agrees to the new root (a partner that still forwards on the
// old root's word would close a loop through it), then forwards at once.
TEST(AlternateAgreement, ADesignatedPortForwardingOnTheOldRootsAgreementSyncsToANewRootPort) {
  OneBridge one(3);
  Lab& lab = one.lab;
  const auto receive = [&](uint16_t port, const std::vector<uint8_t>& bpdu) { one.receive(port, bpdu); };
  const auto forwarding = [&](uint16_t port) { return one.forwarding(port); };
  constexpr uint8_t kDesignated = 0x0C | kMstpFlagLearning | kMstpFlagForwarding;
  constexpr uint8_t kAlternateAgrees = 0x04 | kMstpFlagAgreement;
  // The first root (priority 4096) on port 0; port 1's partner, a worse bridge, agrees as an alternate port.
  receive(0, rst_bpdu(kDesignated, 0x1000, 1, 0, 0x1000, 1));
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  const uint32_t cost = lab.tree(0, 1, 0).portPriority.externalRootPathCost;
  receive(1, rst_bpdu(kAlternateAgrees, 0x1000, 1, cost, 0xF000, 0x20));
  ASSERT_TRUE(forwarding(1));
  // A better root (priority 0) on port 2: port 1 discards until its partner agrees to it.
  receive(2, rst_bpdu(kDesignated, 0, 2, 0, 0, 2));
  ASSERT_EQ(lab.bridge_tree(0, 0).rootPortId, lab.tree(0, 2, 0).portId);
  EXPECT_FALSE(forwarding(1));
  one.tick();  // port 1's word naming the new root goes out
  receive(1, rst_bpdu(kAlternateAgrees, 0, 2, lab.tree(0, 1, 0).portPriority.externalRootPathCost, 0xF000, 0x20));
  EXPECT_TRUE(forwarding(1));
}

// A partner's root port answered this bridge's proposal as the root, late:
// by then the bridge had given its priority up and took the partner's word
// on that port. When the bridge is the root again and proposes the very same
// vector, that answer heard again was still given to the old proposal (the
// partner may have become designated meanwhile): the port does not forward
// on it. Another answer (here the partner's alternate port agreeing) counts.
TEST(AlternateAgreement, ARootPortsAnswerHeardWhileThePortWasNotDesignatedCountsNotWhenRepeated) {
  Lab lab;
  lab.add_bridge(4, 5, [] {});
  lab.use(0);
  FL_MstpPortStateChange(1, 1);
  const auto receive = [&](const std::vector<uint8_t>& bpdu) {
    lab.use(0);
    ASSERT_EQ(FL_MstpRcvBpdu(1, bpdu.data(), static_cast<uint16_t>(bpdu.size())), 0u);
  };
  const auto forwarding = [&] {
    return lab.bridges[0]->hw[{1, lab.bridges[0]->engine->VG_MstpInstanceTable[0].stgId}] == 4;
  };
  const auto set_priority = [&](uint32_t value) {
    lab.use(0);
    FL_SetBridgePriority(0, value);
  };
  constexpr uint8_t kDesignated = 0x0C | kMstpFlagLearning | kMstpFlagForwarding;
  constexpr uint8_t kRootAgrees = 0x08 | kMstpFlagAgreement | kMstpFlagLearning | kMstpFlagForwarding;
  set_priority(0x1000);
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  // The bridge gives up; the partner (priority 0x4000) is the root, heard on port 1.
  set_priority(0x8000);
  receive(rst_bpdu(kDesignated, 0x4000, 0x20, 0, 0x4000, 0x20));
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleRoot);
  // The partner's answer to the first proposal arrives now.
  const std::vector<uint8_t> answer = rst_bpdu(kRootAgrees, 0x1000, 5, 20000, 0x4000, 0x20);
  receive(answer);
  // The bridge is the root again, proposing the same vector; the old answer comes again.
  set_priority(0x1000);
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  lab.use(0);
  FL_MstpTimerTick();  // the port's new word goes out
  receive(answer);
  EXPECT_FALSE(forwarding());
  receive(rst_bpdu(0x04 | kMstpFlagAgreement, 0x1000, 5, 20000, 0x4000, 0x20));
  EXPECT_TRUE(forwarding());
}

// Both ends of a link held each other's word as the better one (their
// information crossed): the partner answered as an alternate port while
// this port was an alternate port too. Once this bridge's own priority makes
// the port designated, that answer heard again was given to older
// information (the partner may be designated and forwarding by now): the
// port does not forward on it. Another answer (the partner's root port
// agreeing) counts.
TEST(AlternateAgreement, AnAlternatesAnswerHeardWhileThePortWasNotDesignatedCountsNotWhenRepeated) {
  OneBridge one(2);
  Lab& lab = one.lab;
  const auto receive = [&](uint16_t port, const std::vector<uint8_t>& bpdu) { one.receive(port, bpdu); };
  const auto forwarding = [&] { return one.forwarding(1); };
  const auto set_priority = [&](uint32_t value) { one.set_priority(value); };
  constexpr uint8_t kDesignated = 0x0C | kMstpFlagLearning | kMstpFlagForwarding;
  constexpr uint8_t kAlternateAgrees = 0x04 | kMstpFlagAgreement;
  constexpr uint8_t kRootAgrees = 0x08 | kMstpFlagAgreement | kMstpFlagLearning | kMstpFlagForwarding;
  // The root (priority 4096, MAC 1) on port 0; the partner on port 1 (priority 0x4000) reaches it at the same cost.
  set_priority(0x1000);
  receive(0, rst_bpdu(kDesignated, 0x1000, 1, 0, 0x1000, 1));
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  const uint32_t cost = lab.tree(0, 1, 0).portPriority.externalRootPathCost;
  const std::vector<uint8_t> answer = rst_bpdu(kAlternateAgrees, 0x1000, 1, cost, 0x4000, 0x20);
  // The bridge gives its priority up and takes the partner's word: both ends alternate, the partner's answer heard.
  set_priority(0x8000);
  receive(1, rst_bpdu(kDesignated, 0x1000, 1, cost, 0x4000, 0x20));
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleAlternate);
  receive(1, answer);
  // The bridge's priority is the better one again; the old answer comes again.
  set_priority(0x1000);
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  one.tick();  // the port's new word goes out
  receive(1, answer);
  EXPECT_FALSE(forwarding());
  receive(1, rst_bpdu(kRootAgrees, 0x1000, 1, 2 * cost, 0x4000, 0x20));
  EXPECT_TRUE(forwarding());
}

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

namespace {

// A plain 802.1D bridge with two ports, as the Linux bridge runs it: it
// takes the best root it hears (even one named with its own address and a
// priority it gave up), relays it from its root port to its designated
// ports, and answers worse information on a designated port with its own.
// Path cost 4 on each port; max age 6, hello 2, forward delay 4.
struct Legacy8021D {
  struct Vector {
    uint8_t root[8];
    uint32_t cost;
    uint8_t bridge[8];
    uint16_t port;
  };
  struct Port {
    bool held = false;
    Vector v{};
    uint32_t age_256 = 0;  // message age of what is held
  };
  uint8_t id[8] = {0, 0, 2, 0, 0, 0, 0, 0x0f};
  std::array<Port, 3> ports;  // 1 and 2
  Vector root{};
  int root_port = 0;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;  // (port, BPDU) to send
  int hello = 0;

  static int cmp(const Vector& a, const Vector& b) {
    if (int c = std::memcmp(a.root, b.root, 8); c != 0) return c;
    if (a.cost != b.cost) return a.cost < b.cost ? -1 : 1;
    if (int c = std::memcmp(a.bridge, b.bridge, 8); c != 0) return c;
    return a.port == b.port ? 0 : (a.port < b.port ? -1 : 1);
  }
  Vector own(uint16_t port) const {
    Vector v = root;
    std::memcpy(v.bridge, id, 8);
    v.port = static_cast<uint16_t>(0x8000 | port);
    return v;
  }
  bool designated(uint16_t port) const {
    return port != root_port && (!ports[port].held || cmp(own(port), ports[port].v) < 0);
  }
  void set_priority(uint16_t priority) {
    id[0] = static_cast<uint8_t>(priority >> 8);
    id[1] = static_cast<uint8_t>(priority);
    select();
    send_designated();
  }
  void select() {
    Vector best{};
    std::memcpy(best.root, id, 8);
    std::memcpy(best.bridge, id, 8);
    root_port = 0;
    for (uint16_t p = 1; p <= 2; ++p) {
      if (!ports[p].held) continue;
      Vector c = ports[p].v;
      c.cost += 4;
      if (cmp(c, best) < 0 && std::memcmp(ports[p].v.bridge, id, 8) != 0) {
        best = c;
        root_port = p;
      }
    }
    root = best;
  }
  void send(uint16_t port) {
    std::vector<uint8_t> b(35, 0);
    const Vector v = own(port);
    std::memcpy(&b[5], v.root, 8);
    b[13] = static_cast<uint8_t>(v.cost >> 24);
    b[14] = static_cast<uint8_t>(v.cost >> 16);
    b[15] = static_cast<uint8_t>(v.cost >> 8);
    b[16] = static_cast<uint8_t>(v.cost);
    std::memcpy(&b[17], id, 8);
    b[25] = static_cast<uint8_t>(v.port >> 8);
    b[26] = static_cast<uint8_t>(v.port);
    const uint32_t age = root_port == 0 ? 0 : ports[root_port].age_256 + 256;
    b[27] = static_cast<uint8_t>(age >> 8);
    b[28] = static_cast<uint8_t>(age);
    b[29] = 6;
    b[31] = 2;
    b[33] = 4;
    out.emplace_back(port, std::move(b));
  }
  void send_designated() {
    for (uint16_t p = 1; p <= 2; ++p) {
      if (designated(p)) send(p);
    }
  }
  void receive(uint16_t port, const std::vector<uint8_t>& b) {
    if (b.size() < 35 || b[3] != 0) return;  // configuration BPDUs only
    Vector m{};
    std::memcpy(m.root, &b[5], 8);
    m.cost = (uint32_t{b[13]} << 24) | (uint32_t{b[14]} << 16) | (uint32_t{b[15]} << 8) | b[16];
    std::memcpy(m.bridge, &b[17], 8);
    m.port = static_cast<uint16_t>((b[25] << 8) | b[26]);
    Port& P = ports[port];
    const bool same_sender = P.held && std::memcmp(P.v.bridge, m.bridge, 8) == 0 && P.v.port == m.port;
    if (!P.held || same_sender || cmp(m, P.v) < 0) {
      if (designated(port) && cmp(own(port), m) < 0) {
        send(port);  // an inferior message: answered with this bridge's
        return;
      }
      P.held = true;
      P.v = m;
      P.age_256 = static_cast<uint32_t>((b[27] << 8) | b[28]);
      const int was = root_port;
      select();
      if (port == root_port || was != root_port) send_designated();
    } else if (designated(port)) {
      send(port);
    }
  }
  void tick() {
    bool aged = false;
    for (uint16_t p = 1; p <= 2; ++p) {
      Port& P = ports[p];
      if (!P.held) continue;
      P.age_256 += 256;
      if (P.age_256 >= 6 * 256) {
        P.held = false;
        aged = true;
      }
    }
    if (aged) select();
    if (++hello % 2 == 0 && root_port == 0) send_designated();
    if (aged) send_designated();
  }
};

// K hung on port 0 of the lab's bridges 0 (K's port 1) and 1 (K's port 2),
// K being the lab's bridge kK. BPDUs go a generation at a time: each sorted
// by `first` (none: as sent), `each` run after every delivery.
struct KOnTwoBridges {
  Lab& lab;
  Legacy8021D& k;
  int kK;
  std::function<bool(const Frame&, const Frame&)> first;
  std::function<void(const Frame&)> each;

  void wire() {
    lab.links.push_back(Link{0, 0, kK, 1, true});
    lab.links.push_back(Link{1, 0, kK, 2, true});
    for (int b = 0; b < 2; ++b) {
      lab.use(b);
      FL_MstpPortStateChange(0, 1);
    }
  }
  void pump() {
    for (int guard = 0; guard < 100000; ++guard) {
      for (auto& [port, bpdu] : k.out) lab.in_flight.push_back(Frame{port == 1 ? 0 : 1, 0, bpdu});
      k.out.clear();
      if (lab.in_flight.empty()) break;
      std::deque<Frame> generation;
      generation.swap(lab.in_flight);
      if (first) std::stable_sort(generation.begin(), generation.end(), first);
      for (Frame& f : generation) {
        if (f.bridge == kK) {
          k.receive(f.port, f.bpdu);
        } else {
          lab.use(f.bridge);
          FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
        }
        if (each) each(f);
      }
    }
  }
  // Every engine's and K's second, then what they send.
  void run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      for (int b = 0; b < kK; ++b) {
        lab.use(b);
        FL_MstpTimerTick();
      }
      k.tick();
      pump();
    }
  }
};

// Region A (MAC 1) and B (MAC 2), joined by two links, with an 802.1D bridge
// K on A.0 and B.0. K, the root at priority 0, goes to 61440, worse than A
// and B. A and B hear K under its new priority: K's old name held anywhere
// in the region is no root, nor offered back to K, which would take it and
// relay its own old name round K and the region until its message age ran
// out. Two orders of delivery.
TEST(LegacyRoot, ARootThatGivesUpIsNotOfferedBackItsOldName) {
  for (const bool b_first : {false, true}) {
    Lab lab;
    for (uint8_t mac : {1, 2}) {
      lab.add_bridge(4, mac, [] {
        mstp_engine()->settings.MaxAge = 6;
        mstp_engine()->settings.ForwardDelay = 4;
      });
    }
    lab.connect(0, 1, 1, 1);
    lab.connect(0, 2, 1, 2);
    Legacy8021D k;
    constexpr int kK = 2;  // K's index as the lab's links name it
    KOnTwoBridges net{lab, k, kK, nullptr, nullptr};
    net.wire();
    k.set_priority(0);
    std::string seen;
    const uint8_t old_name[8] = {0, 0, 2, 0, 0, 0, 0, 0x0f};
    bool gave_up = false;
    std::array<bool, 2> heard{};  // A and B heard K's new name
    if (b_first) net.first = [](const Frame& x, const Frame& y) { return x.bridge > y.bridge; };
    net.each = [&](const Frame& f) {
      if (!gave_up) return;
      if (f.bridge != kK && f.port == 0 && f.bpdu.size() >= 35 && f.bpdu[3] == 0 && f.bpdu[17] == 0xF0) {
        heard[f.bridge] = true;
      }
      if (std::memcmp(k.root.root, old_name, 8) == 0) seen += "K takes its old name back\n";
      for (int b = 0; b < 2; ++b) {
        const MstpBridgeId& r = lab.bridge_tree(b, 0).rootPriority.rootId;
        if (heard[b] && r.mac[5] == 0x0f && r.priority == 0) {
          seen += std::string(b == 0 ? "A" : "B") + " keeps K's old name\n";
        }
      }
    };
    const auto pump = [&] { net.pump(); };
    const auto run = [&](int seconds) { net.run(seconds); };
    run(30);
    ASSERT_EQ(lab.bridge_tree(1, 0).rootPriority.rootId.mac[5], 0x0f);
    ASSERT_EQ(k.root_port, 0);
    gave_up = true;
    k.set_priority(0xF000);
    pump();
    run(20);
    const std::string why = b_first ? "B first" : "A first";
    EXPECT_EQ(seen, "") << why;
    // A is the root of all three.
    for (int b = 0; b < 2; ++b) EXPECT_EQ(lab.bridge_tree(b, 0).rootPriority.rootId.mac[5], 1) << why;
    EXPECT_EQ(k.root.root[7], 1) << why;
  }
}


// A region of three, A - C - B, with the 802.1D bridge K on A.0 and B.0 and
// VLAN 10 in MSTI 1 (B its regional root). K is the root; A's way to it is
// through C and B, its own link to K being dearer. K then gives up the root
// to B. Whichever of A and B hears K's new word first, no tree may forward on
// a cycle through K at any moment: A, hearing first, drops the old root and
// takes K through its boundary port while B still forwards towards K and
// MSTI 1 still joins A, C and B inside the region; then A's root port moves
// back inside while its boundary port, the recent root, still forwards.
TEST(LegacyRoot, ARegionWhoseOutsideRootGivesUpLoopsInNoTree) {
  for (const bool b_first : {false, true}) {
    Lab lab;
    for (uint8_t mac : {1, 2, 3}) {
      lab.add_bridge(4, mac, [] {
        FE_SetVidToMstId(1, 1, 10, 10);
        mstp_engine()->settings.MaxAge = 6;
        mstp_engine()->settings.ForwardDelay = 4;
      });
      FL_SetBridgePriority(0, mac == 1 ? 0x9000 : 0x8000);
      FL_SetBridgePriority(1, mac == 2 ? 4 : 8);
    }
    lab.use(0);
    FL_SetPortInstParam(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 20000000);
    lab.connect(0, 1, 2, 1);  // A - C
    lab.connect(2, 2, 1, 1);  // C - B
    Legacy8021D k;
    constexpr int kK = 3;
    KOnTwoBridges net{lab, k, kK, nullptr, nullptr};
    net.wire();
    k.set_priority(0);
    std::string loops;
    bool watching = false;
    // K forwards on its root port and its designated ports; ours by the kit.
    const auto forwards = [&](int b, uint16_t port, uint16_t slot) {
      if (b == kK) return static_cast<int>(port) == k.root_port || k.designated(port);
      return lab.bridges[b]->hw[{port, lab.bridges[b]->engine->VG_MstpInstanceTable[slot].stgId}] == 4;
    };
    const auto check = [&] {
      for (uint16_t s = 0; s < 2; ++s) {
        std::array<int, 4> up{0, 1, 2, 3};
        const auto find = [&](int x) {
          while (up[x] != x) x = up[x];
          return x;
        };
        for (const Link& l : lab.links) {
          if (!l.up || !forwards(l.a, l.pa, s) || !forwards(l.b, l.pb, s)) continue;
          const int x = find(l.a), y = find(l.b);
          if (x == y) {
            loops += "tree " + std::to_string(s) + "\n";
            break;
          }
          up[x] = y;
        }
      }
    };
    if (b_first) {
      // B, then A, then the rest.
      net.first = [](const Frame& x, const Frame& y) {
        const auto order = [](const Frame& f) { return f.bridge == 1 ? 0 : f.bridge == 0 ? 1 : 2; };
        return order(x) < order(y);
      };
    }
    net.each = [&](const Frame&) {
      if (watching) check();
    };
    const auto pump = [&] { net.pump(); };
    const auto run = [&](int seconds) {
      for (int i = 0; i < seconds; ++i) {
        net.run(1);
        if (watching) check();
      }
    };
    run(30);
    ASSERT_EQ(lab.bridge_tree(0, 0).rootPriority.rootId.mac[5], 0x0f);
    ASSERT_EQ(lab.bridge_tree(0, 0).rootPortId & 0x0FFF, 2) << "A reaches K through C";
    ASSERT_EQ(k.root_port, 0);
    watching = true;
    k.set_priority(0x8000);
    pump();
    run(20);
    const std::string why = b_first ? "B first" : "A first";
    EXPECT_EQ(loops, "") << why;
    for (int b = 0; b < 3; ++b) EXPECT_EQ(lab.bridge_tree(b, 0).rootPriority.rootId.mac[5], 2) << why;
    // B, the root now, has no Master port: its MSTI roles on the boundary
    // followed its CIST root port becoming designated.
    EXPECT_EQ(lab.tree(1, 0, 1).role, kMstpRoleDesignated) << why;
  }
}

// A Master port told to sync (the region's regional root changed) while
// every other port of its MSTI is synced: it reports synced and goes on to
// forward, instead of turning learning and discarding for ever.
TEST(MasterPort, ASyncWithEveryOtherPortSyncedEndsForwarding) {
  Lab lab;
  lab.add_bridge(4, 1, [] {
    FE_SetVidToMstId(1, 1, 10, 10);
    mstp_engine()->settings.MaxAge = 6;
    mstp_engine()->settings.ForwardDelay = 4;
  });
  lab.use(0);
  FL_MstpPortStateChange(0, 1);
  const std::vector<uint8_t> root = legacy_config(0, 0x0f, 0);
  const auto hear_root = [&] {
    lab.use(0);
    FL_MstpRcvBpdu(0, root.data(), static_cast<uint16_t>(root.size()));
  };
  for (int i = 0; i < 12; ++i) {
    hear_root();
    lab.tick();
  }
  MstpPortTree& m = lab.tree(0, 0, 1);
  ASSERT_EQ(m.role, kMstpRoleMaster);
  ASSERT_EQ(m.forwarding, 1u);
  m.sync = 1;
  m.synced = 0;
  lab.use(0);
  FL_MstpReselectTree(1);
  for (int i = 0; i < 10 && m.forwarding == 0; ++i) {
    hear_root();
    lab.tick();
  }
  EXPECT_EQ(m.forwarding, 1u);
  EXPECT_EQ(m.synced, 1u);
  EXPECT_EQ(m.sync, 0u);
}

// A port that has heard no BPDU (a server, a bond without spanning tree)
// is no boundary: its MSTIs keep their own agreements. A (MAC 1, root of
// MSTI 1) and B (MAC 2, the CIST root) are joined by A.0 - B.0; A.2 faces a
// device that sends nothing. A cheaper link A.1 - B.1 comes up: B proposes
// on it, A's new root port syncs the CIST, and the CIST on A.2 goes
// discarding for two forward delays (nothing there agrees). MSTI 1, where A
// is the root and nothing was synced, forwards on A.2 throughout.
TEST(SilentPort, AnMstiNotSyncedForwardsWhileTheCistWaits) {
  Lab lab;
  lab.add_bridge(4, 1, [] {
    FE_SetVidToMstId(1, 1, 10, 10);
    mstp_engine()->settings.ForwardDelay = 4;
  });
  FL_SetBridgePriority(0, 0x9000);
  FL_SetBridgePriority(1, 0);
  FL_SetPortInstParam(0, 0, 0xFFFFFFFFu, 20000000, 0xFFFFFFFFu);
  FL_MstpPortStateChange(2, 1);
  lab.add_bridge(4, 2, [] {
    FE_SetVidToMstId(1, 1, 10, 10);
    mstp_engine()->settings.ForwardDelay = 4;
  });
  lab.connect(0, 0, 1, 0);
  lab.run(30);
  ASSERT_EQ(lab.tree(0, 2, 0).forwarding, 1u);
  ASSERT_EQ(lab.tree(0, 2, 1).forwarding, 1u);
  const auto hw = [&](uint16_t slot) {
    return lab.bridges[0]->hw[{2, lab.bridges[0]->engine->VG_MstpInstanceTable[slot].stgId}];
  };
  lab.connect(0, 1, 1, 1);
  ASSERT_EQ(lab.bridge_tree(0, 0).rootPortId & 0x0FFF, 2);
  bool cist_waited = false;
  for (int i = 0; i < 12; ++i) {
    cist_waited = cist_waited || hw(0) != 4;
    EXPECT_EQ(hw(1), 4u) << "second " << i;
    lab.tick();
  }
  EXPECT_TRUE(cist_waited);
  EXPECT_EQ(hw(0), 4u);
}

// An agreement answers the information it was given: kept through an
// update that names another root, it lets a designated port forward to a
// partner that has better information now. A (MAC 1, the root of MSTI 1 at
// 4096) and B are joined by two links; B's MSTI 1 root port is B.0, B.1 its
// alternate. B takes the root of MSTI 1 while B.0 may not send (its transmit
// hold count is used up), so A hears the new root through B.1 first. A.0,
// agreed by B.0 when B.0 was a root port, may not go on forwarding beside
// A's new root port A.1 while B.0, designated now, forwards too: checked for
// a cycle after every BPDU delivered.
TEST(MstiRootMove, AnAgreementToTheOldRootCoversNoNewOne) {
  Lab lab;
  for (uint8_t mac : {1, 2}) lab.add_bridge(4, mac, [] { FE_SetVidToMstId(1, 1, 10, 10); });
  lab.use(0);
  FL_SetBridgePriority(1, 1);
  lab.connect(0, 0, 1, 0);
  lab.connect(0, 1, 1, 1);
  lab.run(30);
  ASSERT_EQ(lab.tree(1, 0, 1).role, kMstpRoleRoot);
  ASSERT_EQ(lab.tree(1, 1, 1).role, kMstpRoleAlternate);
  const auto forwards = [&](int b, uint16_t port) {
    return lab.bridges[b]->hw[{port, lab.bridges[b]->engine->VG_MstpInstanceTable[1].stgId}] == 4;
  };
  int cycles = 0;
  const auto check = [&] {
    if (forwards(0, 0) && forwards(1, 0) && forwards(0, 1) && forwards(1, 1)) ++cycles;
  };
  const auto pump = [&] {
    for (int guard = 0; guard < 100000 && !lab.in_flight.empty(); ++guard) {
      Frame f = std::move(lab.in_flight.front());
      lab.in_flight.pop_front();
      lab.use(f.bridge);
      FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
      check();
    }
  };
  lab.use(1);
  mstp_engine()->PortMstp[0].txCount = mstp_engine()->settings.TxHoldCount;
  FL_SetBridgePriority(1, 0);
  pump();
  for (int i = 0; i < 10; ++i) {
    for (int b = 0; b < 2; ++b) {
      lab.use(b);
      FL_MstpTimerTick();
    }
    pump();
  }
  EXPECT_EQ(cycles, 0);
  EXPECT_EQ(lab.tree(0, 0, 1).role, kMstpRoleRoot);
  EXPECT_TRUE(forwards(0, 0));
  EXPECT_TRUE(forwards(1, 0));
}

// A region split in two by its view of the CIST: the rest of the region
// follows a root it heard from outside that this bridge will not take (its
// own old name, relayed back by bridges that still hold it), so the link
// between them is cut in the CIST with a regional root on either side. A
// (MAC 1, the root of the CIST and of MSTI 1) and B share one internal
// link; once A is the root, B's word on it names A's old name as the root.
// Where either half has a way out of the region (A's designated port
// towards a legacy bridge outside, or B's root path through the outside),
// no MSTI may go on forwarding across that link, nor take an agreement
// there: it would join the two halves inside while the outside joins them
// too.
TEST(SplitRegion, NoMstiForwardsAcrossALinkWhereTheCistIsCut) {
  struct Case {
    const char* what;
    bool a_outside;     // A.0 designated towards a legacy bridge
    uint32_t b_extcost;  // the external cost in B's word (its way out)
  };
  const Case cases[] = {
      {"A's own way out", true, 0},
      {"B's way out", false, 20000},
  };
  for (const Case& c : cases) {
    Lab lab;
    for (uint8_t mac : {1, 2}) lab.add_bridge(4, mac, [] { FE_SetVidToMstId(1, 1, 10, 10); });
    lab.use(0);
    FL_SetBridgePriority(1, 1);
    if (c.a_outside) FL_MstpPortStateChange(0, 1);
    lab.use(1);
    FL_SetBridgePriority(0, 0x9000);
    lab.connect(0, 1, 1, 1);
    const auto outside = [&] {
      if (!c.a_outside) return;
      lab.use(0);
      const std::vector<uint8_t> b = legacy_config(0xF000, 0x0e, 0);
      FL_MstpRcvBpdu(0, b.data(), static_cast<uint16_t>(b.size()));
    };
    for (int i = 0; i < 30; ++i) {
      outside();
      lab.tick();
    }
    if (c.a_outside) {
      ASSERT_EQ(lab.tree(0, 0, 0).role, kMstpRoleDesignated) << c.what;
    }
    const auto hw = [&](uint16_t slot) {
      return lab.bridges[0]->hw[{1, lab.bridges[0]->engine->VG_MstpInstanceTable[slot].stgId}];
    };
    ASSERT_EQ(hw(0), 4u) << c.what;
    ASSERT_EQ(hw(1), 4u) << c.what;
    // B's BPDUs to A: designated, the root A's old name (priority 4096).
    const uint8_t old_name[8] = {0x10, 0x00, 0x02, 0, 0, 0, 0, 0x01};
    const auto pump = [&] {
      for (int guard = 0; guard < 100000 && !lab.in_flight.empty(); ++guard) {
        Frame f = std::move(lab.in_flight.front());
        lab.in_flight.pop_front();
        if (f.bridge == 0 && f.bpdu.size() > 36) {
          std::memcpy(&f.bpdu[5], old_name, 8);
          for (int i = 0; i < 4; ++i) f.bpdu[13 + i] = static_cast<uint8_t>(c.b_extcost >> (24 - 8 * i));
          f.bpdu[4] |= 0x0C;
        }
        lab.use(f.bridge);
        FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
      }
    };
    for (int i = 0; i < 10; ++i) {
      outside();
      for (int b = 0; b < 2; ++b) {
        lab.use(b);
        FL_MstpTimerTick();
      }
      pump();
    }
    EXPECT_NE(lab.tree(0, 1, 0).role, kMstpRoleDesignated) << c.what << ": the CIST is cut at A";
    EXPECT_NE(hw(0), 4u) << c.what;
    EXPECT_NE(hw(1), 4u) << c.what << ": MSTI 1 forwards across the cut";
    EXPECT_EQ(lab.tree(0, 1, 1).agreed, 0u) << c.what;
  }
}

}  // namespace

namespace {

// An RST BPDU (802.1D-2004 9.3.3) from a root outside the region: the
// configuration BPDU's fields, version 2, type 2 and a Version 1 Length of 0.
std::vector<uint8_t> rst_root(uint16_t priority, uint8_t mac_last, uint8_t flags) {
  std::vector<uint8_t> b = legacy_config(priority, mac_last, flags);
  b[2] = 2;
  b[3] = 2;
  b.push_back(0);
  return b;
}

}  // namespace

// The outside root makes itself worse, then proposes on our root port, which
// forwards on: our designated port towards a device that never
// agrees discards again for two forward delays, and what it had learned in
// each tree goes with it, though no topology change reaches it.
TEST(SyncedPort, ADesignatedPortThatDiscardsToSyncForgetsWhatItLearned) {
  Lab lab;
  Bridge& a = lab.add_bridge(4, 1, [] {
    FE_SetVidToMstId(1, 1, 10, 10);
    mstp_engine()->settings.ForwardDelay = 4;
  });
  FL_MstpPortStateChange(0, 1);
  FL_MstpPortStateChange(1, 1);  // a device that sends nothing
  const auto hear_root = [&](uint8_t flags, uint16_t priority = 0x1000) {
    const std::vector<uint8_t> root = rst_root(priority, 0x0f, flags);
    lab.use(0);
    ASSERT_EQ(FL_MstpRcvBpdu(0, root.data(), static_cast<uint16_t>(root.size())), 0u);
  };
  for (int i = 0; i < 12; ++i) {
    hear_root(kMstpFlagRoleMask | kMstpFlagLearning | kMstpFlagForwarding);
    lab.tick();
  }
  const auto hw = [&](uint16_t port, uint16_t slot) {
    return a.hw[{port, a.engine->VG_MstpInstanceTable[slot].stgId}];
  };
  ASSERT_EQ(lab.tree(0, 0, 0).role, kMstpRoleRoot);
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
  for (uint16_t s = 0; s < 2; ++s) {
    ASSERT_EQ(hw(0, s), 4u) << s;
    ASSERT_EQ(hw(1, s), 4u) << s;
  }
  const auto before = a.flushes;

  // The worse vector first, then the proposal repeating it.
  hear_root(kMstpFlagRoleMask | kMstpFlagLearning | kMstpFlagForwarding, 0x2000);
  ASSERT_EQ(hw(1, 0), 4u);
  hear_root(kMstpFlagRoleMask | kMstpFlagProposal, 0x2000);
  EXPECT_EQ(hw(0, 0), 4u);
  EXPECT_NE(hw(1, 0), 4u);
  for (uint16_t s = 0; s < 2; ++s) {
    if (hw(1, s) == 4u) continue;
    const auto n = [&](const std::map<std::pair<uint16_t, uint16_t>, int>& m) {
      const auto it = m.find({1, s});
      return it == m.end() ? 0 : it->second;
    };
    EXPECT_EQ(n(a.flushes), n(before) + 1) << "tree " << s;
  }
}

// C (the regional root of MSTI 1) and D share a region; C's port 1 leads out
// to a root X (whose BPDUs carry an agreement, as Open vSwitch's do), D's
// port 1 to another bridge Y outside, which the outside joins to X. Y first sends worse information (D's port 1 is designated
// and discards, proposing), then a better root, as a designated port that
// carries an agreement. D's port 1 becomes the CIST root port and forwards
// at once, but in MSTI 1 it is now a Master port of a region whose Master
// towards X still forwards: it may not forward there on what its MSTI role
// was before (designated, with the agreement the CIST's message carried),
// nor while C's Master does.
TEST(MasterPort, ABoundaryPortThatBecomesTheRootPortForwardsNoMstiOnItsOldRole) {
  Lab lab;
  for (uint8_t mac : {1, 2}) {
    lab.add_bridge(4, mac, [mac] {
      FE_SetVidToMstId(1, 1, 10, 10);
      mstp_engine()->settings.MaxAge = 6;
      mstp_engine()->settings.ForwardDelay = 4;
      if (mac == 1) FL_SetBridgePriority(1, 0x1000);
    });
  }
  lab.connect(0, 0, 1, 0);
  lab.use(0);
  FL_MstpPortStateChange(1, 1);
  const auto hear = [&](int b, const std::vector<uint8_t>& bpdu) {
    lab.use(b);
    ASSERT_EQ(FL_MstpRcvBpdu(1, bpdu.data(), static_cast<uint16_t>(bpdu.size())), 0u);
  };
  const uint8_t open = kMstpFlagRoleMask | kMstpFlagLearning | kMstpFlagForwarding;
  const auto msti_forwards = [&](int b) {
    return lab.bridges[b]->hw[{1, lab.bridges[b]->engine->VG_MstpInstanceTable[1].stgId}] == 4;
  };
  std::string loops;
  const auto check = [&](const char* when) {
    if (msti_forwards(0) && msti_forwards(1)) loops += std::string("MSTI 1 leaves the region twice ") + when + "\n";
  };
  for (int i = 0; i < 12; ++i) {
    if (i % 2 == 0) hear(0, rst_root(0x2000, 0x0e, open | kMstpFlagAgreement));
    lab.tick();
  }
  ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleRoot);
  ASSERT_TRUE(msti_forwards(0));
  lab.use(1);
  FL_MstpPortStateChange(1, 1);
  hear(1, rst_root(0xF000, 0x0f, open));
  lab.pump();
  lab.tick();
  ASSERT_EQ(lab.tree(1, 1, 1).role, kMstpRoleDesignated);
  ASSERT_FALSE(msti_forwards(1));
  hear(1, rst_root(0x1000, 0x0f, kMstpFlagRoleMask | kMstpFlagProposal | kMstpFlagAgreement));
  EXPECT_EQ(lab.tree(1, 1, 0).role, kMstpRoleRoot);
  check("as D takes Y's root");
  for (int guard = 0; guard < 100000 && !lab.in_flight.empty(); ++guard) {
    Frame f = std::move(lab.in_flight.front());
    lab.in_flight.pop_front();
    lab.use(f.bridge);
    FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
    check("while the region hears of it");
  }
  EXPECT_EQ(loops, "");
}

// Port 0 leads to the root X outside the region (an RSTP bridge); port 1
// to a legacy bridge K that heard this bridge's better word and went
// silent (its root port), or to a device that sends no BPDUs: port 1
// forwards on the timers alone, in the CIST and MSTI 1, with no agreement.
// X then names another root. K may still hold the old root's word, and
// relay it round a ring of bridges counting it up, while this bridge
// forwards on towards it: port 1 discards in every tree until its timers
// run again. A device without spanning tree holds no word and keeps its
// port.
TEST(LegacyRoot, APortForwardingOnTheTimersTowardsALegacyBridgeDiscardsWhenTheRootChanges) {
  for (const bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy bridge" : "no spanning tree");
    Lab lab;
    Bridge& a = lab.add_bridge(4, 5, [] {
      FE_SetVidToMstId(1, 1, 10, 10);
      mstp_engine()->settings.MaxAge = 6;
      mstp_engine()->settings.ForwardDelay = 4;
    });
    FL_MstpPortStateChange(0, 1);
    FL_MstpPortStateChange(1, 1);
    const auto hear = [&](uint16_t port, const std::vector<uint8_t>& bpdu) {
      lab.use(0);
      ASSERT_EQ(FL_MstpRcvBpdu(port, bpdu.data(), static_cast<uint16_t>(bpdu.size())), 0u);
    };
    const auto forwards = [&](uint16_t slot) { return a.hw[{1, a.engine->VG_MstpInstanceTable[slot].stgId}] == 4; };
    const uint8_t open = kMstpFlagRoleMask | kMstpFlagLearning | kMstpFlagForwarding;
    for (int i = 0; i < 12; ++i) {
      hear(0, rst_root(0x2000, 0x0e, open));
      if (legacy && i == 0) hear(1, legacy_config(0xF000, 0x0f, 0));
      lab.tick();
    }
    ASSERT_EQ(lab.tree(0, 0, 0).role, kMstpRoleRoot);
    ASSERT_EQ(lab.tree(0, 1, 0).role, kMstpRoleDesignated);
    ASSERT_TRUE(forwards(0) && forwards(1));
    hear(0, rst_root(0x1000, 0x0d, open));
    EXPECT_EQ(lab.tree(0, 0, 0).role, kMstpRoleRoot);
    for (uint16_t s = 0; s < 2; ++s) EXPECT_EQ(forwards(s), !legacy) << "tree " << s;
  }
}
