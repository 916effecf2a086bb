// The QoS, rate and storm page handlers over the real page tables: list
// and value bounds, the queue weight names below the queue count, the
// storm reading of the chip, and what each form changes and logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_rate.h"
#include "platform/os/os.h"
#include "tests/support/capture_sink.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"

int web_qos_list_parse(const char* text, uint32_t max_count, uint32_t max_value, uint32_t* out, uint32_t* count);
bool web_storm_port_get(uint32_t uport, uint32_t* type, uint32_t* rate);
bool web_rate_value_ok(uint32_t uport, uint32_t rate);
bool web_storm_rate_ok(uint32_t uport, uint32_t rate);

namespace {

TEST(QosListParse, Cases) {
  const struct {
    const char* text;
    int rc;
    std::vector<uint32_t> values;
  } cases[] = {
      {"", 0, {}},
      {"  ", 0, {}},
      {"0, 0, 1, 1, 2, 2, 3, 3", 0, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"3,2 , 1", 0, {3, 2, 1}},
      {"0,0,0,0,0,0,0,0,0", -1, {}},
      {"4", -2, {}},
      {"1,", -2, {}},
      {"1,,2", -2, {}},
      {"-1", -2, {}},
      {"1x", -2, {}},
      {"1 2", -2, {}},
      {"00000000001", -2, {}},
      {"99999999999999999999", -2, {}},
  };
  for (const auto& c : cases) {
    uint32_t out[8] = {};
    uint32_t count = 99;
    EXPECT_EQ(web_qos_list_parse(c.text, 8, 3, out, &count), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(std::vector<uint32_t>(out, out + count), c.values) << c.text;
    }
  }
}

TEST(RateBounds, OfferedValuesPerPortKind) {
  fresh_chip_and_board();  // ports 25 and 26 are the Gigabit ones
  const struct {
    uint32_t port, rate;
    bool ok;
  } cases[] = {
      {1, 0, true},         {1, 64, true},        {1, 1792, true},      {1, 1856, false},
      {1, 100, false},      {1, 2048, true},      {1, 3000, false},     {1, 102400, true},
      {1, 106496, false},   {25, 106496, true},   {26, 1015808, true},  {26, 1024000, true},
      {26, 1024001, false}, {26, 1032192, false},
  };
  for (const auto& c : cases) EXPECT_EQ(web_rate_value_ok(c.port, c.rate), c.ok) << c.port << " " << c.rate;
  for (uint32_t r : {0u, 64u, 256u, 1024u, 10240u, 65536u, 102400u}) {
    EXPECT_TRUE(web_storm_rate_ok(0, r) && web_storm_rate_ok(3, r) && web_storm_rate_ok(25, r)) << r;
  }
  EXPECT_FALSE(web_storm_rate_ok(3, 1024000));
  EXPECT_FALSE(web_storm_rate_ok(0, 1024000));
  EXPECT_TRUE(web_storm_rate_ok(26, 1024000));
  EXPECT_FALSE(web_storm_rate_ok(3, 128));
}

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(nvram_init(), 0);
    fresh_chip_and_board();
    ASSERT_EQ(bcmx_cosq_init(), BCM_E_NONE);
    qosmgr_init();
    storm_global_reset();
    logcore_init();
    ASSERT_EQ(logcore_register(&sink_), 1);
    sink_.ops.set_mask(0xffffffffu, &sink_);
  }
  void TearDown() override { logcore_unregister(&sink_); }

  // Posts the form; the reply body.
  std::string post(const std::string& path, const std::string& form) {
    sink_.events.clear();
    const SspRealm realms[] = {{"/", ssp_realms_main[0].urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
    const std::string raw = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(form.size()) +
                            "\r\n\r\n" + form;
    const WebReply r = web_drive(realms, raw);
    EXPECT_TRUE(r.replied) << path;
    return r.body;
  }
  // The events of the last request, module 55/56 only, "level text".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : sink_.events) {
      if (e.module == LOGMOD_QOS || e.module == LOGMOD_RATE) out.push_back(std::to_string(e.level) + " " + e.text);
    }
    return out;
  }
  bool saved(const char* item) const {
    for (const auto& e : sink_.events) {
      if (e.text.find(std::string("'") + item + "' salva") != std::string::npos) return true;
    }
    return false;
  }
  static std::vector<int> cos_map() {
    std::vector<int> v(8);
    for (int p = 0; p < 8; ++p) bcmx_cosq_mapping_get(p, &v[p]);
    return v;
  }
  static std::vector<int> weights(int* mode = nullptr) {
    int m = 0, delay = 0;
    int w[BCM_COS_COUNT] = {};
    bcmx_cosq_sched_get(&m, w, &delay);
    if (mode != nullptr) *mode = m;
    return std::vector<int>(w, w + BCM_COS_COUNT);
  }

  TempDir dir_{"switchd-web-qos"};
  CaptureSink sink_;
};

TEST_F(Pages, CosMapLogsOneLineAndMissingValuesMeanQueueZero) {
  post("/cos.cgi", "queue=0, 0, 1, 1, 2, 2, 3, 3");
  EXPECT_EQ(cos_map(), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(events(), std::vector<std::string>{
                          "2 QoS Map Set : priority = 0 map to queue 0, priority = 1 map to queue 0, priority = 2 map "
                          "to queue 1, priority = 3 map to queue 1, priority = 4 map to queue 2, priority = 5 map to "
                          "queue 2, priority = 6 map to queue 3, priority = 7 map to queue 3,"});
  EXPECT_TRUE(saved("qos"));
  post("/cos.cgi", "queue=3, 2, 1");
  EXPECT_EQ(cos_map(), (std::vector<int>{3, 2, 1, 0, 0, 0, 0, 0}));
}

TEST_F(Pages, WeightNamesStayBelowTheQueueCount) {
  const std::vector<int> before = weights();
  // Four queues: "w4" names none of them.
  EXPECT_NE(post("/queue.cgi", "sch=3&w0=2&w4=9").find("configurar modo de agendamento"), std::string::npos);
  EXPECT_EQ(weights(), before);
  EXPECT_FALSE(saved("qos"));
  // Two queues: "w2" and "w3" are beyond them too.
  ASSERT_EQ(bcmx_cosq_config_set(2), BCM_E_NONE);
  EXPECT_NE(post("/queue.cgi", "sch=3&w0=2&w2=9").find("configurar modo de agendamento"), std::string::npos);
  EXPECT_EQ(weights(), before);
  post("/queue.cgi", "sch=3&w1=9&w0=4");  // named, so in any order
  EXPECT_EQ(weights()[0], 4);
  EXPECT_EQ(weights()[1], 9);
  EXPECT_EQ(events(), std::vector<std::string>{"2 Definir Mapa de QoS : modo de fila 3D Weight  Round Robin"});
  // Strict priority keeps the weights and the page shows them as 1.
  int mode = 0;
  post("/queue.cgi", "sch=1&w0=1&w1=1");
  EXPECT_EQ(weights(&mode)[1], 9);
  EXPECT_EQ(mode, BCM_COSQ_STRICT);
  const std::string body = post("/queue.cgi", "sch=1");
  EXPECT_NE(body.find("var pesos = [1,1];"), std::string::npos) << body;
}

TEST_F(Pages, UnknownModeIsLoggedAndChangesNothing) {
  post("/qos_enhance_mode.cgi", "enhance_mode=1");
  EXPECT_EQ(events(), std::vector<std::string>{"2 Definir aprimoramento QoS : modo 3D  ENHANCE_MODE_DSCP_BASED_QOS"});
  for (const char* form : {"enhance_mode=7", "enhance_mode=3", "", "enhance_mode=1&x=2"}) {
    post("/qos_enhance_mode.cgi", form);
    EXPECT_EQ(events(), std::vector<std::string>{"0 Definir aprimoramento QoS : modo 3D DESCONHECIDO"}) << form;
    EXPECT_FALSE(saved("qos"));
    uint32_t m = 9;
    qosmgr_mode_get(&m);
    EXPECT_EQ(m, kQosModeDscp) << form;
  }
}

TEST_F(Pages, DscpListTooLongChangesNoEntry) {
  post("/qos_enhance_dscp.cgi", "priority=1, 2, 3");
  std::string many = "priority=3";
  for (int i = 1; i < 65; ++i) many += ",3";
  EXPECT_NE(post("/qos_enhance_dscp.cgi", many).find("index &gt;= MAX_QOS_DSCP_BASE_NUM"), std::string::npos);
  uint32_t v = 9;
  qosmgr_dscp_base_get_by_index(0, &v);
  EXPECT_EQ(v, 1u);
  qosmgr_dscp_base_get_by_index(5, &v);
  EXPECT_EQ(v, 0u);
}

TEST_F(Pages, RateFormLogsOnlyIngressChangesAndAlwaysSaves) {
  post("/setrate.cgi", "port=25&ingress=1024&egress=2048");
  EXPECT_EQ(events(), std::vector<std::string>{"2 Definir Porta #G1 taxa de entrada 1024Kbps.\n"});
  EXPECT_TRUE(saved("rate"));
  post("/setrate.cgi", "port=25&ingress=1024&egress=2048");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(saved("rate"));
  post("/setrate.cgi", "port=25&ingress=0&egress=0");
  EXPECT_EQ(events(), std::vector<std::string>{"2 Definir Porta #G1 taxa de entrada Sem Limite\n"});
  int lp = 0;
  ASSERT_TRUE(uport_lport(25, &lp));
  uint32_t rate = 9, burst = 9;
  bcmx_port_rate_egress_get(lp, &rate, &burst);
  EXPECT_EQ(rate, 0u);
}

TEST_F(Pages, StormForAllPortsAndItsReading) {
  storm_global_set(0);
  post("/storm_per_port.cgi", "port=0&storm_type=2&storm_rate=1024");
  EXPECT_EQ(events(), std::vector<std::string>{"2 Definir Storm Control, BC 1024Kbps para o Sistema\n"});
  uint32_t word = 0;
  storm_global_get(&word);
  EXPECT_EQ(word, 1u);
  for (uint32_t p = 1; p <= 26; ++p) {
    uint32_t type = 0, rate = 0;
    ASSERT_TRUE(web_storm_port_get(p, &type, &rate)) << p;
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(rate, 1024u);
  }
  post("/storm_per_port.cgi", "port=4&storm_type=1&storm_rate=64");
  EXPECT_EQ(events(), std::vector<std::string>{"2 Definir Storm Control Sem Limite para porta 4\n"});
  storm_global_get(&word);
  EXPECT_EQ(word, 0u);
  uint32_t type = 0, rate = 9;
  ASSERT_TRUE(web_storm_port_get(4, &type, &rate));
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(rate, 0u);

  // Multicast alone is no type of the pages; the rate of the last call
  // whose own bit is set wins.
  int lp = 0;
  ASSERT_TRUE(uport_lport(9, &lp));
  bcmx_rate_mcast_set(256, BCM_RATE_MCAST, lp);
  bcmx_rate_bcast_set(0, 0, lp);
  bcmx_rate_dlfbc_set(0, 0, lp);
  EXPECT_FALSE(web_storm_port_get(9, &type, &rate));
  bcmx_rate_bcast_set(64, BCM_RATE_BCAST | BCM_RATE_MCAST, lp);
  ASSERT_TRUE(web_storm_port_get(9, &type, &rate));
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(rate, 64u);
  EXPECT_FALSE(web_storm_port_get(0, &type, &rate));
  EXPECT_FALSE(web_storm_port_get(27, &type, &rate));
}

}  // namespace
