// The VLAN list and VLAN port settings handlers in-process: forms checked
// whole before anything changes (a refused form leaves the switch and its
// saved items as they were), the deletes that must not happen, and the list
// page chosen from any page number.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_vlan.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_portsetting_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_private_vlan_edge_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_vlaningressfilter_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_new_default_vid_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pagevlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_createvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_createmvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_delvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_switchpage_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_vlanlist_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_vlanlist_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace {

constexpr int kPorts = 26;

// The list page: "k=<page>;" then "<vid>," per row.
const SspItem kList[] = {
    {SSP_ITEM_TEXT, 0, 2, 0, 0, SspItemTarget{.text = "k="}},
    {SSP_ITEM_VAR, 0, 32, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_TEXT, 0, 1, 0, 0, SspItemTarget{.text = ";"}},
    {SSP_ITEM_LOOP, 3, 0, 0, 0, SspItemTarget{.loop = ssploop_vlanlist_tag_index}},
    {SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL, 0, 36, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_TEXT, 0, 1, 0, 0, SspItemTarget{.text = ","}},
    {SSP_ITEM_LOOP | SSP_ITEM_LAST, 3, 0, 0, 0, SspItemTarget{.loop = nullptr}},
};
const SspItem kDone[] = {{SSP_ITEM_TEXT | SSP_ITEM_LAST, 0, 4, 0, 0, SspItemTarget{.text = "done"}}};
const SspItem kPvlan[] = {{SSP_ITEM_TEXT | SSP_ITEM_LAST, 0, 6, 0, 0, SspItemTarget{.text = "groups"}}};
const SspItem kError[] = {
    {SSP_ITEM_VAR, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_title}},
    {SSP_ITEM_TEXT, 0, 1, 0, 0, SspItemTarget{.text = "|"}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_message}},
};
const SspUrl kUrls[] = {
    {"createmvlan.cgi", ssphandler_createmvlan_cgi, kList, 0x4000},
    {"createvlan.cgi", ssphandler_createvlan_cgi, kList, 0x4000},
    {"delvlan.cgi", ssphandler_delvlan_cgi, kList, 0x4000},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"new_default_vid.cgi", ssphandler_new_default_vid_cgi, kDone, 0x4000},
    {"pagevlan.cgi", ssphandler_pagevlan_cgi, kList, 0x4000},
    {"portsetting.cgi", ssphandler_portsetting_cgi, kDone, 0x4000},
    {"private_vlan_edge.cgi", ssphandler_private_vlan_edge_cgi, kDone, 0x4000},
    {"pvlanview.htm", nullptr, kPvlan, 0x0},
    {"switchpage.cgi", ssphandler_switchpage_cgi, kList, 0x4000},
    {"vlaningressfilter.cgi", ssphandler_vlaningressfilter_cgi, kDone, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

std::string post(const std::string& path, const std::string& body) {
  const std::string raw = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
  return web_drive(kRealm, raw).body;
}

// Everything these pages set, live and saved.
std::string state() {
  std::string s;
  for (uint32_t p = 1; p <= kPorts; ++p) {
    uint32_t lp = 0;
    uint32_t prot = 9;
    uint32_t drop = 9;
    uint32_t filter = 9;
    uport_to_ulpm(static_cast<int32_t>(p), &lp);
    wss_vlanmgr_protected_port_get(static_cast<int32_t>(lp), &prot);
    wss_vlanmgr_drop_non1q_get(static_cast<int32_t>(lp), &drop);
    wss_vlanmgr_ingress_filter_get(static_cast<int32_t>(lp), &filter);
    s += std::to_string(wss_portmgr_pvid_get(p - 1)) + "/" + std::to_string(prot) + std::to_string(drop) +
         std::to_string(filter) + " ";
  }
  for (uint32_t i = 0; i < wss_vlanmgr_count(); ++i) s += "v" + std::to_string(wss_vlanmgr_vid_get(i));
  uint32_t mgmt = 0;
  mgmtvlan_get(&mgmt);
  s += " d" + std::to_string(wss_vlanmgr_default_vid_get()) + " m" + std::to_string(mgmt);
  for (const char* item : {"vlan", "portconf", "protected", "noneq", "ingressfilter", "mgmtvlan"}) {
    const char* v = nvram_get(item);
    s += std::string(" ") + item + "=" + std::to_string(std::hash<std::string>{}(v != nullptr ? v : "-"));
  }
  return s;
}

std::string pvids(const std::string& first, int more_ports = kPorts - 1) {
  std::string s = first + ",";
  for (int i = 0; i < more_ports; ++i) s += "1,";
  return s;
}

// One more drop entry than there are ports.
std::string drop27() {
  std::string s = "0";
  for (int i = 0; i < kPorts; ++i) s += ", 0";
  return s;
}

class VlanPagesTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_vlans_8021q();
    config_init();
    mgmtvlan_set(1);
    // VLAN 10 holds ports 1-2 untagged (also in VLAN 1).
    ASSERT_EQ(wss_vlanmgr_create(10), 0);
    ASSERT_EQ(wss_vlanmgr_static_set(10, 1), 0);
    UserPortBitmap m;
    ASSERT_EQ(upbmp_alloc(&m, kPorts), 0);
    upbmp_add(&m, 1);
    upbmp_add(&m, 2);
    ASSERT_EQ(wss_vlanmgr_set(10, &m, &m), 0);
    upbmp_free(&m);
    ASSERT_EQ(config_save_all(), 1);
  }
  void TearDown() override {
    nvram_unset("filler");
    mgmtvlan_set(1);
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }
};

TEST_F(VlanPagesTest, RefusedFormsChangeNothing) {
  const std::string ones(kPorts, '1');
  const std::string drop = "0, 0";
  const std::string pvid_absent = "Configura\xe7\xf5" "es da porta|PVID n\xe3o \xe9 uma VLAN id inexistente!";
  const std::string protect_bad = "Valor inv\xe1lido para porta protegida!";
  const std::string drop_bad = "Descartar pacotes N\xe3o 1Q|index &gt;= webutil_show_error";
  const std::string bad_vid = "Identificador Inv\xe1lido para a VLAN!";
  const struct {
    const char* path;
    std::string body;
    std::string text;
  } cases[] = {
      {"/portsetting.cgi", "pvid=" + pvids("30") + "&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=" + pvids("0") + "&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=" + pvids("0x10") + "&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=" + pvids("1", kPorts - 2) + "&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=" + pvids("1", kPorts) + "&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=1,,1&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=" + std::string(300, '1') + "&protect=" + ones + "&dropnq=" + drop, pvid_absent},
      // Port 3 is no member of VLAN 10.
      {"/portsetting.cgi", "pvid=1,1,10," + pvids("1", kPorts - 4) + "&protect=" + ones + "&dropnq=" + drop,
       "Porta 3 n\xe3o pertence \xe0 VLAN 10!"},
      {"/portsetting.cgi", "protect=" + ones + "&pvid=" + pvids("10") + "&dropnq=" + drop, pvid_absent},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones, pvid_absent},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones.substr(1) + "&dropnq=", protect_bad},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones + "x&dropnq=", protect_bad},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones + "&dropnq=2", drop_bad},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones + "&dropnq=1,,1", drop_bad},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones + "&dropnq=1 1", drop_bad},
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones + "&dropnq=" + drop27(), drop_bad},
      {"/private_vlan_edge.cgi", "ppbm=" + ones + "1", protect_bad},
      {"/private_vlan_edge.cgi", "ppbm=" + ones + "&x=1", protect_bad},
      {"/vlaningressfilter.cgi", "checkvid=3", bad_vid},
      {"/vlaningressfilter.cgi", "checkvid=1&checkvid=1", bad_vid},
      {"/new_default_vid.cgi", "vlanid=20", "Alterar VLAN ID padr\xe3o|"},
      {"/new_default_vid.cgi", "vlanid=65546", "Alterar VLAN ID padr\xe3o|"},
      {"/createvlan.cgi", "newid=4095", bad_vid},
      {"/createmvlan.cgi", "newidmin=12&newidmax=11", bad_vid},
      {"/createmvlan.cgi", "newidmin=5&newidmax=10", "Valor Incorreto para a VLAN!"},
      {"/createmvlan.cgi", "newidmin=2&newidmax=256", "N\xfamero de VLANs excedeu 256!"},
      {"/delvlan.cgi", "id=1", "Opera\xe7\xe3o falhou"},
      {"/delvlan.cgi", "id=10&id=10", "A VLAN inserida n\xe3o existe!"},
      {"/switchpage.cgi", "vtype=2", bad_vid},
      {"/switchpage.cgi", "vtype=1&vtype=1", bad_vid},
  };
  const std::string before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_NE(post(c.path, c.body).find(c.text), std::string::npos) << c.path;
    EXPECT_EQ(state(), before);
  }
}

TEST_F(VlanPagesTest, PortSettingsApplyAndSave) {
  // Port 1 to PVID 10, port 2 protected, port 3 drops untagged frames; a
  // short drop list leaves the rest at 0.
  std::string protect(kPorts, '1');
  protect[1] = '0';
  EXPECT_EQ(post("/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + protect + "&dropnq=0, 0, 1"), "done");
  const std::string after = state();
  EXPECT_EQ(after.substr(0, 24), "10/000 1/100 1/010 1/000");
  // Saved: loading the items back gives the same.
  ASSERT_EQ(config_load_group(0xffffffffu), 1);
  EXPECT_EQ(state(), after);

  // The uplink page: '1' an uplink, anything else protected.
  EXPECT_EQ(post("/private_vlan_edge.cgi", "ppbm=0" + std::string(kPorts - 1, '1')), "done");
  EXPECT_EQ(state().substr(0, 18), "10/100 1/000 1/010");
}

TEST_F(VlanPagesTest, ChangesTheNvramDoesNotTakeAreSaid) {
  // A full NVRAM: no item can be written; each change stays in force and the
  // page says it was not saved, never "done".
  ASSERT_EQ(nvram_set("filler", std::string(kNvramPartitionSize, 'x').c_str()), 0);
  const std::string not_saved = "|Falha ao salvar a configura\xe7\xe3o!";
  const std::string ones(kPorts, '1');
  const struct {
    const char* path;
    std::string body;
    std::string reply;
  } cases[] = {
      {"/portsetting.cgi", "pvid=" + pvids("10") + "&protect=" + ones + "&dropnq=0",
       "Configura\xe7\xf5" "es da porta" + not_saved},
      {"/private_vlan_edge.cgi", "ppbm=0" + ones.substr(1), "Definir Limite de VLAN Privada" + not_saved},
      {"/vlaningressfilter.cgi", "checkvid=0", "Aplicar filtro de entrada na VLAN" + not_saved},
      {"/new_default_vid.cgi", "vlanid=10", "Alterar VLAN ID padr\xe3o" + not_saved},
      // The mode changes (the VLANs go): last.
      {"/switchpage.cgi", "vtype=1", "Alterar o modo de VLAN" + not_saved},
  };
  for (const auto& c : cases) EXPECT_EQ(post(c.path, c.body), c.reply) << c.path;
  uint32_t mode = 0;
  wss_vlanmgr_mode_get(&mode);
  EXPECT_EQ(mode, 1u);  // in force all the same
  nvram_unset("filler");
  EXPECT_EQ(post("/private_vlan_edge.cgi", "ppbm=" + ones), "done");
}

TEST_F(VlanPagesTest, DeletesKeepVlan1AndTheDefault) {
  ASSERT_EQ(bcmx_vlan_default_set(10), BCM_E_NONE);
  const std::string before = state();
  EXPECT_NE(post("/delvlan.cgi", "id=10").find("Opera\xe7\xe3o falhou"), std::string::npos);
  EXPECT_EQ(state(), before);
  ASSERT_EQ(bcmx_vlan_default_set(1), BCM_E_NONE);

  // The management VLAN goes back to 1 and that is saved.
  ASSERT_EQ(mgmtvlan_set(10), 0);
  EXPECT_EQ(post("/delvlan.cgi", "id=10"), "k=0;1,");
  uint32_t mgmt = 0;
  ASSERT_EQ(mgmtvlan_get(&mgmt), 0);
  EXPECT_EQ(mgmt, 1u);
  ASSERT_EQ(mgmtvlan_set(10), 0);
  ASSERT_EQ(config_load_item("mgmtvlan"), 1);
  ASSERT_EQ(mgmtvlan_get(&mgmt), 0);
  EXPECT_EQ(mgmt, 1u);
}

TEST_F(VlanPagesTest, ListPageFromAnyPageNumber) {
  ASSERT_EQ(post("/createmvlan.cgi", "newidmin=20&newidmax=30").substr(0, 4), "k=0;");
  // 13 VLANs: pages 0-2.
  const struct {
    const char* form;
    const char* page;
  } cases[] = {
      {"curpage=0&pagemode=1", "k=1;23,24,25,26,27,"},
      {"curpage=1&pagemode=1", "k=2;28,29,30,"},
      {"curpage=2&pagemode=1", "k=2;28,29,30,"},
      {"curpage=4294967294&pagemode=1", "k=2;28,29,30,"},
      {"curpage=4294967295&pagemode=1", "k=0;1,10,20,21,22,"},
      {"curpage=0&pagemode=0", "k=0;1,10,20,21,22,"},
      {"curpage=2&pagemode=0", "k=1;23,24,25,26,27,"},
      {"curpage=-1&pagemode=0", "k=0;1,10,20,21,22,"},
      {"curpage=1&pagemode=2", "k=0;1,10,20,21,22,"},
      {"pagemode=1&curpage=0", "k=0;1,10,20,21,22,"},
      {"", "k=0;1,10,20,21,22,"},
  };
  for (const auto& c : cases) EXPECT_EQ(post("/pagevlan.cgi", c.form), c.page) << c.form;
}

TEST_F(VlanPagesTest, ModeSwitchShowsTheModesPage) {
  EXPECT_EQ(post("/switchpage.cgi", "vtype=0"), "k=0;1,10,");
  EXPECT_EQ(post("/switchpage.cgi", "vtype=1"), "groups");
  uint32_t mode = 0;
  ASSERT_EQ(wss_vlanmgr_mode_get(&mode), 0);
  EXPECT_EQ(mode, kVlanModePortBased);
  EXPECT_EQ(post("/switchpage.cgi", "vtype=0"), "k=0;1,");
}

}  // namespace
