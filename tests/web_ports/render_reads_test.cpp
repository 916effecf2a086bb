// The pages that list every port, rendered from the real page tables: each
// reaches the chip at most once per port for each fact it shows, however
// many tags show that fact, and the next request reads the chip again.
#include <gtest/gtest.h>

#include <string>

#include "core/ports/board.h"
#include "managers/port/port_settings.h"
#include "managers/portsec/portsec.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

namespace {

class RenderReads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(nvram_init(), 0);
    fresh_chip_and_board();
    ASSERT_EQ(bcmx_cosq_init(), BCM_E_NONE);
    qosmgr_init();
    storm_global_reset();
    portsec_init();
  }

  // The page's body and how many chip accesses its rendering took.
  std::string render(const std::string& path, uint64_t* accesses) {
    const SspRealm realms[] = {{"/", ssp_realms_main[0].urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
    const uint64_t before = sim::access_count(0);
    const WebReply r = web_drive(realms, "GET " + path + " HTTP/1.0\r\n\r\n");
    *accesses = sim::access_count(0) - before;
    EXPECT_EQ(r.status, "200 OK") << path;
    return r.body;
  }

  TempDir dir_;
};

TEST_F(RenderReads, EachPortOncePerFact) {
  const uint32_t n = web_port_count();
  ASSERT_EQ(n, 26u);
  force_front_link(1, 1, 100, BCM_PORT_DUPLEX_FULL);
  force_front_link(2, 1, 10, BCM_PORT_DUPLEX_HALF);
  force_front_link(25, 1, 1000, BCM_PORT_DUPLEX_FULL);
  const uint64_t linked = 3;
  const struct {
    const char* path;
    uint64_t facts;  // per port
    uint64_t more;   // beyond those
  } cases[] = {
      // Status and the auto-negotiation as configured; showing the list
      // re-applies a linked port's pause.
      {"/portconf.htm", 2, linked},
      // The state code, for the script's array, each jack and each LED.
      {"/panel_system.htm", 1, 0},
      {"/panel.cgi", 1, 0},
      // Ingress and egress mirroring, the mirror flags; the mode.
      {"/mirror.htm", 3, 1},
      // The three storm limits.
      {"/storm.htm", 3, 0},
      // Ingress and egress limits; whether the chip reports egress.
      {"/rate.htm", 2, 1},
      // Frames sent and received.
      {"/statist.htm", 2, 0},
      // The port count.
      {"/portsecurity.htm", 0, 1},
      {"/l2dynamic_sanum.htm", 0, 1},
  };
  for (const auto& c : cases) {
    uint64_t accesses = 0;
    render(c.path, &accesses);
    EXPECT_LE(accesses, c.facts * n + c.more) << c.path;
  }
}

TEST_F(RenderReads, EveryRequestReadsTheChipAgain) {
  force_front_link(5, 1, 100, BCM_PORT_DUPLEX_FULL);
  uint64_t accesses = 0;
  const std::string row = "setport.cgi?port=5\"";
  auto row5 = [&](const std::string& body) { return body.substr(body.find(row)).substr(0, 300); };
  std::string body = render("/portconf.htm", &accesses);
  EXPECT_NE(row5(body).find("<b>100Mbps Full</b>"), std::string::npos) << row5(body);
  force_front_link(5, 1, 10, BCM_PORT_DUPLEX_HALF);
  body = render("/portconf.htm", &accesses);
  EXPECT_NE(row5(body).find("<b>10Mbps Half</b>"), std::string::npos) << row5(body);
  force_front_link(5, 0, 0, -1);
  body = render("/portconf.htm", &accesses);
  EXPECT_NE(row5(body).find("Inativa"), std::string::npos) << row5(body);
  const std::string panel = "var ports = new Array(0x0,0x0,0x0,0x0,";
  EXPECT_NE(render("/panel_system.htm", &accesses).find(panel + "0x0,"), std::string::npos);
  force_front_link(5, 1, 100, BCM_PORT_DUPLEX_FULL);
  EXPECT_NE(render("/panel_system.htm", &accesses).find(panel + "0x7,"), std::string::npos);
}

}  // namespace
