#include <gtest/gtest.h>

#include <vector>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/xbcmx.h"
#include "managers/trunk/trunk_item.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcmx_lport.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/trunk_members.h"

namespace {

const ConfigAccessors* io() { return &fake_medium::io; }

std::vector<uint32_t> words() {
  std::vector<uint32_t> w(fake_medium::bytes.size() / 4);
  for (size_t i = 0; i < w.size(); ++i) {
    const uint8_t* b = &fake_medium::bytes[i * 4];
    w[i] = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  }
  return w;
}

void put_words(const std::vector<uint32_t>& w) {
  fake_medium::reset();
  for (uint32_t v : w) {
    for (int i = 0; i < 4; ++i) fake_medium::bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}

class TrunkItem : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    trunkmgr_init();
    fake_medium::reset();
  }
};

TEST_F(TrunkItem, SizeVersionAndRoundTrip) {
  EXPECT_EQ(trunk_item_cb(SERIALIZE_OP_COUNT, io()), 120);
  EXPECT_EQ(static_cast<uint32_t>(trunk_item_cb(SERIALIZE_OP_VERSION, io())), 0x88740001u);

  const uint32_t ports[] = {2, 3};  // user ports 3 and 4
  uint32_t trunk = 9;
  ASSERT_EQ(xbcmx_trunk_create(ports, 2, BCM_TRUNK_PSC_DSTMAC, &trunk, 1), 0);
  ASSERT_EQ(trunk, 0u);
  ASSERT_EQ(trunk_item_cb(SERIALIZE_OP_SAVE, io()), 120);
  const auto w = words();
  ASSERT_EQ(w.size(), 30u);
  uint32_t l3 = 0, l4 = 0;
  uport_to_ulpm(3, &l3);
  uport_to_ulpm(4, &l4);
  EXPECT_EQ(w[0], static_cast<uint32_t>(BCM_TRUNK_PSC_DSTMAC));
  EXPECT_EQ(w[1], 2u);
  EXPECT_EQ(w[2], l3);
  EXPECT_EQ(w[3], l4);
  for (size_t i = 4; i < 30; ++i) EXPECT_EQ(w[i], 0u) << i;

  // Loading brings the kit and the manager back to the record.
  xbcmx_trunk_destroy(0);
  ASSERT_TRUE(trunk_member_ports(0).empty());
  fake_medium::rewind();
  ASSERT_EQ(trunk_item_cb(SERIALIZE_OP_LOAD, io()), 120);
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(kit_member_count(0), 2);
  int psc = -1;
  EXPECT_EQ(bcmx_trunk_psc_get(0, &psc), BCM_E_NONE);
  EXPECT_EQ(psc, BCM_TRUNK_PSC_DSTMAC);
  EXPECT_EQ(kit_member_count(1), -1);
}

TEST_F(TrunkItem, LoadReplacesEveryTrunk) {
  const uint32_t ports[] = {6, 7};
  uint32_t trunk = 0;
  ASSERT_EQ(xbcmx_trunk_create(ports, 2, 0, &trunk, 1), 0);
  std::vector<uint32_t> rec(30, 0);
  uint32_t l25 = 0, l26 = 0;
  uport_to_ulpm(25, &l25);
  uport_to_ulpm(26, &l26);
  rec[20] = 1;
  rec[21] = 2;
  rec[22] = l25;
  rec[23] = l26;
  put_words(rec);
  ASSERT_EQ(trunk_item_cb(SERIALIZE_OP_LOAD, io()), 120);
  EXPECT_TRUE(trunk_member_ports(0).empty());
  EXPECT_EQ(kit_member_count(0), -1);
  EXPECT_EQ(trunk_member_ports(2), (std::vector<int32_t>{25, 26}));
  EXPECT_EQ(kit_member_count(2), 2);
}

TEST_F(TrunkItem, DamagedRecordsLoadWhatIsValid) {
  uint32_t l1 = 0;
  uport_to_ulpm(1, &l1);
  std::vector<uint32_t> rec(30, 0);
  rec[0] = 0;
  rec[1] = 200;  // more ports than a record holds
  rec[2] = l1;
  rec[3] = 24;           // the CPU port
  rec[4] = 0xffffffffu;  // no port
  rec[5] = 9999;
  for (size_t i = 6; i < 10; ++i) rec[i] = 0xffffffffu;  // logical port 0 is a front port
  put_words(rec);
  ASSERT_EQ(trunk_item_cb(SERIALIZE_OP_LOAD, io()), 120);
  EXPECT_EQ(trunk_member_ports(0), (std::vector<int32_t>{1}));

  // A short record changes nothing.
  const uint32_t ports[] = {6, 7};
  uint32_t trunk = 0;
  ASSERT_EQ(xbcmx_trunk_create(ports, 2, 0, &trunk, 1), 0);
  put_words(std::vector<uint32_t>(12, 0));
  EXPECT_EQ(trunk_item_cb(SERIALIZE_OP_LOAD, io()), -1);
  EXPECT_EQ(trunk_member_ports(1), (std::vector<int32_t>{7, 8}));
}

}  // namespace
