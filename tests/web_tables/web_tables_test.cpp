// The URL tables that the web page compiler makes from web/assets/urls.txt:
// every row of the product's URL list present once with its flags, tables
// sorted and ended, pages well formed, and the lookup of a few rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "web/server/ssp.h"
#include "web/server/web_auth.h"

namespace {

struct Row {
  const char* name;
  uint32_t flags;
};

// The main realm's URL list with the flags the product gives each row.
const Row kMainRows[] = {
    // The frameset (1)
    {"", 0x201},
    // Style sheets and scripts (10)
    {"qm5931_default.css", 0x202}, {"qm5931_home.css", 0x202}, {"qm5931_newlink.css", 0x202},
    {"left.css", 0x202}, {"tree.css", 0x202}, {"qm5931_common_functions.js", 0x202},
    {"qm5931_home.js", 0x202}, {"qm5931_tab_items.js", 0x202}, {"imgpreload.js", 0x202},
    {"tree.js", 0x202},
    // Pictures (21)
    {"wesplau.jpg", 0x202}, {"productphoto.gif", 0x202}, {"paneld.gif", 0x201},
    {"sw_darkblue.gif", 0x202}, {"sw_down_err.gif", 0x202}, {"sw_down_jack.gif", 0x202},
    {"sw_down_link.gif", 0x202}, {"sw_down_rj45.gif", 0x202}, {"sw_larrow.gif", 0x202},
    {"sw_lmenu.gif", 0x202}, {"sw_logo_qm5931.gif", 0x202}, {"sw_panel_qm5931.gif", 0x202},
    {"sw_rarrow.gif", 0x202}, {"sw_sfpdown_linkup.gif", 0x202}, {"sw_sfpdown_nolink.gif", 0x202},
    {"sw_sfpup_linkup.gif", 0x202}, {"sw_sfpup_nolink.gif", 0x202}, {"sw_up_err.gif", 0x202},
    {"sw_up_jack.gif", 0x202}, {"sw_up_link.gif", 0x202}, {"sw_up_rj45.gif", 0x202},
    // Downloads (3)
    {"switch.cfg", 0xa4080}, {"firmware.bin", 0x1a4000}, {"events.csv", 0x84000},
    // Pages with a handler (5)
    {"fupgrade.htm", 0x4081}, {"lacp_port.htm", 0x4000}, {"lag_lacp.htm", 0x4000},
    {"logfind.htm", 0x4000}, {"logview.htm", 0x4000},
    // Pages (134)
    {"addpvlan.htm", 0x0}, {"admin_copystatus.htm", 0x81}, {"admin_saveconf_k37.htm", 0x0},
    {"admin_tftpconf_k37.htm", 0x0}, {"aging.htm", 0x0}, {"bleftframe.htm", 0x201},
    {"btmframe_qm5931.htm", 0x201}, {"copystatus.htm", 0x81}, {"cos.htm", 0x0},
    {"dhcp_enable.htm", 0x200}, {"dhcp_relay.htm", 0x0}, {"dhcp_relay_option.htm", 0x0},
    {"dot1x.htm", 0x0}, {"dot1xstat.htm", 0x0}, {"errormsg.htm", 0x301}, {"gvrp.htm", 0x200},
    {"gvrpmodify.htm", 0x200}, {"hidden.htm", 0x201}, {"igmp.htm", 0x0},
    {"igmp_dynamic_router_port.htm", 0x0}, {"igmpgrp.htm", 0x0}, {"index.htm", 0x0},
    {"ipaccesslist.htm", 0x0}, {"l2add.htm", 0x0}, {"l2add_secmac.htm", 0x0},
    {"l2add_secmac2.htm", 0x0}, {"l2dump.htm", 0x0}, {"l2dynamic_sanum.htm", 0x0},
    {"l2dynamic_setsanum.htm", 0x0}, {"l2manage.htm", 0x0}, {"l2sec_mac.htm", 0x0},
    {"lacp.htm", 0x0}, {"lag.htm", 0x0}, {"left.htm", 0x200}, {"left2.htm", 0x200},
    {"level_reject.htm", 0x201}, {"logger_add_k37.htm", 0x0}, {"loggers.htm", 0x0},
    {"login_in.htm", 0x201}, {"login_nb_timeout.htm", 0x201}, {"login_nb_timeout_link.htm", 0x201},
    {"login_win.htm", 0x201}, {"loginauth.htm", 0x81}, {"mirror.htm", 0x0}, {"mstp_cfg.htm", 0x0},
    {"mstp_cfgbp.htm", 0x0}, {"mstp_cfgen.htm", 0x0}, {"mstp_port.htm", 0x201},
    {"mstp_port_cost.htm", 0x81}, {"mstp_ppc.htm", 0x0}, {"mstp_pps.htm", 0x0},
    {"mstp_pshow.htm", 0x0}, {"mstp_region.htm", 0x0}, {"mstp_stat.htm", 0x201},
    {"mstp_status.htm", 0x0}, {"mstp_vlan.htm", 0x201}, {"newip.htm", 0x81},
    {"panel_system.htm", 0x0}, {"password.htm", 0x81}, {"ping.htm", 0x0}, {"portconf.htm", 0x0},
    {"portsecurity.htm", 0x0}, {"portsetting.htm", 0x0}, {"porttovlan.htm", 0x0},
    {"pvlanview.htm", 0x0}, {"qos.htm", 0x0}, {"qos_advanced.htm", 0x0}, {"qos_enhance.htm", 0x0},
    {"qos_port.htm", 0x0}, {"queue.htm", 0x0}, {"queue_num.htm", 0x0}, {"radius.htm", 0x0},
    {"rate.htm", 0x0}, {"redirect.htm", 0x101}, {"reset.htm", 0x81}, {"rmon_lite.htm", 0x0},
    {"rmonlite_alarm_overview.htm", 0x0}, {"rmonlite_event_overview.htm", 0x0},
    {"rmonlite_eventlog_indexview.htm", 0x0}, {"rmonlite_histctrl_overview.htm", 0x0},
    {"rmonlite_histstat_indexview.htm", 0x0}, {"rmonlite_stat_overview.htm", 0x0},
    {"rmonlite_top.htm", 0x0}, {"rstp.htm", 0x0}, {"rstp_port.htm", 0x81}, {"rstpport.htm", 0x81},
    {"secmac_add.htm", 0x0}, {"secmac_guard.htm", 0x0}, {"secmac_num.htm", 0x0},
    {"setip.htm", 0x80}, {"setport_g1_g2.htm", 0x0}, {"snmp_community.htm", 0x0},
    {"snmp_community_list.htm", 0x0}, {"snmp_community_new.htm", 0x0}, {"snmp_config.htm", 0x0},
    {"snmp_group.htm", 0x0}, {"snmp_group_list.htm", 0x0}, {"snmp_group_new.htm", 0x0},
    {"snmp_id.htm", 0x0}, {"snmp_trap.htm", 0x0}, {"snmp_trap_list.htm", 0x0},
    {"snmp_trap_new.htm", 0x0}, {"snmp_user.htm", 0x0}, {"snmp_user_list.htm", 0x0},
    {"snmp_user_new.htm", 0x0}, {"ssh.htm", 0x200}, {"ssh_chg_key_seccess.htm", 0x0},
    {"ssl.htm", 0x200}, {"stat_mc.htm", 0x0}, {"stat_mc_tbl.htm", 0x81}, {"stat_mcmodify.htm", 0x0},
    {"statist.htm", 0x0}, {"storm.htm", 0x0}, {"sw_test.htm", 0x200}, {"system.htm", 0x1},
    {"tacadd.htm", 0x201}, {"tacplus.htm", 0x201}, {"tftpupgrade_k37.htm", 0x0}, {"time.htm", 0x0},
    {"tleftframe.htm", 0x201}, {"trunk.htm", 0x0}, {"upgstatus.htm", 0x81}, {"vlan.htm", 0x0},
    {"vlan_default.htm", 0x0}, {"vlan_porttovlan.htm", 0x0}, {"vlan_redirect.htm", 0x0},
    {"vlan_vlantoport.htm", 0x0}, {"vlancreate.htm", 0x0}, {"vlanedge_private.htm", 0x0},
    {"vlanlist.htm", 0x0}, {"vlannew.htm", 0x0}, {"vlannew_default.htm", 0x0},
    {"vlantoport.htm", 0x0}, {"webadmin.htm", 0x81},
    // Form handlers (153)
    {"addpvlan.cgi", 0x4000}, {"aging.cgi", 0x4000}, {"changekey.cgi", 0x4000},
    {"clear_counter.cgi", 0x4000}, {"cos.cgi", 0x4000}, {"counters.cgi", 0x4000},
    {"createmvlan.cgi", 0x4000}, {"createvlan.cgi", 0x4000}, {"delcommunity.cgi", 0x4000},
    {"delgroup.cgi", 0x4000}, {"delpvlan.cgi", 0x4000}, {"deltrap.cgi", 0x4000},
    {"deluser.cgi", 0x4000}, {"delvlan.cgi", 0x4000}, {"dhcprelay.cgi", 0x4000},
    {"dot1x.cgi", 0x4000}, {"dot1xp.cgi", 0x4000}, {"editcommunity.cgi", 0x4000},
    {"editgroup.cgi", 0x4000}, {"edittrap.cgi", 0x4000}, {"edituser.cgi", 0x4000},
    {"fbackup.cgi", 0x4000}, {"fiberportset.cgi", 0x4000}, {"fup.cgi", 0x4000},
    {"fupgrade.cgi", 0x108081}, {"gvrp.cgi", 0x4000}, {"gvrpmodify.cgi", 0x4000},
    {"igmpsnoop.cgi", 0x4080}, {"ipaccesslist.cgi", 0x4000}, {"l2add.cgi", 0x4000},
    {"l2add_static_secmac.cgi", 0x4000}, {"l2clear.cgi", 0x4000}, {"l2del.cgi", 0x4000},
    {"l2del_static_secmac.cgi", 0x4000}, {"l2dump.cgi", 0x4000}, {"l2lookup.cgi", 0x4000},
    {"l2secmac_showport.cgi", 0x4000}, {"lacp.cgi", 0x4000}, {"lacpport.cgi", 0x4000},
    {"leave_page.cgi", 0x4000}, {"logger_add.cgi", 0x4000}, {"logger_clr.cgi", 0x4000},
    {"logger_del.cgi", 0x4000}, {"logger_set.cgi", 0x4000}, {"login.cgi", 0x66201},
    {"loginauth_sta.cgi", 0x4080}, {"logout.cgi", 0x46001}, {"logresult.cgi", 0x4000},
    {"macguard_mode.cgi", 0x4000}, {"macguard_ports.cgi", 0x4000}, {"mcastadd.cgi", 0x4000},
    {"mcastdel.cgi", 0x4000}, {"mcastmodify.cgi", 0x4000}, {"mirror.cgi", 0x4000},
    {"mode.cgi", 0x4000}, {"modechange.cgi", 0x4000}, {"mstisetv_h.cgi", 0x4000},
    {"mstpdelv_h.cgi", 0x4000}, {"mstpirmv.cgi", 0x4000}, {"mstpps_h.cgi", 0x4000},
    {"mstpset.cgi", 0x4000}, {"mstpsetbp.cgi", 0x4000}, {"mstpsetbp_h.cgi", 0x4000},
    {"mstpsetpp.cgi", 0x4000}, {"mstpsetpp_h.cgi", 0x4000}, {"mstpsetppc.cgi", 0x4000},
    {"mstpsetppc_h.cgi", 0x4000}, {"mstpsetv_h.cgi", 0x4000}, {"mstpshowppc_h.cgi", 0x4000},
    {"new_default_vid.cgi", 0x4000}, {"newvlan.cgi", 0x4000}, {"page_secmac.cgi", 0x4000},
    {"pagecommunity.cgi", 0x4000}, {"pagegroup.cgi", 0x4000}, {"pagel2dump.cgi", 0x4000},
    {"pageshow_secmac.cgi", 0x4000}, {"pagetrap.cgi", 0x4000}, {"pageuser.cgi", 0x4000},
    {"pagevlan.cgi", 0x4000}, {"panel.cgi", 0x12201}, {"password.cgi", 0x4080},
    {"ping.cgi", 0x4000}, {"port_security.cgi", 0x4000}, {"portset.cgi", 0x4000},
    {"portsetting.cgi", 0x4000}, {"private_vlan_edge.cgi", 0x4000},
    {"qos_enhance_dscp.cgi", 0x4000}, {"qos_enhance_mode.cgi", 0x4000},
    {"qos_enhance_port.cgi", 0x4000}, {"qos_enhance_tos.cgi", 0x4000}, {"queue.cgi", 0x4000},
    {"reset.cgi", 0x4080}, {"restart.cgi", 0x4081}, {"restore.cgi", 0x108081},
    {"restored.cgi", 0x4080}, {"rmonlite_alarm_create.cgi", 0x4080},
    {"rmonlite_alarm_delete.cgi", 0x4080}, {"rmonlite_alarm_modify.cgi", 0x4080},
    {"rmonlite_event_create.cgi", 0x4080}, {"rmonlite_event_delete.cgi", 0x4080},
    {"rmonlite_event_modify.cgi", 0x4080}, {"rmonlite_eventlog_index.cgi", 0x4000},
    {"rmonlite_histctrl_modify.cgi", 0x4080}, {"rmonlite_histstat_index.cgi", 0x4000},
    {"rmonlite_stat_port.cgi", 0x4080}, {"rstpjoin.cgi", 0x4000}, {"rstpport.cgi", 0x4000},
    {"rstppset.cgi", 0x4000}, {"rstpset.cgi", 0x4000}, {"secmacadd.cgi", 0x4000},
    {"secmacdel.cgi", 0x4000}, {"secmacnum.cgi", 0x4000}, {"setip.cgi", 0x4080},
    {"setlag.cgi", 0x4000}, {"setlagvlantp.cgi", 0x4000}, {"setport.cgi", 0x4000},
    {"setrate.cgi", 0x4000}, {"setrate_show.cgi", 0x4000}, {"settime.cgi", 0x4000},
    {"setvlan.cgi", 0x4000}, {"setvlan_interface.cgi", 0x4000}, {"setvlantp.cgi", 0x4000},
    {"showaddpvlan.cgi", 0x4000}, {"showcommunity.cgi", 0x4000}, {"showgroup.cgi", 0x4000},
    {"showmcasteid.cgi", 0x4000}, {"showtac.cgi", 0x4001}, {"showtrap.cgi", 0x4000},
    {"showuser.cgi", 0x4000}, {"showvlan.cgi", 0x4000}, {"snmp_community_new.cgi", 0x4000},
    {"snmp_group_new.cgi", 0x4000}, {"snmp_id.cgi", 0x4000}, {"snmp_trap_new.cgi", 0x4000},
    {"snmp_user_new.cgi", 0x4000}, {"ssh.cgi", 0x4000}, {"ssl.cgi", 0x4000},
    {"storm_per_port.cgi", 0x4000}, {"storm_show_per_port.cgi", 0x4000}, {"switchpage.cgi", 0x4000},
    {"sys_set.cgi", 0x4080}, {"tac_sta.cgi", 0x4001}, {"tacadd.cgi", 0x4001},
    {"tacdel.cgi", 0x4001}, {"tacmod.cgi", 0x4001}, {"tftpbackup.cgi", 0x4000},
    {"tftprestore.cgi", 0x4000}, {"toport.cgi", 0x4000}, {"trunk.cgi", 0x4000},
    {"updatetime.cgi", 0x4000}, {"user_param.cgi", 0x4000}, {"vlaningressfilter.cgi", 0x4000},
    {"webadmin.cgi", 0x4080},
};

// Rows the list marks as public although they show settings: they are served
// only after a login (the public bit is cleared, nothing else).
const std::set<std::string_view> kLoginNeeded = {
    "dhcp_enable.htm", "gvrp.htm",    "gvrpmodify.htm", "mstp_port.htm",
    "mstp_stat.htm",   "mstp_vlan.htm", "ssh.htm",       "ssl.htm",
    "sw_test.htm",     "tacadd.htm",  "tacplus.htm",
};

uint32_t expected_flags(const Row& row) {
  return kLoginNeeded.count(row.name) ? row.flags & ~uint32_t{SSP_F_PUBLIC} : row.flags;
}

// The row's flags without the refusal of GET, the wait for a handler's work
// beside the server and the handler's own check of control characters,
// which this list leaves aside.
uint32_t listed_flags(const SspUrl* row) {
  return row->flags & ~uint32_t{SSP_F_POST_FORM | SSP_F_WORK | SSP_F_OWN_TEXT_CHECK};
}

std::map<std::string, const SspUrl*> rows_of(const SspUrl* table) {
  std::map<std::string, const SspUrl*> rows;
  for (const SspUrl* u = table; u->name != nullptr; ++u) rows.emplace(u->name, u);
  return rows;
}

size_t count_rows(const SspUrl* table) {
  size_t n = 0;
  while (table[n].name != nullptr) ++n;
  return n;
}

// The items of a page up to and with its last item; 0 when malformed.
size_t page_length(const SspItem* items) {
  for (size_t i = 0; i < 100000; ++i) {
    if (items[i].flags & SSP_ITEM_LAST) return i + 1;
  }
  return 0;
}

// A name with only A-Z lowered, the order of the compiler's tables.
std::string folded(const char* name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const SspUrl* lookup(const SspRealm* list, const char* url, const SspRealm** realm = nullptr) {
  const SspRealm* r = list;
  const SspUrl* row = ssp_url_lookup(&r, url);
  if (realm != nullptr) *realm = r;
  return row;
}

TEST(WebTables, RealmListsHoldTheirRealmsAndEnd) {
  ASSERT_STREQ(ssp_realms_main[0].path, "/");
  EXPECT_EQ(ssp_realms_main[0].hook, &web_auth_hook);
  EXPECT_EQ(ssp_realms_main[0].flags, 0x73000u);
  ASSERT_STREQ(ssp_realms_main[1].path, "/");  // the UPnP descriptions
  EXPECT_EQ(ssp_realms_main[1].hook, nullptr);
  EXPECT_EQ(ssp_realms_main[1].flags, 0u);
  EXPECT_EQ(ssp_realms_main[2].path, nullptr);

  ASSERT_STREQ(ssp_realms_redirect[0].path, "/");
  EXPECT_EQ(ssp_realms_redirect[0].hook, &web_redirect_hook);
  // Every name the realm does not hold takes its redirect row.
  EXPECT_EQ(ssp_realms_redirect[0].flags, 0x10000u | SSP_F_ANY_NAME);
  EXPECT_EQ(ssp_realms_redirect[1].path, nullptr);
}

TEST(WebTables, TablesAreSortedWithTheEmptyNameFirst) {
  for (const SspRealm* list : {ssp_realms_main, ssp_realms_redirect}) {
    for (const SspRealm* r = list; r->path != nullptr; ++r) {
      ASSERT_NE(r->urls, nullptr);
      ASSERT_NE(r->urls[0].name, nullptr);
      // In the order of the names with A-Z read as a-z, as the lookup halves them.
      for (const SspUrl* u = r->urls; u[1].name != nullptr; ++u) {
        EXPECT_LT(folded(u[0].name), folded(u[1].name)) << u[0].name << " before " << u[1].name;
      }
      EXPECT_EQ(r->rows, count_rows(r->urls));
      const SspUrl& end = r->urls[count_rows(r->urls)];
      EXPECT_EQ(end.handler, nullptr);
      EXPECT_EQ(end.items, nullptr);
      EXPECT_EQ(end.flags, 0u);
    }
  }
  EXPECT_STREQ(ssp_realms_main[0].urls[0].name, "");
  EXPECT_STREQ(ssp_realms_redirect[0].urls[0].name, "");
}

TEST(WebTables, MainRealmHoldsEveryRowOfTheListOnceWithItsFlags) {
  const SspUrl* table = ssp_realms_main[0].urls;
  auto rows = rows_of(table);
  EXPECT_EQ(count_rows(table), 327u);
  EXPECT_EQ(rows.size(), 327u) << "a name twice";
  std::set<std::string> listed;
  for (const Row& want : kMainRows) {
    EXPECT_TRUE(listed.insert(want.name).second) << "the test's list names " << want.name << " twice";
    auto it = rows.find(want.name);
    if (it == rows.end()) {
      ADD_FAILURE() << "no row \"" << want.name << "\"";
      continue;
    }
    EXPECT_EQ(listed_flags(it->second), expected_flags(want)) << want.name;
  }
  for (const auto& [name, row] : rows) EXPECT_TRUE(listed.count(name)) << "row not in the list: " << name;
  for (std::string_view name : kLoginNeeded) EXPECT_TRUE(listed.count(std::string(name))) << name;
}

// The product's count of rows per flag word, over the real table (with the
// public bit of the login-needed rows given back).
TEST(WebTables, RowsPerFlagWordAgreeWithTheList) {
  const std::map<uint32_t, int> want = {
      {0x4000, 130}, {0x0, 96},    {0x202, 30},     {0x201, 16},     {0x4080, 16},  {0x81, 12},   {0x200, 8},
      {0x4001, 5},   {0x4081, 2},  {0x108081, 2},   {0x1a4000, 1},   {0xa4080, 1},  {0x84000, 1}, {0x66201, 1},
      {0x46001, 1},  {0x12201, 1}, {0x301, 1},      {0x101, 1},      {0x80, 1},     {0x1, 1},
  };
  std::map<uint32_t, int> got;
  for (const SspUrl* u = ssp_realms_main[0].urls; u->name != nullptr; ++u) {
    got[kLoginNeeded.count(u->name) ? listed_flags(u) | SSP_F_PUBLIC : listed_flags(u)]++;
  }
  EXPECT_EQ(got, want);
}

TEST(WebTables, UpnpDescriptionsAndRedirectRealm) {
  auto redirect = rows_of(ssp_realms_redirect[0].urls);
  ASSERT_EQ(redirect.size(), 3u);
  EXPECT_EQ(redirect[""]->flags, 0x30200u);
  EXPECT_EQ(redirect[""]->handler, &ssphandler_https_redirect);
  // The redirect answer carries the frameset as its body.
  EXPECT_EQ(redirect[""]->items, ssp_realms_main[0].urls[0].items);

  auto upnp = rows_of(ssp_realms_main[1].urls);
  ASSERT_EQ(upnp.size(), 2u);
  for (const char* name : {"l2devicedesc.xml", "swcontrolscpd.xml"}) {
    ASSERT_TRUE(upnp.count(name)) << name;
    ASSERT_TRUE(redirect.count(name)) << name;
    EXPECT_EQ(upnp[name]->flags, 0x201u);
    EXPECT_EQ(redirect[name]->flags, 0x201u);
    EXPECT_EQ(upnp[name]->items, redirect[name]->items);
    EXPECT_EQ(upnp[name]->handler, nullptr);
  }
}

// GET is refused only by CGIs that take a posted form (the compiler checks
// that no page reaches them otherwise); what the pages fetch keeps it.
TEST(WebTables, OnlyPostedFormsRefuseGet) {
  auto rows = rows_of(ssp_realms_main[0].urls);
  for (const auto& [name, row] : rows) {
    if ((row->flags & SSP_F_POST_FORM) == 0) continue;
    EXPECT_NE(row->flags & (SSP_F_CGI | SSP_F_UPLOAD), 0u) << name;
    EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".cgi") == 0) << name;
  }
  for (const char* name : {"aging.cgi", "login.cgi", "password.cgi", "setip.cgi", "restore.cgi", "fupgrade.cgi",
                           "loginauth_sta.cgi", "tacadd.cgi"})
    EXPECT_NE(rows[name]->flags & SSP_F_POST_FORM, 0u) << name;
  for (const char* name : {"logout.cgi", "leave_page.cgi", "panel.cgi", "restart.cgi", "delvlan.cgi", "showvlan.cgi",
                           "l2clear.cgi", "rmonlite_alarm_modify.cgi", "events.csv", "switch.cfg"})
    EXPECT_EQ(rows[name]->flags & SSP_F_POST_FORM, 0u) << name;
}

// Every file served has a type of its own kind: a new kind of asset needs
// its type first.
TEST(WebTables, EveryRowHasAKnownType) {
  for (const SspRealm* list : {ssp_realms_main, ssp_realms_redirect}) {
    for (const SspRealm* r = list; r->path != nullptr; ++r) {
      for (const SspUrl* u = r->urls; u->name != nullptr; ++u) {
        if (std::string_view(u->name) == "firmware.bin") continue;
        EXPECT_STRNE(ssp_content_type(u->name), "application/octet-stream") << u->name;
      }
    }
  }
  EXPECT_STREQ(ssp_content_type("l2devicedesc.xml"), "text/xml");
  EXPECT_STREQ(ssp_content_type(""), "text/html; charset=ISO-8859-1");
}

TEST(WebTables, HandlersWrittenSoFarAreWired) {
  auto rows = rows_of(ssp_realms_main[0].urls);
  const std::pair<const char*, SspHandler> wired[] = {
      {"login.cgi", &ssphandler_login_cgi},
      {"logout.cgi", &ssphandler_logout_cgi},
      {"password.cgi", &ssphandler_password_cgi},
      {"loginauth_sta.cgi", &ssphandler_loginauth_sta_cgi},
      {"leave_page.cgi", &ssphandler_leave_page_cgi},
  };
  for (const auto& [name, handler] : wired) {
    ASSERT_TRUE(rows.count(name)) << name;
    EXPECT_EQ(rows[name]->handler, handler) << name;
  }
}

TEST(WebTables, RowsSharingAFileShareItsItems) {
  auto rows = rows_of(ssp_realms_main[0].urls);
  const std::pair<const char*, const char*> same[] = {
      {"index.htm", ""},           {"login.cgi", ""},           {"logout.cgi", ""},
      {"sys_set.cgi", "system.htm"}, {"setvlan.cgi", "porttovlan.htm"}, {"newvlan.cgi", "vlan.htm"},
      {"tacadd.cgi", "tacplus.htm"}, {"fup.cgi", "copystatus.htm"}, {"tftprestore.cgi", "admin_copystatus.htm"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(rows[a]->items, rows[b]->items) << a << " / " << b;
  EXPECT_NE(rows["system.htm"]->items, rows["setip.htm"]->items);
}

TEST(WebTables, EveryPageIsWellFormed) {
  for (const SspRealm* list : {ssp_realms_main, ssp_realms_redirect}) {
    for (const SspRealm* r = list; r->path != nullptr; ++r) {
      for (const SspUrl* u = r->urls; u->name != nullptr; ++u) {
        SCOPED_TRACE(u->name);
        ASSERT_NE(u->items, nullptr);
        size_t n = page_length(u->items);
        ASSERT_GT(n, 0u);
        int depth = 0;
        for (size_t i = 0; i < n; ++i) {
          const SspItem& it = u->items[i];
          switch (it.flags & SSP_ITEM_KIND) {
            case SSP_ITEM_TEXT:
              EXPECT_NE(it.target.text, nullptr);
              break;
            case SSP_ITEM_VAR:
              EXPECT_NE(it.target.var, nullptr);
              break;
            case SSP_ITEM_LOOP:
              if (it.target.loop != nullptr) {  // head: its end is jump items on
                ++depth;
                EXPECT_LE(depth, 3);
                ASSERT_LT(i + it.jump, n);
                const SspItem& end = u->items[i + it.jump];
                EXPECT_EQ(end.flags & SSP_ITEM_KIND, SSP_ITEM_LOOP);
                EXPECT_EQ(end.target.loop, nullptr);
                EXPECT_EQ(end.jump, it.jump);
              } else {
                --depth;
                EXPECT_GE(depth, 0);
              }
              break;
            default:
              ADD_FAILURE() << "item " << i << " of unknown kind";
          }
        }
        EXPECT_EQ(depth, 0);
      }
    }
  }
}

TEST(WebTables, PicturesAreTakenAsTheyAre) {
  auto rows = rows_of(ssp_realms_main[0].urls);
  int pictures = 0;
  for (const auto& [name, row] : rows) {
    std::string_view n = name;
    bool gif = n.ends_with(".gif");
    bool jpg = n.ends_with(".jpg");
    if (!gif && !jpg) continue;
    ++pictures;
    SCOPED_TRACE(name);
    const SspItem& it = row->items[0];
    ASSERT_EQ(it.flags, SSP_ITEM_TEXT | SSP_ITEM_LAST);
    ASSERT_GE(it.param0, 4);
    if (gif) {
      EXPECT_EQ(std::string_view(it.target.text, 4), "GIF8");
    } else {
      EXPECT_EQ(std::string_view(it.target.text, 2), "\xff\xd8");
    }
  }
  EXPECT_EQ(pictures, 21);
}

// Every row's name as it is, in upper case and in lower case, and near
// misses (a letter more, a letter less, a letter changed) find what a scan
// of the rows one by one finds.
TEST(WebTables, HalvedLookupFindsWhatAScanFinds) {
  for (const SspRealm* list : {ssp_realms_main, ssp_realms_redirect}) {
    std::vector<SspRealm> scanned;
    for (const SspRealm* r = list; r->path != nullptr; ++r) scanned.push_back({r->path, r->urls, r->hook, r->flags});
    scanned.push_back({nullptr, nullptr, nullptr, 0});
    size_t probes = 0;
    for (const SspRealm* r = list; r->path != nullptr; ++r) {
      for (const SspUrl* u = r->urls; u->name != nullptr; ++u) {
        const std::string name = u->name;
        std::string upper = name, lower = name, changed = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!changed.empty()) changed.back() = changed.back() == 'z' ? 'a' : static_cast<char>(changed.back() + 1);
        for (const std::string& probe : {name, upper, lower, name + "x", name + "~", std::string("0") + name, changed,
                                         name.substr(0, name.empty() ? 0 : name.size() - 1)}) {
          const std::string url = "/dir/" + probe;
          const SspRealm* found_in = nullptr;
          const SspRealm* scanned_in = nullptr;
          const SspUrl* found = lookup(list, url.c_str(), &found_in);
          const SspUrl* expected = lookup(scanned.data(), url.c_str(), &scanned_in);
          EXPECT_EQ(found, expected) << url;
          if (expected != nullptr) {
            EXPECT_EQ(found_in - list, scanned_in - scanned.data()) << url;
          }
          ++probes;
        }
        EXPECT_NE(lookup(list, ("/" + upper).c_str()), nullptr) << upper;
      }
    }
    EXPECT_GT(probes, 0u);
  }
}

TEST(WebTables, LookupFindsRowsAcrossRealms) {
  const SspRealm* realm = nullptr;
  EXPECT_EQ(lookup(ssp_realms_main, "/", &realm), &ssp_realms_main[0].urls[0]);
  EXPECT_EQ(realm, &ssp_realms_main[0]);
  const SspUrl* css = lookup(ssp_realms_main, "/css/QM5931_NEWLINK.CSS");
  ASSERT_NE(css, nullptr);
  EXPECT_STREQ(css->name, "qm5931_newlink.css");
  const SspUrl* desc = lookup(ssp_realms_main, "/l2devicedesc.xml", &realm);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(realm, &ssp_realms_main[1]);  // the realm without a hook
  const SspUrl* scpd = lookup(ssp_realms_redirect, "/swcontrolSCPD.xml", &realm);
  ASSERT_NE(scpd, nullptr);
  EXPECT_STREQ(scpd->name, "swcontrolscpd.xml");
  EXPECT_EQ(lookup(ssp_realms_redirect, "/system.htm"), nullptr);
  EXPECT_EQ(lookup(ssp_realms_main, "/login.htm"), nullptr);
  const SspUrl* err = lookup(ssp_realms_main, "/errormsg.htm");
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(err->flags & SSP_F_INTERNAL);
}

}  // namespace
