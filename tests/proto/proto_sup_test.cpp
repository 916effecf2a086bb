#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/proto/pdep_lock.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "core/proto/wp_timer.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/own_process.h"

namespace {

class ProtoSup : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(FE_ProtoSupInit(), 0);
  }
};

// What differs from the record's start values, a line each.
std::string initial_record_differences() {
  std::string out;
  auto want = [&out](uint64_t got, uint64_t expected, const std::string& what) {
    if (got != expected) out += what + ": " + std::to_string(got) + ", not " + std::to_string(expected) + "\n";
  };
  want(cvar_switch.port_count, 26, "port count");
  want(cvar_switch.instances_per_port, 64, "instances per port");
  want(FE_ProtoGetStpMode(), kStpModeNone, "spanning-tree mode");
  char name[16] = "";
  if (!pdep_lock_name(cvar_switch.device_db, name) || std::string(name) != "DeviceDB") out += "no lock DeviceDB\n";
  for (uint32_t i = 0; i < cvar_switch.port_count && cvar_switch.ports != nullptr; ++i) {
    const uint32_t* w = cvar_switch.ports[i].w;
    const std::string port = "port " + std::to_string(i) + " word ";
    const std::pair<uint32_t, uint32_t> words[] = {{0, i},  {1, 0},  {2, 0},  {3, 0},   {4, 0},
                                                   {5, 1},  {6, i},  {7, 0},  {8, 0},   {9, 1},
                                                   {10, 10}, {395, 0xffffffffu}, {396, 1}, {397, 1}, {398, 1}};
    for (const auto& [k, v] : words) want(w[k], v, port + std::to_string(k));
    for (uint32_t n = 0; n < 64; n += 21) {
      const uint32_t* e = w + 11 + 6 * n;
      const uint32_t instance[6] = {0, i, n, 0, 1, 10};
      for (uint32_t k = 0; k < 6; ++k) want(e[k], instance[k], port + std::to_string(11 + 6 * n + k));
    }
  }
  // The timer service runs; a second start changes nothing.
  wpTimer* t = wpTimerCreate([](wpTimer*, void*) {}, nullptr);
  if (t == nullptr) out += "no timer service\n";
  wpTimerDelete(t);
  want(static_cast<uint32_t>(FE_ProtoSupInit()), 0, "second start");
  return out;
}

// The record is built once in a process's life, and the tests after it
// change its words.
TEST(ProtoSupStart, SwitchRecordStartsWithItsInitialValues) {
  expect_in_own_process([] {
    fresh_chip_and_board();
    return FE_ProtoSupInit() == 0 ? initial_record_differences() : std::string("start failed\n");
  });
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
