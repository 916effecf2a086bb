// The VLAN member editors and the membership update behind them: the LAG
// rule, a port's last VLAN, the PVID moves, and forms that change nothing.
//
// The switch: VLAN 10 holds 1 untagged and 2 tagged, VLAN 20 holds 2 and
// 7, 8 untagged; every port is also in VLAN 1 except 7 and 8; trunk 1 holds
// ports 7 and 8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/lacp_ports.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"
#include "web/pages/vlan_member.h"
#include "web/pages/vlan_tags.h"
#include "web/pages/web_common.h"

namespace {

uint64_t mask(std::initializer_list<int> ports) {
  uint64_t m = 0;
  for (int p : ports) m |= uint64_t{1} << (p - 1);
  return m;
}

// What the manager holds of a VLAN, as the editors print it.
std::string states(uint32_t vid) {
  uint64_t m = 0;
  uint64_t u = 0;
  if (web_vlan_masks(vid, &m, &u) != 0) return "absent";
  char out[64];
  web_vlan_format_states(out, sizeof out, m, u);
  return out;
}

struct Reply {
  int rc = 0;
  std::string title;
  std::string message;
  uint32_t current = 0;
};

class VlanMemberTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_vlans_8021q();
    trunkmgr_init();
    config_init();
    for (const char* item : {"vlan", "portconf"}) ASSERT_EQ(config_restore_factory_item(item), 1) << item;
    ASSERT_EQ(wss_vlanmgr_create(10), 0);
    ASSERT_EQ(wss_vlanmgr_create(20), 0);
    wss_vlanmgr_static_set(10, 1);
    wss_vlanmgr_static_set(20, 1);
    Bmp m10{1, 2};
    Bmp u10{1};
    ASSERT_EQ(wss_vlanmgr_set(10, &m10.b, &u10.b), 0);
    Bmp m20{2, 7, 8};
    Bmp u20{7, 8};
    ASSERT_EQ(wss_vlanmgr_set(20, &m20.b, &u20.b), 0);
    wss_portmgr_pvid_set(6, 20);
    wss_portmgr_pvid_set(7, 20);
    Bmp m1;
    for (int p = 1; p <= 26; ++p) {
      if (p != 7 && p != 8) upbmp_add(&m1.b, p);
    }
    ASSERT_EQ(wss_vlanmgr_set(1, &m1.b, &m1.b), 0);
    Bmp t{7, 8};
    ASSERT_EQ(trunkmgr_set(0, &t.b), 0);
    ASSERT_EQ(config_save_item("vlan"), 1);
    ASSERT_EQ(config_save_item("portconf"), 1);
  }
  void TearDown() override {
    trunkmgr_init();
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }

  static Reply post(SspHandler handler, const std::vector<std::pair<std::string, std::string>>& form) {
    std::vector<SspFormVar> vars;
    for (const auto& [n, v] : form) vars.push_back({n.c_str(), v.c_str()});
    SspHandlerCall call;
    call.op = SSP_OP_CGI;
    call.vars = vars.data();
    call.count = static_cast<uint32_t>(vars.size());
    auto* req = new WebRequest;
    Reply r;
    r.rc = handler(&call, req);
    auto text = [req](auto key) {
      const char* t = static_cast<const char*>(ssp_private_get(req, ssp_key(key)));
      return std::string(t != nullptr ? t : "");
    };
    r.title = text(&sspvar_errormsg_tag_title);
    r.message = text(&sspvar_errormsg_tag_message);
    r.current = web_vlan_current_set_in(req) ? web_vlan_current(req) : 0;
    ssp_request_free(req);
    return r;
  }
};

TEST_F(VlanMemberTest, UpdateRulesAndPvidMoves) {
  struct Case {
    const char* what;
    uint32_t vid;
    uint64_t member, untagged;
    const char* title;    // "" when applied
    const char* message;
    std::vector<std::pair<int, uint32_t>> pvids;  // port, PVID after
  };
  const Case cases[] = {
      {"half a trunk", 10, mask({1, 2, 7}), 0, "Configurar VLAN",
       "Os membros do LAG 1 n\xe3o pertencem \xe0 VLAN 10", {}},
      {"a port's last VLAN", 20, mask({2}), 0, "Configurar VLAN", "Porta: 7. Somente pertence \xe0 VLAN 20", {}},
      {"whole trunk joins tagged", 10, mask({1, 2, 7, 8}), mask({1}), "", "", {{7, 20}}},
      {"untagged set outside the members is dropped", 10, mask({1}), mask({1, 3}), "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string nv_before = nv("vlan");
    SspHandlerCall call;
    auto* req = new WebRequest;
    const int rc = web_vlan_membership_update(&call, req, c.vid, c.member, c.untagged, "Configurar VLAN",
                                              {"portas membro =", "portas membro sem tag ="});
    const char* title = static_cast<const char*>(ssp_private_get(req, ssp_key(&sspvar_errormsg_tag_title)));
    const char* msg = static_cast<const char*>(ssp_private_get(req, ssp_key(&sspvar_errormsg_tag_message)));
    EXPECT_EQ(std::string(title != nullptr ? title : ""), c.title);
    EXPECT_EQ(std::string(msg != nullptr ? msg : ""), c.message);
    ssp_request_free(req);
    if (c.title[0] != '\0') {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(nv("vlan"), nv_before) << "a refusal saves nothing";
    } else {
      EXPECT_EQ(rc, 0);
      uint64_t m = 0;
      uint64_t u = 0;
      ASSERT_EQ(web_vlan_masks(c.vid, &m, &u), 0);
      EXPECT_EQ(m, c.member);
      EXPECT_EQ(u, c.untagged & c.member);
      EXPECT_NE(nv("vlan"), nv_before) << "an applied change is saved";
    }
    for (const auto& [p, v] : c.pvids) EXPECT_EQ(wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)), v) << p;
  }
}

TEST_F(VlanMemberTest, LeavingPortsTakeTheHighestOtherVlanAsPvid) {
  // Port 2 (in 1, 10 and 20) with PVID 10 leaves 10: 20 is the highest other
  // VLAN holding it. Port 1 (in 1 and 10) with PVID 10 falls back to 1.
  wss_portmgr_pvid_set(0, 10);
  wss_portmgr_pvid_set(1, 10);
  const Reply r = post(ssphandler_setvlan_cgi, {{"vid", "10"}, {"values", "0000000000000000000000000"}});
  ASSERT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(wss_portmgr_pvid_get(0), 1u);
  EXPECT_EQ(wss_portmgr_pvid_get(1), 20u);
  EXPECT_EQ(states(10), "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(r.current, 10u);
  // Port 8 is in VLAN 20 only: marking it as leaving is refused with the
  // ports named, G1 as such.
  const Reply last = post(ssphandler_setvlan_cgi, {{"vid", "20"}, {"values", "02"}, {"isavlan", "0,0,0,0,0,0,0,1"}});
  EXPECT_EQ(last.rc, 1);
  EXPECT_EQ(last.message, "Porta: 8. Somente pertence \xe0 VLAN 20");
  EXPECT_EQ(states(20), "0,2,0,0,0,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}

TEST_F(VlanMemberTest, NewVlanCreatesWithMembersOrNothing) {
  const Reply lag = post(ssphandler_newvlan_cgi, {{"newid", "30"}, {"values", "0000002"}});
  EXPECT_EQ(lag.rc, 1);
  EXPECT_EQ(lag.title, "VLAN");
  EXPECT_EQ(lag.message, "Os membros do LAG 1 n\xe3o pertencem \xe0 VLAN 30");
  EXPECT_EQ(wss_vlanmgr_exists(30), 0);

  const std::string before = nv("vlan");
  const Reply ok = post(ssphandler_newvlan_cgi, {{"newid", "30"}, {"values", "12000022"}});
  ASSERT_EQ(ok.rc, 0) << ok.message;
  EXPECT_EQ(ok.current, 30u);
  EXPECT_EQ(states(30), "1,2,0,0,0,0,2,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(states(1).substr(0, 3), "1,1") << "other VLANs keep their members";
  EXPECT_EQ(wss_vlanmgr_static_get(30), 1) << "kept in the saved settings";
  EXPECT_NE(nv("vlan"), before);

  const Reply again = post(ssphandler_newvlan_cgi, {{"newid", "30"}, {"values", "1"}});
  EXPECT_EQ(again.title, "Erro ao Inserir VLAN");
  EXPECT_EQ(again.message, "Valor Incorreto para a VLAN!");
}

TEST_F(VlanMemberTest, APortHoldingAStaticGroupStaysWithItsPvid) {
  mcastmgr_addr_entry e;
  std::memcpy(e.name, "grp", 3);
  e.vid = 10;
  const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0, 0, 0x42};
  std::memcpy(e.mac, mac, 6);
  upbmp_alloc(&e.ports, 26);
  upbmp_add(&e.ports, 1);
  const int added = mcastmgr_addr_add(&e);
  upbmp_free(&e.ports);
  ASSERT_EQ(added, 0);
  wss_portmgr_pvid_set(0, 10);
  const Reply r = post(ssphandler_setvlan_cgi, {{"vid", "10"}, {"values", "02"}});
  mcastmgr_addr_clear_all();
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.message, "Porta inv\xe1lida");
  EXPECT_EQ(states(10), "1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(wss_portmgr_pvid_get(0), 10u);
}

TEST_F(VlanMemberTest, BadFormsChangeNothing) {
  using Form = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    SspHandler handler;
    Form form;
    const char* message;
  };
  const std::string inv = "Identificador Inv\xe1lido para a VLAN!";
  const std::string bad = "par\xe2metro inv\xe1lido";
  const Case cases[] = {
      {"VLAN 0", ssphandler_newvlan_cgi, {{"newid", "0"}, {"values", "1"}}, inv.c_str()},
      {"VLAN 1", ssphandler_newvlan_cgi, {{"newid", "1"}, {"values", "1"}}, inv.c_str()},
      {"VLAN 4095", ssphandler_newvlan_cgi, {{"newid", "4095"}, {"values", "1"}}, inv.c_str()},
      {"letters", ssphandler_newvlan_cgi, {{"newid", "abc"}, {"values", "1"}}, inv.c_str()},
      {"reordered", ssphandler_newvlan_cgi, {{"values", "1"}, {"newid", "40"}}, bad.c_str()},
      {"extra", ssphandler_newvlan_cgi, {{"newid", "40"}, {"values", "1"}, {"x", "1"}}, bad.c_str()},
      {"missing", ssphandler_newvlan_cgi, {{"newid", "40"}}, bad.c_str()},
      {"too long", ssphandler_newvlan_cgi, {{"newid", "40"}, {"values", std::string(27, '1')}}, bad.c_str()},
      {"absent VLAN", ssphandler_setvlan_cgi, {{"vid", "99"}, {"values", "1"}}, "VLAN 99 n\xe3o existe!"},
      {"VLAN 4095", ssphandler_setvlan_cgi, {{"vid", "4095"}, {"values", "1"}}, "VLAN 0 n\xe3o existe!"},
      {"reordered", ssphandler_setvlan_cgi, {{"values", "1"}, {"vid", "10"}}, bad.c_str()},
      {"27 ports", ssphandler_setvlan_cgi, {{"vid", "10"}, {"values", std::string(27, '2')}}, bad.c_str()},
      {"27 leaving entries", ssphandler_setvlan_cgi,
       {{"vid", "10"}, {"values", "12"}, {"isavlan", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}},
       bad.c_str()},
      {"isavlan too long", ssphandler_setvlan_cgi, {{"vid", "10"}, {"values", "12"}, {"isavlan", std::string(100, '0')}},
       bad.c_str()},
      {"isavlan letters", ssphandler_setvlan_cgi, {{"vid", "10"}, {"values", "12"}, {"isavlan", "0,x"}}, bad.c_str()},
  };
  const std::string vlan_before = nv("vlan");
  const std::string port_before = nv("portconf");
  for (const Case& c : cases) {
    const Reply r = post(c.handler, c.form);
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
  }
  EXPECT_EQ(nv("vlan"), vlan_before);
  EXPECT_EQ(nv("portconf"), port_before);
  EXPECT_EQ(wss_vlanmgr_count(), 3);
  EXPECT_EQ(states(10), "1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}

}  // namespace
