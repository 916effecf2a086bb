// IGMP snooping and static multicast commands: refusals, the order of the
// disable messages, the listings and the running-configuration lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/xcli/xcli_config.h"
#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/serialize.h"
#include "core/proto/wp_timer.h"
#include "igmp/igmp.h"
#include "igmp/igmp_lock.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/clock/clock.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"
#include "tests/support/switch_session.h"

namespace {

class IgmpCommands : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    clk_manual_enable(true);
    static const int timers = wpTimerInit();
    (void)timers;
    igmp_lock_create();
    fresh_chip_and_board();
    wss_vlanmgr_init();
    config_init();
    for (const char* item : {"vlan", "mcast", "igmpsnoopconf"}) {
      ASSERT_EQ(config_restore_factory_item(item), 1) << item;
    }
    xcmd_command_set_install(&xcmd_command_set());
    console();
  }
  void TearDown() override {
    // Later tests of the program read IGMP's settings (the proxy, the
    // querier) as the factory leaves them.
    EXPECT_EQ(config_restore_factory_item("igmpsnoopconf"), 1);
    igmp_snooping_enable_set(0);
    igmp_router_ports() = IgmpPorts{};
    mcastmgr_addr_clear_all();
    wss_vlanmgr_reset();
    // Later tests of this program sleep on the real clock.
    clk_manual_enable(false);
    ConfigTest::TearDown();
  }
  static std::string session(const std::string& keys) { return switch_session(keys + "exit\r"); }
  static std::string running() {
    std::vector<char> buf(1 << 20);
    uint32_t len = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    return std::string(buf.data(), len);
  }
  // A text read back as a download is, without the factory reset first.
  static uint32_t read_back(const std::string& text) {
    XcliConfigReader reader;
    if (xcli_config_reader_init(&reader, text.data(), static_cast<uint32_t>(text.size())) != XCMD_OK) {
      return XCMD_E_ARGUMENT;
    }
    return xcmd_session_loop(&reader.base, nullptr, xcmd_mode_get(XcmdModeId::configure), nullptr);
  }
  // Tabs read as the renderer shows them.
  static bool has(const std::string& text, const std::string& part) {
    std::string shown;
    for (char ch : part) shown += ch == '\t' ? std::string("\\x09") : std::string(1, ch);
    return text.find(shown) != std::string::npos;
  }
};

TEST_F(IgmpCommands, FlagsNeedSnoopingAndDisableTurnsEverythingOff) {
  std::string out = session("configuration\rset igmp-querier enable\rset igmp-querier disable\rexit\r");
  EXPECT_TRUE(has(out, "Warning : Please enable IGMP Snooping first!\n")) << out;
  EXPECT_EQ(out.find("Warning : Please enable IGMP Snooping first!"),
            out.rfind("Warning : Please enable IGMP Snooping first!"));
  EXPECT_EQ(igmp_param_get(IGMP_P_QUERIER), 0u);

  session("configuration\rset igmp enable\rset igmp-proxy enable\rset igmp-querier enable\rexit\r");
  EXPECT_TRUE(igmp_snooping_enabled());
  std::string cfg = running();
  EXPECT_TRUE(has(cfg, "set igmp enable")) << cfg;
  EXPECT_TRUE(has(cfg, "set igmp-querier enable"));
  EXPECT_TRUE(has(cfg, "set igmp-proxy enable"));

  out = session("configuration\rset igmp disable\rexit\r");
  EXPECT_TRUE(has(out, "Disabling IGMP Snooping...\nDisabling IGMP Proxy...\nDisabling IGMP Querier...\n")) << out;
  EXPECT_FALSE(igmp_snooping_enabled());
  cfg = running();
  EXPECT_FALSE(has(cfg, "igmp")) << cfg;
}

TEST_F(IgmpCommands, ValuesAndRouterPortsWriteLinesOnlyWhenNotDefault) {
  session("configuration\rset igmp enable\rset igmp query-interval 125\rset igmp robustness 3\r"
          "set igmp router-port ports 1-3\rset igmp router-port ports 5\rexit\r");
  std::string cfg = running();
  EXPECT_FALSE(has(cfg, "query-interval")) << cfg;
  EXPECT_TRUE(has(cfg, "set igmp robustness 3")) << cfg;
  EXPECT_TRUE(has(cfg, "set igmp router-port ports 5\n")) << cfg;
  session("configuration\rset igmp query-interval 126\rset igmp query-interval 601\rexit\r");
  EXPECT_EQ(igmp_param_get(IGMP_P_QUERY_INTERVAL), 126u);
  EXPECT_TRUE(has(running(), "set igmp query-interval 126"));

  // The interface command adds the interface's port.
  session("configuration\rinterface 7\rset igmp-router-port enable\rexit\rexit\r");
  EXPECT_TRUE(igmp_ports_test(igmp_router_ports(), 7));
  EXPECT_TRUE(has(running(), "set igmp-router-port enable"));

  // "clear igmpsnooping" brings the factory settings back.
  session("clear igmpsnooping\r");
  EXPECT_FALSE(igmp_snooping_enabled());
  EXPECT_EQ(igmp_param_get(IGMP_P_QUERY_INTERVAL), 125u);
  EXPECT_TRUE(igmp_ports_empty(igmp_router_ports()));
}

// "set igmp disable" keeps the static router ports (and the web may set the
// switches while snooping is off): the text written then still restores
// them, though an operator typing the same lines is told to enable first.
TEST_F(IgmpCommands, SettingsKeptWhileSnoopingIsOffReadBack) {
  session("configuration\rset igmp enable\rset igmp router-port ports 2,g1\rinterface 7\r"
          "set igmp-router-port enable\rexit\rset igmp disable\rexit\r");
  igmp_param_set(IGMP_P_PROXY, 1);  // as the page may leave it
  ASSERT_FALSE(igmp_snooping_enabled());
  const std::string cfg = running();
  EXPECT_TRUE(has(cfg, "\nset igmp router-port ports 2,7,g1\n")) << cfg;
  EXPECT_TRUE(has(cfg, "\nset igmp-proxy enable\n")) << cfg;
  EXPECT_FALSE(has(cfg, "set igmp enable")) << cfg;

  // Typed by an operator: refused.
  igmp_router_ports() = IgmpPorts{};
  igmp_param_set(IGMP_P_PROXY, 0);
  const std::string out = session("configuration\rset igmp router-port ports 3\rset igmp-proxy enable\r"
                                  "interface 4\rset igmp-router-port enable\rexit\rexit\r");
  EXPECT_TRUE(has(out, "Please enable IGMP first!\n")) << out;
  EXPECT_TRUE(has(out, "Warning : Please enable IGMP Snooping first!\n")) << out;
  EXPECT_TRUE(has(out, "Warning : Please enable IGMP first!\n")) << out;
  EXPECT_TRUE(igmp_ports_empty(igmp_router_ports()));
  EXPECT_EQ(igmp_param_get(IGMP_P_PROXY), 0u);

  // Read back: the same settings, snooping still off.
  ASSERT_EQ(read_back(cfg), XCMD_OK);
  EXPECT_FALSE(igmp_snooping_enabled());
  for (uint32_t p : {2u, 7u, 25u}) EXPECT_TRUE(igmp_ports_test(igmp_router_ports(), p)) << p;
  EXPECT_FALSE(igmp_ports_test(igmp_router_ports(), 3));
  EXPECT_EQ(igmp_param_get(IGMP_P_PROXY), 1u);
  EXPECT_EQ(running(), cfg);
}

TEST_F(IgmpCommands, StaticMulticastGroups) {
  std::string out = session(
      "configuration\r"
      "set static-mcast name tv add vid 1 mac 02-00-5e-01-01-01 member port 1\r"
      "set static-mcast name tv add vid 1 mac 01-00-5e-01-01-01 member port 1-2\r"
      "set static-mcast name tv add vid 1 mac 01-00-5e-01-01-02 member port 3\r"
      "set static-mcast name tv2 add vid 9 mac 01-00-5e-01-01-02 member port 3\r"
      "set static-mcast name xyz delete\r"
      "exit\r");
  EXPECT_TRUE(has(out, "Warning : Invalid MAC address! \n")) << out;
  EXPECT_TRUE(has(out, "Error: This multicast group name already exists!\n")) << out;
  EXPECT_TRUE(has(out, "Warning : VLAN 9 does not exist.\n")) << out;
  EXPECT_TRUE(has(out, "Don't  find the mcast  name")) << out;
  EXPECT_EQ(mcastmgr_addr_count(), 1u);
  EXPECT_TRUE(has(running(), "set static-mcast name tv add vid 1 mac 01:00:5E:01:01:01 member port 1-2")) << running();
  session("configuration\rset static-mcast name tv delete\rexit\r");
  EXPECT_EQ(mcastmgr_addr_count(), 0u);
}

TEST_F(IgmpCommands, ShowListings) {
  std::string out = session("show igmpsnooping groups\rshow igmpsnooping info\r");
  EXPECT_TRUE(has(out, "Warning : Please enable IGMP Snooping first!")) << out;
  EXPECT_TRUE(has(out, "Warning : IGMP Snooping hasn't been enabled! ")) << out;

  session("configuration\rset igmp enable\rexit\r");
  IgmpPorts ports{};
  igmp_ports_add(ports, 2);
  igmp_ports_add(ports, 26);
  igmp_snoop_lock();
  igmpDB_group_learn(1, 0xef010101u, ports);
  igmp_snoop_unlock();
  out = session("show igmpsnooping groups\rshow igmpsnooping info\rshow igmpsnooping dynamic_router_port\r");
  EXPECT_TRUE(has(out, "NO\tGroup Address\tVID\tMember Port(s)\n" + std::string(60, '-') + "\n")) << out;
  EXPECT_TRUE(has(out, "1\t    239.1.1.1\t  1\t2 ,g2\n")) << out;
  EXPECT_TRUE(has(out, "IGMP Snooping:\t\t\tEnabled\nIGMP Proxy:\t\t\tDisabled\n")) << out;
  EXPECT_TRUE(has(out, "Router Port Interval:\t\t125s\n")) << out;
  EXPECT_TRUE(has(out, "NO\tVID\tDynamic Port(s)\n")) << out;
}

}  // namespace
