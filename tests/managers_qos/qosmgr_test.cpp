#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "managers/qos/qosmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_drv.h"
#include "tests/support/fresh_chip.h"

namespace {

class QosMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    qosmgr_init();
  }
  static int map_mode(int32_t uport) {
    int lp = 0;
    EXPECT_TRUE(uport_lport(uport, &lp));
    int mode = -1;
    EXPECT_EQ(bcmx_port_dscp_map_mode_get(lp, &mode), BCM_E_NONE);
    return mode;
  }
  static int dscp_prio(int32_t uport, int dscp) {
    int lp = 0;
    EXPECT_TRUE(uport_lport(uport, &lp));
    int map = 0;
    int prio = -1;
    EXPECT_EQ(bcmx_port_dscp_map_get(lp, dscp, &map, &prio), BCM_E_NONE);
    return prio;
  }
};

TEST_F(QosMgr, ModeSwitchesResetAndSetTheDscpMaps) {
  uint32_t m = 9;
  EXPECT_EQ(qosmgr_mode_get(&m), 1);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(qosmgr_mode_set(1), 1);
  EXPECT_EQ(map_mode(1), BCM_PORT_DSCP_MAP_ALL);
  EXPECT_EQ(qosmgr_dscp_base_set_by_index(10, 3), 1);
  EXPECT_EQ(dscp_prio(5, 10), 3);
  // 1 -> 2: every DSCP back to priority 0, then the map mode on again.
  EXPECT_EQ(qosmgr_mode_set(2), 1);
  EXPECT_EQ(dscp_prio(5, 10), 0);
  EXPECT_EQ(map_mode(26), BCM_PORT_DSCP_MAP_ALL);
  // The stored value is kept: the front-ends write it again.
  uint32_t v = 9;
  EXPECT_EQ(qosmgr_dscp_base_get_by_index(10, &v), 1);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(qosmgr_mode_set(0), 1);
  EXPECT_EQ(map_mode(1), BCM_PORT_DSCP_MAP_NONE);
  EXPECT_EQ(qosmgr_mode_set(4), 0);
  EXPECT_EQ(qosmgr_mode_get(&m), 1);
  EXPECT_EQ(m, 0u);
}

TEST_F(QosMgr, ModeThreeToZeroAndTheSameModeTouchNothing) {
  EXPECT_EQ(qosmgr_mode_set(3), 1);
  EXPECT_EQ(qosmgr_dscp_base_set_by_index(4, 2), 1);
  EXPECT_EQ(qosmgr_mode_set(0), 1);
  EXPECT_EQ(dscp_prio(1, 4), 2);  // no reset when leaving mode 3
  EXPECT_EQ(qosmgr_mode_set(0), 1);
}

TEST_F(QosMgr, DscpAndPrecedenceReadBackFolded) {
  struct Case {
    uint32_t stored;
    int ok;
    uint32_t read;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{3, 1, 3}, Case{4, 1, 2}, Case{5, 1, 2}, Case{6, 1, 3}, Case{7, 1, 3},
                        Case{9, 0, 0}}) {
    qosmgr_dscp_base_set_by_index(20, c.stored);
    uint32_t v = 0;
    EXPECT_EQ(qosmgr_dscp_base_get_by_index(20, &v), c.ok) << c.stored;
    if (c.ok == 1) {
      EXPECT_EQ(v, c.read) << c.stored;
    }
    qosmgr_tos_base_set_by_index(3, c.stored);
    EXPECT_EQ(qosmgr_tos_base_get_by_index(3, &v), c.ok) << c.stored;
  }
  uint32_t v = 0;
  EXPECT_EQ(qosmgr_dscp_base_set_by_index(64, 1), 0);
  EXPECT_EQ(qosmgr_dscp_base_get_by_index(64, &v), 0);
  EXPECT_EQ(qosmgr_tos_base_set_by_index(8, 1), 0);
}

TEST_F(QosMgr, PrecedenceMapsItsEightDscpValues) {
  const int before39 = dscp_prio(2, 39);
  const int before48 = dscp_prio(2, 48);
  EXPECT_EQ(qosmgr_tos_base_set_by_index(5, 3), 1);
  for (int d = 40; d <= 47; ++d) EXPECT_EQ(dscp_prio(2, d), 3) << d;
  EXPECT_EQ(dscp_prio(2, 39), before39);
  EXPECT_EQ(dscp_prio(2, 48), before48);
}

TEST_F(QosMgr, PortPriorityProgramsTheOverrideRegister) {
  uint32_t v = 9;
  EXPECT_EQ(qos_port_mod_priority_by_index(2, 7), 1);
  EXPECT_EQ(qosmgr_port_priority_get_by_index(2, &v), 1);
  EXPECT_EQ(v, 1u);
  uint64_t map = 0;
  EXPECT_EQ(drv_reg_field_read_by_name(0, "PORT_PRI_OVERRIDE", "PORT_PRI_MAP", &map), BCM_E_NONE);
  int lp = 0;
  uport_lport(3, &lp);
  EXPECT_NE(map & (1ull << lp), 0u);
  EXPECT_EQ(qos_port_mod_priority_by_index(2, -1), 0);
  EXPECT_EQ(qos_port_mod_priority_by_index(26, 1), 0);
  EXPECT_EQ(qosmgr_port_priority_get_by_index(26, &v), 0);
  EXPECT_EQ(qos_port_mod_priority_by_index(2, 0), 1);
  EXPECT_EQ(drv_reg_field_read_by_name(0, "PORT_PRI_OVERRIDE", "PORT_PRI_MAP", &map), BCM_E_NONE);
  EXPECT_EQ(map & (1ull << lp), 0u);
}

TEST_F(QosMgr, IpRuleTable) {
  uint8_t ip[4] = {198, 51, 100, 0};
  const uint8_t mask[4] = {255, 255, 255, 0};
  EXPECT_EQ(qosmgr_ip_base_add(ip, mask, 1), 0);  // its index
  ip[3] = 1;
  EXPECT_EQ(qosmgr_ip_base_add(ip, mask, 2), 1);
  ip[3] = 2;
  EXPECT_EQ(qosmgr_ip_base_add(ip, mask, 3), 2);
  EXPECT_EQ(qosmgr_ip_base_find(ip, mask), 2);
  EXPECT_EQ(qosmgr_ip_base_delete_by_index(0), 1);
  EXPECT_EQ(qosmgr_ip_base_cnt_get(), 2u);
  uint8_t got[4];
  uint8_t gm[4];
  uint32_t prio = 0;
  EXPECT_EQ(qosmgr_ip_base_get_by_index(0, got, gm, &prio), 1);
  EXPECT_EQ(got[3], 1);
  EXPECT_EQ(prio, 2u);
  EXPECT_EQ(qosmgr_ip_base_get_by_index(2, got, gm, &prio), 0);
  EXPECT_EQ(qosmgr_ip_base_set_by_index(1, 0), 1);
  EXPECT_EQ(qosmgr_ip_base_delete_by_index(2), 0);
  for (int i = 2; i < 128; ++i) {
    ip[2] = static_cast<uint8_t>(i);
    ASSERT_EQ(qosmgr_ip_base_add(ip, mask, 0), i);
  }
  EXPECT_EQ(qosmgr_ip_base_full(), 1);
  EXPECT_EQ(qosmgr_ip_base_add(ip, mask, 0), 0);  // the 129th
  EXPECT_EQ(qosmgr_ip_base_cnt_get(), 128u);
}

}  // namespace
