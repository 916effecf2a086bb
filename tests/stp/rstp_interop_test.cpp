// The engine against what standard peers notice: a legacy 802.1D bridge's
// topology changes, message ages, ports without link, root guard letting go,
// and alternate ports answering proposals.
#include <gtest/gtest.h>

#include "tests/stp/rstp_lab.h"

using namespace rstp_lab;

namespace {

bool forwarding(Lab& lab, int b, uint16_t p) {
  return lab.port(b, p).B_forwarding == 1 && lab.bridges[b]->hw_state[p] == kRstpHwForwarding;
}

// A configuration BPDU of a legacy root (priority 4096) with short times.
std::vector<uint8_t> legacy_root(uint8_t flags, uint16_t msg_age = 0) {
  BpduSpec s;
  s.version = 0;
  s.type = kRstpBpduConfig;
  s.flags = flags;
  s.len = kRstpConfigLen;
  s.root_prio = s.bridge_prio = 4096;
  s.msg_age = msg_age;
  s.max_age = 6 * 256;
  s.hello = 1 * 256;
  s.fwd_delay = 4 * 256;
  return make_bpdu(s);
}

// The configuration BPDUs of a legacy bridge that is its own root.
BpduSpec legacy_bridge(uint16_t priority, uint8_t mac) {
  BpduSpec s;
  s.version = 0;
  s.type = kRstpBpduConfig;
  s.flags = 0;
  s.len = kRstpConfigLen;
  s.root_prio = s.bridge_prio = priority;
  s.root_mac = s.bridge_mac = mac;
  return s;
}

std::vector<uint8_t> tcn() {
  BpduSpec s;
  s.version = 0;
  s.type = kRstpBpduTcn;
  s.len = kRstpTcnLen;
  return make_bpdu(s);
}

int count_sent(const Bridge& b, uint16_t port, uint8_t type) {
  int n = 0;
  for (const Sent& s : b.sent) n += (s.port == port && s.bpdu[3] == type) ? 1 : 0;
  return n;
}

uint32_t total_flushes(Lab& lab) {
  uint32_t n = 0;
  for (auto& b : lab.bridges) {
    for (uint32_t f : b->flushes) n += f;
  }
  return n;
}

}  // namespace

TEST(RstpInterop, LegacyRootsTopologyChangeIsPropagatedNeverAnsweredWithATcn) {
  Lab lab;
  lab.add_bridge(2, 0x10);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  lab.set_link(0, 2, 1);
  auto feed = [&](uint8_t flags, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      lab.inject(0, 1, legacy_root(flags));
      lab.tick();
    }
  };
  feed(kRstpFlagTcAck, 24);  // listening and learning; our TCN acknowledged
  ASSERT_TRUE(forwarding(lab, 0, 1));
  ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
  ASSERT_EQ(lab.port(0, 1).B_tcWhile, 0);
  feed(0, 2);

  lab.bridges[0]->sent.clear();
  const uint32_t flushes = lab.bridges[0]->flushes[2];
  feed(kRstpFlagTc, 10);  // the root's change period
  EXPECT_EQ(count_sent(*lab.bridges[0], 1, kRstpBpduTcn), 0);
  EXPECT_GT(lab.bridges[0]->flushes[2], flushes);  // propagated: the other port flushes
  bool tc_sent = false;
  for (const Sent& s : lab.bridges[0]->sent) tc_sent |= s.port == 2 && (s.bpdu[4] & kRstpFlagTc) != 0;
  EXPECT_TRUE(tc_sent);

  // The period ends: flushing stops, nothing more is sent towards the root.
  feed(0, 6);
  const uint32_t settled = lab.bridges[0]->flushes[2];
  feed(0, 20);
  EXPECT_EQ(lab.bridges[0]->flushes[2], settled);
  EXPECT_EQ(lab.port(0, 2).B_tcWhile, 0);
  EXPECT_EQ(count_sent(*lab.bridges[0], 1, kRstpBpduTcn), 0);
}

TEST(RstpInterop, LegacyTcnTravelsAsTheTcFlagOfEachPortsOwnBpdus) {
  Lab lab;
  lab.add_bridge(4, 0x10);
  lab.add_bridge(4, 0x01, 4096);  // an RSTP root
  lab.connect(0, 1, 1, 1);
  lab.set_link(0, 2, 1);
  lab.run(3);
  // A legacy bridge behind port 2, below us: its configuration BPDUs move the
  // port to 802.1D.
  const BpduSpec legacy = legacy_bridge(61440, 0x77);
  for (int i = 0; i < 5; ++i) {
    lab.inject(0, 2, make_bpdu(legacy));
    lab.tick();
  }
  ASSERT_EQ(lab.port(0, 2).B_sendRSTP, 0u);
  ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleDesignated);
  ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);

  lab.bridges[0]->sent.clear();
  const uint32_t root_tc = lab.bridge_rec(1).B_tcCount;
  lab.port(0, 2).B_txCount = 0;
  EXPECT_EQ(lab.inject(0, 2, tcn()), 0u);
  lab.pump();
  // Acknowledged at once on the legacy port, with a configuration BPDU.
  ASSERT_GE(count_sent(*lab.bridges[0], 2, kRstpBpduConfig), 1);
  bool acked = false;
  for (const Sent& s : lab.bridges[0]->sent) acked |= s.port == 2 && (s.bpdu[4] & kRstpFlagTcAck) != 0;
  EXPECT_TRUE(acked);
  // Towards the RSTP root only RST BPDUs, carrying the TC flag.
  lab.run(4);
  EXPECT_EQ(count_sent(*lab.bridges[0], 1, kRstpBpduConfig), 0);
  bool tc_up = false;
  for (const Sent& s : lab.bridges[0]->sent) tc_up |= s.port == 1 && (s.bpdu[4] & kRstpFlagTc) != 0;
  EXPECT_TRUE(tc_up);
  EXPECT_GT(lab.bridge_rec(1).B_tcCount, root_tc);
  EXPECT_EQ(lab.port(1, 1).B_sendRSTP, 1u);  // the root's port still speaks RSTP
  EXPECT_EQ(lab.port(1, 1).B_stpPartner, 0u);
}

TEST(RstpInterop, TransmittedMessageAgeIsTheReceivedAgePlusTheIncrement) {
  struct Case {
    const char* upstream;
    bool legacy;
  };
  for (const Case& c : {Case{"rstp", false}, Case{"legacy", true}}) {
    Lab lab;
    lab.add_bridge(2, 0x10);
    lab.drop_all = true;
    lab.set_link(0, 1, 1);
    lab.set_link(0, 2, 1);
    std::vector<uint8_t> bpdu;
    if (c.legacy) {
      bpdu = legacy_root(0, 3 * 256);
    } else {
      BpduSpec s;
      s.root_prio = s.bridge_prio = 4096;
      s.msg_age = 3 * 256;
      bpdu = make_bpdu(s);
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(lab.inject(0, 1, bpdu), 0u);
      lab.tick();
    }
    ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot) << c.upstream;
    ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleDesignated) << c.upstream;
    lab.use(0);
    uint8_t out[kRstpRstLen];
    ASSERT_EQ(FL_RstpBuildConfig(0, 2, out), kRstpConfigLen);
    EXPECT_EQ((out[27] << 8) | out[28], 4 * 256) << c.upstream << " config";
    ASSERT_EQ(FL_RstpBuildRstp(0, 2, out), kRstpRstLen);
    EXPECT_EQ((out[27] << 8) | out[28], 4 * 256) << c.upstream << " rst";
  }
}

// Information that arrives at its max age (received age plus the increment,
// or a legacy bridge's age alone) is aged at once: the one-second timer
// ages only a counter it takes to 0, so one already 0 would hold it.
TEST(RstpInterop, InformationAtItsMaxAgeIsAgedAtOnce) {
  for (bool legacy : {false, true}) {
    Lab lab;
    lab.add_bridge(2, 0x10);
    lab.drop_all = true;
    lab.set_link(0, 1, 1);
    lab.set_link(0, 2, 1);
    auto root_bpdu = [legacy](uint16_t age) {
      if (legacy) return legacy_root(0, age);
      BpduSpec s;
      s.root_prio = s.bridge_prio = 4096;
      s.msg_age = age;
      s.max_age = 6 * 256;
      return make_bpdu(s);
    };
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(lab.inject(0, 1, root_bpdu(0)), 0u);
      lab.tick();
    }
    ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot) << legacy;
    ASSERT_EQ(lab.inject(0, 1, root_bpdu(6 * 256)), 0u);
    EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleDesignated) << legacy;
    EXPECT_EQ(lab.bridge_rec(0).B_rootPortId, 0) << legacy;
    lab.run(10);
    EXPECT_EQ(lab.bridge_rec(0).B_rootPortId, 0) << legacy;
  }
}

TEST(RstpInterop, PortsWithoutLinkDiscardFromTheStartAndOnLinkDown) {
  Lab lab;
  lab.add_bridge(4, 0x10);
  for (uint16_t p = 1; p <= 4; ++p) EXPECT_EQ(lab.bridges[0]->hw_state[p], kRstpHwDiscarding) << p;
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetPortAdminEdge(3, 1), 0u);
  lab.set_link(0, 3, 1);
  ASSERT_TRUE(forwarding(lab, 0, 3));
  lab.set_link(0, 3, 0);
  EXPECT_EQ(lab.bridges[0]->hw_state[3], kRstpHwDiscarding);
}

TEST(RstpInterop, RootGuardLetsGoWhenTheSuperiorInformationAgesOut) {
  Lab lab;
  lab.add_bridge(2, 0x05);
  lab.use(0);
  ASSERT_EQ(FE_Rstp_SetPortRootGuard(1, 1), 0u);
  lab.drop_all = true;
  lab.set_link(0, 1, 1);
  BpduSpec better;
  better.root_prio = better.bridge_prio = 4096;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(lab.inject(0, 1, make_bpdu(better)), 0u);
    lab.tick();
    EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleAlternate) << i;
    EXPECT_EQ(lab.bridges[0]->hw_state[1], kRstpHwDiscarding) << i;
  }
  EXPECT_EQ(lab.bridge_rec(0).B_rootPortId, 0);  // never the root port
  lab.use(0);
  EXPECT_EQ(rstp_port_info(1, 11), 1u);  // the show commands name root guard as the reason

  // The superior BPDUs stop: 3 x hello later the port is Designated again and sends.
  lab.bridges[0]->sent.clear();
  lab.run(7);
  EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleDesignated);
  bool designated_sent = false;
  for (const Sent& s : lab.bridges[0]->sent) designated_sent |= s.port == 1 && (s.bpdu[4] & 0x0C) == 0x0C;
  EXPECT_TRUE(designated_sent);
  lab.use(0);
  EXPECT_EQ(rstp_port_info(1, 11), 0u);
  // An inferior BPDU on the guarded port changes nothing.
  BpduSpec worse;
  worse.root_prio = worse.bridge_prio = 61440;
  worse.root_mac = worse.bridge_mac = 0x07;
  EXPECT_EQ(lab.inject(0, 1, make_bpdu(worse)), 0u);
  EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleDesignated);
}

TEST(RstpInterop, RingOfThreeConvergesByAgreementWithoutALateFlush) {
  // 0 -(1,1)- 1 -(2,1)- 2 -(2,2)- 0, every link up at the same moment.
  Lab lab;
  lab.add_bridge(4, 0x01, 4096);
  lab.add_bridge(4, 0x02);
  lab.add_bridge(4, 0x03);
  const Link ring[] = {{0, 1, 1, 1, true}, {1, 2, 2, 1, true}, {2, 2, 0, 2, true}};
  for (const Link& l : ring) lab.links.push_back(l);
  for (const Link& l : ring) {
    lab.set_link(l.a, l.pa, 1);
    lab.set_link(l.b, l.pb, 1);
  }
  lab.pump();
  lab.run(2);
  // Final states within two seconds: one alternate port, every other ring
  // port forwarding; the designated port facing it was given an agreement.
  EXPECT_EQ(lab.port(2, 1).B_role, kRstpRoleAlternate);
  EXPECT_EQ(lab.bridges[2]->hw_state[1], kRstpHwDiscarding);
  for (auto [b, p] : {std::pair{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}) {
    EXPECT_TRUE(forwarding(lab, b, p)) << b << ":" << p;
  }
  bool agreement = false;
  for (const Sent& s : lab.bridges[2]->sent) {
    agreement |= s.port == 1 && (s.bpdu[4] & 0x0C) == 0x04 && (s.bpdu[4] & kRstpFlagAgreement) != 0;
  }
  EXPECT_TRUE(agreement);
  // No port opens late, so no topology change (and flush) follows.
  lab.run(5);
  const uint32_t flushes = total_flushes(lab);
  lab.run(40);
  EXPECT_EQ(total_flushes(lab), flushes);
}

// A legacy bridge below us becomes the root: our port towards it turns from
// designated into the root port, and forwards within two forward delays of
// hearing the new root, however far its own designated listening had got,
// also when the port came up while the bridges still ran the default times
// and the short ones were set a second later (as at start-up).
TEST(RstpInterop, APortTowardsALegacyBridgeThatBecomesTheRootForwardsWithinTwoForwardDelays) {
  for (bool late : {false, true}) {
    for (int lead = 0; lead <= 12; ++lead) {
      SCOPED_TRACE(testing::Message() << (late ? "times set late, " : "") << "lead " << lead);
      Lab lab;
      lab.add_bridge(3, 0x20);
      lab.add_bridge(3, 0x10);  // the root until the legacy bridge takes over
      auto short_times = [&] {
        for (int b = 0; b < 2; ++b) {
          lab.use(b);
          ASSERT_EQ(FE_Rstp_SetMaxAge(6), 0u);
          ASSERT_EQ(FE_Rstp_SetForwardDelay(4), 0u);
        }
      };
      if (!late) short_times();
      lab.connect(0, 2, 1, 1);
      lab.run(12);
      ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleRoot);

      BpduSpec k;
      k.version = 0;
      k.type = kRstpBpduConfig;
      k.flags = 0;
      k.len = kRstpConfigLen;
      k.root_prio = 61440;  // the lab bridges' own priority
      k.root_mac = 0x10;
      k.cost = 400000;
      k.bridge_prio = 61440;
      k.bridge_mac = 0xb3;
      k.msg_age = 256;
      k.max_age = 6 * 256;
      k.hello = 2 * 256;
      k.fwd_delay = 4 * 256;
      lab.set_link(0, 1, 1);
      int second = 0;
      auto step = [&] {
        if (second++ % 2 == 0) lab.inject(0, 1, make_bpdu(k));
        lab.pump();
        lab.tick();
      };
      if (late) {
        step();
        short_times();
      }
      for (int i = 0; i < lead; ++i) step();
      ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleDesignated);

      k.root_prio = k.bridge_prio = 0;
      k.root_mac = 0xb3;
      k.cost = 0;
      k.msg_age = 0;
      second = 0;
      int waited = 0;
      auto root_forwarding = [&] { return lab.port(0, 1).B_role == kRstpRoleRoot && forwarding(lab, 0, 1); };
      for (; waited < 30 && !root_forwarding(); ++waited) {
        k.flags = waited < 10 ? kRstpFlagTc : 0;
        step();
      }
      EXPECT_LE(waited, 9);
    }
  }
}

// Port 1 leads to the root X (an RSTP bridge); port 2 to a legacy bridge K
// that heard this bridge's better word and went silent (its root port), or
// to a device that sends no BPDUs: port 2 forwards on the timers alone, with
// no agreement. X then names another root (a root that gave up, and the
// next one's word). K may still hold the old root's word, and relay it
// round a ring of bridges counting it up, while this bridge forwards on
// towards it: port 2 discards until its timers run again. A device without
// spanning tree holds no word and keeps its port.
TEST(RstpInterop, APortForwardingOnTheTimersTowardsALegacyBridgeDiscardsWhenTheRootChanges) {
  for (const bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy bridge" : "no spanning tree");
    Lab lab;
    lab.add_bridge(3, 0x20);
    lab.use(0);
    ASSERT_EQ(FE_Rstp_SetMaxAge(6), 0u);
    ASSERT_EQ(FE_Rstp_SetForwardDelay(4), 0u);
    lab.set_link(0, 1, 1);
    lab.set_link(0, 2, 1);
    BpduSpec x;
    x.flags = kRstpFlagRoleMask | kRstpFlagLearning | kRstpFlagForwarding;
    x.root_prio = x.bridge_prio = 8192;
    x.root_mac = x.bridge_mac = 0x0e;
    x.max_age = 6 * 256;
    x.fwd_delay = 4 * 256;
    BpduSpec k = legacy_bridge(61440, 0x0f);
    k.max_age = 6 * 256;
    k.fwd_delay = 4 * 256;
    for (int i = 0; i < 12; ++i) {
      lab.inject(0, 1, make_bpdu(x));
      if (legacy && i == 0) lab.inject(0, 2, make_bpdu(k));
      lab.pump();
      lab.tick();
    }
    ASSERT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
    ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleDesignated);
    ASSERT_TRUE(forwarding(lab, 0, 2));
    x.root_prio = 4096;
    x.root_mac = 0x0d;
    x.cost = 200000;
    lab.inject(0, 1, make_bpdu(x));
    lab.pump();
    EXPECT_EQ(lab.port(0, 1).B_role, kRstpRoleRoot);
    EXPECT_EQ(forwarding(lab, 0, 2), !legacy);
  }
}

// An alternate port sends its own bridge's vector, worse than the designated
// port it answers (else it would be designated itself). An agreement with a
// better vector was sent before that partner heard this port's information
// (a BPDU that crossed ours on the wire, while the partner was designated
// here or had another root path): the port does not forward on it. The same
// agreement from a bridge whose vector is worse lets it forward at once.
TEST(RstpInterop, AnAlternatePortsAgreementCountsOnlyWithAVectorWorseThanThePortsOwn) {
  struct Case {
    uint16_t partner_priority;
    bool forwards;
  };
  for (const Case c : {Case{4096, false}, Case{61440, true}}) {
    Lab lab;
    lab.add_bridge(2, 0x10);
    lab.drop_all = true;
    lab.set_link(0, 1, 1);
    lab.set_link(0, 2, 1);
    // The root (priority 0) is heard on port 1; port 2 is designated and proposes.
    BpduSpec root;
    root.root_prio = root.bridge_prio = 0;
    root.flags = 0x0C | kRstpFlagLearning | kRstpFlagForwarding;
    ASSERT_EQ(lab.inject(0, 1, make_bpdu(root)), 0u);
    ASSERT_EQ(lab.port(0, 2).B_role, kRstpRoleDesignated);
    ASSERT_NE(lab.port(0, 2).B_proposing, 0u);
    ASSERT_EQ(lab.bridges[0]->hw_state[2], kRstpHwDiscarding);
    // The partner's alternate port agrees, at this bridge's root path cost.
    BpduSpec agree;
    agree.flags = 0x04 | kRstpFlagAgreement;
    agree.root_prio = 0;
    agree.cost = lab.port(0, 2).B_portPriority.B_rootPathCost;
    agree.bridge_prio = c.partner_priority;
    agree.bridge_mac = 0x20;
    ASSERT_EQ(lab.inject(0, 2, make_bpdu(agree)), 0u);
    EXPECT_EQ(lab.bridges[0]->hw_state[2] == kRstpHwForwarding, c.forwards)
        << "partner priority " << c.partner_priority;
  }
}
