// The management network and access list commands on the system's command
// set: their refusals, what they change, and their running-configuration
// lines.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/ipaccess.h"
#include "core/config/mgmtvlan.h"
#include "core/config/session_timeout.h"
#include "core/net/netif.h"
#include "core/system/system_name.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/net/net_if.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/mem_console.h"

namespace {

class NetworkCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    for (uint32_t vid = 10; vid <= 19; ++vid) ASSERT_EQ(wss_vlanmgr_create(vid), 0);
    mgmtvlan_set(1);
    net_if_reset();
    netif_init();
    const std::array<uint8_t, kIpAccessListSize> empty{};
    ipaccess_set_list(empty.data());
    ipaccess_set_enabled(0);
    session_set_timeout(300);
    xcmd_command_set_install(&xcmd_command_set());
  }
  void TearDown() override {
    uint32_t on = 0;
    dhcprelay_get_enable(&on);
    if (on != 0) session("configuration\rnetwork dhcp-relay mode disable\rexit\r");
    wss_vlanmgr_reset();
    net_if_reset();
  }
  static std::string session(const std::string& keys) {
    MemConsole console;
    console.feed(keys);
    ConsoleScope scope(console);
    xcli_session_run("Switch# ");
    std::string out = console.output();
    std::erase(out, '\r');
    return out;
  }
  static std::string configure(const std::vector<std::string>& lines) {
    std::string keys = "configuration\r";
    for (const auto& l : lines) keys += l + "\r";
    return session(keys + "exit\r");
  }
  static std::string running() {
    std::vector<char> buf(65536);
    auto len = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    return std::string(buf.data(), len);
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(NetworkCommands, AccessListHoldsEightAddressesAndIsNeverEnabledEmpty) {
  std::string out = configure({"mgmt-accesslist enable"});
  EXPECT_TRUE(has(out, "Warning : Can't be enabled when management access list is empty.\n")) << out;
  uint32_t enabled = 9;
  ipaccess_get_enabled(&enabled);
  EXPECT_EQ(enabled, 0u);

  std::vector<std::string> lines;
  for (int i = 1; i <= 9; ++i) lines.push_back("mgmt-accesslist ipaddr 192.0.2." + std::to_string(i));
  lines.push_back("mgmt-accesslist ipaddr 192.0.2.3");
  lines.push_back("mgmt-accesslist enable");
  out = configure(lines);
  EXPECT_TRUE(has(out, "Warning : Management IP Exceed Max. Number.\n")) << out;
  ipaccess_get_enabled(&enabled);
  EXPECT_EQ(enabled, 1u);
  const std::string text = running();
  EXPECT_TRUE(has(text, "mgmt-accesslist ipaddr 192.0.2.1\n!\nmgmt-accesslist ipaddr 192.0.2.2\n")) << text;
  EXPECT_TRUE(has(text, "mgmt-accesslist ipaddr 192.0.2.8\n!\nmgmt-accesslist enable\n")) << text;
  EXPECT_FALSE(has(text, "192.0.2.9")) << text;

  // An address already listed, once there is room again.
  std::array<uint8_t, kIpAccessListSize> list{};
  std::memcpy(list.data(), "192.0.2.1", 9);
  ipaccess_set_list(list.data());
  out = configure({"mgmt-accesslist ipaddr 192.0.2.1", "mgmt-accesslist disable"});
  EXPECT_TRUE(has(out, "Warning : Management IP already exist in the list.\n")) << out;
  ipaccess_get_enabled(&enabled);
  EXPECT_EQ(enabled, 0u);
  EXPECT_FALSE(has(running(), "mgmt-accesslist enable")) << running();
}

TEST_F(NetworkCommands, StaticAddressChecks) {
  struct Case {
    const char* line;
    const char* warning;  // null: accepted
  };
  const Case cases[] = {
      {"network parms 10.1.1.1 255.255.255.0 10.2.0.1", "Warning : IP and gateway addresses are in different domain!"},
      {"network parms 0.0.0.0 255.255.255.0 0.0.0.0", "Warning :Invalid IP address! "},
      {"network parms 192.0.2.7 255.255.255.255 0.0.0.0", "Warning :Invalid IP, network submask or gateway address! "},
      {"network parms 192.0.2.0 255.255.255.0 0.0.0.0", "Warning :Invalid IP, network submask or gateway address! "},
      {"network parms 192.0.2.255 255.255.255.0 0.0.0.0", "Warning :Invalid IP, network submask or gateway address! "},
      {"network parms 224.0.2.7 255.255.255.0 0.0.0.0", "Warning :Invalid IP, network submask or gateway address! "},
      {"network parms 192.0.2.7 255.255.255.0 192.0.2.0", "Warning :Invalid IP, network submask or gateway address! "},
      {"network parms 10.1.1.1 255.255.255.0 0.0.0.0", nullptr},
      {"network parms 192.0.2.7 255.255.255.0 192.0.2.1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string out = configure({c.line});
    EXPECT_EQ(has(out, "Warning"), c.warning != nullptr) << out;
    if (c.warning != nullptr) {
      EXPECT_TRUE(has(out, c.warning)) << out;
    }
  }
  NetIfConfig rec;
  netif_get_config("eth1", &rec, 0);
  EXPECT_STREQ(rec.address, "192.0.2.7");
  EXPECT_TRUE(has(running(), "network parms 192.0.2.7 255.255.255.0 192.0.2.1\n")) << running();
  // The factory address with a gateway of its own is written; the factory
  // address, mask and gateway are not.
  configure({"network parms 10.0.0.26 255.255.255.0 10.0.0.1"});
  EXPECT_TRUE(has(running(), "network parms 10.0.0.26 255.255.255.0 10.0.0.1\n")) << running();
  configure({"network parms 10.0.0.26 255.255.255.0 0.0.0.0"});
  EXPECT_FALSE(has(running(), "network parms")) << running();
  const std::string shown = session("show network\r");
  EXPECT_TRUE(has(shown, "\tManagement VLAN: 1\n\tSTATIC\n\tIP: 10.0.0.26\n\tNetmask: 255.255.255.0\n")) << shown;
  // A MAC address text a state file holds with control characters.
  nvram_set("et1macaddr", "00:10:18\x1b[2J\x9b" "31m");
  const std::string dirty = session("show network\r");
  nvram_unset("et1macaddr");
  EXPECT_TRUE(has(dirty, "\tMAC Address: 00:10:18?[2J?31m\n")) << dirty;
}

TEST_F(NetworkCommands, RelayServerAndVlans) {
  std::string out = configure({"network dhcp-relay server 192.0.2.1"});
  EXPECT_TRUE(has(out, "Warning : DHCP relay is not enabled!\n")) << out;
  std::vector<std::string> lines = {"network dhcp-relay mode enable", "network dhcp-relay server 192.0.2.1",
                                    "network dhcp-relay vlan 1 add", "network dhcp-relay vlan 99 add"};
  for (int vid = 10; vid <= 18; ++vid) lines.push_back("network dhcp-relay vlan " + std::to_string(vid) + " add");
  lines.push_back("network dhcp-relay vlan 10 add");
  lines.push_back("network dhcp-relay vlan 12 remove");
  lines.push_back("network dhcp-relay vlan 10 add");
  out = configure(lines);
  EXPECT_TRUE(has(out, "Warning : Management vlan can not be add!\n")) << out;
  EXPECT_TRUE(has(out, "Warning : Invalid vlan id!\n")) << out;
  EXPECT_TRUE(has(out, "Warning : The max vlan number is 8!\n")) << out;
  EXPECT_TRUE(has(out, "Warning : This vlan exists!\n")) << out;
  uint16_t vlans[kDhcpRelayVlans] = {};
  dhcprelay_get_vlans(vlans);
  EXPECT_EQ(std::vector<uint16_t>(vlans, vlans + 8), (std::vector<uint16_t>{10, 11, 13, 14, 15, 16, 17, 0}));
  const std::string text = running();
  EXPECT_TRUE(has(text, "network dhcp-relay mode enable\n!\nnetwork dhcp-relay server 192.0.2.1\n")) << text;
  EXPECT_TRUE(has(text, "network dhcp-relay vlan 10 add\n!\nnetwork dhcp-relay vlan 11 add\n!\n"
                        "network dhcp-relay vlan 13 add\n")) << text;
  EXPECT_TRUE(has(text, "network dhcp-relay vlan 17 add\n")) << text;

  configure({"network dhcp-relay mode disable", "network admin-timeout 0"});
  char server[16] = {};
  dhcprelay_get_server(server);
  EXPECT_STREQ(server, "0.0.0.0");
  dhcprelay_get_vlans(vlans);
  EXPECT_EQ(vlans[0], 0);
  EXPECT_FALSE(has(running(), "dhcp-relay")) << running();
  EXPECT_TRUE(has(running(), "network admin-timeout 0\n")) << running();
  EXPECT_EQ(session("show switch admin-time\r").find("switch web-time is 0 seconds\n") != std::string::npos, true);
}

// The system texts hold 255 characters whichever front end set them; the
// command takes as many, so the running configuration carries them. A text
// that no line reads back the same is named in a comment line.
TEST_F(NetworkCommands, SystemTextsOfEveryLengthReadBack) {
  const std::string name(255, 'n');
  sysname_set_name(name.c_str());  // as SNMP's sysName.0 may
  sysname_set_location(" leading blank");
  sysname_set_contact("two\r\nlines");
  std::string text = running();
  EXPECT_TRUE(has(text, "\nnetwork sysinfo sysname " + name + "\n")) << text;
  EXPECT_TRUE(has(text, "\n! left out: network sysinfo syslocate (it begins with a blank or holds a control character)\n"))
      << text;
  EXPECT_TRUE(has(text, "\n! left out: network sysinfo syscontact (it begins with a blank or holds a control character)\n"))
      << text;
  EXPECT_FALSE(has(text, "ERROR")) << text;
  sysname_set_name("");  // SNMP may empty it; no command line can
  text = running();
  EXPECT_TRUE(has(text, "\n! left out: network sysinfo sysname (it is empty)\n")) << text;

  configure({"network sysinfo sysname " + name, "network sysinfo syslocate " + name + "x"});
  char got[kSysTextSize] = {};
  sysname_get_name(got);
  EXPECT_EQ(std::string(got), name);
  sysname_get_location(got);
  EXPECT_EQ(std::string(got), " leading blank");
  sysname_set_name("KT4780VX");
  sysname_set_location("Brasil");
  sysname_set_contact("");
}

}  // namespace
