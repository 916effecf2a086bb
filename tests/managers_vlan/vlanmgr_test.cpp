// The VLAN manager: codes and their order, rows in VID order, notifications
// once per change, port-based groups and the chip state they leave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/board.h"
#include "managers/port/portmgr.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/sal.h"
#include "platform/sim/sim.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"
#include "tests/support/wait_until.h"

namespace {

std::atomic<int> g_events{0};
std::atomic<int> g_last_event{0};
void count_handler(vlanmgr_cb_record* r) {
  g_last_event = static_cast<int>(r->event);
  ++g_events;
}

class VlanMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    g_events = 0;
    ASSERT_EQ(wss_vlanmgr_handler_register(count_handler), 0);
  }
  void TearDown() override {
    drain();
    wss_vlanmgr_reset();
  }
  static void drain() {
    test_wait::wait_until([] { return sal_dpc_pending() == 0; });
  }
  static bcmx_lport_t lp(int uport) {
    uint32_t l = 0;
    uport_to_ulpm(uport, &l);
    return static_cast<bcmx_lport_t>(l);
  }
  static sim::Vlan chip_vlan(int vid) {
    return sim::chip_read(0, [&](const sim::Chip& c) { return c.vlans[static_cast<size_t>(vid)]; });
  }
  static bcm_pbmp_t reach(int uport) {
    return sim::chip_read(0, [&](const sim::Chip& c) { return c.ports[static_cast<size_t>(lp(uport))].pbvlan; });
  }
};

TEST_F(VlanMgrTest, CreateCodesAndRowOrder) {
  EXPECT_EQ(wss_vlanmgr_create(1), -13);
  EXPECT_EQ(wss_vlanmgr_create(0), -13);
  EXPECT_EQ(wss_vlanmgr_create(4095), -13);
  EXPECT_EQ(wss_vlanmgr_create(10), 0);
  EXPECT_EQ(wss_vlanmgr_create(10), -8);
  EXPECT_EQ(wss_vlanmgr_create(5), 0);
  EXPECT_EQ(wss_vlanmgr_create(7), 0);
  ASSERT_EQ(wss_vlanmgr_count(), 4);
  const uint32_t want[] = {1, 5, 7, 10};
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(wss_vlanmgr_vid_get(r), want[r]);
  EXPECT_EQ(wss_vlanmgr_vid_get(4), kVlanFreeVid);
  EXPECT_TRUE(chip_vlan(7).valid);
}

TEST_F(VlanMgrTest, TableHolds256VlansThenDestroyAllFreesEveryRecord) {
  for (uint32_t v = 2; v <= 256; ++v) ASSERT_EQ(wss_vlanmgr_create(v), 0) << v;
  EXPECT_EQ(wss_vlanmgr_create(300), -6);
  EXPECT_EQ(wss_vlanmgr_destroy_all(), 0);
  EXPECT_EQ(wss_vlanmgr_count(), 1);
  EXPECT_FALSE(chip_vlan(100).valid);
  for (uint32_t v = 1000; v < 1255; ++v) ASSERT_EQ(wss_vlanmgr_create(v), 0) << v;
}

TEST_F(VlanMgrTest, SetRulesInTheirOrder) {
  ASSERT_EQ(wss_vlanmgr_create(10), 0);
  {
    Bmp m{1}, u{1, 2};
    EXPECT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), -4);  // untagged not a member
  }
  Bmp m{1, 2, 3}, u{1, 2};
  ASSERT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), 0);
  // Chip: 1-2 untagged, 3 tagged.
  const sim::Vlan v = chip_vlan(10);
  EXPECT_TRUE(BCM_PBMP_MEMBER(v.members, lp(3)));
  EXPECT_FALSE(BCM_PBMP_MEMBER(v.untagged, lp(3)));
  EXPECT_TRUE(BCM_PBMP_MEMBER(v.untagged, lp(1)));

  // Port 3's PVID is 10: it may not leave, and the map names it.
  ASSERT_EQ(wss_portmgr_pvid_set(2, 10), 1);
  Bmp leave{1, 2}, leave_u{1, 2};
  EXPECT_EQ(wss_vlanmgr_set(10, &leave.b, &leave_u.b), -13);
  EXPECT_EQ(leave.ports(), std::vector<int>{3});
  ASSERT_EQ(wss_portmgr_pvid_set(2, 1), 1);

  // Port 3 only in VLAN 10 once VLAN 1 lets it go: -15 for the last VLAN.
  Bmp one_m, one_u;
  for (int p = 1; p <= 26; ++p) {
    if (p != 3) {
      upbmp_add(&one_m.b, p);
      upbmp_add(&one_u.b, p);
    }
  }
  ASSERT_EQ(wss_portmgr_pvid_set(2, 10), 1);
  ASSERT_EQ(wss_vlanmgr_set(1, &one_m.b, &one_u.b), 0);
  ASSERT_EQ(wss_portmgr_pvid_set(2, 1), 1);
  Bmp again{1, 2}, again_u{1, 2};
  EXPECT_EQ(wss_vlanmgr_set(10, &again.b, &again_u.b), -15);
  EXPECT_TRUE(BCM_PBMP_MEMBER(chip_vlan(10).members, lp(3)));  // nothing changed
  EXPECT_EQ(wss_vlanmgr_port_is_member(10, 3), 1);
}

TEST_F(VlanMgrTest, OneNotificationPerRealChange) {
  ASSERT_EQ(wss_vlanmgr_create(20), 0);
  Bmp m{4, 5}, u{4};
  ASSERT_EQ(wss_vlanmgr_set(20, &m.b, &u.b), 0);
  drain();
  EXPECT_EQ(g_events.load(), 1);
  EXPECT_EQ(g_last_event.load(), 3);
  ASSERT_EQ(wss_vlanmgr_set(20, &m.b, &u.b), 0);
  drain();
  EXPECT_EQ(g_events.load(), 1);
  // Set of an absent VLAN creates it: event 1, nothing programmed.
  Bmp m2{6}, u2;
  ASSERT_EQ(wss_vlanmgr_set(30, &m2.b, &u2.b), 0);
  drain();
  EXPECT_EQ(g_events.load(), 2);
  EXPECT_EQ(g_last_event.load(), 1);
  EXPECT_TRUE(BCM_PBMP_IS_NULL(chip_vlan(30).members));
  ASSERT_EQ(wss_vlanmgr_destroy(30), 0);
  drain();
  EXPECT_EQ(g_last_event.load(), 2);
  EXPECT_EQ(wss_vlanmgr_num_deletes_get(), 1u);
}

TEST_F(VlanMgrTest, NamesDestroyAndStaticFlag) {
  ASSERT_EQ(wss_vlanmgr_create(40), 0);
  char name[kVlanNameMax + 1] = "";
  EXPECT_EQ(wss_vlanmgr_name_set(40, "12345678"), 0);
  EXPECT_EQ(wss_vlanmgr_name_get(40, name), 0);
  EXPECT_STREQ(name, "12345678");
  EXPECT_EQ(wss_vlanmgr_name_set(40, "123456789"), -11);
  EXPECT_EQ(wss_vlanmgr_name_set(0, "x"), -13);
  EXPECT_EQ(wss_vlanmgr_static_set(40, 1), 0);
  EXPECT_EQ(wss_vlanmgr_destroy(1), -11);
  EXPECT_EQ(wss_vlanmgr_destroy(999), 0);
  EXPECT_EQ(wss_vlanmgr_destroy(40), 0);
  EXPECT_EQ(wss_vlanmgr_static_get(40), -7);
  ASSERT_EQ(wss_vlanmgr_create(40), 0);
  EXPECT_EQ(wss_vlanmgr_static_get(40), 0);
  std::memset(name, 'x', sizeof name);
  wss_vlanmgr_name_get(40, name);
  EXPECT_STREQ(name, "");
}

TEST_F(VlanMgrTest, PortBasedGroupsLinkAndUnlinkPorts) {
  wss_vlanmgr_mode_set(1, 0);
  uint32_t mode = 0;
  wss_vlanmgr_mode_get(&mode);
  ASSERT_EQ(mode, 1u);
  ASSERT_EQ(wss_vlanmgr_count(), 1);
  char name[kVlanNameMax + 1] = "";
  ASSERT_EQ(wss_vlanmgr_name_get_by_index(0, name), 0);
  EXPECT_STREQ(name, "Default");
  EXPECT_EQ(BCM_PBMP_COUNT(reach(5)), 27);  // every port and the CPU

  Bmp rest;
  for (int p = 4; p <= 26; ++p) upbmp_add(&rest.b, p);
  ASSERT_EQ(wss_vlanmgr_group_add(1, "Default", &rest.b), 0);
  Bmp g12{1, 2}, g23{2, 3};
  ASSERT_EQ(wss_vlanmgr_group_add(2, "a", &g12.b), 0);
  ASSERT_EQ(wss_vlanmgr_group_add(3, "b", &g23.b), 0);
  auto reaches = [&](int from, int to) { return BCM_PBMP_MEMBER(reach(from), lp(to)); };
  EXPECT_TRUE(reaches(1, 2));
  EXPECT_FALSE(reaches(1, 3));
  EXPECT_TRUE(reaches(2, 3));
  EXPECT_TRUE(reaches(3, 2));
  EXPECT_FALSE(reaches(1, 5));
  EXPECT_TRUE(BCM_PBMP_MEMBER(reach(1), BCM_CPU_PORT));

  Bmp only3{3};
  ASSERT_EQ(wss_vlanmgr_group_add(3, "b", &only3.b), 0);
  EXPECT_FALSE(reaches(2, 3));
  EXPECT_FALSE(reaches(3, 2));
  EXPECT_TRUE(reaches(1, 2));
  EXPECT_TRUE(reaches(2, 1));

  EXPECT_EQ(wss_vlanmgr_group_add(9, "x", &only3.b), -13);
  EXPECT_EQ(wss_vlanmgr_group_add(4, "123456789", &only3.b), -11);
  EXPECT_EQ(wss_vlanmgr_group_delete(1), -11);
  ASSERT_EQ(wss_vlanmgr_group_delete(2), 0);
  EXPECT_FALSE(reaches(1, 2));
  // The group above moved down and took id 2.
  EXPECT_EQ(wss_vlanmgr_vid_get(1), 2u);
  ASSERT_EQ(wss_vlanmgr_name_get_by_index(1, name), 0);
  EXPECT_STREQ(name, "b");

  wss_vlanmgr_mode_set(0, 0);  // the chip has no port ingress filter: -16
  EXPECT_EQ(wss_vlanmgr_count(), 1);
  EXPECT_EQ(BCM_PBMP_COUNT(reach(1)), 27);
}

TEST_F(VlanMgrTest, PerPortSettings) {
  uint32_t v = 9;
  EXPECT_EQ(wss_vlanmgr_protected_port_set(lp(2), 1), 0);
  EXPECT_EQ(wss_vlanmgr_protected_port_set(lp(2), 1), 0);
  EXPECT_EQ(wss_vlanmgr_protected_port_get(lp(2), &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(wss_vlanmgr_protected_port_get(lp(3), &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(wss_vlanmgr_drop_non1q_set(lp(4), 1), 0);
  EXPECT_EQ(wss_vlanmgr_drop_non1q_get(lp(4), &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(wss_vlanmgr_drop_non1q_set(99, 1), -18);
  EXPECT_EQ(wss_vlanmgr_ingress_filter_set(lp(1), 1), 0);
  EXPECT_EQ(wss_vlanmgr_ingress_filter_get(lp(5), &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(wss_vlanmgr_ingress_filter_get(-1, &v), -18);
}

}  // namespace

// Destroying a VLAN takes it out of the DHCP relay's list (also when the
// VLAN does not exist); the other relay VLANs keep their order. The list is
// kept with the relay off too, and so is pruned then as well.
TEST_F(VlanMgrTest, DestroyTakesTheVlanOutOfTheRelayList) {
  const uint16_t before[kDhcpRelayVlans] = {10, 20, 30, 0, 0, 0, 0, 0};
  dhcprelay_set_vlans(before);
  dhcprelay_set_enable(1);
  ASSERT_EQ(wss_vlanmgr_create(20), 0);
  ASSERT_EQ(wss_vlanmgr_destroy(20), 0);
  uint16_t after[kDhcpRelayVlans] = {};
  dhcprelay_get_vlans(after);
  EXPECT_EQ(std::vector<uint16_t>(after, after + kDhcpRelayVlans), (std::vector<uint16_t>{10, 30, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(wss_vlanmgr_destroy(10), 0);  // absent: still taken out
  dhcprelay_get_vlans(after);
  EXPECT_EQ(after[0], 30);
  EXPECT_EQ(after[1], 0);
  dhcprelay_set_enable(0);
  ASSERT_EQ(wss_vlanmgr_destroy(30), 0);
  dhcprelay_get_vlans(after);
  EXPECT_EQ(after[0], 0);
  const uint16_t none[kDhcpRelayVlans] = {};
  dhcprelay_set_vlans(none);
}
