#include <gtest/gtest.h>

#include <vector>

#include "core/proto/pdep_lock.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "core/proto/wp_timer.h"
#include "tests/support/fresh_chip.h"

namespace {

class ProtoSup : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(FE_ProtoSupInit(), 0);
  }
};

TEST_F(ProtoSup, SwitchRecordStartsWithItsInitialValues) {
  ASSERT_EQ(cvar_switch.port_count, 26u);
  EXPECT_EQ(cvar_switch.instances_per_port, 64u);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeNone);
  char name[16];
  ASSERT_TRUE(pdep_lock_name(cvar_switch.device_db, name));
  EXPECT_STREQ(name, "DeviceDB");
  for (uint32_t i = 0; i < cvar_switch.port_count; ++i) {
    const uint32_t* w = cvar_switch.ports[i].w;
    SCOPED_TRACE(i);
    EXPECT_EQ(w[0], i);
    for (uint32_t k = 1; k <= 4; ++k) EXPECT_EQ(w[k], 0u);
    EXPECT_EQ(w[5], 1u);
    EXPECT_EQ(w[6], i);
    EXPECT_EQ(w[7], 0u);
    EXPECT_EQ(w[8], 0u);
    EXPECT_EQ(w[9], 1u);
    EXPECT_EQ(w[10], 10u);
    for (uint32_t n = 0; n < 64; n += 21) {
      const uint32_t* e = w + 11 + 6 * n;
      EXPECT_EQ(std::vector<uint32_t>(e, e + 6), (std::vector<uint32_t>{0, i, n, 0, 1, 10}));
    }
    EXPECT_EQ(w[395], 0xffffffffu);
    EXPECT_EQ(w[396], 1u);
    EXPECT_EQ(w[397], 1u);
    EXPECT_EQ(w[398], 1u);
  }
  // The timer service runs; a second start changes nothing.
  wpTimer* t = wpTimerCreate([](wpTimer*, void*) {}, nullptr);
  EXPECT_NE(t, nullptr);
  wpTimerDelete(t);
  EXPECT_EQ(FE_ProtoSupInit(), 0);
}

TEST_F(ProtoSup, PortStatusAndModeWords) {
  bcm_port_info_t info;
  info.enable = 1;
  info.linkstatus = 1;
  info.speed = 100;
  info.duplex = 1;
  info.autoneg = 7;  // not copied
  EXPECT_EQ(FE_ProtoSetPortStatus(5, &info), 0);
  const uint32_t* w = cvar_switch.ports[4].w;
  EXPECT_EQ((std::vector<uint32_t>(w + 1, w + 5)), (std::vector<uint32_t>{1, 1, 100, 1}));
  EXPECT_EQ(w[5], 1u);
  EXPECT_EQ(FE_ProtoSetPortStatus(0, &info), -18);
  EXPECT_EQ(FE_ProtoSetPortStatus(27, &info), -18);
  FE_ProtoSetStpMode(kStpModeMstp);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeMstp);
  FE_ProtoSetStpMode(kStpModeNone);
}

TEST_F(ProtoSup, VlanInstanceSnapshotIsKeptWhole) {
  std::vector<uint8_t> map(8192), block(64);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(FE_PdepStoreVlanInstanceMap(map.data(), block.data(), 0x1234), 0);
  std::vector<uint8_t> map_out(8192), block_out(64);
  uint32_t value = 0;
  ASSERT_TRUE(pdep_snapshot_get(map_out.data(), block_out.data(), &value));
  EXPECT_EQ(map_out, map);
  EXPECT_EQ(block_out, block);
  EXPECT_EQ(value, 0x1234u);
}

}  // namespace
