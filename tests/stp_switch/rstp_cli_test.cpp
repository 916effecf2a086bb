// The spanning-tree commands of the configuration language on RSTP: the
// protocol switch, bridge and port settings, their running-configuration
// lines and the show commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/proto/proto_sup.h"
#include "stp/rstp_intf.h"
#include "stp/rstp_main.h"
#include "tests/stp_switch/switch_env.h"
#include "tests/support/mem_console.h"

namespace {

std::string session(const std::string& lines) {
  MemConsole console;
  console.feed(lines);
  ConsoleScope scope(console);
  xcli_session_run("Switch# ");
  std::string out = console.output();
  for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
  return out;
}

std::string configure(const std::string& lines) { return session("configuration\r" + lines + "exit\rexit\r"); }

std::string running_config() {
  std::vector<char> buf(1 << 16);
  uint32_t len = static_cast<uint32_t>(buf.size());
  EXPECT_EQ(xcli_config_build(buf.data(), &len), 0u);
  return std::string(buf.data(), len);
}

uint32_t info(uint16_t port, uint32_t field) {
  uint32_t v = 0;
  FE_Rstp_GetPortInfo(port, &v, field, sizeof(v));
  return v;
}

class RstpCli : public ::testing::Test {
 protected:
  void SetUp() override {
    rstp_switch_up();
    xcmd_command_set_install(&xcmd_command_set());
    FE_Rstp_Disable();
  }
  void TearDown() override { FE_Rstp_Disable(); }
};

}  // namespace

TEST_F(RstpCli, ForceVersionSwitchesRstpOnAndOff) {
  const std::string off = session("show spanning-tree status\rshow spanning-tree interface all\rexit\r");
  EXPECT_NE(off.find("  Warning : RSTP and MSTP are Disabled !\n"), std::string::npos);
  EXPECT_NE(off.find("  Warning: RSTP is disabled !\n"), std::string::npos);
  EXPECT_NE(configure("spanning-tree priority 4096\r").find("Warning : RSTP is disabled\n"), std::string::npos);

  configure("spanning-tree forceversion 8021w\r");
  EXPECT_EQ(FE_Rstp_IsEnabled(), 1);
  // Another protocol cannot start while RSTP runs; nothing on the terminal.
  const std::string refused = configure("spanning-tree forceversion 8021s\r");
  EXPECT_EQ(refused.find("Warning"), std::string::npos);
  EXPECT_EQ(FE_Rstp_IsEnabled(), 1);
  EXPECT_NE(running_config().find("spanning-tree forceversion 8021w\n"), std::string::npos);
  configure("spanning-tree forceversion none\r");
  EXPECT_EQ(FE_Rstp_IsEnabled(), 0);
  EXPECT_EQ(running_config().find("spanning-tree"), std::string::npos);
}

TEST_F(RstpCli, BridgeAndPortSettingsAndTheirLines) {
  configure("spanning-tree forceversion 8021w\r");
  const std::string out = configure(
      "spanning-tree priority 8192\r"
      "spanning-tree max-age 40\r"  // refused: 2 x (15 - 1) < 40
      "spanning-tree forward-time 21\r"
      "spanning-tree max-age 40\r"
      "spanning-tree port priority 100 ports 1-3\r"
      "spanning-tree port priority 64 ports 1-3\r"
      "spanning-tree port edge enable ports 5,7\r"
      "spanning-tree port root-guard enable ports 6\r"
      "spanning-tree port force-p2plink disable ports 8\r"
      "spanning-tree port cost 5000 ports 9\r"
      "interface 10\rspanning-tree participation disable\rexit\r"
      "interface g1\rspanning-tree cost 123\rexit\r");
  EXPECT_NE(out.find(" Warning : Check Bridge Parameters: 2*(fwdDelay-1)>=maxAge\n"), std::string::npos);
  EXPECT_NE(out.find("Warning  : priority must be multiple of 16!\n"), std::string::npos);
  uint16_t v = 0;
  FE_Rstp_GetMaxAge(&v);
  EXPECT_EQ(v, 40);
  EXPECT_EQ(info(2, 6), 64u);
  EXPECT_EQ(info(5, 9), 1u);
  EXPECT_EQ(info(6, 10), 1u);
  EXPECT_EQ(info(8, 8), 1u);
  EXPECT_EQ(info(9, 7), 5000u);
  uint32_t member = 1;
  FE_Rstp_GetPortMember(10, &member);
  EXPECT_EQ(member, 0u);

  const std::string cfg = running_config();
  for (const char* line : {"spanning-tree forceversion 8021w\n", "spanning-tree forward-time 21\n",
                           "spanning-tree max-age 40\n", "spanning-tree port priority 64 ports 1-3\n",
                           "spanning-tree port edge enable ports 5,7\n",
                           "spanning-tree port root-guard enable ports 6\n",
                           "spanning-tree port force-p2plink disable ports 8\n", "spanning-tree priority 8192\n",
                           "interface 9\n spanning-tree cost 5000\n", "interface 10\n spanning-tree participation disable\n",
                           "interface g1\n spanning-tree cost 123\n"}) {
    EXPECT_NE(cfg.find(line), std::string::npos) << line << "\n" << cfg;
  }
  // The text reads back into the same settings after RSTP starts over.
  configure("spanning-tree forceversion none\r");
  ASSERT_EQ(xcli_config_load(cfg.data(), static_cast<uint32_t>(cfg.size())), 0u);
  EXPECT_EQ(FE_Rstp_IsEnabled(), 1);
  EXPECT_EQ(running_config(), cfg);
}

// The bridge times are checked against each other (2 x (delay - 1) >=
// max age), line by line: the text writes them in the order that a factory
// bridge (15 s, 20 s) takes, whatever the pair. A text in the other order is
// refused as a whole, and the load says so.
TEST_F(RstpCli, BridgeTimesReadBackOntoTheFactoryTimesInAnyPair) {
  struct Times {
    uint16_t delay;
    uint16_t max_age;
  };
  for (const Times t : {Times{10, 10}, Times{4, 6}, Times{11, 20}, Times{15, 6}, Times{21, 40}, Times{30, 40},
                        Times{16, 22}, Times{11, 6}}) {
    SCOPED_TRACE(std::to_string(t.delay) + " / " + std::to_string(t.max_age));
    configure("spanning-tree forceversion none\rspanning-tree forceversion 8021w\r");
    ASSERT_EQ(FE_Rstp_SetForwardDelay(30), 0);
    ASSERT_EQ(FE_Rstp_SetMaxAge(t.max_age), 0);
    ASSERT_EQ(FE_Rstp_SetForwardDelay(t.delay), 0);
    const std::string cfg = running_config();
    configure("spanning-tree forceversion none\r");
    uint32_t refused = 99;
    ASSERT_EQ(xcli_config_load_counted(cfg.data(), static_cast<uint32_t>(cfg.size()), &refused), 0u);
    EXPECT_EQ(refused, 0u) << cfg;
    uint16_t delay = 0;
    uint16_t max_age = 0;
    FE_Rstp_GetForwardDelay(&delay);
    FE_Rstp_GetMaxAge(&max_age);
    EXPECT_EQ(delay, t.delay) << cfg;
    EXPECT_EQ(max_age, t.max_age) << cfg;
    EXPECT_EQ(running_config(), cfg);
  }
  const std::string old_order =
      "spanning-tree forceversion 8021w\nspanning-tree forward-time 10\nspanning-tree max-age 10\n";
  configure("spanning-tree forceversion none\r");
  uint32_t refused = 0;
  ASSERT_EQ(xcli_config_load_counted(old_order.data(), static_cast<uint32_t>(old_order.size()), &refused), 0u);
  EXPECT_EQ(refused, 1u);
}

TEST_F(RstpCli, AutomaticCostsInUseWriteNoLine) {
  // LAG members 1-3 run at a third of the 100 Mb/s cost and port 5, at
  // 10 Mb/s, at the Gigabit cost; none of them has a cost of its own, so
  // no cost line may pin them once the text is read back. A cost of the
  // LAG's own is written.
  configure("spanning-tree forceversion 8021w\r");
  make_trunk(1, 3);
  // The new trunk's members, with their links back after its bounce.
  for (uint32_t p = 1; p <= 3; ++p) set_port_words(p, 1, 100);
  set_port_words(5, 1, 10);
  FE_Rstp_UpdateAutoPathCost(1);
  FE_Rstp_UpdateAutoPathCost(5);
  for (uint16_t p : {1, 2, 3, 5}) FE_Rstp_SetPortPathCost(p, 0);
  ASSERT_EQ(info(1, 1), 66666u);
  ASSERT_EQ(info(5, 1), 20000u);
  std::string cfg = running_config();
  EXPECT_EQ(cfg.find("spanning-tree cost"), std::string::npos) << cfg;

  configure("interface 1\rspanning-tree cost 5000\rexit\r");
  cfg = running_config();
  EXPECT_NE(cfg.find("interface 1\n spanning-tree cost 5000\n"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("interface 5\n"), std::string::npos) << cfg;
  configure("interface 1\rspanning-tree cost 0\rexit\r");
  trunkmgr_clear(0);
  for (uint32_t p : {1u, 2u, 3u, 5u}) set_port_words(p, 0, 100);
}

TEST_F(RstpCli, ShowCommands) {
  configure("spanning-tree forceversion 8021w\r");
  const std::string status = session("show spanning-tree status\rexit\r");
  EXPECT_NE(status.find("RSTP Enable ! \n"), std::string::npos);
  EXPECT_NE(status.find("Priority     :\t32768\t\t32768 \n"), std::string::npos) << status;
  EXPECT_NE(status.find("Designated Root Bridge : 32768 \n"), std::string::npos);

  const std::string one = session("show spanning-tree interface port g2\rshow spanning-tree interface port 25\rexit\r");
  EXPECT_NE(one.find("g2    Yes          20000      128       No        Yes   Descartando  Desativada\n"), std::string::npos)
      << one;
  EXPECT_NE(one.find(" Warning: Invalid input, please input 1-24,g1-g2!\n"), std::string::npos);

  // 26 rows stop once after port 20; q ends the listing there.
  const std::string all = session("show spanning-tree interface all\r \rshow spanning-tree interface all\rqexit\r");
  const size_t first = all.find("--- Press <space> to continue, <q> to quit ---\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(all.find("g2    Yes"), std::string::npos);
  EXPECT_NE(all.find("20    Yes", first - 200), std::string::npos);
  EXPECT_EQ(all.find("21    Yes", all.find("--- Press", first + 1)), std::string::npos);
}
