// RSTP on the switch's own platform: switching it on and off through the
// mode word, the port states it leaves in the chip, the "rstpconf" item and
// the automatic path costs. The protocol timers stay on the manual clock.
#include <gtest/gtest.h>

#include <vector>

#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_trunk.h"
#include "stp/rstp_intf.h"
#include "stp/rstp_main.h"
#include "tests/support/fake_accessors.h"
#include "tests/stp_switch/switch_env.h"
#include "tests/support/mem_console.h"
#include "stp/rstp_diag.h"

namespace {

const ConfigAccessors kMedium{fake_medium::load_string, fake_medium::save_string, fake_medium::load_bytes,
                              fake_medium::save_bytes,  fake_medium::load_u32,    fake_medium::save_u32,
                              fake_medium::load_u16,    fake_medium::save_u16};

int stp_state(int32_t uport) {
  uint32_t lport = 0;
  int state = -1;
  if (uport_to_ulpm(uport, &lport) != 0 || bcmx_port_stp_get(lport, &state) != 0) return -1;
  return state;
}

std::vector<uint8_t> saved_item() {
  fake_medium::reset();
  EXPECT_EQ(FE_Rstp_Serializer(SERIALIZE_OP_SAVE, &kMedium), 192);
  return fake_medium::bytes;
}

void load_item(const std::vector<uint8_t>& bytes) {
  fake_medium::reset();
  fake_medium::bytes = bytes;
  EXPECT_EQ(FE_Rstp_Serializer(SERIALIZE_OP_LOAD, &kMedium), 192);
}

class RstpSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    rstp_switch_up();
    FE_Rstp_Disable();
  }
  void TearDown() override { FE_Rstp_Disable(); }
};

}  // namespace

TEST_F(RstpSwitch, EnableAndDisableFollowTheModeWord) {
  EXPECT_EQ(FE_Rstp_IsEnabled(), 0);
  EXPECT_EQ(FE_Rstp_Disable(), 0);  // nothing to do
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeRstp);
  EXPECT_EQ(FE_Rstp_IsEnabled(), 1);
  EXPECT_EQ(FE_Rstp_Enable(26), 478);
  uint32_t member = 0;
  EXPECT_EQ(FE_Rstp_GetPortMember(26, &member), 0);
  EXPECT_EQ(member, 1u);
  EXPECT_EQ(FE_Rstp_GetPortMember(27, &member), -1);

  EXPECT_EQ(FE_Rstp_SetBridgePriority(4096), 0u);
  ASSERT_EQ(FE_Rstp_Disable(), 0);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeNone);
  for (int32_t p = 1; p <= 26; ++p) EXPECT_EQ(stp_state(p), BCM_STG_STP_FORWARD) << p;
  // A new start begins from the defaults.
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  uint16_t prio = 0;
  FE_Rstp_GetBridgePriority(&prio);
  EXPECT_EQ(prio, 32768);
}

TEST_F(RstpSwitch, MstpRunningRefusesRstp) {
  FE_ProtoSetStpMode(kStpModeMstp);
  EXPECT_EQ(FE_Rstp_Enable(26), 478);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeMstp);
  FE_ProtoSetStpMode(kStpModeNone);
}

TEST_F(RstpSwitch, ItemOfTheDefaultsAndItsRoundTrip) {
  fake_medium::reset();
  EXPECT_EQ(FE_Rstp_Serializer(SERIALIZE_OP_VERSION, nullptr), static_cast<int32_t>(0x88740002u));
  // RSTP off: all zero.
  EXPECT_EQ(saved_item(), std::vector<uint8_t>(192, 0));
  load_item(std::vector<uint8_t>(192, 0));
  EXPECT_EQ(FE_Rstp_IsEnabled(), 0);

  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  std::vector<uint8_t> expect = {0x05, 0x00, 0x80, 20, 2, 15, 0xFF, 0xFF, 0xFF, 0x03};
  for (int p = 0; p < 26; ++p) expect.insert(expect.end(), {0, 0, 0, 0, 0x80, 0, 0x04});
  const std::vector<uint8_t> defaults = saved_item();
  EXPECT_EQ(defaults, expect);

  // Changed settings survive a save and a load into a fresh start.
  EXPECT_EQ(FE_Rstp_SetBridgePriority(8192), 0u);
  EXPECT_EQ(FE_Rstp_SetHelloTime(1), 0u);
  EXPECT_EQ(FE_Rstp_SetPortPathCost(3, 5000), 0u);
  EXPECT_EQ(FE_Rstp_SetPortAdminP2P(4, 0), 0u);
  EXPECT_EQ(FE_Rstp_SetPortAdminEdge(5, 1), 0u);
  EXPECT_EQ(FE_Rstp_SetPortRootGuard(6, 1), 0u);
  EXPECT_EQ(FE_Rstp_SetPortMember(7, 0), 0);
  const std::vector<uint8_t> changed = saved_item();
  ASSERT_EQ(FE_Rstp_Disable(), 0);
  load_item(changed);
  EXPECT_EQ(FE_Rstp_IsEnabled(), 1);
  EXPECT_EQ(saved_item(), changed);
  uint32_t member = 1;
  FE_Rstp_GetPortMember(7, &member);
  EXPECT_EQ(member, 0u);
  // Loading the same bytes again changes nothing; the zero item stops RSTP.
  load_item(changed);
  EXPECT_EQ(saved_item(), changed);
  load_item(std::vector<uint8_t>(192, 0));
  EXPECT_EQ(FE_Rstp_IsEnabled(), 0);
}

TEST_F(RstpSwitch, AutomaticPathCosts) {
  struct Case {
    uint32_t speed;
    uint32_t cost;
  };
  for (const Case& c : {Case{0, 20000000}, Case{9, 20000000}, Case{10, 2000000}, Case{100, 200000},
                        Case{1000, 20000}, Case{10000, 2000}, Case{100000, 200}, Case{1000000, 20},
                        Case{10000000, 2}, Case{10000001, 1}}) {
    EXPECT_EQ(FE_Rstp_PathCostFromSpeed(c.speed), c.cost) << c.speed;
  }
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  // A Fast Ethernet port at 100 Mb/s (the ports' mode while their link is
  // down) costs 200000; a Gigabit port 20000.
  rstp_refresh_ports(kRstpRefreshAll);
  uint32_t cost = 0;
  FE_Rstp_GetPortInfo(1, &cost, 1, sizeof(cost));
  EXPECT_EQ(cost, 200000u);
  FE_Rstp_GetPortInfo(25, &cost, 1, sizeof(cost));
  EXPECT_EQ(cost, 20000u);
}

TEST_F(RstpSwitch, TrunkAndSpeedCosts) {
  // Three trunk members at 100 Mb/s, all with link and the port-enable
  // word; port 5 alone at 10 Mb/s.
  for (uint32_t p = 1; p <= 3; ++p) set_port_words(p, 1, 100);
  set_port_words(5, 1, 10);
  make_trunk(1, 3);

  FE_Rstp_UpdateAutoPathCost(2);
  for (uint16_t p = 1; p <= 3; ++p) EXPECT_EQ(FE_Rstp_GetAutoPathCost(p), 66666u) << p;  // 200000 / 3
  set_port_words(3, 0, 100);
  FE_Rstp_UpdateAutoPathCost(1);
  EXPECT_EQ(FE_Rstp_GetAutoPathCost(3), 100000u);  // two members active
  FE_Rstp_UpdateAutoPathCost(5);
  EXPECT_EQ(FE_Rstp_GetAutoPathCost(5), 20000u);  // not 100 Mb/s: the Gigabit cost
  trunkmgr_clear(0);
  for (uint32_t p : {1u, 2u, 3u, 5u}) set_port_words(p, 0, 100);
}

namespace {

std::string port_state_text(uint16_t port) {
  char text[32] = "";
  FE_Rstp_GetPortInfo(port, text, 0, sizeof text);
  return text;
}

}  // namespace

// A LAG of ports 1-2 whose members follow their links (as LACP has them):
// each member's cut and return changes the trunk's members, and the trunk
// keeps forwarding without a tick of protocol time, whichever member goes.
// A cut reaches RSTP's link handling after the trunk record already
// changed, before the change itself is told: the trunk is still up then.
TEST_F(RstpSwitch, AMemberLinkChangeNeverStopsTheTrunk) {
  for (int32_t p : {1, 2}) force_link(p, 1);
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  rstp_refresh_ports(kRstpRefreshAll);
  set_trunk({1, 2});
  rstp_refresh_ports(kRstpRefreshAll);  // what the next information update does
  for (int s = 0; s < 31; ++s) FE_Rstp_TickAll();
  ASSERT_EQ(port_state_text(1), "Encaminhando");
  ASSERT_EQ(stp_state(2), BCM_STG_STP_FORWARD);

  for (const TrunkMemberStep& st : kTrunkMemberSteps) {
    SCOPED_TRACE(st.what);
    if (st.up != 0) {
      // A member comes back on its own first, then joins.
      force_link(st.port, 1);
      rstp_refresh_ports(kRstpRefreshAll);
      set_trunk(st.members);
    } else {
      DpcHold hold;
      set_trunk(st.members, false);
      force_link(st.port, 0);
      rstp_refresh_ports(kRstpRefreshAll);
      hold.release();
      ASSERT_TRUE(test_wait::wait_until([] { return sal_dpc_pending() == 0; }));
    }
    rstp_refresh_ports(kRstpRefreshAll);
    const int32_t lowest = *st.members.begin();
    EXPECT_EQ(port_state_text(static_cast<uint16_t>(lowest)), "Encaminhando");
    for (int32_t p : st.members) EXPECT_EQ(stp_state(p), BCM_STG_STP_FORWARD) << p;
    if (st.up == 0) {
      EXPECT_NE(stp_state(st.port), BCM_STG_STP_FORWARD);
    }
  }
  // The last member goes: so does the trunk's port.
  force_link(2, 0);
  force_link(1, 0);
  set_trunk({});
  rstp_refresh_ports(kRstpRefreshAll);
  for (uint16_t p : {1, 2}) {
    EXPECT_EQ(port_state_text(p), "Descartando") << p;
    EXPECT_NE(stp_state(p), BCM_STG_STP_FORWARD) << p;
  }
  for (int32_t p : {1, 2}) force_link(p, -1);
}

// The member that stands for a LAG of ports 1-2 is cut: until the trunk's
// change is told, port 1 still stands for the trunk in the engine and keeps
// the trunk's cost and duplex (a cut wire's half duplex would make the
// trunk a shared link). Port 2 then takes over, and the next update gives
// it the cost of one member.
TEST_F(RstpSwitch, ACutStandInStaysTheTrunksPortUntilItHandsOver) {
  for (int32_t p : {1, 2}) force_link(p, 1);
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  rstp_refresh_ports(kRstpRefreshAll);
  set_trunk({1, 2});
  rstp_refresh_ports(kRstpRefreshAll);
  for (int s = 0; s < 31; ++s) FE_Rstp_TickAll();
  ASSERT_EQ(port_state_text(1), "Encaminhando");
  ASSERT_TRUE(test_wait::wait_until([] { return stp_state(2) == BCM_STG_STP_FORWARD; }));
  const auto info = [](uint16_t port, uint32_t field) {
    uint32_t v = 0;
    FE_Rstp_GetPortInfo(port, &v, field, sizeof v);
    return v;
  };
  const auto cost = [&](uint16_t port) { return info(port, 1); };
  const uint32_t two = cost(1);
  ASSERT_EQ(info(1, 2), 1u);  // point-to-point
  ASSERT_EQ(two, FE_Rstp_PathCostFromSpeed(100) / 2);  // two members at 100 Mb/s

  {
    DpcHold hold;
    set_trunk({2}, false);
    force_front_link(1, 0, 0, BCM_PORT_DUPLEX_HALF);  // a cut wire reports half duplex
    rstp_refresh_ports(kRstpRefreshAll);
    EXPECT_EQ(cost(1), two);
    EXPECT_EQ(info(1, 2), 1u);
    hold.release();
    ASSERT_TRUE(test_wait::wait_until([] { return sal_dpc_pending() == 0; }));
  }
  rstp_refresh_ports(kRstpRefreshAll);
  EXPECT_EQ(cost(2), 2 * two);
  trunkmgr_clear(0);
  for (int32_t p : {1, 2}) force_link(p, -1);
}

namespace {

std::string run_diag(std::initializer_list<const char*> words) {
  MemConsole console;
  ConsoleScope scope(console);
  std::vector<char*> argv;
  for (const char* w : words) argv.push_back(const_cast<char*>(w));
  argv.push_back(nullptr);
  FE_Rstp_DiagCommand(static_cast<int>(words.size()), argv.data());
  // The console ends lines with CR LF.
  std::string out = console.output();
  for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
  return out;
}

}  // namespace

TEST_F(RstpSwitch, DiagnosticCommand) {
  EXPECT_NE(run_diag({"rstp"}).find("\trstp start                     - Start Rapid Spanning Tree(RSTP)\n"),
            std::string::npos);
  EXPECT_EQ(run_diag({"rstp", "START"}), "result=OK\n");
  EXPECT_EQ(FE_Rstp_IsEnabled(), 1);
  const std::string root = run_diag({"rstp", "root"});
  EXPECT_NE(root.find("Root Port:       none\n"), std::string::npos);
  EXPECT_NE(root.find("     Bridge Proirity: 32768 (0x8000)\n"), std::string::npos);
  EXPECT_NE(root.find("Hold Time:        3\n"), std::string::npos);

  struct Case {
    std::initializer_list<const char*> words;
    const char* output;
  };
  const Case refused[] = {
      {{"rstp", "hello", "11"}, "ERROR: time must be <1 - 10> seconds\n"},
      {{"rstp", "maxage", "41"}, "ERROR: time must be <6 - 40> seconds\n"},
      {{"rstp", "delay", "3"}, "ERROR: time must be <4 - 30> seconds\n"},
      {{"rstp", "fvers", "1"}, "ERROR: Version must be either 2 or 0\n"},
      {{"rstp", "priority", "61441"}, "ERROR: priority must be 0 - 61440\n"},
      {{"rstp", "hello"}, "Usage: rstp hello <interval>\n"},
      {{"rstp", "setpp", "0", "x", "t"}, "result=OK\n"},
  };
  for (const Case& c : refused) EXPECT_EQ(run_diag(c.words), c.output);
  uint16_t v = 0;
  FE_Rstp_GetHelloTime(&v);
  EXPECT_EQ(v, 2);
  uint32_t edge = 0;
  FE_Rstp_GetPortInfo(3, &edge, 9, sizeof(edge));
  EXPECT_EQ(edge, 0u);  // an invalid letter applied nothing

  EXPECT_EQ(run_diag({"rstp", "setpp", "0", "a", "t"}), "result=OK\n");
  for (uint16_t p : {1, 26}) {
    uint32_t p2p = 0;
    FE_Rstp_GetPortInfo(p, &edge, 9, sizeof(edge));
    FE_Rstp_GetPortInfo(p, &p2p, 8, sizeof(p2p));
    EXPECT_EQ(edge, 1u);
    EXPECT_EQ(p2p, 2u);
  }
  EXPECT_EQ(run_diag({"rstp", "setpc", "2", "32", "5000"}), "result=OK\n");
  const std::string port = run_diag({"rstp", "states", "2"});
  EXPECT_NE(port.find("Stp Port p02: PortId: 0x02:\nPriority:          32\n"), std::string::npos) << port;
  EXPECT_NE(port.find("PortPathCost:      admin: 5000     "
                     "       oper: 5000     \n"), std::string::npos) << port;
  const std::string all = run_diag({"rstp", "states"});
  EXPECT_NE(all.find("Columns: [P2P Edge Rapid Name PID State DR DB DP Role]"), std::string::npos);
  EXPECT_EQ(run_diag({"rstp", "stop"}), "result=OK\n");
  EXPECT_EQ(FE_Rstp_IsEnabled(), 0);
}

namespace {

void set_gate(int32_t uport, int open) {
  uint32_t lport = 0;
  ASSERT_EQ(uport_to_ulpm(uport, &lport), 0);
  ASSERT_EQ(bcmx_trunk_distribute_set(static_cast<bcmx_lport_t>(lport), open), BCM_E_NONE);
}

bool engine_up(uint16_t port) {
  RstpPortEntry e{};
  return FE_Rstp_GetPortEntry(0, port, &e) == 0 && e.linkUp != 0;
}

}  // namespace

// A port link aggregation holds back (in no trunk, its distribution gate
// closed) can carry no frame: it takes no role until LACP lets it stand
// alone, then the information update brings it up. A member that leaves
// its trunk that way does not come back as a single port either.
TEST_F(RstpSwitch, APortLinkAggregationHoldsBackTakesNoRole) {
  set_gate(3, 0);
  for (int32_t p : {3, 5, 6}) force_link(p, 1);
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  rstp_refresh_ports(kRstpRefreshAll);
  EXPECT_FALSE(engine_up(3));
  EXPECT_NE(stp_state(3), BCM_STG_STP_FORWARD);
  set_gate(3, 1);
  EXPECT_TRUE(test_wait::wait_until([] { return engine_up(3); }, [] { clk_advance_us(1000 * 1000); }));

  set_trunk({5, 6});
  rstp_refresh_ports(kRstpRefreshAll);
  ASSERT_TRUE(engine_up(5));
  EXPECT_FALSE(engine_up(6));
  set_gate(6, 0);
  set_trunk({5});
  EXPECT_FALSE(engine_up(6));
  rstp_refresh_ports(kRstpRefreshAll);
  EXPECT_FALSE(engine_up(6));
  EXPECT_NE(stp_state(6), BCM_STG_STP_FORWARD);
  EXPECT_TRUE(engine_up(5));

  set_trunk({});
  for (int32_t p : {3, 6}) set_gate(p, 1);
  for (int32_t p : {3, 5, 6}) force_link(p, -1);
}
