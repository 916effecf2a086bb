// Address-table, port-security and clear commands beyond the transcripts:
// their events, what they save, and "clear config" with its question.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd_tree.h"
#include "web/server/httpd_item.h"
#include "core/config/serialize.h"
#include "core/system/system_name.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/port/portmgr.h"
#include "managers/portsec/portsec.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcm_l2.h"
#include "tests/cli/cli_test_support.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"
#include "tests/support/switch_session.h"

namespace {

class L2Commands : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_chip_and_board();
    // The static table mirrors the chip's, new now: entries another test
    // left would stand for nothing in it and could not be deleted.
    l2static_init();
    wss_vlanmgr_init();
    config_init();
    for (const char* item : {"vlan", "l2", "aging", "lockport", "mcast"}) {
      ASSERT_EQ(config_restore_factory_item(item), 1) << item;
    }
    // "clear config" asks first while HTTPS is on, as a test of another
    // group may leave it.
    https_set_mode(0);
    xcmd_command_set_install(&xcmd_command_set());
    console();
  }
  void TearDown() override {
    mcastmgr_addr_clear_all();
    portsec_init();
    wss_vlanmgr_reset();
    // "clear config" put the factory system name where other tests of this
    // program expect none.
    sysname_set_name("");
    sysname_set_location("");
    sysname_set_contact("");
    ConfigTest::TearDown();
  }
  // Runs the keys at "Switch# " and answers the session's output.
  static std::string session(const std::string& keys) { return switch_session(keys + "exit\r"); }
  static int32_t lp(int uport) {
    uint32_t l = 0;
    uport_to_ulpm(uport, &l);
    return static_cast<int32_t>(l);
  }
};

TEST_F(L2Commands, PortSecurityEventsAndTheGigabitPorts) {
  session(
      "configuration\rinterface 2\r"
      "port-security add 00:00:00:00:00:01\rport-security add 00:00:00:00:00:01\r"
      "port-security delete 00:00:00:00:00:07\rexit\r"
      "interface g1\rport-security lock-mode static\rport-security add 00:00:00:00:00:05\rexit\rexit\r");
  const std::string events = console();
  EXPECT_NE(events.find("Adicao de Endereco MAC Estatico Seguro  : MAC = 00-00-00-00-00-01, uport = 2"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("Adicao de Endereco MAC Estatico Seguro  : Endereco MAC Estatico Seguro existe!"),
            std::string::npos);
  EXPECT_NE(events.find("Exclusao de Endereco MAC Estatico Seguro  : Endereco MAC Estatico Seguro nao encontrado!"),
            std::string::npos);
  EXPECT_NE(events.find("Seguranca das Portas somente funciona nas portas 1 a 24!"), std::string::npos);
  EXPECT_EQ(portsec_port_record(lp(2))->mac_count, 1u);
  EXPECT_EQ(portsec_secmac_total_get(), 1u);
  uint32_t mode = 9, limit = 0;
  portsec_mode_get(lp(25), &mode, &limit);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(portsec_port_record(lp(25))->mac_count, 0u);
}

// What the commands accept is what "save" keeps: 24 secure addresses a
// port, lock modes on ports 1-24 ("port-all" leaves g1 and g2 alone, as
// their own interface commands do).
TEST_F(L2Commands, PortSecurityAcceptsOnlyWhatTheSavedItemKeeps) {
  std::string keys = "configuration\rport-all portsec-lockmode static\rinterface 3\r";
  char line[48];
  for (int i = 1; i <= 25; ++i) {
    std::snprintf(line, sizeof line, "port-security add 02:00:00:00:00:%02x\r", i);
    keys += line;
  }
  session(keys + "exit\rexit\r");
  const std::string events = console();
  EXPECT_NE(events.find("MAC = 02-00-00-00-00-18, uport = 3"), std::string::npos) << events;
  EXPECT_EQ(events.find("MAC = 02-00-00-00-00-19"), std::string::npos) << events;
  EXPECT_NE(events.find("Adicao de Endereco MAC Estatico Seguro  : Adicao de Endereco MAC Estatico Seguro esta cheio"),
            std::string::npos)
      << events;
  EXPECT_EQ(portsec_port_record(lp(3))->mac_count, 24u);
  EXPECT_EQ(portsec_secmac_total_get(), 24u);
  // The refused address is not authorised in the chip either.
  const uint8_t refused[6] = {2, 0, 0, 0, 0, 0x19};
  EXPECT_EQ(bcmx_auth_mac_delete(lp(3), refused), BCM_E_NOT_FOUND);

  auto modes = [&] {
    std::string m;
    for (int p = 1; p <= 26; ++p) {
      uint32_t mode = 9, limit = 0;
      portsec_mode_get(lp(p), &mode, &limit);
      m += static_cast<char>('0' + mode);
    }
    return m;
  };
  EXPECT_EQ(modes(), std::string(24, '1') + "00");
  const std::string text = running_config_text();
  ASSERT_EQ(config_save_item("lockport"), 1);
  portsec_init();
  ASSERT_EQ(config_load_item("lockport"), 1);
  EXPECT_EQ(modes(), std::string(24, '1') + "00");
  EXPECT_EQ(portsec_port_record(lp(3))->mac_count, 24u);
  EXPECT_EQ(running_config_text(), text);
}

TEST_F(L2Commands, StaticAddressAddIsSavedAtOnceDeleteOnlyBySave) {
  const std::string factory = nv("l2");
  session("configuration\rstatic-address add 00:11:22:33:44:55 vid 1 port 3\rexit\r");
  const std::string added = nv("l2");
  EXPECT_NE(added, factory);
  session("configuration\rstatic-address delete 00:11:22:33:44:55 vid 1\rexit\r");
  EXPECT_EQ(l2static_count(), 0);
  EXPECT_EQ(nv("l2"), added);
  // Refusals change nothing and save nothing.
  session("configuration\rstatic-address add 00:11:22:33:44 vid 1 port 3\r"
          "static-address add 00:11:22:33:44:55 vid 4000 port 3\rexit\r");
  EXPECT_EQ(l2static_count(), 0);
  EXPECT_EQ(nv("l2"), added);
}

TEST_F(L2Commands, ClearConfigAsksAndRestoresTheFactorySettings) {
  session("configuration\rbridge aging-time 10\rstatic-address add 00:11:22:33:44:55 vid 1 port 3\r"
          "interface 4\rport-security lock-mode static\rexit\rexit\r");
  const std::string saved_l2 = nv("l2");
  const std::string out = session("clear config\rxqN");
  EXPECT_NE(out.find("Keep current IP address? Y/N\nN\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result=OK\n"), std::string::npos) << out;
  int age = 0;
  bcmx_l2_age_timer_get(&age);
  EXPECT_EQ(age, 300);
  EXPECT_EQ(l2static_count(), 0);
  uint32_t mode = 9, limit = 0;
  portsec_mode_get(lp(4), &mode, &limit);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(nv("l2"), saved_l2);  // NVRAM keeps it until "save"
}

TEST_F(L2Commands, ClearConfigWithHttpsOnCanBeCanceled) {
  https_set_mode(1);
  session("configuration\rbridge aging-time 10\rexit\r");
  const std::string out = session("clear config\rqn");
  https_set_mode(0);
  EXPECT_NE(out.find("Warning: The change of https status,\nwill reboot the system. Continue? (y/n)\nCommand canceled\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Keep current IP address?"), std::string::npos);
  int age = 0;
  bcmx_l2_age_timer_get(&age);
  EXPECT_EQ(age, 10);
}

TEST_F(L2Commands, ClearStaticMcastAndVlan) {
  mcastmgr_addr_entry e;
  std::memcpy(e.name, "grp", 3);
  e.vid = 1;
  const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0, 0, 1};
  std::memcpy(e.mac, mac, 6);
  upbmp_alloc(&e.ports, 26);
  upbmp_add(&e.ports, 2);
  ASSERT_EQ(mcastmgr_addr_add(&e), 0);
  upbmp_free(&e.ports);
  ASSERT_EQ(wss_vlanmgr_create(10), 0);
  wss_portmgr_pvid_set(5, 10);
  const std::string out = session("show switch mcast-table\rclear static-mcast\rclear vlan\r");
  EXPECT_NE(out.find("grp            1              01:00:5E:00:00:01     2\n"), std::string::npos) << out;
  EXPECT_EQ(mcastmgr_addr_count(), 0u);
  EXPECT_EQ(wss_vlanmgr_exists(10), 0);
  EXPECT_EQ(wss_portmgr_pvid_get(5), 1u);
}

}  // namespace
