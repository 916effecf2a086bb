// The system's 53 items: registration, sizes, the factory-defaults image,
// the boot passes, and the items of the core built so far.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/board/flash.h"
#include "platform/board/manufacture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config_fixture.h"
#include "core/config/config_items.h"
#include "core/config/factory_image.h"
#include "core/config/held_item.h"
#include "core/config/ipaccess.h"
#include "core/config/item_defaults.h"
#include "core/config/netif_items.h"
#include "core/config/nvram_item_text.h"
#include "core/config/serialize_medium.h"
#include "core/config/session_timeout.h"
#include "core/net/netif.h"
#include "web/server/httpd_item.h"

namespace {

struct Expected {
  const char* name;
  ConfigGroupMask mask;
  char kind;  // 'b' or 's'
  int own;
  uint16_t version;
  int32_t size;  // COUNT on the product board
};

// The registration table, with the sizes on the product board (N = 26, T = 3).
const Expected kExpected[53] = {
    {"time", 0x0f000000, 'b', 1, 1, 142},         {"ramlogger", 0x02000000, 's', 0, 1, 10},
    {"flashlogger", 0x02000000, 's', 0, 1, 10},   {"conslogger", 0x02000000, 's', 0, 1, 10},
    {"servlogger", 0x02000000, 'b', 0, 1, 144},   {"vlan", 0x0000fffe, 'b', 0, 2, 4865},
    {"protected", 0x0000fffe, 'b', 0, 2, 26},     {"mgmtvlan", 0x0000fffe, 'b', 0, 2, 4},
    {"pvlan", 0x0000fffe, 'b', 0, 2, 100},        {"portconf", 0x0000fffe, 'b', 0, 2, 104},
    {"l2", 0x0000fffe, 'b', 0, 4, 97},            {"mirror", 0x0000fffe, 'b', 0, 1, 9},
    {"rate", 0x0000fffe, 'b', 0, 2, 1073},        {"qos", 0x0000fffe, 'b', 0, 3, 2420},
    {"aging", 0x0000fffe, 'b', 0, 1, 4},          {"trunk", 0x0000fffe, 'b', 0, 1, 120},
    {"sysname", 0x0000fffe, 's', 0, 1, 255},      {"syslocate", 0x0000fffe, 's', 0, 1, 255},
    {"syscontact", 0x0000fffe, 's', 0, 1, 255},   {"macaddr", 0xa0000000, 'b', 1, 1, 0},
    {"et0config", 0x40000000, 's', 0, 1, 47},     {"et1config", 0x40000000, 's', 0, 1, 47},
    {"username", 0xf0000000, 's', 0, 1, 15},      {"password", 0xf0000000, 'b', 0, 3, 49},
    {"ipaccesslist", 0xf0000000, 'b', 0, 2, 128}, {"ipaccessifenabled", 0xf0000000, 'b', 0, 2, 4},
    {"timeout", 0xf0000000, 'b', 0, 1, 4},        {"lacp", 0x00ff0000, 'b', 0, 3, 118},
    {"rstpconf", 0x00ff0000, 'b', 0, 2, 192},     {"mstp", 0x00ff0000, 'b', 0, 1, 9987},
    {"8021xconf", 0x00ff0000, 'b', 0, 1, 27},     {"igmpsnoopconf", 0x00ff0000, 'b', 0, 1, 26},
    {"httpd", 0xf0000000, 's', 0, 1, 1},          {"snmp", 0x00800000, 'b', 0, 3, 26 + 3056},
    {"rmon", 0x00ff0000, 'b', 1, 2, 40396},           {"mcast", 0x0000fffe, 'b', 0, 2, 2562},
    {"macguard", 0x0000fffe, 'b', 0, 3, 605},     {"lockport", 0x0000fffe, 'b', 0, 0, 4104},
    {"ipconf", 0x0000fffe, 'b', 0, 1, 2},         {"noneq", 0x0000fffe, 'b', 1, 1, 26},
    {"ingressfilter", 0x0000fffe, 's', 1, 1, 1},  {"LLDP", 0x00ff0000, 'b', 0, 1, 188},
    {"upnp", 0x00ff0000, 'b', 0, 1, 18},          {"snmp_engineid", 0x00800000, 'b', 1, 1, 1},
    {"mstp_extend", 0x00ff0000, 'b', 0, 1, 1004}, {"STARTUP", 0x40000000, 's', 0, 2, 144},
    {"dhcprelayinfo", 0xf0000000, 'b', 0, 2, 36}, {"stat", 0x0000fffe, 'b', 1, 1, 0},
    {"tacplus", 0x00ff0000, 'b', 0, 3, 86},       {"ssh", 0x02000000, 'b', 0, 2, 1},
    {"loop_detect", 0xf0000000, 'b', 0, 1, 3},    {"gvrp", 0x00ff0000, 'b', 0, 3, 27},
    {"bootp", 0x00ff0000, 'b', 0, 1, 1},
};

using ItemsTest = ConfigTest;

TEST_F(ItemsTest, RegistrationTableSizesAndDefaultRecordsAgree) {
  config_init();
  auto entries = serialize_entries();
  ASSERT_EQ(entries.size(), 53u);
  for (size_t i = 0; i < 53; ++i) {
    const Expected& x = kExpected[i];
    const SerializerEntry& e = entries[i];
    SCOPED_TRACE(x.name);
    EXPECT_STREQ(e.name, x.name);
    EXPECT_EQ(e.mask, x.mask);
    EXPECT_EQ(e.is_string, x.kind == 's' ? 1 : 0);
    EXPECT_EQ(e.own_defaults, x.own);
    EXPECT_EQ(serialize_item_version(x.name), SERIALIZE_VERSION_MAGIC | x.version);
    EXPECT_EQ(serialize_item_count(x.name), x.size);
    // The default record fits the item it is for.
    const ConfigItemDefaults* d = config_item_defaults(x.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, x.version);
    std::vector<uint8_t> rec;
    d->record(board_info(), rec);
    if (x.kind == 's') {
      EXPECT_EQ(d->text_max, x.size);
      EXPECT_LE(rec.size(), static_cast<size_t>(x.size));
      EXPECT_EQ(std::find(rec.begin(), rec.end(), 0), rec.end());
    } else {
      EXPECT_EQ(d->text_max, 0);
      EXPECT_EQ(rec.size(), static_cast<size_t>(x.size));
    }
  }
  EXPECT_EQ(config_size_group(0xffffffffu), 32284 - 4);
}

TEST_F(ItemsTest, FactoryImageIsBuiltFromTheDefaultRecords) {
  config_init();
  std::span<const uint8_t> image = config_factory_image();
  ASSERT_EQ(image.size(), 32284u);
  EXPECT_EQ(image[0] | image[1] << 8 | image[2] << 16 | image[3] << 24, 32284);
  std::vector<uint8_t> built;
  std::string error;
  ASSERT_EQ(config_factory_image_build(built, error), 0) << error;
  EXPECT_TRUE(std::equal(built.begin(), built.end(), image.begin(), image.end()));
  EXPECT_EQ(board_info().factory_image.data(), image.data());
  EXPECT_EQ(config_validate_factory(), 1);

  // The first texts, and "et1config" after every record before it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[4])), "0x7");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[15])), "0x3");
  size_t at = 4;
  for (const Expected& x : kExpected) {
    if (std::strcmp(x.name, "et1config") == 0) break;
    if (!x.own) at += static_cast<size_t>(x.size) + (x.kind == 's' ? 1 : 0);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[at])), "10.0.0.26 255.255.255.0 0.0.0.0");
}

TEST_F(ItemsTest, BoardWithoutImageSaysSoAndRestoresNothing) {
  config_init();
  board_select_port_map(1u << 25);  // a reference board
  EXPECT_EQ(config_validate_factory(), 0);
  EXPECT_EQ(config_restore_factory_all(), 0);
  EXPECT_EQ(config_restore_factory_group(0x0f000000), 0);
  const std::string out = console();
  EXPECT_NE(out.find("ERROR: Factory Defaults not supported for this board.\n"), std::string::npos);
  EXPECT_NE(out.find("PERSIST\xca" "NCIA: Factory Defaults not supported for this board"), std::string::npos);
  EXPECT_NE(out.find("PERSIST\xca" "NCIA: Padrao de Fabrica nao suportado para esta placa"), std::string::npos);
}

// ---- the boot passes -------------------------------------------------------------

std::map<ConfigGroupMask, std::vector<std::string>> g_pass_loads;
ConfigGroupMask g_current_pass = 0;

int32_t spy_cb(uint32_t op, const ConfigAccessors*) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
  if (op == SERIALIZE_OP_LOAD) g_pass_loads[g_current_pass].push_back(serialize_current_item());
  return 1;
}

// One stored byte or character each, so that every item exists in NVRAM.
int32_t spy_binary_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_SAVE) {
    const uint8_t b = 1;
    return io->save_bytes(&b, 1) == 1 ? 1 : -1;
  }
  return spy_cb(op, io);
}

int32_t spy_text_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_SAVE) return io->save_string("x") == 1 ? 1 : -1;
  return spy_cb(op, io);
}

std::vector<std::string> words(const char* list) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (*p == '\0') break;
    } else if (*p != ' ') {
      w += *p;
    }
  }
  return out;
}

TEST_F(ItemsTest, BootPassesTouchExactlyThePassTableItems) {
  for (const ConfigItemRow& row : config_item_rows())
    config_register_item(row.name, row.mask, row.is_string ? spy_text_cb : spy_binary_cb, row.own_defaults,
                         row.is_string);
  ASSERT_EQ(config_save_all(), 1);
  ASSERT_EQ(config_validate_nvram(), 1);
  g_pass_loads.clear();
  for (ConfigGroupMask mask : kBootGroupMasks) {
    g_current_pass = mask;
    EXPECT_EQ(config_load_group(mask), 1);
  }
  const std::map<ConfigGroupMask, std::vector<std::string>> want{
      {0x0f000000, words("time, ramlogger, flashlogger, conslogger, servlogger, ssh")},
      {0x0000fffe, words("vlan, protected, mgmtvlan, pvlan, portconf, l2, mirror, rate, qos, aging, trunk, sysname, "
                         "syslocate, syscontact, mcast, macguard, lockport, ipconf, noneq, ingressfilter, stat")},
      {0x00800000, words("lacp, rstpconf, mstp, 8021xconf, igmpsnoopconf, snmp, rmon, LLDP, upnp, snmp_engineid, "
                         "mstp_extend, tacplus, gvrp, bootp")},
      {0xf0000000, words("macaddr, et0config, et1config, username, password, ipaccesslist, ipaccessifenabled, "
                         "timeout, httpd, STARTUP, dhcprelayinfo, loop_detect")},
      {0x007f0000, words("lacp, rstpconf, mstp, 8021xconf, igmpsnoopconf, rmon, LLDP, upnp, mstp_extend, tacplus, "
                         "gvrp, bootp")},
  };
  EXPECT_EQ(g_pass_loads, want);
  std::map<std::string, int> times;
  for (const auto& [mask, items] : g_pass_loads)
    for (const auto& i : items) ++times[i];
  EXPECT_EQ(times.size(), 53u);
  for (const ConfigItemRow& row : config_item_rows()) {
    int twice = (row.mask & 0x00ff0000u) != 0 && std::strcmp(row.name, "snmp") != 0 &&
                std::strcmp(row.name, "snmp_engineid") != 0;
    EXPECT_EQ(times[row.name], twice ? 2 : 1) << row.name;
  }
}

// ---- boot load -------------------------------------------------------------------

const ConfigGroupMask kPasses[] = {0x0f000000u, 0x0000fffeu, 0x00800000u, 0xf0000000u, 0x007f0000u};

TEST_F(ItemsTest, FirstBootFallsBackAndSavesOnceThenValidates) {
  netif_init();
  config_init();
  EXPECT_EQ(config_validate_factory(), 1);
  EXPECT_EQ(config_validate_nvram(), 0);
  ConfigNvramStats before = config_nvram_stats();
  for (ConfigGroupMask m : kPasses) EXPECT_EQ(config_restore_factory_group(m), 1);
  for (ConfigGroupMask m : kPasses) EXPECT_EQ(config_load_group(m), 0);  // nothing saved yet
  EXPECT_EQ(config_save_all(), 1);
  EXPECT_EQ(config_nvram_stats().commits, before.commits + 1);
  EXPECT_EQ(config_validate_nvram(), 1);
  for (ConfigGroupMask m : kPasses) EXPECT_EQ(config_load_group(m), 1);
  EXPECT_EQ(nv("et1config"), "10.0.0.26 255.255.255.0 0.0.0.0");
  EXPECT_EQ(nv("et0config"), "off");
  EXPECT_EQ(nv("STARTUP"), "boot -z -elf flash0.os: ; ifconfig eth1 -addr=10.0.0.26 -mask=255.255.255.0 -gw=0.0.0.0");
  EXPECT_EQ(nv("STARTUP_ver"), "2");
  EXPECT_EQ(nv("httpd"), "1");
  EXPECT_EQ(nv("HW_VERSION"), "00.03.00");
  EXPECT_EQ(nv("timeout"), "#100b1000");  // version 1, u32 300
  EXPECT_EQ(nv("macaddr"), "<unset>");    // no data: nothing stored
  const std::string out = console();
  EXPECT_NE(out.find("Padroes de fabrica restaurados para o grupo 0xf000000"), std::string::npos);
  EXPECT_NE(out.find("Configuracoes atuais para o grupo 0xffffffff salva(s)"), std::string::npos);
  EXPECT_NE(out.find("Configuracao(oes) atual(is) para o(s) item(ns) 0x7f0000 carregada(s)"), std::string::npos);
}

TEST_F(ItemsTest, HeldRecordsSurviveSaveAndLoadAndFollowTheirDefaults) {
  config_init();
  ASSERT_EQ(config_restore_factory_all(), 1);
  ASSERT_EQ(config_save_all(), 1);
  // A stored text comes back as stored and is saved unchanged.
  nvram_set("sysname", "core-sw-1");
  ASSERT_EQ(config_load_item("sysname"), 1);
  nvram_unset("sysname");
  ASSERT_EQ(config_save_all(), 1);
  EXPECT_EQ(nv("sysname"), "core-sw-1");
  // The image's default for a text item: the board's factory name.
  ASSERT_EQ(config_restore_factory_item("sysname"), 1);
  const auto name = config_held_record("sysname");
  EXPECT_EQ(std::string(name.begin(), name.end()), "KT4780VX");
}

int g_hook_calls = 0;

// What the system keeps outside the items and ties to one (the addresses
// that logged in with the account) goes whenever a factory restore takes
// that item in, whichever way the restore is asked, and only then.
TEST_F(ItemsTest, DefaultsHookRunsWhenARestoreTakesInItsItem) {
  config_init();
  config_defaults_hook_set("password", [] { ++g_hook_calls; });
  const struct {
    const char* what;
    int (*restore)();
    int calls;
  } cases[] = {
      {"everything (reset button, SNMP, web)", [] { return config_restore_factory_all(); }, 1},
      {"all but the address (clear config)", [] { return config_restore_factory_group(0x3fffffff); }, 1},
      {"another group", [] { return config_restore_factory_group(0x0000fffe); }, 0},
      {"a configuration text, which keeps the account",
       [] { return config_restore_factory_group_except(0x3fffffff, config_items_not_in_text()); }, 0},
      {"the item", [] { return config_restore_factory_item("password"); }, 1},
      {"another item", [] { return config_restore_factory_item("sysname"); }, 0},
  };
  for (const auto& c : cases) {
    g_hook_calls = 0;
    EXPECT_EQ(c.restore(), 1) << c.what;
    EXPECT_EQ(g_hook_calls, c.calls) << c.what;
  }
  config_defaults_hook_set("password", nullptr);
  g_hook_calls = 0;
  EXPECT_EQ(config_restore_factory_all(), 1);
  EXPECT_EQ(g_hook_calls, 0);
}

// ---- items of the core -------------------------------------------------------------

class CoreItemsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    netif_init();
    config_init();
    ASSERT_EQ(config_save_all(), 1);
  }
  int load_text(const char* item, const char* text) {
    nvram_set(item, text);
    return config_load_item(item);
  }
};

TEST_F(CoreItemsTest, HttpdDigit) {
  struct Case {
    const char* text;
    int ok;
    uint32_t enabled, https;
  };
  const Case cases[] = {{"2", 1, 0, 1}, {"1", 1, 1, 0}, {"3", 1, 1, 1}, {"0", 1, 0, 0},
                        {"x", 0, 0, 0}, {"4", 0, 0, 0}, {"", 0, 0, 0}};
  for (const auto& c : cases) {
    load_text("httpd", "3");
    EXPECT_EQ(load_text("httpd", c.text), c.ok) << c.text;
    EXPECT_EQ(httpd_enabled_get(), c.ok ? c.enabled : 1u) << c.text;
    EXPECT_EQ(https_get_mode(), c.ok ? c.https : 1u) << c.text;
  }
  load_text("httpd", "2");
  nvram_unset("httpd");
  ASSERT_EQ(config_save_item("httpd"), 1);
  EXPECT_EQ(nv("httpd"), "2");
  load_text("httpd", "1");
}

TEST_F(CoreItemsTest, InterfaceTexts) {
  NetIfConfig c;
  ASSERT_EQ(load_text("et1config", "192.168.0.1"), 1);
  netif_get_config("eth1", &c, 0);
  EXPECT_EQ(netif_get_state("eth1"), 1);
  EXPECT_STREQ(c.address, "192.168.0.1");
  EXPECT_STREQ(c.netmask, "255.255.255.0");
  EXPECT_STREQ(c.gateway, "0.0.0.0");

  // Refused texts keep the interface as it is.
  for (const char* bad : {"192.168.0.300 255.255.255.0", "host 255.255.255.0 0.0.0.0", "1.2.3.4 mask",
                          "1.2.3.4 255.255.255.0 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 x",
                          "1.2.3.4 255.255.255.0 0.0.0.0; reboot", "01.2.3.4", "1.2.3.4 255.255.255.00"}) {
    EXPECT_FALSE(netif_item_apply("eth1", bad)) << bad;
    netif_get_config("eth1", &c, 0);
    EXPECT_STREQ(c.address, "192.168.0.1") << bad;
  }
  ASSERT_EQ(load_text("et1config", "198.51.100.7 255.255.255.128 198.51.100.1"), 1);
  nvram_unset("et1config");
  ASSERT_EQ(config_save_item("et1config"), 1);
  EXPECT_EQ(nv("et1config"), "198.51.100.7 255.255.255.128 198.51.100.1");

  ASSERT_EQ(load_text("et0config", "off"), 1);
  EXPECT_EQ(netif_get_state("eth0"), 0);
  ASSERT_EQ(load_text("et0config", "auto"), 1);
  EXPECT_EQ(netif_get_state("eth0"), 3);
  ASSERT_EQ(config_save_item("et0config"), 1);
  EXPECT_EQ(nv("et0config"), "auto");
  // An interface with a DHCP mode is the one the boot command names.
  ASSERT_EQ(config_save_item("STARTUP"), 1);
  EXPECT_EQ(nv("STARTUP").rfind("boot -z -elf flash0.os: ; ifconfig eth0 -addr=", 0), 0u);
  ASSERT_EQ(load_text("et0config", "off"), 1);
  ASSERT_EQ(config_save_item("STARTUP"), 1);
  EXPECT_EQ(nv("STARTUP"), "boot -z -elf flash0.os: ; ifconfig eth1 -addr=10.0.0.26 -mask=255.255.255.0 -gw=0.0.0.0");
}

TEST_F(CoreItemsTest, AnInterfaceAddressIsStoredOnlyOnceTheNvramTookIt) {
  ASSERT_EQ(load_text("et1config", "198.51.100.7 255.255.255.0 0.0.0.0"), 1);
  ASSERT_EQ(config_save_item("et1config"), 1);
  EXPECT_TRUE(netif_item_stored("eth1"));
  // A full NVRAM: the new gateway runs, the NVRAM keeps the old record.
  ASSERT_EQ(nvram_set("filler", std::string(kNvramPartitionSize, 'x').c_str()), 0);
  ASSERT_TRUE(netif_item_apply("eth1", "198.51.100.7 255.255.255.0 198.51.100.1"));
  EXPECT_EQ(config_save_item("et1config"), 0);
  EXPECT_FALSE(netif_item_stored("eth1"));
  nvram_unset("filler");
  ASSERT_EQ(config_save_item("et1config"), 1);
  EXPECT_TRUE(netif_item_stored("eth1"));
  // An interface with no record in the NVRAM is not stored.
  nvram_unset("et0config");
  EXPECT_FALSE(netif_item_stored("eth0"));
}

TEST_F(CoreItemsTest, SessionTimeoutAndAccessList) {
  session_set_timeout(45);
  std::array<uint8_t, kIpAccessListSize> list{};
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint8_t>(i);
  ipaccess_set_list(list.data());
  ipaccess_set_enabled(1);
  ASSERT_EQ(config_save_group(0xf0000000), 1);
  session_set_timeout(1);
  ipaccess_set_list(std::array<uint8_t, kIpAccessListSize>{}.data());
  ipaccess_set_enabled(0);
  ASSERT_EQ(config_load_group(0xf0000000), 1);
  EXPECT_EQ(session_get_timeout(), 45u);
  std::array<uint8_t, kIpAccessListSize> back{};
  ipaccess_get_list(back.data());
  EXPECT_EQ(back, list);
  uint32_t en = 0;
  ipaccess_get_enabled(&en);
  EXPECT_EQ(en, 1u);
  ASSERT_EQ(config_restore_factory_group(0xf0000000), 1);
  EXPECT_EQ(session_get_timeout(), 300u);
  ipaccess_get_enabled(&en);
  EXPECT_EQ(en, 0u);
}

// A refused restore's tools: the running copy puts back only the items that
// changed (each from its factory default, so a list item loses what was
// added), the NVRAM copy makes the NVRAM what it was, on disk too, and the
// saves a batch dropped never reach it.
TEST_F(CoreItemsTest, RunningAndNvramCopiesPutBackWhatChangedAndDroppedSavesStayOut) {
  session_set_timeout(45);
  ipaccess_set_list(std::array<uint8_t, kIpAccessListSize>{}.data());
  ASSERT_EQ(config_save_all(), 1);
  ConfigImage running;
  std::map<std::string, std::string> saved;
  ASSERT_EQ(config_image_take(&running), 1);
  ASSERT_EQ(config_nvram_image_take(&saved), 1);
  const std::string timeout_before = nv("timeout");

  const ConfigNvramStats stats = config_nvram_stats();
  {
    ConfigSaveBatch batch;
    session_set_timeout(600);
    std::array<uint8_t, kIpAccessListSize> list{};
    list[0] = 10;
    ipaccess_set_list(list.data());
    EXPECT_EQ(config_save_item("timeout"), 1);
    config_save_batch_drop();
  }
  EXPECT_EQ(config_nvram_stats().commits, stats.commits);
  EXPECT_EQ(nv("timeout"), timeout_before);

  EXPECT_EQ(config_image_put_back(running, kConfigLoadPasses), 2);  // timeout and ipaccesslist
  EXPECT_EQ(session_get_timeout(), 45u);
  std::array<uint8_t, kIpAccessListSize> back{};
  ipaccess_get_list(back.data());
  EXPECT_EQ(back, (std::array<uint8_t, kIpAccessListSize>{}));
  EXPECT_EQ(config_image_put_back(running, kConfigLoadPasses), 0);

  nvram_set("timeout", "#junk");
  nvram_set("stray", "1");
  ASSERT_EQ(nvram_commit(), 0);
  ASSERT_EQ(config_nvram_image_put_back(saved), 0);
  ASSERT_EQ(nvram_init(), 0);  // what the file holds
  std::map<std::string, std::string> now;
  ASSERT_EQ(config_nvram_image_take(&now), 1);
  EXPECT_EQ(now, saved);
}

}  // namespace

namespace {

TEST_F(ItemsTest, MacaddrFactoryDefaultTakesTheBoardsFactoryMac) {
  ASSERT_EQ(flash_reload(), 0);
  config_init();
  // No flash configuration block: nothing is set.
  EXPECT_EQ(config_restore_factory_item("macaddr"), 1);
  EXPECT_EQ(nv("et1macaddr"), "<unset>");

  ASSERT_EQ(board_manufacture(), 0);
  const char* tuple = reinterpret_cast<const char*>(flash_memory() + kFcfgOffset + 6);
  ASSERT_EQ(std::strncmp(tuple, "macaddr=", 8), 0);
  EXPECT_EQ(config_restore_factory_item("macaddr"), 1);
  EXPECT_EQ(nv("et1macaddr"), std::string(tuple + 8));
}

}  // namespace
