#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/storm/storm.h"
#include "platform/kit/bcm_auth.h"
#include "tests/support/fresh_chip.h"

namespace {

class SecMac : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    wss_secmacmgr_reset();
    storm_global_reset();
  }
  static secmac_entry entry(int i, int32_t uport, uint16_t vid = 1) {
    secmac_entry e;
    const uint8_t mac[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::copy(mac, mac + 6, e.addr.mac);
    e.addr.vid = vid;
    e.addr.flags = BCM_L2_STATIC;
    int lp = 0;
    uport_lport(uport, &lp);
    e.addr.lport = lp;
    return e;
  }
  static bool in_chip(const secmac_entry& e) {
    bcmx_l2_addr_t got;
    return bcmx_l2_addr_get(e.addr.mac, e.addr.vid, &got) == BCM_E_NONE;
  }
};

TEST_F(SecMac, TableLimitsAndOrder) {
  secmac_entry group = entry(1, 1);
  group.addr.mac[0] = 0x01;
  EXPECT_EQ(wss_secmacmgr_l2addr_add(&group), 0);  // multicast, even on an empty table
  for (int i = 0; i < 64; ++i) {
    const secmac_entry e = entry(i, 1 + i % 24);
    ASSERT_EQ(wss_secmacmgr_l2addr_add(&e), 1);
  }
  secmac_entry extra = entry(100, 1);
  EXPECT_EQ(wss_secmacmgr_l2addr_add(&extra), 0);
  EXPECT_EQ(wss_secmacmgr_l2addr_num_get(), 64);
  storm_global_set(1);
  secmac_entry first = entry(0, 1);
  EXPECT_EQ(wss_secmacmgr_l2addr_delete(&first), 1);
  EXPECT_FALSE(in_chip(first));
  EXPECT_EQ(wss_secmacmgr_l2addr_num_get(), 63);
  for (int i = 0; i < 63; ++i) {
    secmac_entry got;
    ASSERT_EQ(wss_secmacmgr_l2addr_get_by_index(i, &got), 1);
    EXPECT_EQ(got.addr.mac[5], static_cast<uint8_t>(i + 1));
  }
  uint32_t scope = 0;
  storm_global_get(&scope);
  EXPECT_EQ(scope, 1u);
  EXPECT_EQ(wss_secmacmgr_l2addr_delete(&first), 1);  // absent
  EXPECT_EQ(wss_secmacmgr_l2addr_exists(&first), 0);
}

TEST_F(SecMac, LimitAndEnable) {
  EXPECT_EQ(wss_secmacmgr_l2addr_maxnum_set(64), 1);
  EXPECT_EQ(wss_secmacmgr_l2addr_maxnum_set(65), 0);
  EXPECT_EQ(wss_secmacmgr_l2addr_maxnum_get(), 64);
  wss_secmacmgr_enable_set(7);
  EXPECT_EQ(wss_secmacmgr_enable_get(), 1u);
}

TEST_F(SecMac, GuardingAPortRemovesItsEntriesFirst) {
  const secmac_entry a = entry(1, 3);
  const secmac_entry b = entry(2, 4);
  ASSERT_EQ(wss_secmacmgr_l2addr_add(&a), 1);
  ASSERT_EQ(wss_secmacmgr_l2addr_add(&b), 1);
  int lp3 = 0;
  uport_lport(3, &lp3);
  wss_secmacmgr_port_mode_set(lp3, kSecmacGuarded);
  EXPECT_EQ(wss_secmacmgr_l2addr_num_get(), 1);
  EXPECT_FALSE(in_chip(a));
  EXPECT_TRUE(in_chip(b));
  uint32_t flags = 0;
  wss_secmacmgr_port_mode_get(lp3, &flags);
  EXPECT_EQ(flags, kSecmacGuarded | kSecmacGuardExtra);
  wss_secmacmgr_port_mode_set(lp3, kSecmacUnguarded);
  wss_secmacmgr_port_mode_get(lp3, &flags);
  EXPECT_EQ(flags, kSecmacUnguarded);
}

}  // namespace
