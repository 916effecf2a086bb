// Rate limiting, storm control, mirroring and QoS commands against the chip:
// the value rules per port kind as a table, what the storm-control scope
// word does to the running configuration, and the running configuration
// read back into a fresh switch giving the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "commands/xc_rate.h"
#include "core/config/item_defaults.h"
#include "managers/qos/qos_items.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "platform/kit/bcm_rate.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"

namespace {

class RateQosCommands : public ::testing::Test {
 protected:
  void SetUp() override { factory(); }
  // Later tests of the program start from the factory settings too.
  void TearDown() override { factory(); }
  static void factory() {
    fresh_chip_and_board();
    qosmgr_init();
    storm_global_reset();
    for (auto cb : {qos_item_cb, rate_item_cb, mirror_item_cb}) {
      fake_medium::reset();
      const char* name = cb == qos_item_cb ? "qos" : cb == rate_item_cb ? "rate" : "mirror";
      config_item_defaults(name)->record(board_info(), fake_medium::bytes);
      cb(SERIALIZE_OP_LOAD, &fake_medium::io);
    }
    xcmd_command_set_install(&xcmd_command_set());
  }
  static std::string configure(const std::string& lines) { return configure_lines(lines); }
  static std::string running() { return running_config_text(); }
  static int lp(int32_t uport) {
    int l = 0;
    uport_lport(uport, &l);
    return l;
  }
  static uint32_t ingress(int32_t uport) {
    uint32_t r = 0;
    uint32_t b = 0;
    bcmx_port_rate_ingress_get(lp(uport), &r, &b);
    return r;
  }
};

TEST(RateValues, StepsOfTheThreeRanges) {
  struct Case {
    uint32_t rate;
    bool ok;
  };
  for (const Case& c : {Case{0, true}, Case{64, true}, Case{1000, false}, Case{1792, true}, Case{1856, false},
                        Case{2048, true}, Case{3000, false}, Case{102400, true}, Case{103424, false},
                        Case{106496, true}, Case{500000, false}, Case{1024000, true}, Case{1032192, false}}) {
    EXPECT_EQ(xc_rate_value_ok(c.rate), c.ok) << c.rate;
  }
}

// What the interface-mode commands accept on a Fast Ethernet port and on a
// Gigabit port.
TEST_F(RateQosCommands, InterfaceValuesPerPortKind) {
  struct Case {
    const char* port;
    int32_t uport;
    const char* line;
    bool taken;
  };
  for (const Case& c : {Case{"5", 5, "rate-limit ingress 106496", false}, Case{"g1", 25, "rate-limit ingress 106496", true},
                        Case{"g2", 26, "rate-limit ingress 500000", false}, Case{"7", 7, "rate-limit ingress 102400", true},
                        Case{"7", 7, "rate-limit ingress 1000", false}}) {
    factory();
    configure(std::string("interface ") + c.port + "\r" + c.line + "\rexit\r");
    EXPECT_EQ(ingress(c.uport) != 0, c.taken) << c.port << ": " << c.line;
  }
  for (const Case& c : {Case{"7", 7, "storm-control all-cast 1024000", false},
                        Case{"g1", 25, "storm-control all-cast 1024000", true},
                        Case{"3", 3, "storm-control broadcast 100", false},
                        Case{"3", 3, "storm-control broadcast-multicast 65536", true}}) {
    factory();
    configure(std::string("interface ") + c.port + "\r" + c.line + "\rexit\r");
    uint32_t mode = 0;
    uint32_t rate = 0;
    ASSERT_EQ(storm_control_port_get(c.uport, &mode, &rate), 1);
    EXPECT_EQ(rate != 0, c.taken) << c.port << ": " << c.line;
  }
}

TEST_F(RateQosCommands, ScopeWordDecidesHowStormControlIsWritten) {
  configure("port-all storm-control broadcast 1024\r");
  std::string text = running();
  EXPECT_NE(text.find("port-all storm-control broadcast 1024\n"), std::string::npos);
  EXPECT_EQ(text.find("\n storm-control"), std::string::npos);
  configure("interface 3\rstorm-control broadcast 64\rexit\r");
  text = running();
  EXPECT_EQ(text.find("port-all storm-control"), std::string::npos);
  EXPECT_NE(text.find("interface 3\n storm-control broadcast 64\n"), std::string::npos);
  EXPECT_NE(text.find("interface 4\n storm-control broadcast 1024\n"), std::string::npos);
  configure("port-all storm-control disabled\r");
  uint32_t scope = 0;
  storm_global_get(&scope);
  EXPECT_EQ(scope, 1u);
  EXPECT_EQ(running().find("storm-control"), std::string::npos);
}

TEST_F(RateQosCommands, RunningConfigurationReadsBackToTheSameText) {
  configure(
      "port-all storm-control all-cast 10240\rinterface 2\rrate-limit ingress 2048\rrate-limit egress 64\rexit\r"
      "monitor enable\rmonitor des 9 probetype ingress src 1-3\rmonitor des 9 probetype bidirection src 4\r"
      "qos qos-advanced ip_precedence\rqos ip-precedence 2 queue 4\rqos scheduling strict\r"
      "qos cos priority 0 queue 3\rqos port-based port g1 status enable\r");
  const std::string text = running();
  EXPECT_NE(text.find("monitor des 9 probetype bidirection src 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("qos ip-precedence 2 queue 4\n"), std::string::npos) << text;
  factory();
  ASSERT_EQ(xcli_config_load(text.data(), static_cast<uint32_t>(text.size())), XCMD_OK);
  EXPECT_EQ(running(), text);
}

}  // namespace
