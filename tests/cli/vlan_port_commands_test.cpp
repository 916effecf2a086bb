// VLAN and port commands against the chip: the advertisement masks, the
// port-state worker's PVID and VLAN 1 rules, and the running configuration
// read back into a fresh switch giving the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "commands/xc_port.h"
#include "core/config/mgmtvlan.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlan_items.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_vlan.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/factory_items.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"

namespace {

class VlanPortCommands : public ::testing::Test {
 protected:
  void SetUp() override { factory(); }
  void TearDown() override {
    mcastmgr_addr_clear_all();
    trunkmgr_init();
    wss_vlanmgr_reset();
    // The port settings are the port manager's, which outlives the test:
    // the next test finds them as the factory left them.
    load_factory_ports();
  }
  static void factory() {
    fresh_chip_and_board();
    wss_vlanmgr_reset();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    wss_vlanmgr_static_set(1, 1);
    mgmtvlan_set(1);
    load_factory_ports();
    xcmd_command_set_install(&xcmd_command_set());
  }
  static std::string configure(const std::string& lines) { return configure_lines(lines); }
  static std::string running() { return running_config_text(); }
  static bcmx_lport_t lp(int uport) {
    uint32_t l = 0;
    uport_to_ulpm(uport, &l);
    return static_cast<bcmx_lport_t>(l);
  }
  static uint32_t advert(int uport) {
    uint32_t a = 0;
    bcmx_port_advert_get(lp(uport), &a);
    return a;
  }
};

TEST(PortAbilities, EveryModeUpToTheConfiguredOne) {
  struct Case {
    int speed, duplex;
    uint32_t mask;
  };
  for (const Case& c : {Case{10, 0, 0x01}, Case{10, 1, 0x03}, Case{100, 0, 0x07}, Case{100, 1, 0x0f},
                        Case{1000, 0, 0x00}, Case{1000, 1, 0x2f}, Case{55, 1, 0x00}}) {
    EXPECT_EQ(xcport_speed_abilities(c.speed, c.duplex), c.mask) << c.speed << "/" << c.duplex;
  }
}

TEST_F(VlanPortCommands, PortAllSpeedRewritesOnlyTheSpeedBitsOfAutonegotiatingPorts) {
  bcmx_port_advert_set(lp(2), 0x0f | BCM_PORT_ABIL_PAUSE);
  bcmx_port_autoneg_set(lp(3), 0);
  const uint32_t before3 = advert(3);
  configure("port-all speed 10fd\r");
  EXPECT_EQ(advert(2), 0x03u | BCM_PORT_ABIL_PAUSE);
  EXPECT_EQ(advert(3), before3);
  int speed = 0;
  bcmx_port_speed_get(lp(3), &speed);
  EXPECT_EQ(speed, 10);
  configure("interface 5\rflow-control enable\rexit\r");
  EXPECT_EQ(advert(5) & BCM_PORT_ABIL_PAUSE, static_cast<uint32_t>(BCM_PORT_ABIL_PAUSE));
}

TEST_F(VlanPortCommands, LeavingPortsGetANewPvidAndComeHomeToVlanOne) {
  configure(
      "vlan add number 10\rvlan add number 20\r"
      "vlan port ports port-configure 10 untagged 1-4\r"
      "vlan port ports port-configure 20 tagged 4\r"
      "vlan port ports pvid 10 1-4\r");
  // VLAN 1 kept the ports while they had PVID 1.
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 2), 1);
  configure("vlan port ports port-configure 1 exclude 1-4\r");
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 2), 0);
  // Port 4 is in VLAN 20 too: its PVID moves there; ports 1-3 go home.
  configure("vlan port ports port-configure 10 exclude 4\r");
  EXPECT_EQ(wss_portmgr_pvid_get(3), 20u);
  const std::string out = configure("vlan port ports port-configure 10 exclude 1\r");
  EXPECT_NE(out.find("At least this port  must belong to one vlan."), std::string::npos) << out;
  configure("vlan delete 10\r");
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 1), 1);
  EXPECT_EQ(wss_portmgr_pvid_get(0), 1u);
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 4), 0);
}

// The lab case: port 5 holds a group of VLAN 20, so excluding 5-7 is
// refused and changes nothing; excluding 6-7 succeeds and says what else it
// changed: the PVIDs it moved. The members of VLAN 20 left as they were keep
// their VLAN 1 membership, and so do ports named again in a join they
// already made; a port that joins another VLAN and may leave VLAN 1 does,
// and it is said even though the command named it.
TEST_F(VlanPortCommands, ARefusedExclusionChangesNothingAndASuccessfulOneSaysWhatElseMoved) {
  ASSERT_EQ(configure("vlan add number 20\r"
                      "vlan port ports port-configure 20 untagged 5-9\r"
                      "vlan port ports pvid 20 5-9\r"
                      "vlan port ports port-configure 1 exclude 9\r"
                      "set static-mcast name g1 add vid 20 mac 01-00-5e-00-00-42 member port 5\r")
                .find("Warning"),
            std::string::npos);
  auto state = [] {
    std::string s;
    for (uint32_t p = 5; p <= 9; ++p) {
      s += std::to_string(wss_portmgr_pvid_get(p - 1)) + "/" + std::to_string(wss_vlanmgr_port_is_member(1, p)) +
           std::to_string(wss_vlanmgr_port_is_member(20, p)) + " ";
    }
    return s;
  };
  const std::string before = state();
  EXPECT_EQ(before, "20/11 20/11 20/11 20/11 20/01 ");
  std::string out = configure("vlan port ports port-configure 20 exclude 5-7\r");
  EXPECT_NE(out.find("Warning :  Porta inv\\xe1lida\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("PVID"), std::string::npos) << out;
  EXPECT_EQ(state(), before);

  for (const char* again : {"vlan port ports port-configure 20 untagged 5-9\r",
                            "vlan port ports port-configure 20 tagged 5-9\r",
                            "vlan port ports port-configure 20 untagged 8\r"}) {
    out = configure(again);
    EXPECT_EQ(out.find("Warning"), std::string::npos) << again << out;
    EXPECT_EQ(state(), before) << again;
  }

  out = configure("vlan port ports port-configure 20 exclude 6-7\r");
  EXPECT_NE(out.find("Switch(Config)# vlan port ports port-configure 20 exclude 6-7\n"
                     "Warning :  PVID of port 6 moved to 1.\nWarning :  PVID of port 7 moved to 1.\n"
                     "Switch(Config)# "),
            std::string::npos)
      << out;
  EXPECT_EQ(state(), "20/11 1/10 1/10 20/11 20/01 ");

  out = configure("vlan add number 30\rvlan port ports port-configure 30 tagged 5-6\r");
  EXPECT_NE(out.find("port-configure 30 tagged 5-6\nWarning :  Port 5 left VLAN 1.\nSwitch(Config)# "),
            std::string::npos)
      << out;
  EXPECT_EQ(state(), "20/01 1/10 1/10 20/11 20/01 ");
}

// A port holding a static multicast group of the VLAN cannot leave it: the
// refusal is the manager's own, not the trunk rule's, and nothing changes
// (no PVID moves, VLAN 1 keeps its members). A real trunk split keeps its
// warning.
TEST_F(VlanPortCommands, StaticGroupAndTrunkRefusalsAreToldApart) {
  configure(
      "vlan add number 20\r"
      "vlan port ports port-configure 20 untagged 5-6\r"
      "vlan port ports pvid 20 5\r"
      "set static-mcast name g1 add vid 20 mac 01-00-5e-00-00-42 member port 5-6\r");
  ASSERT_EQ(mcastmgr_addr_count(), 1u);
  const int home5 = wss_vlanmgr_port_is_member(1, 5);
  const int home6 = wss_vlanmgr_port_is_member(1, 6);
  for (const char* lines : {"vlan port ports port-configure 20 exclude 5\r",
                            "vlan port ports port-configure 20 exclude 5-6\r",
                            "interface 5\rvlan participation exclude 20\rexit\r",
                            "interface 6\rvlan participation exclude 20\rexit\r"}) {
    const std::string out = configure(lines);
    // (The test console writes a non-ASCII byte as its escape.)
    EXPECT_NE(out.find("Warning :  Porta inv\\xe1lida\n"), std::string::npos) << lines << out;
    EXPECT_EQ(out.find("trunk"), std::string::npos) << lines << out;
    EXPECT_EQ(out.find("PVID"), std::string::npos) << lines << out;
    EXPECT_EQ(wss_vlanmgr_port_is_member(20, 5), 1) << lines;
    EXPECT_EQ(wss_vlanmgr_port_is_member(20, 6), 1) << lines;
    EXPECT_EQ(wss_vlanmgr_port_is_member(1, 5), home5) << lines;
    EXPECT_EQ(wss_vlanmgr_port_is_member(1, 6), home6) << lines;
    EXPECT_EQ(wss_portmgr_pvid_get(4), 20u) << lines;
  }

  trunkmgr_init();
  UserPortBitmap trunk;
  upbmp_alloc(&trunk, board_info().uport_count);
  upbmp_add(&trunk, 7);
  upbmp_add(&trunk, 8);
  const int set = trunkmgr_set(0, &trunk);
  upbmp_free(&trunk);
  ASSERT_EQ(set, 0);
  const std::string out = configure("vlan port ports port-configure 20 tagged 7\r");
  EXPECT_NE(out.find("Warning :  All trunk 1 members don't belong to this vlan 20 .\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Porta inv"), std::string::npos) << out;
  EXPECT_EQ(wss_vlanmgr_port_is_member(20, 7), 0);
}

TEST_F(VlanPortCommands, RunningConfigurationReadsBackIntoAFreshSwitch) {
  configure(
      "vlan add number 10\rvlan add number 30\r"
      "vlan port ports port-configure 10 untagged 1-2\r"
      "vlan port ports port-configure 10 tagged 3\r"
      "vlan port ports port-configure 30 tagged 3,g1\r"
      "vlan port ports pvid 10 1-2\r"
      "vlan port ports port-configure 1 exclude 1-2\r"
      "vlan port ports protected enable 5-6\r"
      "vlan ingress drop\r"
      "interface 3\rvlan dropnq enable\rvlan pvid 30\rspeed 10fd\rexit\r"
      "interface g2\radmin-mode disable\rexit\r");
  const std::string text = running();
  EXPECT_NE(text.find("vlan port ports port-configure 1 exclude 1-2\n"), std::string::npos) << text;
  factory();
  ASSERT_EQ(running().find("vlan add"), std::string::npos);
  ASSERT_EQ(xcli_config_load(text.data(), static_cast<uint32_t>(text.size())), XCMD_OK);
  EXPECT_EQ(running(), text);
  EXPECT_EQ(wss_portmgr_pvid_get(2), 30u);
  int en = 1;
  bcmx_port_enable_get(lp(26), &en);
  EXPECT_EQ(en, 0);
}

// The switch's default VLAN (the web's default VLAN page) has no command: the
// text names it when it is not VLAN 1.
TEST_F(VlanPortCommands, ADefaultVlanOtherThanOneIsNamedAsLeftOut) {
  EXPECT_EQ(running().find("vlan default"), std::string::npos);
  configure("vlan add number 20\r");
  ASSERT_EQ(bcmx_vlan_default_set(20), BCM_E_NONE);
  EXPECT_NE(running().find("\n! left out: vlan default VLAN 20\n"), std::string::npos) << running();
  ASSERT_EQ(bcmx_vlan_default_set(1), BCM_E_NONE);
}

}  // namespace
