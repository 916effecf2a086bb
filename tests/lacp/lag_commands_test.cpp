// The link aggregation commands on a running LACP engine.
#include <string>
#include <vector>

#include "cli/xcli/xcli_config.h"
#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "commands/xc_lag.h"
#include "core/config/mgmtvlan.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/lacp/lacp_fixture.h"
#include "tests/support/mem_console.h"
#include "tests/support/switch_session.h"

namespace {

using namespace lacp_test;

class LagCommands : public Lacp {
 protected:
  void SetUp() override {
    Lacp::SetUp();
    wss_vlanmgr_reset();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    wss_vlanmgr_static_set(1, 1);
    mgmtvlan_set(1);
    ASSERT_EQ(xcmd_command_set_install(&xcmd_command_set()), XCMD_OK);
  }
  void TearDown() override {
    wss_vlanmgr_reset();
    Lacp::TearDown();
  }

  static std::string session(const std::string& keys) { return switch_session(keys); }
  static std::string config(const std::string& lines) { return session("configuration\r" + lines + "exit\r"); }
  static std::string running() {
    std::vector<char> buf(16384);
    auto len = static_cast<uint32_t>(buf.size());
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
  static uint16_t key(int32_t uport) {
    uint16_t k = 0;
    EXPECT_EQ(FE_LamGetPortAdminKey(uport - 1, &k), 0);
    return k;
  }
  static bool runs(int32_t uport) { return FE_LamGetPortInfo(uport - 1, nullptr) == 0; }
};

TEST_F(LagCommands, AddPortListFormsALagAndShowListsIt) {
  link(1, 0);
  FL_LamPortStateHandler(1, 0, nullptr);
  config("link-aggregation addport lag 1 port 1-2\r");
  EXPECT_TRUE(runs(1));
  EXPECT_TRUE(runs(2));
  EXPECT_EQ(key(1), 1);
  EXPECT_EQ(xc_lag_of_port(2), 1);
  EXPECT_EQ(xc_lag_of_port(3), 0);
  std::string out = session("show lag all\r");
  const std::string header = "LAG  Link Status         Speed/Duplex    LAG Mode   Port Member\n" + std::string(62, '-') + "\n";
  EXPECT_NE(out.find(header + "01   1                   100Mbps/Full      LACP     1,2\n"
                              "02   DOWN                    --             --         N/A\n"
                              "03   DOWN                    --             --         N/A\n"),
            std::string::npos)
      << out;
  out = session("show lag lag-index 2\r");
  EXPECT_NE(out.find(header + "02     DOWN                  --             --         N/A\n"), std::string::npos) << out;

  EXPECT_NE(running().find("link-aggregation addport lag 1 port 1-2\n"), std::string::npos) << running();
}

TEST_F(LagCommands, RefusalsChangeNothing) {
  struct Case {
    const char* line;
    const char* warning;
  } cases[] = {
      {"link-aggregation addport lag 3 port 5", "Warning :  Lag 3 only support port--g1/g2\n"},
      {"link-aggregation addport lag 1 port g1", "Warning :  Port g1 should be set for Lag 3!\n"},
      {"link-aggregation addport lag 1 port 1-5", "Warning : user port numbers wrong!\n"},
      {"link-aggregation addport lag 1 port 7", "Warning :  Port 7 had set for another Lag group\n"},
      {"link-aggregation delport lag 2 port 6-8", "Warning :  Port 8 not in Lag 2 group\n"},
  };
  config("link-aggregation addport lag 2 port 6-7\r");
  ASSERT_TRUE(runs(7));
  for (const auto& c : cases) {
    std::string out = config(std::string(c.line) + "\r");
    EXPECT_NE(out.find(c.warning), std::string::npos) << c.line << "\n" << out;
  }
  EXPECT_FALSE(runs(5));
  EXPECT_FALSE(runs(1));
  EXPECT_EQ(key(7), 2);
  EXPECT_TRUE(runs(6));
  // "Port g1 should be set" names nothing more.
  std::string out = config("link-aggregation addport lag 1 port g1\r");
  EXPECT_EQ(out.find("had set for another"), std::string::npos);
}

TEST_F(LagCommands, InterfaceCommands) {
  std::string out = config("interface 3\raddport 1\rexit\r");
  EXPECT_TRUE(runs(3));
  EXPECT_EQ(key(3), 1);
  out = config("interface 3\raddport 2\rexit\r");
  EXPECT_NE(out.find("Warning : Port 3 had set for another Lag group\n"), std::string::npos) << out;
  out = config("interface g1\raddport 1\rexit\r");
  EXPECT_NE(out.find("Warning : Port g1 should be set for Lag 3!\n"), std::string::npos) << out;
  out = config("interface 4\rdelport 1\rexit\r");
  EXPECT_NE(out.find("Warning : Port 4 not in  Lag 1 group\n"), std::string::npos) << out;

  // lacp priority restarts LACP on the port; lacp admin leaves it off.
  config("interface 3\rlacp priority 5\rexit\r");
  EXPECT_TRUE(runs(3));
  uint16_t prio = 0;
  ASSERT_EQ(FE_LamGetPortPriority(2, &prio), 0);
  EXPECT_EQ(prio, 5);
  std::string text = running();
  EXPECT_NE(text.find("interface 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("lacp admin 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("lacp priority 5\n"), std::string::npos) << text;

  config("interface 3\rdelport 1\rexit\r");
  EXPECT_FALSE(runs(3));
  EXPECT_EQ(key(3), 1000);
  config("interface 3\raddport 1\rlacp admin 9\rexit\r");
  EXPECT_FALSE(runs(3));
  EXPECT_EQ(key(3), 9);

  // configure delport keeps the key.
  config("link-aggregation addport lag 1 port 10\rlink-aggregation delport all lag 1\r");
  EXPECT_FALSE(runs(10));
  EXPECT_EQ(key(10), 1);
}

// A port keeps its key and priority while LACP does not run on it: the
// running configuration carries them and reading it back sets them again.
TEST_F(LagCommands, KeyAndPriorityWithoutLacpAreWrittenAndReadBack) {
  config("interface 5\rlacp admin 7\rlacp priority 9\rexit\r"
         "link-aggregation addport lag 2 port 6\rlink-aggregation delport lag 2 port 6\r");
  ASSERT_FALSE(runs(5));
  ASSERT_FALSE(runs(6));
  const std::string text = running();
  EXPECT_NE(text.find("\ninterface 5\n lacp admin 7\n lacp priority 9\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ninterface 6\n lacp admin 2\n!"), std::string::npos) << text;

  FE_LamSetPortAdminKey(4, 1000, 0);
  FE_LamSetPortPriority(4, 1005, 0);
  FE_LamSetPortAdminKey(5, 1000, 0);
  ASSERT_EQ(running().find("interface"), std::string::npos) << running();
  ASSERT_EQ(read_back(text), XCMD_OK);
  EXPECT_EQ(key(5), 7);
  EXPECT_EQ(key(6), 2);
  uint16_t prio = 0;
  ASSERT_EQ(FE_LamGetPortPriority(4, &prio), 0);
  EXPECT_EQ(prio, 9);
  EXPECT_FALSE(runs(5));
  EXPECT_FALSE(runs(6));
  EXPECT_EQ(running(), text);
}

TEST_F(LagCommands, SystemPriorityLineOnlyAwayFromTheDefault) {
  config("lacp-syspri system-priority 100\r");
  uint16_t prio = 0;
  ASSERT_EQ(FE_LamGetSystemPriority(&prio), 0);
  EXPECT_EQ(prio, 100);
  EXPECT_NE(running().find("lacp-syspri system-priority 100\n"), std::string::npos);
  config("lacp-syspri system-priority 30610\r");
  EXPECT_EQ(running().find("lacp-syspri"), std::string::npos);
}

TEST_F(LagCommands, VlanCommandsTreatALagAsOne) {
  config("link-aggregation addport lag 1 port 1-2\rvlan add number 10\r");
  std::string out = config("vlan port ports port-configure 10 tagged 1-3\r");
  EXPECT_NE(out.find("Warning :Port 1 belongs to a lag.\n"), std::string::npos) << out;
  EXPECT_EQ(wss_vlanmgr_port_is_member(10, 3), 0);
  // The same refusal from the interface's own command names the member too.
  out = config("interface 2\rvlan participation tagged 10\rexit\r");
  EXPECT_NE(out.find("Warning :Port 2 belongs to a lag.\n"), std::string::npos) << out;
  EXPECT_EQ(wss_vlanmgr_port_is_member(10, 2), 0);
  out = config("vlan lag vlan 10 untagged lags lag2\r");
  EXPECT_NE(out.find("Warning :  LAG 2 does not exist!\n"), std::string::npos) << out;
  config("vlan lag vlan 10 tagged lags lag1\r");
  EXPECT_EQ(wss_vlanmgr_port_is_member(10, 1), 1);
  EXPECT_EQ(wss_vlanmgr_port_is_member(10, 2), 1);
  out = session("show vlan member 10\r ");  // a space for the second page
  // (render shows a tab as \x09)
  EXPECT_NE(out.find("\nlag1\\x09--------\\x09--------\\x09Tagged\nlag2\\x09\\x09N/A\nlag3\\x09\\x09N/A\n"),
            std::string::npos)
      << out;

  // Read back, the LAG forms before the VLANs that would refuse its ports.
  const std::string text = running();
  const size_t lag = text.find("link-aggregation addport lag 1 port 1-2\n");
  const size_t vlan = text.find("vlan add number 10\n");
  const size_t lag_vlan = text.find("vlan lag vlan 10 tagged lags lag1\n");
  ASSERT_NE(lag, std::string::npos) << text;
  ASSERT_NE(lag_vlan, std::string::npos) << text;
  EXPECT_LT(lag, vlan);
  EXPECT_LT(vlan, lag_vlan);
}

}  // namespace
