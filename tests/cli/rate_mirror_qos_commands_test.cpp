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
#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "tests/support/capture_sink.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"

namespace {

class RateQosCommands : public ::testing::Test {
 protected:
  void SetUp() override { factory(); }
  // Later tests of the program start from the factory settings too.
  void TearDown() override { factory(); }
  // Every group as the factory leaves it (the tests read the whole running
  // configuration back, whatever groups an earlier test changed).
  static void factory() {
    factory_command_state();
    storm_global_reset();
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

// A map or weights the mode in force hides are kept, and the text writes
// them under their own mode first: a factory switch refuses none of its
// lines and ends with every value and the mode in force.
TEST_F(RateQosCommands, MapsAndWeightsTheModeHidesReadBack) {
  for (const char* last : {"qos qos-advanced ip_precedence\r", "qos qos-advanced none\r"}) {
    SCOPED_TRACE(last);
    factory();
    configure(std::string("qos qos-advanced ip_precedence\rqos ip-precedence 2 queue 4\rqos qos-advanced dscp\r"
                          "qos dscp 10 queue 4\rqos wrr weight 5 queue 2\rqos scheduling strict\r") +
              last);
    const std::string text = running();
    EXPECT_NE(text.find("qos qos-advanced dscp\n!\nqos dscp 10 queue 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("qos wrr weight 5 queue 2\n!\nqos scheduling strict\n"), std::string::npos) << text;
    factory();
    uint32_t refused = 99;
    ASSERT_EQ(xcli_config_load_counted(text.data(), static_cast<uint32_t>(text.size()), &refused), XCMD_OK);
    EXPECT_EQ(refused, 0u) << text;
    EXPECT_EQ(running(), text);
    uint32_t q = 0;
    ASSERT_EQ(qosmgr_dscp_base_get_by_index(10, &q), 1);
    EXPECT_EQ(q, 3u);
    ASSERT_EQ(qosmgr_tos_base_get_by_index(2, &q), 1);
    EXPECT_EQ(q, 3u);
  }
}

// The event texts of the commands, as the log receives them.
class CommandEvents : public RateQosCommands {
 protected:
  void SetUp() override {
    RateQosCommands::SetUp();
    logcore_init();
    ASSERT_EQ(logcore_register(&sink_), 1);
    sink_.ops.set_mask(0xffffffffu, &sink_);
  }
  void TearDown() override {
    logcore_unregister(&sink_);
    RateQosCommands::TearDown();
  }
  // The texts logged by the lines.
  std::vector<std::string> events_of(const std::string& lines) {
    sink_.events.clear();
    configure(lines);
    std::vector<std::string> out;
    for (const auto& e : sink_.events) out.push_back(std::to_string(e.level) + " " + std::to_string(e.module) + " " + e.text);
    return out;
  }
  CaptureSink sink_;
};

TEST_F(CommandEvents, RateAndStormTexts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(events_of("port-all rate-limit ingress 1000\r"),
            V{"1 55 Definir Taxa: Valor invalido para Controle de Banda\n"});
  EXPECT_EQ(events_of("port-all rate-limit egress 2048\r"), V{"2 55 Conf. Taxa de Saida em todas as portas 2048Kbps.\n"});
  EXPECT_EQ(events_of("port-all rate-limit ingress 0\r"), V{"2 55 Conf. Taxa de Entrada em todas as portas sem limite\n"});
  EXPECT_EQ(events_of("port-all storm-control broadcast-multicast 1024\r"),
            V{"2 55 Config. Storm Control, BC+MC 1024Kbps for System\n"});
  EXPECT_EQ(events_of("port-all storm-control all-cast 64\r"),
            V{"2 55 Config. Storm Control, BC+MC+DLF 64Kbps para o Sistema\n"});
  EXPECT_EQ(events_of("port-all storm-control disabled\r"), V{"2 55 Conf. Storm Control sem limite para o sistema\n"});
  EXPECT_EQ(events_of("interface 5\rrate-limit egress 106496\rexit\r"),
            V{"1 55 Definir Taxa: Valor invalido para porta 10/100BaseTx!!\n"});
  EXPECT_EQ(events_of("interface 5\rrate-limit ingress 64\rrate-limit ingress 64\rexit\r"),
            V{"2 55 Definir Porta #5 taxa de entrada 64Kbps.\n"});
  EXPECT_EQ(events_of("interface g1\rrate-limit egress 106496\rexit\r"),
            V{"2 55 Definir Porta #g1 egress rate 106496Kbps.\n"});
  EXPECT_EQ(events_of("interface g2\rrate-limit egress 8192\rrate-limit egress 0\rexit\r"),
            (V{"2 55 Definir Porta #g2 taxa de saida 8192Kbps.\n", "2 55 Definir Porta #g2 taxa de saida sem limite..\n"}));
  EXPECT_EQ(events_of("interface 7\rstorm-control all-cast 1024000\rexit\r"),
            V{"1 55 Definir Storm Control: Valor invalido para porta 10/100BaseTx!!\n"});
  EXPECT_EQ(events_of("interface 7\rstorm-control broadcast-unknown 256\rstorm-control disabled\rexit\r"),
            (V{"2 55 Definir Storm Control, BC+DLF 256Kbps for port 7\n",
               "2 55 Definir storm control sem limite para a porta 7\n"}));
}

TEST_F(CommandEvents, MirrorAndQosTexts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(events_of("monitor enable\rmonitor disable\r"), V{"2 54 Desativar Modo de Espelhamento"});
  EXPECT_EQ(events_of("qos dscp 46 queue 4\r"), V{"1 56 Modo Avancado de QoS nao e DSCP no momento!\n"});
  EXPECT_EQ(events_of("qos qos-advanced dscp\rqos dscp 46 queue 2\r"),
            (V{"2 56 Conf. Avancada de QoS : QoS baseado em DSCP!", "2 56 QoS: DSCP = 46 definir para Prioridade 2"}));
  EXPECT_EQ(events_of("qos ip-precedence 3 queue 1\r"), V{"1 56 QoS: Modo Avancado de QoS nao e ToS no momento!"});
  EXPECT_EQ(events_of("qos cos priority 7 queue 1\r"), V{"2 56 CoS: Priority = 7 mapa para a fila 1"});
  EXPECT_EQ(events_of("qos scheduling strict\rqos wrr weight 5 queue 2\r"),
            (V{"2 56 Definir Mapa de QoS : Scheduling Mode = Strict Priority",
               "1 56 QoS: Algoritmo de Enfileiramento agora e Strict Priority!"}));
  EXPECT_EQ(events_of("qos scheduling wrr\rqos wrr weight 5 queue 2\r"),
            (V{"2 56 Definir Mapa de QoS : Scheduling Mode = Weighted Round Robin", "2 56 WRR:  Weight = 5 mapa para a fila 2"}));
  EXPECT_EQ(events_of("qos port-based port g2 status enable\r"), V{"2 56 QoS: Port = g2 definir para Prioridade 1"});
  EXPECT_EQ(events_of("interface 4\rqos port-based status enable\rexit\r"),
            V{"2 56 Definir aprimoramento QoS : Alterar mapa de QoS baseado em portas"});
}

}  // namespace
