#include <gtest/gtest.h>

#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_chip.h"

namespace {

class MgmtVlanTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fresh_chip_and_board();
    config_init();
  }
  // 1 tagged member, 2 untagged member, 0 none.
  static int cpu_in(bcm_vlan_t vid) {
    bcmx_lplist_t members, untagged;
    bcmx_lplist_init(&members, 32, 0);
    bcmx_lplist_init(&untagged, 32, 0);
    int in = 0;
    if (bcmx_vlan_port_get(vid, &members, &untagged) == BCM_E_NONE) {
      const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
      if (bcmx_lplist_member(&members, cpu)) in = bcmx_lplist_member(&untagged, cpu) ? 2 : 1;
    }
    bcmx_lplist_free(&members);
    bcmx_lplist_free(&untagged);
    return in;
  }
  static uint32_t vid_now() {
    uint32_t v = 0;
    mgmtvlan_get(&v);
    return v;
  }
};

TEST_F(MgmtVlanTest, LoadingAnotherIdMovesTheCpuPortAndSaveWritesItBack) {
  ASSERT_EQ(bcmx_vlan_create(5), BCM_E_NONE);
  const int cpu_in_vlan1 = cpu_in(1);
  ASSERT_NE(cpu_in_vlan1, 0);
  mgmtvlan_set(5);
  ASSERT_EQ(config_save_item("mgmtvlan"), 1);
  const std::string saved = nv("mgmtvlan");
  mgmtvlan_set(0);
  ASSERT_EQ(config_load_item("mgmtvlan"), 1);
  EXPECT_EQ(vid_now(), 5u);
  EXPECT_EQ(cpu_in(5), 1);  // tagged
  EXPECT_EQ(cpu_in(1), 0);
  ASSERT_EQ(config_save_item("mgmtvlan"), 1);
  EXPECT_EQ(nv("mgmtvlan"), saved);
}

TEST_F(MgmtVlanTest, LoadingVlanOneAndTheFactoryDefaultMoveNothing) {
  const int before = cpu_in(1);
  mgmtvlan_set(1);
  ASSERT_EQ(config_save_item("mgmtvlan"), 1);
  ASSERT_EQ(config_load_item("mgmtvlan"), 1);
  EXPECT_EQ(vid_now(), 1u);
  EXPECT_EQ(cpu_in(1), before);
  mgmtvlan_set(7);
  ASSERT_EQ(config_restore_factory_item("mgmtvlan"), 1);
  EXPECT_EQ(vid_now(), 1u);
  EXPECT_EQ(cpu_in(1), before);
}

}  // namespace
