// The GVRP port form's LAG rule: a port may not start GVRP while another
// port of its LACP group (same administrative key) runs it; a refusal
// changes and saves nothing.
//
// LACP runs on ports 3, 4 and 5 (keys 7, 7 and 8); GVRP is on and runs on
// port 3.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/lacp_ports.h"
#include "managers/gvrp/gvrp.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/sal.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/wait_until.h"
#include "web/pages/web_common.h"

int ssphandler_gvrp_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

int lacp_on_3_to_5(int32_t index) { return index >= 2 && index <= 4 ? 0 : 279; }
int keys(int32_t index, uint16_t* key) {
  if (lacp_on_3_to_5(index) != 0) return 279;
  *key = index == 4 ? 8 : 7;
  return 0;
}

struct Reply {
  int rc = 0;
  std::string title;
  std::string message;
};

Reply post(const std::vector<std::pair<std::string, std::string>>& form) {
  std::vector<SspFormVar> vars;
  for (const auto& [n, v] : form) vars.push_back({n.c_str(), v.c_str()});
  SspHandlerCall call;
  call.op = SSP_OP_CGI;
  call.vars = vars.data();
  call.count = static_cast<uint32_t>(vars.size());
  auto* req = new WebRequest;
  Reply r;
  r.rc = ssphandler_gvrp_cgi(&call, req);
  auto text = [req](auto key) {
    const char* t = static_cast<const char*>(ssp_private_get(req, ssp_key(key)));
    return std::string(t != nullptr ? t : "");
  };
  r.title = text(&sspvar_errormsg_tag_title);
  r.message = text(&sspvar_errormsg_tag_message);
  ssp_request_free(req);
  return r;
}

class GvrpLagTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_vlans_8021q();
    trunkmgr_init();
    config_init();
    lacp_ports_register({lacp_on_3_to_5, keys});
    gvrp_test_mode(true, nullptr);
    gvrp_admin_enabled_set(1);
    gvrp_enable_set(1);
    ASSERT_EQ(gvrp_port_set(1, 3), 1);
    ASSERT_EQ(config_save_item("gvrp"), 1);
  }
  void TearDown() override {
    gvrp_enable_set(0);
    gvrp_admin_enabled_set(0);
    gvrp_test_mode(false, nullptr);
    lacp_ports_register({nullptr, nullptr});
    test_wait::wait_until([] { return sal_dpc_pending() == 0; });
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }
};

TEST_F(GvrpLagTest, SecondPortOfALacpGroupIsRefused) {
  const std::string saved = nv("gvrp");
  const Reply r = post({{"gvrp", "1"}, {"apply", "Aplicar"}, {"port", "4"}});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.title, "GVRP");
  EXPECT_EQ(r.message, "GVRP j\xe1" "foi ativado na porta 3 no mesmo LAG!");
  EXPECT_EQ(gvrp_port_enabled(4), 0);
  EXPECT_EQ(nv("gvrp"), saved) << "a refusal saves nothing";
}

TEST_F(GvrpLagTest, OtherKeysPlainPortsAndDisablingPass) {
  const struct {
    const char* port;
    const char* on;
    uint32_t uport;
    int after;
  } cases[] = {
      {"5", "1", 5, 1},  // another key
      {"9", "1", 9, 1},  // no LACP
      {"3", "0", 3, 0},  // switching off is never refused
      {"4", "1", 4, 1},  // port 3 no longer runs GVRP
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const std::string before = nv("gvrp");
    const Reply r = post({{"gvrp", c.on}, {"port", c.port}});
    EXPECT_EQ(r.rc, 0) << r.message;
    EXPECT_EQ(gvrp_port_enabled(c.uport), c.after);
    EXPECT_NE(nv("gvrp"), before) << "the change is saved";
  }
}

}  // namespace
