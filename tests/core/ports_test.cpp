#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "platform/kit/bcmx_lport.h"

namespace {

class ProductBoard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(board_select_port_map(1u << 21), 0); }
  void TearDown() override { board_info_reset(); }
};

TEST_F(ProductBoard, ParametersOfTheProductBoard) {
  const BoardInfo& b = board_info();
  EXPECT_EQ(b.uport_count, 26);
  EXPECT_STREQ(b.name, "Quelvarin KT4780VX");
  EXPECT_EQ(b.trunk_count, 3u);
  EXPECT_EQ(b.trunk_max_ports, 4u);
  EXPECT_EQ(b.gig_count, 2u);
  EXPECT_EQ(b.cos_queues, 4u);
  EXPECT_EQ(b.port_map[0], kNoLport);
}

TEST_F(ProductBoard, UserToLogicalPort) {
  struct Case {
    int32_t uport;
    int rc;
    uint32_t lport;
  };
  const Case cases[] = {{0, -18, 0},  {27, -18, 0}, {-1, -18, 0}, {1, 0, 1},   {12, 0, 23},
                        {13, 0, 0},   {24, 0, 22},  {25, 0, 25},  {26, 0, 26}};
  for (const auto& c : cases) {
    uint32_t lport = 0;
    EXPECT_EQ(uport_to_ulpm(c.uport, &lport), c.rc) << c.uport;
    if (c.rc == 0) {
      EXPECT_EQ(lport, c.lport) << c.uport;
    }
  }
}

TEST_F(ProductBoard, LogicalToUserPort) {
  uint32_t up = 0;
  EXPECT_EQ(ulpm_to_uport(24, &up), -18);  // the CPU port has no user port
  EXPECT_EQ(ulpm_to_uport(26, &up), 0);
  EXPECT_EQ(up, 26u);
  EXPECT_EQ(ulpm_to_uport(0, &up), 0);
  EXPECT_EQ(up, 13u);
  // Every user port round-trips.
  for (int32_t p = 1; p <= 26; ++p) {
    uint32_t lp = 0, back = 0;
    ASSERT_EQ(uport_to_ulpm(p, &lp), 0);
    ASSERT_EQ(ulpm_to_uport(lp, &back), 0);
    EXPECT_EQ(back, static_cast<uint32_t>(p));
  }
}

TEST(BoardChoice, FirstSetBitWinsInTableOrder) {
  struct Case {
    uint32_t flags;
    const char* name;
    int32_t n;
  };
  const Case cases[] = {
      {1u << 25, "BCM95398", 8},
      {(1u << 25) | (1u << 21), "BCM95398", 8},  // bit 25 is tested before 21
      {(1u << 21) | (1u << 26), "Quelvarin KT4780VX", 26},
      {1u << 26, "BCM95348", 52},
      {1u << 28, "BCM95397", 5},
      {1u << 29, "BCM95347", 28},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(board_select_port_map(c.flags), 0);
    EXPECT_STREQ(board_info().name, c.name);
    EXPECT_EQ(board_info().uport_count, c.n);
    EXPECT_EQ(board_info().cos_queues, 4u);
    EXPECT_TRUE(board_info().factory_image.empty() || c.n == 26);
  }
  EXPECT_EQ(board_select_port_map(1u << 22), -7);
  board_info_reset();
}

TEST(BoardChoice, OtherBoardsMaps) {
  uint32_t lp = 0;
  ASSERT_EQ(board_select_port_map(1u << 25), 0);
  EXPECT_EQ(uport_to_ulpm(1, &lp), 0);
  EXPECT_EQ(lp, 7u);
  ASSERT_EQ(board_select_port_map(1u << 26), 0);
  EXPECT_EQ(uport_to_ulpm(48, &lp), 0);
  EXPECT_EQ(lp, 47u);
  EXPECT_EQ(uport_to_ulpm(49, &lp), 0);
  EXPECT_EQ(lp, 49u);
  board_info_reset();
}

TEST(BoardChoice, NoBoardMeansNoPorts) {
  board_info_reset();
  uint32_t lp = 0;
  EXPECT_EQ(uport_to_ulpm(1, &lp), -18);
  EXPECT_EQ(ulpm_to_uport(1, &lp), -18);
}

TEST_F(ProductBoard, BitmapAddRemoveTest) {
  UserPortBitmap bmp;
  ASSERT_EQ(upbmp_alloc(&bmp, 26), 0);
  EXPECT_EQ(bmp.count, 4u);
  EXPECT_EQ(upbmp_add(&bmp, 26), 0);
  EXPECT_EQ(bmp.bytes[3], 0x04);
  EXPECT_EQ(upbmp_add(&bmp, 27), -18);
  EXPECT_EQ(upbmp_add(&bmp, -1), -18);
  EXPECT_EQ(upbmp_test(&bmp, 27), 0);
  EXPECT_EQ(upbmp_test(&bmp, -5), 0);
  EXPECT_EQ(upbmp_test(&bmp, 26), 1);
  EXPECT_EQ(upbmp_remove(&bmp, 26), 0);
  EXPECT_EQ(upbmp_test(&bmp, 26), 0);
  EXPECT_EQ(upbmp_remove(&bmp, 30), -18);
  upbmp_add(&bmp, 3);
  upbmp_clear(&bmp);
  for (uint32_t i = 0; i < bmp.count; ++i) EXPECT_EQ(bmp.bytes[i], 0);
  upbmp_free(&bmp);
  UserPortBitmap empty;
  EXPECT_EQ(upbmp_free(&empty), 0);
  EXPECT_EQ(upbmp_free(nullptr), 0);
}

TEST_F(ProductBoard, BitmapToAndFromLogicalPortList) {
  UserPortBitmap bmp;
  ASSERT_EQ(upbmp_alloc(&bmp, 26), 0);
  upbmp_add(&bmp, 1);
  upbmp_add(&bmp, 13);
  bcmx_lplist_t list;
  ASSERT_EQ(bcmx_lplist_init(&list, 32, 0), 0);
  ASSERT_EQ(upbmp_to_lplist(&bmp, &list), 0);
  ASSERT_EQ(list.lp_last, 1);
  EXPECT_EQ(list.lp_ports[0], 1);
  EXPECT_EQ(list.lp_ports[1], 0);

  UserPortBitmap back;
  ASSERT_EQ(upbmp_alloc(&back, 26), 0);
  upbmp_add(&back, 5);  // cleared first
  ASSERT_EQ(upbmp_from_lplist(&list, &back), 0);
  EXPECT_EQ(upbmp_test(&back, 1), 1);
  EXPECT_EQ(upbmp_test(&back, 13), 1);
  EXPECT_EQ(upbmp_test(&back, 5), 0);

  // The CPU port has no user port.
  bcmx_lplist_add(&list, 24);
  EXPECT_EQ(upbmp_from_lplist(&list, &back), -18);

  bcmx_lplist_clear(&list);
  EXPECT_EQ(upbmp_from_lplist(&list, &back), 0);
  EXPECT_EQ(upbmp_test(&back, 1), 0);

  bcmx_lplist_free(&list);
  upbmp_free(&bmp);
  upbmp_free(&back);
}

}  // namespace
