// The VLAN manager's workflows the front ends share: membership changes with
// the LAG and trunk rules and the PVID moves that follow, the delete that
// re-homes its ports and the management VLAN, and the PVID set that keeps
// the chip and the port manager in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/config/mgmtvlan.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"

namespace {

// Ports 5 and 6 form LAG 2.
// LACP runs on every port; ports 5 and 6 carry LAG 2's key.
int fake_lacp_check(int32_t) { return 0; }
int fake_admin_key(int32_t index, uint16_t* key) {
  *key = index == 4 || index == 5 ? 2 : static_cast<uint16_t>(1001 + index);
  return 0;
}

struct Membership {
  std::vector<int> member;
  std::vector<int> untagged;
  bool operator==(const Membership&) const = default;
};

Membership membership(uint32_t vid) {
  UserPortBitmap m;
  UserPortBitmap u;
  Membership out;
  if (wss_vlanmgr_get(vid, &m, &u) != 0) return out;
  for (int p = 1; p <= board_info().uport_count; ++p) {
    if (upbmp_test(&m, p) != 0) out.member.push_back(p);
    if (upbmp_test(&u, p) != 0) out.untagged.push_back(p);
  }
  upbmp_free(&m);
  upbmp_free(&u);
  return out;
}

// The chip's PVID of a user port.
int chip_pvid(int uport) {
  uint32_t l = 0;
  uport_to_ulpm(uport, &l);
  bcm_vlan_t v = 0;
  bcmx_port_untagged_vlan_get(static_cast<bcmx_lport_t>(l), &v);
  return v;
}

uint32_t pvid(int uport) { return wss_portmgr_pvid_get(static_cast<uint32_t>(uport - 1)); }

bool chip_has(uint32_t vid, int uport) {
  bcmx_lplist_t m{};
  bcmx_lplist_t u{};
  bcmx_lplist_init(&m, 32, 0);
  bcmx_lplist_init(&u, 32, 0);
  bool found = false;
  uint32_t l = 0;
  uport_to_ulpm(uport, &l);
  if (bcmx_vlan_port_get(static_cast<bcm_vlan_t>(vid), &m, &u) == BCM_E_NONE) {
    found = bcmx_lplist_member(&m, static_cast<bcmx_lport_t>(l));
  }
  bcmx_lplist_free(&m);
  bcmx_lplist_free(&u);
  return found;
}

class VlanWorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    trunkmgr_init();
    lacp_ports_register({fake_lacp_check, fake_admin_key});
    mgmtvlan_set(1);
    // VLAN 10 (made by management): port 1 untagged, port 2 tagged; VLAN 20
    // learned (not static); trunk 1 holds ports 7 and 8.
    ASSERT_EQ(wss_vlanmgr_create(10), 0);
    ASSERT_EQ(wss_vlanmgr_static_set(10, 1), 0);
    Bmp m{1, 2};
    Bmp u{1};
    ASSERT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), 0);
    ASSERT_EQ(wss_vlanmgr_create(20), 0);
    Bmp t{7, 8};
    ASSERT_EQ(trunkmgr_set(0, &t.b), 0);
  }
  void TearDown() override {
    lacp_ports_register({nullptr, nullptr});
    trunkmgr_init();
    mgmtvlan_set(1);
    wss_vlanmgr_reset();
  }
};

TEST_F(VlanWorkflowTest, PortsJoinRulesAndResults) {
  struct Case {
    const char* what;
    uint32_t vid;
    std::vector<int> ports;  // empty: every port
    uint32_t mode;
    uint32_t flags;
    int rc;
    int32_t detail;
    Membership after;  // of VID 10
  };
  const Membership before{{1, 2}, {1}};
  const Case cases[] = {
      {"absent VLAN", 99, {4}, kVlanPortTagged, 0, kVlanErrAbsent, 0, before},
      {"learned VLAN refused for static-only", 20, {4}, kVlanPortTagged, kVlanJoinStaticOnly, kVlanErrDynamic, 0,
       before},
      {"a LAG port is refused", 10, {4, 6}, kVlanPortTagged, 0, kVlanErrLagPort, 6, before},
      {"every port holds LAG ports too", 10, {}, kVlanPortTagged, 0, kVlanErrLagPort, 5, before},
      {"half a trunk is refused", 10, {7}, kVlanPortTagged, 0, kVlanErrTrunkSplit, 1, before},
      {"a port in no other VLAN cannot leave", 10, {3}, kVlanPortExclude, 0, kVlanErrLastVlan, 3, before},
      {"bad mode", 10, {3}, 3, 0, -4, 0, before},
      {"untagged join", 10, {3}, kVlanPortUntagged, kVlanJoinStaticOnly, 0, 0, {{1, 2, 3}, {1, 3}}},
      {"tagged join of a whole trunk", 10, {7, 8}, kVlanPortTagged, 0, 0, 0, {{1, 2, 7, 8}, {1}}},
      {"untagged becomes tagged", 10, {1}, kVlanPortTagged, 0, 0, 0, {{1, 2}, {}}},
      {"a port also in VLAN 1 leaves", 10, {2}, kVlanPortExclude, 0, 0, 0, {{1}, {1}}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Bmp sel;
    for (int p : c.ports) upbmp_add(&sel.b, p);
    int32_t detail = 0;
    EXPECT_EQ(wss_vlanmgr_ports_join(c.vid, c.ports.empty() ? nullptr : &sel.b, c.mode, c.flags, &detail), c.rc)
        << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
    EXPECT_EQ(membership(10), c.after) << c.what;
  }
  // Without the static-only flag a learned VLAN takes ports.
  int32_t detail = 0;
  Bmp four{4};
  EXPECT_EQ(wss_vlanmgr_ports_join(20, &four.b, kVlanPortTagged, 0, &detail), 0);
  EXPECT_EQ(membership(20).member, std::vector<int>{4});
}

TEST_F(VlanWorkflowTest, LagJoinMovesTheWholeLag) {
  int32_t detail = 0;
  EXPECT_EQ(wss_vlanmgr_lag_join(99, 2, kVlanPortTagged, &detail), kVlanErrAbsent);
  EXPECT_EQ(wss_vlanmgr_lag_join(10, 3, kVlanPortTagged, &detail), kVlanErrNoLag);
  EXPECT_EQ(detail, 3);
  EXPECT_EQ(wss_vlanmgr_lag_join(10, 2, kVlanPortUntagged, &detail), 0);
  EXPECT_EQ(membership(10), (Membership{{1, 2, 5, 6}, {1, 5, 6}}));
  EXPECT_TRUE(chip_has(10, 5) && chip_has(10, 6));
  EXPECT_EQ(wss_vlanmgr_lag_join(10, 2, kVlanPortExclude, &detail), 0);
  EXPECT_EQ(membership(10), (Membership{{1, 2}, {1}}));
  // A LAG whose highest port is in VLAN 1 only cannot leave it.
  EXPECT_EQ(wss_vlanmgr_lag_join(1, 2, kVlanPortExclude, &detail), kVlanErrLastVlan);
  EXPECT_EQ(detail, 6);
}

TEST_F(VlanWorkflowTest, LeavingPortsMoveTheirPvidAndVlan1TakesThemBack) {
  // Port 2: tagged in 10 and 30, PVID 10.
  ASSERT_EQ(wss_vlanmgr_create(30), 0);
  wss_vlanmgr_static_set(30, 1);
  Bmp two{2};
  ASSERT_EQ(wss_vlanmgr_ports_join(30, &two.b, kVlanPortTagged, 0, nullptr), 0);
  ASSERT_EQ(wss_vlanmgr_pvid_set(&two.b, 10, nullptr), 0);
  // Leaving 10: the highest other VLAN holding it becomes its PVID.
  ASSERT_EQ(wss_vlanmgr_ports_join(10, &two.b, kVlanPortExclude, 0, nullptr), 0);
  EXPECT_EQ(pvid(2), 30u);
  EXPECT_EQ(chip_pvid(2), 30);
  // Port 2 leaves 30 while it is also in VLAN 1: its PVID goes to 1.
  ASSERT_EQ(wss_vlanmgr_ports_join(30, &two.b, kVlanPortExclude, 0, nullptr), 0);
  EXPECT_EQ(pvid(2), 1u);
  EXPECT_EQ(chip_pvid(2), 1);
}

// A port that joins a VLAN leaves VLAN 1 when the rules let it go (VLAN 1 is
// not its PVID, it holds no static group of VLAN 1), port by port, whatever
// the other ports of the change; a port already in the VLAN keeps its VLAN 1
// membership, so the same change made again changes nothing. The outcome
// never rests on a refused set of VLAN 1.
TEST_F(VlanWorkflowTest, JoiningPortsLeaveVlan1OnlyWhenTheyMay) {
  ASSERT_EQ(wss_vlanmgr_create(40), 0);
  wss_vlanmgr_static_set(40, 1);
  // Ports 3 and 4 join 40 with PVID 1: both stay in VLAN 1.
  Bmp three_four{3, 4};
  ASSERT_EQ(wss_vlanmgr_ports_join(40, &three_four.b, kVlanPortUntagged, 0, nullptr), 0);
  EXPECT_EQ(membership(40), (Membership{{3, 4}, {3, 4}}));
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 3), 1);
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 4), 1);
  // With PVID 40 the same join, and a change of tagging, leave VLAN 1 alone.
  ASSERT_EQ(wss_vlanmgr_pvid_set(&three_four.b, 40, nullptr), 0);
  ASSERT_EQ(wss_vlanmgr_ports_join(40, &three_four.b, kVlanPortUntagged, 0, nullptr), 0);
  ASSERT_EQ(wss_vlanmgr_ports_join(40, &three_four.b, kVlanPortTagged, 0, nullptr), 0);
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 3), 1);
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 4), 1);
  EXPECT_TRUE(chip_has(1, 4));
  // Ports 2 (PVID 1) and 4 (PVID 40) join VLAN 10 and 30: port 4 leaves
  // VLAN 1, port 2 may not and stays; the join itself is taken for both.
  ASSERT_EQ(wss_vlanmgr_create(30), 0);
  wss_vlanmgr_static_set(30, 1);
  Bmp two_four{2, 4};
  ASSERT_EQ(wss_vlanmgr_ports_join(30, &two_four.b, kVlanPortTagged, 0, nullptr), 0);
  EXPECT_EQ(membership(30), (Membership{{2, 4}, {}}));
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 2), 1);
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 4), 0);
  EXPECT_FALSE(chip_has(1, 4));
  EXPECT_EQ(wss_vlanmgr_port_is_member(1, 3), 1);
}

TEST_F(VlanWorkflowTest, DeleteRehomesPortsPvidsAndTheManagementVlan) {
  ASSERT_EQ(wss_vlanmgr_create(40), 0);
  wss_vlanmgr_static_set(40, 1);
  Bmp four{4};
  ASSERT_EQ(wss_vlanmgr_ports_join(40, &four.b, kVlanPortTagged, 0, nullptr), 0);
  ASSERT_EQ(wss_vlanmgr_ports_join(1, &four.b, kVlanPortExclude, 0, nullptr), 0);
  ASSERT_EQ(wss_vlanmgr_port_is_member(1, 4), 0);
  ASSERT_EQ(pvid(4), 40u);
  mgmtvlan_set(40);

  struct Case {
    uint32_t vid;
    int rc;
  };
  for (const Case c : {Case{99, kVlanErrAbsent}, Case{1, -4}, Case{20, kVlanErrDynamic}}) {
    EXPECT_EQ(wss_vlanmgr_delete(c.vid), c.rc) << c.vid;
  }
  EXPECT_EQ(wss_vlanmgr_exists(20), 1);

  ASSERT_EQ(wss_vlanmgr_delete(40), 0);
  EXPECT_EQ(wss_vlanmgr_exists(40), 0);
  uint32_t mgmt = 0;
  mgmtvlan_get(&mgmt);
  EXPECT_EQ(mgmt, 1u);
  // Port 4 was in no other VLAN: back in VLAN 1 untagged, PVID 1 in both places.
  const Membership home = membership(1);
  EXPECT_NE(std::find(home.untagged.begin(), home.untagged.end(), 4), home.untagged.end());
  EXPECT_TRUE(chip_has(1, 4));
  EXPECT_EQ(pvid(4), 1u);
  EXPECT_EQ(chip_pvid(4), 1);
}

TEST_F(VlanWorkflowTest, PvidSetChecksEveryPortFirstAndKeepsChipAndManagerTogether) {
  struct Case {
    std::vector<int> ports;  // empty: every port
    uint32_t pvid;
    int rc;
    int32_t detail;
  };
  const Case cases[] = {
      {{1}, 99, kVlanErrAbsent, 0},
      {{1, 3}, 10, kVlanErrNotMember, 3},
      {{}, 10, kVlanErrNotMember, 3},
  };
  for (const Case& c : cases) {
    Bmp sel;
    for (int p : c.ports) upbmp_add(&sel.b, p);
    int32_t detail = 0;
    EXPECT_EQ(wss_vlanmgr_pvid_set(c.ports.empty() ? nullptr : &sel.b, c.pvid, &detail), c.rc);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(pvid(1), 1u);  // nothing changed
    EXPECT_EQ(chip_pvid(1), 1);
  }
  Bmp both{1, 2};
  ASSERT_EQ(wss_vlanmgr_pvid_set(&both.b, 10, nullptr), 0);
  for (int p : {1, 2}) {
    EXPECT_EQ(pvid(p), 10u);
    EXPECT_EQ(chip_pvid(p), 10);
  }
  EXPECT_EQ(pvid(3), 1u);
  ASSERT_EQ(wss_vlanmgr_pvid_set(nullptr, 1, nullptr), 0);
  for (int p = 1; p <= board_info().uport_count; ++p) EXPECT_EQ(chip_pvid(p), static_cast<int>(pvid(p))) << p;
}

}  // namespace
