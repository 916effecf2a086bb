// The stored VLAN records: sizes, save -> load -> save gives the same bytes,
// what a load does to the chip, and a "vlan" record with a bad entry.
#include <gtest/gtest.h>

#include <string>

#include "core/config/held_item.h"
#include "core/config/serialize.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlan_items.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/sim/sim.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace {

class VlanItemsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_chip_and_board();
    wss_vlanmgr_init();
    config_init();
    for (const char* item : {"vlan", "protected", "noneq", "ingressfilter", "pvlan", "portconf"}) {
      ASSERT_EQ(config_restore_factory_item(item), 1) << item;
    }
  }
  void TearDown() override {
    wss_vlanmgr_reset();
    ConfigTest::TearDown();
  }
  static bcmx_lport_t lp(int uport) {
    uint32_t l = 0;
    uport_to_ulpm(uport, &l);
    return static_cast<bcmx_lport_t>(l);
  }
  // Save, load, save: the second save must equal the first.
  void round_trip(const char* item) {
    ASSERT_EQ(config_save_item(item), 1) << item;
    const std::string first = nv(item);
    ASSERT_EQ(config_load_item(item), 1) << item;
    ASSERT_EQ(config_save_item(item), 1) << item;
    EXPECT_EQ(nv(item), first) << item;
  }
};

TEST_F(VlanItemsTest, SizesFollowTheProductBoard) {
  EXPECT_EQ(vlan_item_size(), 4865u);
  EXPECT_EQ(pvlan_item_size(), 100u);
  EXPECT_EQ(portconf_item_size(), 104u);
}

TEST_F(VlanItemsTest, EveryRecordRoundTripsWithSettingsAwayFromDefaults) {
  ASSERT_EQ(wss_vlanmgr_create(10), 0);
  wss_vlanmgr_static_set(10, 1);
  UserPortBitmap m, u;
  upbmp_alloc(&m, 26);
  upbmp_alloc(&u, 26);
  for (int p : {1, 2, 3}) upbmp_add(&m, p);
  for (int p : {1, 2}) upbmp_add(&u, p);
  ASSERT_EQ(wss_vlanmgr_set(10, &m, &u), 0);
  upbmp_free(&m);
  upbmp_free(&u);
  wss_vlanmgr_protected_port_set(lp(5), 1);
  wss_vlanmgr_drop_non1q_set(lp(6), 1);
  wss_vlanmgr_ingress_filter_set(lp(1), 2);
  bcmx_port_untagged_vlan_set(lp(3), 10);
  wss_portmgr_pvid_set(2, 10);
  bcmx_port_enable_set(lp(26), 0);
  bcmx_port_untagged_priority_set(lp(7), 5);
  for (const char* item : {"vlan", "protected", "noneq", "ingressfilter", "portconf", "pvlan"}) round_trip(item);

  // The load put it all back into the chip.
  bcm_vlan_t pvid = 0;
  bcmx_port_untagged_vlan_get(lp(3), &pvid);
  EXPECT_EQ(pvid, 10);
  int en = 1;
  bcmx_port_enable_get(lp(26), &en);
  EXPECT_EQ(en, 0);  // a Gigabit port stored as disabled stays disabled
  uint32_t v = 0;
  wss_vlanmgr_ingress_filter_get(lp(1), &v);
  EXPECT_EQ(v, 2u);
  wss_vlanmgr_protected_port_get(lp(5), &v);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(wss_vlanmgr_port_is_member(10, 3), 1);
  EXPECT_EQ(wss_vlanmgr_static_get(10), 1);
}

TEST_F(VlanItemsTest, PortBasedGroupsRoundTrip) {
  wss_vlanmgr_mode_set(1, 0);
  UserPortBitmap g;
  upbmp_alloc(&g, 26);
  upbmp_add(&g, 4);
  upbmp_add(&g, 9);
  ASSERT_EQ(wss_vlanmgr_group_add(2, "lab", &g), 0);
  upbmp_free(&g);
  round_trip("pvlan");
  EXPECT_EQ(wss_vlanmgr_count(), 2);
  char name[kVlanNameMax + 1] = "";
  wss_vlanmgr_name_get_by_index(1, name);
  EXPECT_STREQ(name, "lab");
  // A "vlan" record of port-based mode leaves the groups alone.
  round_trip("vlan");
  EXPECT_EQ(wss_vlanmgr_count(), 2);
}

TEST_F(VlanItemsTest, BadVlanEntryIsReportedAndTheGoodOnesLoad) {
  // Entry 1 VLAN 1, entry 2 (VLAN 10) with a wrong byte count, entry 3 VLAN
  // 20 and entry 4 VLAN 30 whose untagged port 2 is no member.
  std::vector<uint8_t> r(vlan_item_size(), 0);
  const size_t es = 19;
  auto put = [&](size_t i, uint8_t count, uint16_t vid, uint8_t untagged) {
    uint8_t* e = r.data() + i * es;
    e[0] = count;
    e[4] = untagged;
    e[8] = count;
    e[12] = 0x02;  // port 1
    e[16] = 1;
    e[17] = static_cast<uint8_t>(vid);
    e[18] = static_cast<uint8_t>(vid >> 8);
  };
  put(0, 4, 1, 0x02);
  put(1, 9, 10, 0x02);
  put(2, 4, 20, 0x00);
  put(3, 4, 30, 0x04);
  fake_medium::reset();
  fake_medium::bytes = r;
  console();
  ASSERT_EQ(vlan_item_serialize(SERIALIZE_OP_LOAD, &fake_medium::io), static_cast<int32_t>(r.size()));
  EXPECT_EQ(wss_vlanmgr_exists(20), 1);
  EXPECT_EQ(wss_vlanmgr_port_is_member(20, 1), 1);
  EXPECT_EQ(wss_vlanmgr_exists(10), 0);
  EXPECT_EQ(wss_vlanmgr_exists(30), 0);
  const std::string out = console();
  EXPECT_NE(out.find("entrada 2 invalida"), std::string::npos) << out;
  EXPECT_NE(out.find("entrada 4 invalida"), std::string::npos) << out;
}

}  // namespace

// The switch's default VLAN id is kept by the "vlan" record: a changed one
// comes back after a load, the factory value leaves the record as it was, and
// a stored id whose VLAN no longer exists falls back to 1.
TEST_F(VlanItemsTest, DefaultVlanIdSurvivesALoad) {
  ASSERT_EQ(config_save_item("vlan"), 1);
  const std::string factory = nv("vlan");
  ASSERT_EQ(wss_vlanmgr_create(10), 0);
  wss_vlanmgr_static_set(10, 1);
  ASSERT_EQ(config_save_item("vlan"), 1);
  const std::string with_ten = nv("vlan");
  ASSERT_EQ(bcmx_vlan_default_set(10), BCM_E_NONE);
  round_trip("vlan");
  EXPECT_NE(nv("vlan"), with_ten);
  ASSERT_EQ(bcmx_vlan_default_set(1), BCM_E_NONE);
  ASSERT_EQ(config_load_item("vlan"), 1);
  EXPECT_EQ(wss_vlanmgr_default_vid_get(), 10);

  ASSERT_EQ(bcmx_vlan_default_set(1), BCM_E_NONE);
  ASSERT_EQ(config_save_item("vlan"), 1);
  EXPECT_EQ(nv("vlan"), with_ten);
  ASSERT_EQ(wss_vlanmgr_delete(10), 0);
  ASSERT_EQ(config_save_item("vlan"), 1);
  EXPECT_EQ(nv("vlan"), factory);
}
