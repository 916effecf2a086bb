// The trunk form driven in-process over a fresh switch: a port moved from
// one trunk to another in one form, a form refused by a later trunk that
// leaves the earlier trunks and the PVIDs alone, a chip refusal after which
// the trunk manager and the chip agree, and the learned addresses that go
// only with the members that move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/lacp_ports.h"
#include "core/ports/upbmp.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunk_item.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trunk_members.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_trunk_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_trunk_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

const SspItem kPage[] = {{static_cast<uint8_t>(SSP_ITEM_TEXT | SSP_ITEM_LAST), 0, 4, 0, 0, SspItemTarget{.text = "done"}}};
const SspItem kError[] = {
    {SSP_ITEM_VAR, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_title}},
    {static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_LAST), 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_message}},
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"trunk.cgi", ssphandler_trunk_cgi, kPage, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

std::string post(const std::string& body) {
  const std::string raw = "POST /trunk.cgi HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return web_drive(kRealm, raw).body;
}

class TrunkForm : public ::testing::Test {
 protected:
  void SetUp() override {
    static TempDir dir{"switchd-web-trunk"};
    static const bool ready = [] {
      if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) return false;
      config_register_binary_item("trunk", 0x00100000, trunk_item_cb, 0);
      return true;
    }();
    ASSERT_TRUE(ready);
    fresh_vlans_8021q();
    trunkmgr_init();
  }
};

TEST_F(TrunkForm, APortMovesBetweenTrunksInOneForm) {
  ASSERT_EQ(post("trunk_criteria=3&tgmember1=1, 2, 3&tgmember2=4, 5&tgmember3="), "done");
  ASSERT_EQ(post("trunk_criteria=3&tgmember1=1, 2&tgmember2=3, 4, 5&tgmember3="), "done");
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(trunk_member_ports(1), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(kit_member_count(0), 2);
  EXPECT_EQ(kit_member_count(1), 3);
}

TEST_F(TrunkForm, ARefusedFormMovesNoPvidAndChangesNoTrunk) {
  ASSERT_EQ(post("trunk_criteria=1&tgmember1=1, 2"), "done");
  ASSERT_EQ(wss_vlanmgr_pvid_set(nullptr, 1, nullptr), 0);
  UserPortBitmap ports{};
  ASSERT_EQ(upbmp_alloc(&ports, 26), 0);
  upbmp_add(&ports, 9);
  upbmp_add(&ports, 10);
  UserPortBitmap untagged{};
  ASSERT_EQ(upbmp_alloc(&untagged, 26), 0);
  ASSERT_EQ(wss_vlanmgr_create(10), 0);
  ASSERT_EQ(wss_vlanmgr_set(10, &ports, &untagged), 0);
  ASSERT_EQ(wss_vlanmgr_pvid_set(&ports, 10, nullptr), 0);
  upbmp_free(&ports);
  upbmp_free(&untagged);

  // Trunk 1 would be taken, but trunk 2 is refused: nothing moves.
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"trunk_criteria=2&tgmember1=9, 10&tgmember2=25, 26", "Portas GE (25 e 26)"},
      {"trunk_criteria=2&tgmember1=9, 10&tgmember2=11, 27", "upbmp_add falhou"},
      {"trunk_criteria=2&tgmember1=9, 10&tgmember2=11", "# of ports at least"},
      {"trunk_criteria=2&tgmember1=9, 10&tgmember2=10, 11", "upbmp_add falhou"},
      {"trunk_criteria=2&tgmember1=9, 11", "All trunk 1 members don&#39;t belong to vlan 10"},
  };
  for (const auto& c : cases) {
    const std::string reply = post(c.body);
    EXPECT_NE(reply.find("Configurar Entroncamento"), std::string::npos) << c.body;
    EXPECT_NE(reply.find(c.message), std::string::npos) << c.body << ": " << reply;
    EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{1, 2})) << c.body;
    EXPECT_EQ(wss_portmgr_pvid_get(8), 10u) << c.body;
    EXPECT_EQ(wss_portmgr_pvid_get(9), 10u) << c.body;
  }
  // Taken: the members' PVIDs move to VLAN 1.
  ASSERT_EQ(post("trunk_criteria=2&tgmember1=9, 10"), "done");
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{9, 10}));
  EXPECT_EQ(wss_portmgr_pvid_get(8), 1u);
  EXPECT_EQ(wss_portmgr_pvid_get(9), 1u);
}

TEST_F(TrunkForm, AChipRefusalLeavesManagerAndChipAgreeing) {
  ASSERT_EQ(post("trunk_criteria=1&tgmember1=1, 2"), "done");
  UserPortBitmap ports{};
  ASSERT_EQ(upbmp_alloc(&ports, 26), 0);
  upbmp_add(&ports, 3);
  upbmp_add(&ports, 4);
  // A criterion the chip does not take: its invalid-parameter answer.
  EXPECT_EQ(trunk_static_set(0, &ports, -1), BCM_E_PARAM);
  upbmp_free(&ports);
  EXPECT_EQ(kit_member_count(0), -1);
  EXPECT_TRUE(trunk_member_ports(0).empty());
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(3), -1);
}

// A dynamic address learned on user port `uport` on its own, or (uport 0)
// on trunk index `trunk`.
void learn(uint8_t last, int32_t uport, int trunk = 0) {
  const bcm_mac_t mac = {0x02, 0, 0, 0, 0, last};
  bcmx_l2_addr_t a;
  bcmx_l2_addr_init(&a, mac, 1);
  if (uport == 0) {
    a.flags = BCM_L2_TRUNK_MEMBER;
    a.tgid = trunk;
  } else {
    uint32_t lp = 0;
    ASSERT_EQ(uport_to_ulpm(uport, &lp), 0);
    a.lport = static_cast<bcmx_lport_t>(lp);
  }
  ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
}

bool known(uint8_t last) {
  const bcm_mac_t mac = {0x02, 0, 0, 0, 0, last};
  bcmx_l2_addr_t a;
  return bcmx_l2_addr_get(mac, 1, &a) == BCM_E_NONE;
}

TEST_F(TrunkForm, LearnedAddressesGoOnlyWithTheMembersThatMove) {
  ASSERT_EQ(post("trunk_criteria=1&tgmember1=1, 2&tgmember2=&tgmember3="), "done");
  learn(1, 0, 0);  // on trunk 1
  learn(7, 7);
  learn(9, 9);
  // The same form again: nothing learned goes.
  ASSERT_EQ(post("trunk_criteria=1&tgmember1=1, 2&tgmember2=&tgmember3="), "done");
  EXPECT_TRUE(known(1) && known(7) && known(9));
  // Port 7 joins: what it learned on its own goes, the trunk's stays.
  ASSERT_EQ(post("trunk_criteria=1&tgmember1=1, 2, 7&tgmember2=&tgmember3="), "done");
  EXPECT_TRUE(known(1) && !known(7) && known(9));
  // Port 2 leaves: the trunk's addresses go.
  ASSERT_EQ(post("trunk_criteria=1&tgmember1=1, 7&tgmember2=&tgmember3="), "done");
  EXPECT_TRUE(!known(1) && known(9));

  // The current members cannot be read: the flush fails and the trunk is
  // left as it was.
  learn(1, 0, 0);
  UserPortBitmap ports{};
  ASSERT_EQ(upbmp_alloc(&ports, 26), 0);
  upbmp_add(&ports, 3);
  upbmp_add(&ports, 4);
  sal_alloc_fail_next(1, "user_bmp");
  EXPECT_EQ(trunk_static_set(0, &ports, 1), kTrunkFlushFailed);
  sal_alloc_fail_next(0);
  upbmp_free(&ports);
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(kit_member_count(0), 2);
  EXPECT_TRUE(known(1));
}

// LACP runs on user ports 5 and 6 only.
int lacp_on_5_and_6(int32_t index) { return index == 4 || index == 5 ? 0 : 279; }
int no_lacp(int32_t) { return 279; }

TEST_F(TrunkForm, AnLacpTrunkIsShownAsSuchAndLeftAlone) {
  UserPortBitmap ports{};
  ASSERT_EQ(upbmp_alloc(&ports, 26), 0);
  upbmp_add(&ports, 5);
  upbmp_add(&ports, 6);
  ASSERT_EQ(trunk_static_set(1, &ports, 3), 0);
  upbmp_free(&ports);
  lacp_ports_register({lacp_on_5_and_6, nullptr});

  EXPECT_EQ(post("trunk_criteria=1&tgmember1=1, 2&tgmember2=0, 0, 0, 0&tgmember3="), "done");
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(trunk_member_ports(1), (std::vector<int32_t>{5, 6}));
  const std::string reply = post("trunk_criteria=1&tgmember1=5, 7");
  EXPECT_NE(reply.find("Algumas portas j\xe1 est\xe3o ativas com LACP"), std::string::npos) << reply;
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{1, 2}));

  // The trunk table, two trunks a row: trunk 1 and 3 in row 0, trunk 2
  // and none in row 1.
  const struct {
    SspTagParams params;
    const char* text;
  } cells[] = {
      {{{11, 0, 10}}, "Static"}, {{{11, 1, 10}}, "LACP"}, {{{11, 0, 13}}, "Static"}, {{{11, 1, 13}}, "&nbsp;"},
  };
  for (const auto& c : cells) {
    SspTagResult result;
    sspvar_trunk_tag(&c.params, &result, nullptr);
    EXPECT_STREQ(result.str, c.text) << c.params.p[1] << " " << c.params.p[2];
  }
  lacp_ports_register({no_lacp, nullptr});
}

}  // namespace
