// The LACP engine on the manual clock: a simulated partner answers the
// switch's LACPDUs, or two switch ports are cabled to each other.
#include "tests/lacp/lacp_fixture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/config/item_defaults.h"
#include "core/proto/xbcmx.h"
#include "managers/port/portmgr.h"
#include "platform/kit/bcm_trunk.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/wait_until.h"

namespace {

using namespace lacp_test;

TEST_F(Lacp, TwoPortsWithAPartnerFormOneHardwareTrunk) {
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);  // first LACPDU deferred 2 s, then the 2 s wait-while
  for (uint32_t p : {0u, 1u}) {
    auto i = info(p);
    EXPECT_EQ(i.mux_state, 3) << p;
    EXPECT_EQ(i.rcv_state, 5) << p;
    EXPECT_EQ(i.actor_oper_state & 0x3d, 0x3d) << p;  // active, aggregatable, sync, collecting, distributing
    EXPECT_EQ(0, std::memcmp(i.partner_system, kPartnerSys, 6));
    EXPECT_EQ(i.partner_oper_key, 77);
  }
  EXPECT_EQ(info(0).agg_id, info(1).agg_id);
  EXPECT_EQ(info(0).actor_oper_key, info(1).actor_oper_key);
  int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), t);
  EXPECT_EQ(info(0).trunk_id, t);

  // A member's link goes down: it leaves the hardware trunk, the other stays.
  link(1, 0);
  FL_LamPortStateHandler(1, 0, nullptr);
  run_ms(500);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), t);
  EXPECT_EQ(info(0).mux_state, 3);

  // LACP off on both: the trunk goes, the ports are individual again.
  uint8_t map[16] = {0x03};
  ASSERT_EQ(FE_LamDisablePorts(map), 0);
  run_ms(200);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(FE_LamGetPortInfo(0, nullptr), 279);
}

TEST_F(Lacp, ASlowPartnersSecondMemberAttachesWhenTheAggregatorIsReady) {
  // A long-timeout partner sends only every 30 s: the member that waited
  // for the aggregator must attach when it becomes ready, not at its own
  // next periodic event.
  partner_ports = {{0, true}, {1, true}};
  partner_state = 0x3d;  // active, long timeout, aggregatable, in sync, collecting, distributing
  enable({0, 1});
  run_ms(5000);
  for (uint32_t p : {0u, 1u}) EXPECT_EQ(info(p).mux_state, 3) << p;
  EXPECT_EQ(info(0).agg_id, info(1).agg_id);
  int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), t);
}

TEST_F(Lacp, LinksThePartnerDeclaresIndividualStandAlone) {
  partner_ports = {{0, true}, {1, true}};
  partner_state = 0x3b;  // in sync, collecting, distributing, but Individual
  enable({0, 1});
  run_ms(6000);
  auto a = info(0), b = info(1);
  EXPECT_NE(a.agg_id, b.agg_id);
  for (uint32_t p : {0u, 1u}) EXPECT_EQ(info(p).mux_state, 3) << p;  // each carries traffic on its own
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);

  // The partner makes them aggregatable: one trunk of both.
  partner_state = 0x3f;
  run_ms(6000);
  EXPECT_EQ(info(0).agg_id, info(1).agg_id);
  int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), t);

  // And Individual again: the trunk goes.
  partner_state = 0x3b;
  run_ms(6000);
  EXPECT_NE(info(0).agg_id, info(1).agg_id);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);
  for (uint32_t p : {0u, 1u}) EXPECT_EQ(info(p).mux_state, 3) << p;
}

TEST_F(Lacp, AMemberThePartnerTakesOutOfSyncLeavesTheHardwareTrunk) {
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);
  int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  ASSERT_EQ(trunkmgr_trunk_of_port(2), t);

  // The partner detaches the second member: no traffic may be hashed onto it.
  port_state[1] = 0x07;  // active, short, aggregatable, not in sync
  run_ms(2000);
  EXPECT_EQ(info(1).mux_state, 2);  // Attached, not distributing
  EXPECT_EQ(info(1).actor_oper_state & 0x30, 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), t);
  EXPECT_EQ(info(0).mux_state, 3);

  // In sync again: back in the trunk.
  port_state.clear();
  run_ms(2000);
  EXPECT_EQ(info(1).mux_state, 3);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), t);
}

// The chip's distribution gate of port index p: true when open.
bool gate_open(uint32_t port) {
  uint32_t lport = 0;
  int on = -1;
  EXPECT_EQ(uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport), 0);
  EXPECT_EQ(bcmx_trunk_distribute_get(static_cast<bcmx_lport_t>(lport), &on), BCM_E_NONE);
  return on == 1;
}

// Runs 100 ms steps until port 1's gate opens (10 s at most), the partner
// answering from silent_ms on; returns the time it took.
uint32_t wait_for_gate(uint32_t silent_ms, bool& respond, const std::function<void(uint32_t)>& run_ms) {
  uint32_t waited = 0;
  for (; waited < 10000 && !gate_open(1); waited += 100) {
    if (waited >= silent_ms) respond = true;
    run_ms(100);
  }
  return waited;
}

TEST_F(Lacp, OnlyCollectingDistributingPortsOfAnAggregateCarryData) {
  struct Case {
    const char* what;
    bool respond;
    uint8_t partner;
    uint8_t mux;
    bool open;
  };
  const Case cases[] = {
      {"aggregatable partner in sync", true, 0x3f, 3, true},
      {"aggregatable partner never in sync", true, 0x07, 2, false},
      {"Individual partner in sync", true, 0x3b, 3, true},
      {"Individual partner never in sync", true, 0x03, 2, true},
      {"no partner: defaulted", false, 0x3f, 3, true},
  };
  for (uint32_t p : {0u, 1u}) ASSERT_EQ(FE_LamSetPortTimeout(p, 1, 0), 0);
  for (const Case& c : cases) {
    partner_ports = {{0, true}, {1, true}};
    respond = c.respond;
    partner_state = c.partner;
    enable({0, 1});
    // A port that joins carries nothing before LACP has decided.
    EXPECT_FALSE(gate_open(0)) << c.what;
    run_ms(8000);
    for (uint32_t p : {0u, 1u}) {
      EXPECT_EQ(info(p).mux_state, c.mux) << c.what << " " << p;
      EXPECT_EQ(gate_open(p), c.open) << c.what << " " << p;
    }
    // Without LACP the ports are ordinary ones again.
    uint8_t off[16] = {0x03};
    ASSERT_EQ(FE_LamDisablePorts(off), 0);
    run_ms(200);
    EXPECT_TRUE(gate_open(0) && gate_open(1)) << c.what;
  }
}

TEST_F(Lacp, AMemberClosesBeforeItLeavesTheTrunkAndOpensWhenItStandsAlone) {
  for (uint32_t p : {0u, 1u}) ASSERT_EQ(FE_LamSetPortTimeout(p, 1, 0), 0);
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);
  ASSERT_GE(trunkmgr_trunk_of_port(2), 0);
  ASSERT_TRUE(gate_open(0) && gate_open(1));

  // The partner detaches the second member: out of the trunk and closed.
  port_state[1] = 0x07;
  run_ms(2000);
  EXPECT_EQ(info(1).mux_state, 2);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);
  EXPECT_FALSE(gate_open(1));
  EXPECT_TRUE(gate_open(0));

  // In sync again: collecting and distributing, open.
  port_state.clear();
  run_ms(2000);
  EXPECT_EQ(info(1).mux_state, 3);
  EXPECT_TRUE(gate_open(1));

  // The partner falls silent: while its information has expired the ports
  // are out of the aggregate and closed; once defaulted each stands alone.
  respond = false;
  run_ms(4000);
  EXPECT_EQ(info(0).rcv_state, 3);
  EXPECT_FALSE(gate_open(0));
  EXPECT_FALSE(gate_open(1));
  run_ms(4000);
  EXPECT_EQ(info(0).rcv_state, 4);
  EXPECT_TRUE(gate_open(0));
  EXPECT_TRUE(gate_open(1));
}

// A member that comes back stays closed (and so takes no spanning-tree
// role) until its partner is heard and LACP made its trunk, or until LACP
// lets it stand alone: the partner says Individual, or the port's own
// current_while timer defaulted it after the link came up. Nothing it knew
// from before the cut counts.
TEST_F(Lacp, AReturningMemberStaysClosedUntilLacpDecidesAfterLinkUp) {
  struct Case {
    const char* what;
    uint8_t partner;     // the partner's state once it answers
    uint32_t silent_ms;  // how long after link-up it stays silent
    uint8_t rcv;         // receive state once open (5 current, 4 defaulted)
    bool trunk;          // open as a hardware trunk member
  };
  const Case cases[] = {
      {"aggregatable partner heard late", 0x3f, 1500, 5, true},
      {"Individual partner", 0x3b, 1500, 5, false},
      {"silent partner: defaulted by its own timer", 0x3f, 60000, 4, false},
  };
  for (uint32_t p : {0u, 1u}) ASSERT_EQ(FE_LamSetPortTimeout(p, 1, 0), 0);
  partner_ports = {{0, true}, {1, true}};
  for (const Case& c : cases) {
    partner_state = 0x3f;
    respond = true;
    enable({0, 1});
    run_ms(5000);
    ASSERT_GE(trunkmgr_trunk_of_port(2), 0) << c.what;
    ASSERT_TRUE(gate_open(1)) << c.what;

    link(1, 0);
    FL_LamPortStateHandler(1, 0, nullptr);
    run_ms(1000);
    EXPECT_FALSE(gate_open(1)) << c.what;

    partner_state = c.partner;
    respond = false;
    link(1, 1);
    FL_LamPortStateHandler(1, 1, nullptr);
    EXPECT_FALSE(gate_open(1)) << c.what << ": at link-up";
    const uint32_t waited = wait_for_gate(c.silent_ms, respond, [this](uint32_t ms) { run_ms(ms); });
    ASSERT_TRUE(gate_open(1)) << c.what;
    // Opened no sooner than the partner was heard or the port defaulted.
    EXPECT_GE(waited, std::min<uint32_t>(c.silent_ms, 3000)) << c.what;
    const LamPortInfo i = info(1);
    EXPECT_EQ(i.rcv_state, c.rcv) << c.what;
    if (c.trunk) {
      EXPECT_EQ(i.mux_state, 3) << c.what;
      EXPECT_EQ(trunkmgr_trunk_of_port(2), trunkmgr_trunk_of_port(1)) << c.what;
    }

    uint8_t off[16] = {0x03};
    ASSERT_EQ(FE_LamDisablePorts(off), 0);
    run_ms(200);
  }
}

// A port that joins a LAG by configuration, or whose LACP restarts (a new
// port priority), forwards nothing until LACP has made its trunk or let it
// stand alone: as a port of its own it would close a loop through a
// partner that bonds the link. Facing a silent partner it defaults after
// the short timeout, whatever its own.
TEST_F(Lacp, APortJoiningALagStaysClosedUntilLacpDecides) {
  struct Case {
    const char* what;
    bool restart;        // LACP restarts on a member of a formed trunk
    uint32_t silent_ms;  // how long the partner stays silent
    uint8_t rcv;         // receive state once open (5 current, 4 defaulted)
    bool long_timeout;   // the ports' own timeout
  };
  const Case cases[] = {
      {"joins, partner heard late", false, 1500, 5, false},
      {"joins, silent partner: defaulted by its own timer", false, 60000, 4, false},
      {"joins on the long timeout, silent partner: defaulted on the short one", false, 60000, 4, true},
      {"restarts, partner heard late", true, 1500, 5, false},
  };
  partner_ports = {{0, true}, {1, true}};
  for (const Case& c : cases) {
    for (uint32_t p : {0u, 1u}) ASSERT_EQ(FE_LamSetPortTimeout(p, c.long_timeout ? 0 : 1, 0), 0);
    respond = true;
    if (c.restart) {
      enable({0, 1});
      run_ms(5000);
      ASSERT_GE(trunkmgr_trunk_of_port(2), 0) << c.what;
      ASSERT_TRUE(gate_open(1)) << c.what;
      respond = false;
      ASSERT_EQ(FE_LamSetPortPriority(1, 7, 1), 0);
    } else {
      enable({0});
      run_ms(5000);
      ASSERT_TRUE(gate_open(0)) << c.what;
      respond = false;
      enable({1});
    }
    EXPECT_FALSE(gate_open(1)) << c.what << ": at once";
    const uint32_t waited = wait_for_gate(c.silent_ms, respond, [this](uint32_t ms) { run_ms(ms); });
    ASSERT_TRUE(gate_open(1)) << c.what;
    EXPECT_GE(waited, std::min<uint32_t>(c.silent_ms, 3000)) << c.what;
    EXPECT_EQ(info(1).rcv_state, c.rcv) << c.what;
    if (c.rcv == 5) {
      EXPECT_EQ(info(1).mux_state, 3) << c.what;
      EXPECT_EQ(trunkmgr_trunk_of_port(2), trunkmgr_trunk_of_port(1)) << c.what;
    }
    uint8_t off[16] = {0x03};
    ASSERT_EQ(FE_LamDisablePorts(off), 0);
    run_ms(200);
    EXPECT_TRUE(gate_open(1)) << c.what << ": an ordinary port once it leaves";
  }
}

TEST_F(Lacp, MembersNeverWithdrawFromTheBondWhileTheTrunkIsRewritten) {
  // A member that leaves or comes back rewrites the chip's trunk table,
  // which pauses the members for 10 ms: nothing the partner may see, and
  // no frame held back on the member that stays.
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);
  const int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  ASSERT_EQ(trunkmgr_trunk_of_port(2), t);
  history.clear();

  link(1, 0);
  FL_LamPortStateHandler(1, 0, nullptr);
  EXPECT_FALSE(gate_open(1));  // the cut member first of all
  EXPECT_TRUE(gate_open(0));
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);
  run_ms(1000);
  EXPECT_TRUE(gate_open(0));

  link(1, 1);
  FL_LamPortStateHandler(1, 1, nullptr);
  run_ms(5000);
  EXPECT_EQ(info(1).mux_state, 3);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), t);
  EXPECT_TRUE(gate_open(0) && gate_open(1));

  // Once a port's LACPDUs say collecting and distributing, none says less.
  std::map<uint32_t, bool> joined = {{0, true}};
  std::map<uint32_t, int> lacpdus;
  for (const Sent& s : history) {
    Lacpdu pdu;
    if (lacp_parse_pdu(s.frame, &pdu) != 0) continue;
    ++lacpdus[s.port];
    const bool cd = (pdu.actor.state & 0x30) == 0x30;
    if (joined[s.port]) {
      EXPECT_TRUE(cd) << "port " << s.port << " LACPDU " << lacpdus[s.port];
    }
    joined[s.port] = joined[s.port] || cd;
  }
  EXPECT_TRUE(joined[1]);
  EXPECT_GT(lacpdus[0], 0);
}

TEST_F(Lacp, EveryMemberInSyncRejoinsWhateverTheTrunkRewriteMetMeanwhile) {
  // A member leaving rewrites the chip's trunk and pauses the others for
  // 10 ms; a long-timeout partner that takes two members out of sync and back
  // within that pause must not leave one of them Attached for good: the
  // second leaving empties (destroys) the trunk, or shrinks it to a third.
  struct Case {
    const char* what;
    std::vector<uint32_t> members;
    std::vector<uint32_t> flapped;
  };
  const Case cases[] = {
      {"both members of two: the trunk is destroyed", {0, 1}, {0, 1}},
      {"both members of two, the other order", {0, 1}, {1, 0}},
      {"two of three: the trunk keeps one", {0, 1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    partner_ports.clear();
    for (uint32_t p : c.members) partner_ports[p] = true;
    partner_state = 0x3d;  // active, long timeout, aggregatable, in sync, collecting, distributing
    port_state.clear();
    uint8_t map[16] = {};
    for (uint32_t p : c.members) lam_set(map, p);
    ASSERT_EQ(FE_LamEnablePorts(map), 0);
    run_ms(6000);
    const int32_t t = trunkmgr_trunk_of_port(static_cast<int32_t>(c.members[0]) + 1);
    ASSERT_GE(t, 0);
    for (uint32_t p : c.members) ASSERT_EQ(info(p).mux_state, 3) << p;

    // The partner's own LACPDU on a port, now, with the given state.
    auto say = [&](uint32_t port, uint8_t state) {
      pump();
      Lacpdu got{};
      for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->port == port && lacp_parse_pdu(it->frame, &got) == 0) break;
      port_state[port] = state;
      deliver(port, answer(port, got));
    };
    say(c.flapped[0], 0x05);  // active, long timeout, aggregatable, out of sync
    clk_advance_us(3000);
    say(c.flapped[1], 0x05);
    clk_advance_us(3000);
    for (uint32_t p : c.flapped) say(p, 0x3d);
    run_ms(1000);
    for (uint32_t p : c.members) {
      EXPECT_EQ(info(p).mux_state, 3) << p;
      EXPECT_EQ(info(p).actor_oper_state & 0x30, 0x30) << p;
      EXPECT_GE(trunkmgr_trunk_of_port(static_cast<int32_t>(p) + 1), 0) << p;
      EXPECT_EQ(trunkmgr_trunk_of_port(static_cast<int32_t>(p) + 1),
                trunkmgr_trunk_of_port(static_cast<int32_t>(c.members[0]) + 1))
          << p;
      EXPECT_TRUE(gate_open(p)) << p;
    }
    ASSERT_EQ(FE_LamDisablePorts(map), 0);
    run_ms(200);
  }
}

// The chip's trunk table: each trunk's members (LACP port numbers).
std::map<int, std::vector<uint32_t>> chip_trunks() {
  std::map<int, std::vector<uint32_t>> out;
  for (int tid = 0; tid < BCM_TRUNK_MAX; ++tid) {
    bcm_pbmp_t members{};
    int psc = 0;
    if (bcm_trunk_get(0, tid, &members, &psc) != BCM_E_NONE) continue;
    auto& list = out[tid];
    for (uint32_t p = 0; p < 8; ++p) {
      uint32_t lport = 0;
      int unit = 0;
      bcm_port_t bport = 0;
      if (uport_to_ulpm(static_cast<int32_t>(p) + 1, &lport) == 0 &&
          bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &bport) == BCM_E_NONE &&
          BCM_PBMP_MEMBER(members, bport))
        list.push_back(p);
    }
  }
  return out;
}

TEST_F(Lacp, AMemberLeftAloneRejoinsAfterThePartnersPriorityChanges) {
  // With one member cut, each new partner system priority moves the other
  // to a new aggregator and rewrites the chip's trunks: the member left
  // must end up collecting and distributing in a trunk of its own, with no
  // trunk left empty and no trunk shared by two aggregators, and the cut
  // member must join it when its link is back.
  partner_ports = {{0, true}, {1, true}};
  uint8_t map[16] = {0x03};
  ASSERT_EQ(FE_LamEnablePorts(map), 0);
  run_ms(5000);
  ASSERT_GE(trunkmgr_trunk_of_port(1), 0);
  ASSERT_EQ(trunkmgr_trunk_of_port(2), trunkmgr_trunk_of_port(1));
  // Rounds one after the other: what a round leaves behind (aggregators
  // swapped, remembered choices) meets the next.
  const uint32_t gaps_ms[] = {0, 5, 300, 1500, 0, 5};
  for (uint32_t gap : gaps_ms) {
    SCOPED_TRACE("changes " + std::to_string(gap) + " ms apart");
    partner_sys_pri = 0x8000;
    run_ms(5000);

    link(1, 0);
    FL_LamPortStateHandler(1, 0, nullptr);
    run_ms(500);
    for (uint16_t pri : {100, 32768, 100, 200}) {
      partner_sys_pri = pri;
      pump();
      Lacpdu got{};
      for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->port == 0 && lacp_parse_pdu(it->frame, &got) == 0) break;
      deliver(0, answer(0, got));  // the partner tells its change at once
      if (gap < 100) {
        clk_advance_us(gap * 1000);
        pump();
      } else {
        run_ms(gap);
      }
    }
    run_ms(3000);  // a new partner's 2 s wait-while, then a second
    EXPECT_EQ(info(0).mux_state, 3);
    EXPECT_EQ(info(0).actor_oper_state & 0x30, 0x30);
    EXPECT_EQ(info(0).partner_sys_pri, 200);
    EXPECT_TRUE(gate_open(0));
    auto trunks = chip_trunks();
    EXPECT_EQ(trunks.size(), 1u);
    for (const auto& [tid, members] : trunks) {
      EXPECT_EQ(members, std::vector<uint32_t>{0}) << "trunk " << tid;
    }
    EXPECT_GE(info(0).trunk_id, 0);
    // The cut member, still holding the old partner, shares no aggregator
    // with it: it would join that trunk with a partner of its own.
    if (info(1).agg_id == info(0).agg_id) {
      EXPECT_EQ(info(1).partner_sys_pri, info(0).partner_sys_pri);
    }

    link(1, 1);
    FL_LamPortStateHandler(1, 1, nullptr);
    run_ms(5000);
    for (uint32_t p : {0u, 1u}) {
      EXPECT_EQ(info(p).mux_state, 3) << p;
      EXPECT_TRUE(gate_open(p)) << p;
    }
    trunks = chip_trunks();
    EXPECT_EQ(trunks.size(), 1u);
    for (const auto& [tid, members] : trunks) {
      EXPECT_EQ(members, (std::vector<uint32_t>{0, 1})) << "trunk " << tid;
    }
  }
  uint8_t off[16] = {0x03};
  ASSERT_EQ(FE_LamDisablePorts(off), 0);
  run_ms(200);
  EXPECT_TRUE(chip_trunks().empty());
}

TEST_F(Lacp, TwoPortsRememberingOneAggregatorNeverTakeItFromEachOtherForEver) {
  // A partner whose key is 0 leaves an aggregator looking unused although
  // a port holds it. Two ports that both remember it, each with a partner
  // of its own, must settle: each on an aggregator of its own, not taking
  // it from the other again and again (the receive path never returned).
  partner_key = 0;
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);
  ASSERT_EQ(info(0).agg_id, info(1).agg_id);
  ASSERT_EQ(info(0).mux_state, 3);

  link(1, 0);  // port 1 leaves, still remembering the aggregator
  FL_LamPortStateHandler(1, 0, nullptr);
  run_ms(3000);
  partner_sys_pri = 100;  // port 0's partner now another system priority
  run_ms(5000);
  const uint32_t first = info(0).agg_id;

  port_sys_pri[1] = 0x8000;  // port 1 returns to the partner it remembers
  link(1, 1);
  FL_LamPortStateHandler(1, 1, nullptr);
  run_ms(5000);
  EXPECT_NE(info(0).agg_id, info(1).agg_id);
  for (uint32_t p : {0u, 1u}) {
    EXPECT_EQ(info(p).mux_state, 3) << p;
    EXPECT_TRUE(gate_open(p)) << p;
  }
  EXPECT_EQ(info(0).agg_id, first);
  EXPECT_EQ(info(1).partner_sys_pri, 0x8000);
}

TEST_F(Lacp, MembersMovingToANewPartnerWaitForNoSpareHardwareTrunk) {
  // Both hardware trunks of the 100 Mb/s ports are in use (ports 0-1 and
  // 5-6). A long-timeout partner of 5-6 changes its system priority and
  // tells on each member, a few milliseconds apart, then stays silent as it
  // agrees with what the switch says. The first member selects while the
  // old trunk still holds the second, and finds no trunk free; the old
  // trunk goes a moment later. Both members must collect and distribute
  // after the new partner's 2 s wait, not at the first member's next
  // periodic LACPDU (up to 30 s on).
  struct Case {
    const char* what;
    uint32_t first, second;
    uint32_t gap_us;
  };
  const Case cases[] = {
      {"lower port first, 2 ms apart", 5, 6, 2000},
      {"higher port first, 2 ms apart", 6, 5, 2000},
      {"both in one moment", 5, 6, 0},
  };
  partner_ports = {{0, true}, {1, true}, {5, true}, {6, true}};
  port_sys_pri[0] = port_sys_pri[1] = 0x9000;  // another aggregate
  partner_state = 0x3d;                         // active, long timeout, in sync, collecting, distributing
  enable({0, 1, 5, 6});
  run_ms(6000);
  const int32_t other = trunkmgr_trunk_of_port(1);
  ASSERT_GE(other, 0);
  uint16_t pri = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    respond = true;
    run_ms(6000);
    for (uint32_t p : {5u, 6u}) ASSERT_EQ(info(p).mux_state, 3) << p;
    ASSERT_GE(trunkmgr_trunk_of_port(6), 0);
    ASSERT_NE(trunkmgr_trunk_of_port(6), other);

    respond = false;
    partner_sys_pri = pri++;
    auto tell = [&](uint32_t port) {
      Lacpdu got{};
      for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->port == port && lacp_parse_pdu(it->frame, &got) == 0) break;
      deliver(port, answer(port, got));
    };
    tell(c.first);
    clk_advance_us(c.gap_us);
    pump();
    tell(c.second);
    pump();
    run_ms(2100);
    for (uint32_t p : {5u, 6u}) {
      EXPECT_EQ(info(p).mux_state, 3) << p;
      EXPECT_EQ(info(p).actor_oper_state & 0x30, 0x30) << p;
      EXPECT_EQ(info(p).partner_sys_pri, partner_sys_pri) << p;
      EXPECT_TRUE(gate_open(p)) << p;
    }
    EXPECT_GE(trunkmgr_trunk_of_port(6), 0);
    EXPECT_EQ(trunkmgr_trunk_of_port(7), trunkmgr_trunk_of_port(6));
    EXPECT_EQ(trunkmgr_trunk_of_port(1), other);
  }
}

TEST_F(Lacp, ShortTimeoutExpiresAfterThreeSecondsAndDefaultsFourLater) {
  ASSERT_EQ(FE_LamSetPortTimeout(0, 1, 0), 0);
  partner_ports = {{0, true}};
  enable({0});
  run_ms(5000);
  ASSERT_EQ(info(0).rcv_state, 5);
  respond = false;
  run_ms(2000);
  EXPECT_EQ(info(0).rcv_state, 5);
  run_ms(1000);
  EXPECT_EQ(info(0).rcv_state, 3);  // Expired
  EXPECT_EQ(info(0).actor_oper_state & 0x80, 0x80);
  run_ms(3000);
  EXPECT_EQ(info(0).rcv_state, 3);
  run_ms(1000);
  auto i = info(0);
  EXPECT_EQ(i.rcv_state, 4);  // Defaulted: admin partner values, partner in sync
  EXPECT_EQ(i.partner_oper_state, 0x08);
  EXPECT_EQ(i.actor_oper_state & 0x40, 0x40);
  EXPECT_EQ(i.partner_sys_pri, 1);
}

// A partner that moves to the long timeout is told at once, in either
// direction: until it hears this port again its receive timer still runs on
// the timeout it had, and the slow period would leave it silent for 30 s.
TEST_F(Lacp, APartnersNewTimeoutIsAnsweredAtOnce) {
  partner_ports = {{0, true}};
  enable({0});
  run_ms(5000);
  ASSERT_EQ(info(0).mux_state, 3);
  for (uint8_t state : {uint8_t{0x3d}, uint8_t{0x3f}}) {  // long, then short again
    respond = false;
    run_ms(1000);
    take_sent();
    Lacpdu mine;
    ASSERT_EQ(history.empty(), false);
    ASSERT_EQ(lacp_parse_pdu(history.back().frame, &mine), 0);
    partner_state = state;
    deliver(0, answer(0, mine));
    auto sent = take_sent();
    ASSERT_EQ(sent.size(), 1u) << std::hex << int(state);
    Lacpdu got;
    ASSERT_EQ(lacp_parse_pdu(sent[0].frame, &got), 0);
    EXPECT_EQ(got.partner.state & 0x02, state & 0x02) << "the partner's timeout as heard";
    history.push_back(sent[0]);
  }
  EXPECT_EQ(info(0).mux_state, 3);
}

TEST_F(Lacp, AtMostThreeLacpdusPerSecond) {
  // Fast periodic LACPDUs (no partner heard) and four partner changes at
  // once, wherever in its second the port's own periodic LACPDU falls: the
  // clock goes on from the tests before, so the burst's place among the
  // periodic ones is not known in advance.
  enable({0});
  run_ms(3000);  // the deferred first LACPDU has gone
  std::vector<Sent> sent = history;
  const uint64_t burst = clk_now_us();
  for (uint16_t k = 1; k <= 4; ++k) {
    LacpPduSide me, you;
    me.port = k;
    me.state = 0x05;
    std::memcpy(me.sys, kPartnerSys, 6);
    std::vector<uint8_t> f(kLacpduLen);
    lacp_build_pdu(std::span<uint8_t, kLacpduLen>(f.data(), kLacpduLen), kPartnerSys, me, you);
    deliver(0, f);
  }
  // A pass another thread was running may still be dispatching them; the
  // first change goes at once (the last three LACPDUs span two seconds).
  auto collect = [&sent] {
    for (auto& s : take_sent()) sent.push_back(s);
  };
  ASSERT_TRUE(test_wait::wait_until([&] {
    collect();
    return !sent.empty() && sent.back().us == burst;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  collect();
  for (int step = 0; step < 40; ++step) {
    clk_advance_us(50 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    collect();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  collect();
  // No second, sliding or on the calendar, holds a fourth LACPDU.
  for (size_t i = 3; i < sent.size(); ++i) {
    EXPECT_GE(sent[i].us - sent[i - 3].us, 1000u * 1000) << "LACPDU " << i << " of " << sent.size();
  }
  std::map<uint32_t, int> per_second;
  for (const auto& s : sent) ++per_second[s.second];
  for (const auto& [sec, n] : per_second) EXPECT_LE(n, 3) << sec;
  // The change held back goes within the second, not at a later periodic
  // time: the last partner port is said by then.
  auto last = std::find_if(sent.begin(), sent.end(), [](const Sent& s) {
    Lacpdu pdu;
    return lacp_parse_pdu(s.frame, &pdu) == 0 && pdu.partner.port == 4;
  });
  ASSERT_NE(last, sent.end());
  EXPECT_LE(last->us - burst, 1000u * 1000);
}

// A changed partner LACPDU on port p: each one makes a LACPDU of the switch due.
void partner_change(uint32_t p, uint16_t n) {
  LacpPduSide me, you;
  me.port = n;
  me.state = 0x05;
  std::memcpy(me.sys, kPartnerSys, 6);
  std::vector<uint8_t> f(kLacpduLen);
  lacp_build_pdu(std::span<uint8_t, kLacpduLen>(f.data(), kLacpduLen), kPartnerSys, me, you);
  deliver(p, f);
}

// Advances the manual clock and collects what the timer thread sent by then.
std::vector<Sent> advance_and_take(uint64_t us) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clk_advance_us(us);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return take_sent();
}

TEST_F(Lacp, TheThreePerSecondLimitIsASlidingSecondThatChangesDoNotExtend) {
  enable({0});
  run_ms(3000);  // the deferred first LACPDU has gone
  partner_change(0, 1);  // a partner on the long timeout: no periodic LACPDU for 30 s
  run_ms(4000);          // and the port attached, after its wait-while time
  for (uint32_t s = sal_time(); sal_time() == s;) clk_advance_us(50 * 1000);
  clk_advance_us(800 * 1000);  // late in a second
  ASSERT_TRUE(take_sent().empty());
  for (uint16_t k = 2; k <= 4; ++k) partner_change(0, k);
  std::vector<Sent> sent;
  test_wait::wait_until([&sent] {
    for (auto& s : take_sent()) sent.push_back(s);
    return sent.size() >= 3;
  });
  ASSERT_EQ(sent.size(), 3u);
  const uint64_t burst = sent[0].us;
  // A new second has begun, but not a second since the burst: the next
  // change waits, and a later one does not push it further out.
  EXPECT_TRUE(advance_and_take(300 * 1000).empty());
  partner_change(0, 5);
  EXPECT_TRUE(advance_and_take(400 * 1000).empty());
  partner_change(0, 6);
  EXPECT_TRUE(advance_and_take(250 * 1000).empty());  // 950 ms after the burst
  auto late = advance_and_take(100 * 1000);
  ASSERT_EQ(late.size(), 1u);  // both changes in one LACPDU, a second after the burst
  EXPECT_GE(late[0].us - burst, 1000u * 1000);
  Lacpdu pdu;
  ASSERT_EQ(lacp_parse_pdu(late[0].frame, &pdu), 0);
  EXPECT_EQ(pdu.partner.port, 6);
}

TEST_F(Lacp, AMemberRejoiningASlowPartnerSendsEachChangeOnce) {
  // A long-timeout partner that answers at once: the member that comes back
  // says each new state once, and says collecting and distributing as soon
  // as the partner is in sync, not when the limit lets a repeat through.
  partner_ports = {{0, true}, {1, true}};
  partner_state = 0x3d;  // active, long timeout, aggregatable, in sync, collecting, distributing
  enable({0, 1});
  run_ms(5000);
  ASSERT_EQ(info(1).mux_state, 3);
  link(1, 0);
  FL_LamPortStateHandler(1, 0, nullptr);
  run_ms(1000);
  history.clear();

  const uint64_t up = clk_now_us();
  link(1, 1);
  FL_LamPortStateHandler(1, 1, nullptr);
  run_ms(3000);
  EXPECT_EQ(info(1).mux_state, 3);
  std::vector<Sent> own;
  for (const Sent& s : history)
    if (s.port == 1) own.push_back(s);
  ASSERT_FALSE(own.empty());
  for (size_t i = 1; i < own.size(); ++i) {
    // Actor and partner information, not the addresses before them.
    const bool same = std::equal(own[i].frame.begin() + 18, own[i].frame.begin() + 56, own[i - 1].frame.begin() + 18);
    EXPECT_FALSE(same && own[i].us - own[i - 1].us < 1000u * 1000) << "LACPDU " << i;
  }
  auto cd = std::find_if(own.begin(), own.end(), [](const Sent& s) { return (s.frame[32] & 0x30) == 0x30; });
  ASSERT_NE(cd, own.end());
  EXPECT_LE(cd->us - up, 200u * 1000);
}

TEST_F(Lacp, FivePortsOfOneKeyLeaveOneOnStandby) {
  partner_ports = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}};
  enable({0, 1, 2, 3, 4});
  run_ms(8000);
  int coldist = 0, standby = 0;
  for (uint32_t p = 0; p < 5; ++p) {
    auto i = info(p);
    coldist += i.mux_state == 3;
    standby += i.selection_state == 2;
  }
  EXPECT_EQ(coldist, 4);
  EXPECT_EQ(standby, 1);
  UserPortBitmap b{};
  int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  ASSERT_EQ(trunkmgr_ports_get(t, &b), 0);
  int members = 0;
  for (int u = 1; u <= 5; ++u) members += upbmp_test(&b, u);
  upbmp_free(&b);
  EXPECT_EQ(members, 4);
}

// Two aggregators take the chip's last free trunks between this one's
// selection and its Collecting and Distributing (as at start-up, when
// several pass the free-trunk check at once): its trunk creation fails. The
// port then waits unselected with LACP still on, as when no trunk is free at
// selection, and joins once a trunk frees.
TEST_F(Lacp, AFailedTrunkCreationLeavesThePortWaitingWithLacpOn) {
  partner_ports = {{0, true}};
  enable({0});
  run_ms(3000);  // selected, its wait-while running
  ASSERT_EQ(info(0).selection_state, 1);
  ASSERT_NE(info(0).mux_state, 3);
  std::vector<uint32_t> taken;
  for (uint32_t p : {5u, 6u}) {
    uint32_t id = 0;
    ASSERT_EQ(xbcmx_trunk_create(&p, 1, 1, &id, 1), 0) << p;
    taken.push_back(id);
  }
  run_ms(5000);
  uint8_t on[16] = {};
  ASSERT_EQ(FE_LamGetEnabledPorts(on), 0);
  EXPECT_EQ(on[0] & 1, 1);  // LACP stays on: a save keeps it
  EXPECT_NE(info(0).mux_state, 3);
  EXPECT_NE(info(0).selection_state, 1);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(FE_LamGetPortInfo(0, nullptr), 0);  // still an LACP port

  ASSERT_EQ(xbcmx_trunk_destroy(taken[0]), 0);
  run_ms(5000);
  EXPECT_EQ(info(0).mux_state, 3);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), static_cast<int32_t>(taken[0]));
}

TEST_F(Lacp, TwoSwitchPortsCabledTogetherNeverAggregate) {
  cable = {{2, 3}, {3, 2}};
  enable({2, 3});
  run_ms(10000);
  auto a = info(2), b = info(3);
  EXPECT_EQ(a.rcv_state, 5);
  EXPECT_EQ(b.rcv_state, 5);
  EXPECT_EQ(a.actor_oper_key, b.actor_oper_key);
  EXPECT_NE(a.agg_id, b.agg_id);
  int32_t ta = trunkmgr_trunk_of_port(3), tb = trunkmgr_trunk_of_port(4);
  EXPECT_TRUE(ta == -1 || ta != tb);
}

TEST_F(Lacp, PartnerOutOfSyncForSixtySecondsIsChurn) {
  partner_ports = {{0, true}};
  partner_state = 0x05;  // active, aggregatable, never in sync
  enable({0});
  run_ms(30000);
  EXPECT_EQ(info(0).partner_churn_state, 0);  // Monitor
  run_ms(32000);
  EXPECT_EQ(info(0).partner_churn_state, 2);  // Churn
  EXPECT_EQ(info(0).actor_churn_state, 1);    // the actor is in sync
}

TEST_F(Lacp, OperationalKeysFollowPortCompatibility) {
  ASSERT_EQ(wss_portmgr_pvid_set(6, 1), 1);
  enable({5, 6});
  uint16_t k5 = info(5).actor_oper_key, k6 = info(6).actor_oper_key;
  EXPECT_EQ(k5, k6);
  uint8_t off[16] = {0x40};
  FE_LamDisablePorts(off);
  ASSERT_EQ(wss_portmgr_pvid_set(6, 1) == 1 ? 0 : 1, 0);
  bcmx_lport_t l6 = 0;
  uint32_t lp = 0;
  ASSERT_EQ(uport_to_ulpm(7, &lp), 0);
  l6 = static_cast<bcmx_lport_t>(lp);
  ASSERT_EQ(bcmx_port_untagged_vlan_set(l6, 2), BCM_E_NONE);
  enable({6});
  uint16_t k = info(6).actor_oper_key;
  EXPECT_NE(k, k5);
  uint16_t admin = 0;
  for (int32_t p = 0; p < board_info().uport_count; ++p) {
    ASSERT_EQ(FE_LamGetPortAdminKey(p, &admin), 0);
    EXPECT_NE(admin, k);
  }
}

TEST_F(Lacp, MarkersAreAnsweredAndBadFramesCounted) {
  std::vector<uint8_t> marker(60, 0);
  std::memcpy(marker.data(), kLacpDestMac, 6);
  marker[12] = 0x88;
  marker[13] = 0x09;
  marker[14] = 2;
  marker[16] = 1;
  marker[17] = 16;
  deliver(9, marker);  // no LACP on port 10: answered all the same
  auto sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].frame.size(), kMarkerRespLen);
  EXPECT_EQ(sent[0].frame[16], 2);

  enable({0});
  run_ms(3000);
  take_sent();
  marker[16] = 2;  // a response: counted, not answered
  deliver(0, marker);
  EXPECT_TRUE(take_sent().empty());
  std::vector<uint8_t> shorty(marker.begin(), marker.begin() + 15);
  shorty[14] = 1;
  deliver(0, shorty);  // a LACPDU cut short
  std::vector<uint8_t> odd(marker);
  odd[14] = 9;  // unknown subtype
  deliver(0, odd);
  std::vector<uint8_t> bad(marker);
  bad[16] = 1;
  bad[17] = 20;  // a marker with a wrong information length: counted, not answered
  deliver(0, bad);
  EXPECT_TRUE(take_sent().empty());
  LamPortStats st{};
  ASSERT_EQ(lam_get_port_stats(0, &st), 0);
  EXPECT_EQ(st.marker_resp_rx, 1u);
  EXPECT_EQ(st.marker_rx, 0u);
  EXPECT_EQ(st.illegal_rx, 3u);
  EXPECT_EQ(st.lacpdus_rx, 0u);
}

TEST_F(Lacp, ItemRecordIsTheFactoryDefaultAndLoadsBack) {
  const ConfigItemDefaults* d = config_item_defaults("lacp");
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> def;
  d->record(board_info(), def);
  ASSERT_EQ(def.size(), 118u);
  EXPECT_EQ(static_cast<uint32_t>(FE_Lam_Serializer(3, nullptr)), 0x88740003u);
  fake_medium::reset();
  fake_medium::bytes = def;
  EXPECT_EQ(FE_Lam_Serializer(1, &fake_medium::io), 118);
  fake_medium::reset();
  EXPECT_EQ(FE_Lam_Serializer(2, &fake_medium::io), 118);
  EXPECT_EQ(fake_medium::bytes, def);

  // LACP on port 2 with a short timeout, loaded from a record.
  std::vector<uint8_t> rec = def;
  rec[6 + 4 * 26] = 0x02;
  rec[6 + 4 * 26 + 4] = 0x02;
  fake_medium::reset();
  fake_medium::bytes = rec;
  FE_Lam_Serializer(1, &fake_medium::io);
  uint32_t tmo = 0;
  ASSERT_EQ(FE_LamGetPortTimeout(1, &tmo), 0);
  EXPECT_EQ(tmo, 1u);
  EXPECT_EQ(FE_LamGetPortInfo(1, nullptr), 0);
  fake_medium::reset();
  FE_Lam_Serializer(2, &fake_medium::io);
  EXPECT_EQ(fake_medium::bytes, rec);
}

}  // namespace

