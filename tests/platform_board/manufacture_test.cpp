#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/board/flash.h"
#include "platform/board/manufacture.h"
#include "tests/platform_board/board_fixture.h"

namespace {

using ManufactureTest = BoardTest;

std::string block_text() {
  const uint8_t* b = flash_memory() + kFcfgOffset;
  return std::string(reinterpret_cast<const char*>(b + 6), 25);
}

TEST_F(ManufactureTest, BlankBoardGetsABlockWithALocalMacThatStays) {
  ASSERT_EQ(flash_reload(), 0);
  ASSERT_EQ(board_manufacture(), 0);
  const uint8_t* b = flash_memory() + kFcfgOffset;
  ASSERT_EQ(std::memcmp(b, "FCFG", 4), 0);
  const uint16_t total = static_cast<uint16_t>(b[4] | b[5] << 8);
  EXPECT_EQ(total, 6 + 25 + 2);
  const std::string tuple = block_text();
  EXPECT_EQ(tuple.rfind("macaddr=02:10:18:", 0), 0u) << tuple;
  EXPECT_EQ(b[6 + 25], 0);
  EXPECT_EQ(b[6 + 26], 0);

  // A board that already has its block keeps it, across a restart too.
  ASSERT_EQ(board_manufacture(), 0);
  ASSERT_EQ(flash_reload(), 0);
  ASSERT_EQ(board_manufacture(), 0);
  EXPECT_EQ(block_text(), tuple);
}

TEST_F(ManufactureTest, UsedFirstSectorIsNeverWritten) {
  ASSERT_EQ(flash_reload(), 0);
  const uint8_t boot[4] = {1, 2, 3, 4};
  ASSERT_EQ(flash_block_write(0, boot, 0, sizeof boot), 0);
  ASSERT_EQ(board_manufacture(), 0);
  EXPECT_EQ(flash_memory()[kFcfgOffset], 0xff);
}

}  // namespace
