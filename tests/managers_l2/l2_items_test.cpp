// The "l2", "aging", "lockport" and "mcast" records: sizes, byte layout,
// save -> load -> save, and what a load puts back into the chip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ports/board.h"
#include "managers/l2/l2_items.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcast_item.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/port/portmgr.h"
#include "managers/portsec/lockport_item.h"
#include "managers/portsec/portsec.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcmx_lport.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_vlans.h"

namespace {

using ItemCb = int32_t (*)(uint32_t, const ConfigAccessors*);

bcmx_lport_t lp(int uport) {
  uint32_t l = 0;
  uport_to_ulpm(uport, &l);
  return static_cast<bcmx_lport_t>(l);
}

std::vector<uint8_t> save(ItemCb cb) {
  fake_medium::reset();
  EXPECT_EQ(cb(SERIALIZE_OP_SAVE, &fake_medium::io), cb(SERIALIZE_OP_COUNT, &fake_medium::io));
  return fake_medium::bytes;
}

void load(ItemCb cb, const std::vector<uint8_t>& rec) {
  fake_medium::reset();
  fake_medium::bytes = rec;
  EXPECT_EQ(cb(SERIALIZE_OP_LOAD, &fake_medium::io), static_cast<int32_t>(rec.size()));
}

class L2ItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    l2static_init();
    portsec_init();
    mcastmgr_addr_clear_all();
  }
  void TearDown() override {
    mcastmgr_addr_clear_all();
    portsec_init();
    wss_vlanmgr_reset();
    fake_medium::reset();
  }
};

TEST_F(L2ItemsTest, SizesAndVersions) {
  struct Case {
    ItemCb cb;
    int32_t size;
    uint32_t version;
  };
  for (const Case& c : {Case{l2_item_cb, 97, 4}, Case{aging_item_cb, 4, 1}, Case{lockport_item_cb, 4104, 0},
                        Case{mcast_item_cb, 2562, 2}}) {
    EXPECT_EQ(c.cb(SERIALIZE_OP_COUNT, nullptr), c.size);
    EXPECT_EQ(static_cast<uint32_t>(c.cb(SERIALIZE_OP_VERSION, nullptr)), SERIALIZE_VERSION_MAGIC | c.version);
  }
}

TEST_F(L2ItemsTest, StaticEntriesRoundTripByteForByte) {
  l2static_entry e;
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  bcmx_l2_addr_init(&e.addr, mac, 0x123);
  e.addr.flags = BCM_L2_STATIC;
  e.addr.lport = lp(3);
  ASSERT_EQ(wss_vlanmgr_create(0x123), 0);
  ASSERT_EQ(l2static_add(&e), 1);
  const std::vector<uint8_t> rec = save(l2_item_cb);
  ASSERT_EQ(rec.size(), 97u);
  const std::vector<uint8_t> first(rec.begin(), rec.begin() + 12);
  const std::vector<uint8_t> want = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, uint8_t(lp(3)), 0, 0xff, 0x10, 0x23, 0x20};
  EXPECT_EQ(first, want);
  EXPECT_EQ(rec[96], 1);

  l2static_init();
  bcmx_l2_addr_delete(mac, 0x123);
  load(l2_item_cb, rec);
  ASSERT_EQ(l2static_count(), 1);
  bcmx_l2_addr_t chip;
  ASSERT_EQ(bcmx_l2_addr_get(mac, 0x123, &chip), BCM_E_NONE);
  EXPECT_EQ(chip.lport, lp(3));
  EXPECT_EQ(save(l2_item_cb), rec);
  // A second load replaces rather than adds.
  load(l2_item_cb, rec);
  EXPECT_EQ(l2static_count(), 1);
}

TEST_F(L2ItemsTest, AgingRoundTrip) {
  const std::vector<uint8_t> rec = {0x2c, 0x01, 0, 0};  // 300
  ASSERT_EQ(bcmx_l2_age_timer_set(45), BCM_E_NONE);
  EXPECT_EQ(save(aging_item_cb), (std::vector<uint8_t>{45, 0, 0, 0}));
  load(aging_item_cb, rec);
  int s = 0;
  bcmx_l2_age_timer_get(&s);
  EXPECT_EQ(s, 300);
}

TEST_F(L2ItemsTest, LockportRoundTripProgramsTheChip) {
  std::vector<uint8_t> rec(4104, 0);
  // Port 2: static lock with two addresses; port 5: dynamic, limit 3.
  rec[171 + 0] = 1;
  rec[171 + 1] = 2;
  const uint8_t m1[6] = {0, 1, 2, 3, 4, 1}, m2[6] = {0, 1, 2, 3, 4, 2};
  std::memcpy(&rec[171 + 3], m1, 6);
  rec[171 + 9] = uint8_t(lp(2));
  std::memcpy(&rec[171 + 10], m2, 6);
  rec[171 + 16] = uint8_t(lp(2));
  rec[4 * 171 + 0] = 3;
  rec[4 * 171 + 2] = 3;
  load(lockport_item_cb, rec);

  uint32_t mode = 0, limit = 0;
  portsec_mode_get(lp(5), &mode, &limit);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(limit, 3u);
  EXPECT_EQ(portsec_secmac_total_get(), 2u);
  EXPECT_EQ(bcmx_auth_mac_add(lp(2), m1), BCM_E_EXISTS);  // the chip holds it
  // The addresses come back in their stored order: a restart does not turn
  // the list (and the running configuration) around.
  EXPECT_EQ(save(lockport_item_cb), rec);
  // A load starts from nothing: the addresses of another load are gone.
  load(lockport_item_cb, std::vector<uint8_t>(4104, 0));
  EXPECT_EQ(portsec_secmac_total_get(), 0u);
  EXPECT_EQ(bcmx_auth_mac_add(lp(2), m1), BCM_E_NONE);
}

TEST_F(L2ItemsTest, McastRoundTripSkipsRefusedEntries) {
  std::vector<uint8_t> rec(2562, 0);
  auto put = [&rec](int i, uint16_t vid, uint8_t last, uint32_t ports) {
    uint8_t* w = &rec[2 + size_t(i) * 20];
    w[8] = uint8_t(vid);
    w[9] = uint8_t(vid >> 8);
    const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0, 0, last};
    std::memcpy(&w[10], mac, 6);
    for (int b = 0; b < 4; ++b) w[16 + b] = uint8_t(ports >> (8 * b));
  };
  put(0, 1, 1, 0x5);        // ports 1 and 3
  put(1, 99, 2, 0x1);       // VLAN 99 does not exist: skipped
  put(2, 1, 3, 1u << 25);  // port 26
  load(mcast_item_cb, rec);
  ASSERT_EQ(mcastmgr_addr_count(), 2u);
  std::vector<uint8_t> want(2562, 0);
  std::memcpy(&want[2], &rec[2], 20);
  std::memcpy(&want[22], &rec[42], 20);
  EXPECT_EQ(save(mcast_item_cb), want);
  const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0, 0, 3};
  bcmx_mcast_addr_t chip;
  ASSERT_EQ(bcmx_mcast_port_get(mac, 1, &chip), BCM_E_NONE);
  EXPECT_TRUE(bcmx_lplist_member(&chip.ports, lp(26)));
  bcmx_mcast_addr_free(&chip);
}

TEST_F(L2ItemsTest, McastNamesComeBackAfterLoad) {
  std::vector<uint8_t> rec(2562, 0);
  auto put = [&rec](int i, const char* name, uint8_t last) {
    uint8_t* w = &rec[2 + size_t(i) * 20];
    std::memcpy(w, name, std::strlen(name));
    w[8] = 1;
    const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0, 0, last};
    std::memcpy(&w[10], mac, 6);
    w[16] = 1;
  };
  put(0, "video_01", 1);  // all 8 bytes used, no NUL
  put(1, "cam", 2);
  put(2, "a b<", 3);  // not a name: the group comes back unnamed
  load(mcast_item_cb, rec);
  ASSERT_EQ(mcastmgr_addr_count(), 3u);
  const char* want[] = {"video_01", "cam", ""};
  for (uint32_t i = 0; i < 3; ++i) {
    mcastmgr_addr_entry e;
    ASSERT_EQ(mcastmgr_addr_get_by_index(i, &e), 0);
    EXPECT_EQ(std::string(e.name, strnlen(e.name, 8)), want[i]);
    upbmp_free(&e.ports);
  }
  std::vector<uint8_t> again = save(mcast_item_cb);
  EXPECT_EQ(std::memcmp(&again[2], &rec[2], 40), 0);
  EXPECT_EQ(again[42], 0);
}

TEST_F(L2ItemsTest, ShortRecordChangesNothing) {
  l2static_entry e;
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  bcmx_l2_addr_init(&e.addr, mac, 1);
  e.addr.flags = BCM_L2_STATIC;
  e.addr.lport = lp(1);
  ASSERT_EQ(l2static_add(&e), 1);
  for (ItemCb cb : {l2_item_cb, aging_item_cb, lockport_item_cb, mcast_item_cb}) {
    fake_medium::reset();
    fake_medium::bytes.assign(3, 0xff);
    EXPECT_EQ(cb(SERIALIZE_OP_LOAD, &fake_medium::io), -1);
  }
  EXPECT_EQ(l2static_count(), 1);
}

}  // namespace
