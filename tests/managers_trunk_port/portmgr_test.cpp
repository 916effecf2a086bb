#include <gtest/gtest.h>

#include <vector>

#include "core/net/mgmt_device.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/proto/sys_events.h"
#include "managers/port/portmgr.h"
#include "platform/kit/bcm_l2.h"
#include "platform/net/net_if.h"
#include "tests/support/fresh_chip.h"

namespace {

class PortMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(wss_portmgr_init(), 0);
    wss_portmgr_pvid_init();
    for (uint32_t i = 0; i < 26; ++i) wss_portmgr_pvid_set(i, 1);
  }
  static bcmx_lport_t lport(int32_t uport) {
    uint32_t l = 0;
    EXPECT_EQ(uport_to_ulpm(uport, &l), 0);
    return static_cast<bcmx_lport_t>(l);
  }
  static bool has_entry(const uint8_t* mac, bcm_vlan_t vid) {
    bcmx_l2_addr_t e;
    return bcmx_l2_addr_get(mac, vid, &e) == BCM_E_NONE;
  }
};

// First, while the management interface has never started in this process.
TEST_F(PortMgr, BeforeTheInterfaceStartsPvidsAreOnlyRecorded) {
  EXPECT_EQ(wss_portmgr_pvid_get(3), 1u);
  EXPECT_EQ(wss_portmgr_pvid_set(3, 44), 1);
  EXPECT_EQ(wss_portmgr_pvid_get(3), 44u);
  EXPECT_EQ(wss_portmgr_pvid_set(26, 44), 0);
  EXPECT_EQ(wss_portmgr_pvid_get(26), 1u);
}

TEST_F(PortMgr, LinkDownFlushesLearnedAddressesLinkUpOnlyRecords) {
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  bcmx_l2_addr_t e;
  bcmx_l2_addr_init(&e, mac, 1);
  e.lport = lport(6);
  ASSERT_EQ(bcmx_l2_addr_add(&e, nullptr), BCM_E_NONE);

  bcm_port_info_t info;
  info.linkstatus = 1;
  wss_portmgr_link_changed(lport(6), &info);
  uint32_t word = 9;
  EXPECT_EQ(wss_portmgr_link_get(6, &word), 0);
  EXPECT_EQ(word, 1u);
  EXPECT_TRUE(has_entry(mac, 1));

  info.linkstatus = 0;
  wss_portmgr_link_changed(lport(6), &info);
  EXPECT_EQ(wss_portmgr_link_get(6, &word), 0);
  EXPECT_EQ(word, 0u);
  EXPECT_FALSE(has_entry(mac, 1));

  EXPECT_EQ(wss_portmgr_link_get(0, &word), -11);
  EXPECT_EQ(wss_portmgr_link_get(27, &word), -11);
  // A logical port that is no user port (the CPU port) is ignored.
  wss_portmgr_link_changed(24, &info);
}

// Link changes of a port are posted on the event bus; a report that does
// not change up or down (a new speed) is not.
std::vector<SysEvent> g_links;
void on_link(const SysEvent& e, void*) {
  if (e.port == 7) g_links.push_back(e);
}

TEST_F(PortMgr, LinkChangesArePostedOnTheEventBus) {
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_LINK_UP) | sys_event_bit(SYS_EVENT_LINK_DOWN), on_link, nullptr),
            0);
  struct Report {
    int linkstatus;
    uint32_t posted;  // 0: nothing
  };
  const Report reports[] = {
      {1, SYS_EVENT_LINK_UP}, {1, 0}, {0, SYS_EVENT_LINK_DOWN}, {0, 0}, {1, SYS_EVENT_LINK_UP}, {0, SYS_EVENT_LINK_DOWN},
  };
  for (const Report& r : reports) {
    g_links.clear();
    bcm_port_info_t info;
    info.linkstatus = r.linkstatus;
    wss_portmgr_link_changed(lport(7), &info);
    if (r.posted == 0) {
      EXPECT_TRUE(g_links.empty());
    } else {
      ASSERT_EQ(g_links.size(), 1u);
      EXPECT_EQ(g_links[0].kind, r.posted);
    }
  }
  sys_event_unsubscribe(on_link, nullptr);
}

TEST_F(PortMgr, SwitchMacFollowsTheVlansThatArePvids) {
  netif_init();
  ASSERT_EQ(net_if_flags_set("eth1", true), 0);
  bcmx_l2_addr_t self;
  ASSERT_EQ(mgmtif_make_l2_entry(1, &self), 1);
  const uint8_t* mac = self.mac;

  ASSERT_EQ(wss_portmgr_pvid_set(0, 10), 1);
  ASSERT_EQ(wss_portmgr_pvid_set(1, 10), 1);
  EXPECT_TRUE(has_entry(mac, 10));
  // Ports 1 and 2 share VLAN 10: moving port 1 keeps it and adds 20.
  ASSERT_EQ(wss_portmgr_pvid_set(0, 20), 1);
  EXPECT_TRUE(has_entry(mac, 10));
  EXPECT_TRUE(has_entry(mac, 20));
  // Moving port 2 too leaves VLAN 10 without a PVID port.
  ASSERT_EQ(wss_portmgr_pvid_set(1, 20), 1);
  EXPECT_FALSE(has_entry(mac, 10));
  EXPECT_TRUE(has_entry(mac, 20));
  EXPECT_TRUE(has_entry(mac, 1));
  EXPECT_EQ(wss_portmgr_pvid_get(1), 20u);

  // A VLAN id the switch refuses leaves the PVID as it was.
  EXPECT_EQ(wss_portmgr_pvid_set(2, 4095), 0);
  EXPECT_EQ(wss_portmgr_pvid_get(2), 1u);
  net_if_flags_set("eth1", false);
}

}  // namespace
