#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/proto/pdep_util.h"

namespace {

int accept_all(int32_t, int32_t) { return 0; }
int refuse_above_10(int32_t, int32_t to) { return to > 10 ? 1 : 0; }

std::vector<int> set_bits(const std::array<uint8_t, 512>& map) {
  std::vector<int> out;
  for (int i = 0; i < 4096; ++i)
    if (wpBitTest(map.data(), i)) out.push_back(i);
  return out;
}

TEST(RangeList, Cases) {
  struct Case {
    const char* text;
    int rc;
    std::vector<int> bits;
  };
  const Case cases[] = {
      {"1-3, 7", 0, {1, 2, 3, 7}},
      {"1 2 3", 0, {1, 2, 3}},
      {"1,", 0, {1}},
      {"", 0, {}},
      {"  4 - 6 ", 0, {4, 5, 6}},
      {"\t9\n", 0, {9}},
      {"1,,2", -1, {1}},  // bits before the error stay set
      {",1", -1, {}},
      {"5-5", -1, {}},
      {"7-3", -1, {}},
      {"3-x", -1, {}},
      {"3-", -1, {}},
      {"-3", -1, {}},
      {"+3", -1, {}},
      {"12a", -1, {12}},  // the item is taken before what follows it is checked
      {"2 x", -1, {2}},
      {"5000", 0, {}},
      {"4090-5000", 0, {}},  // partly outside the range sets nothing
      {"99999999999999", 0, {}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 512> map{};
    EXPECT_EQ(FE_PdepParseRangeList(c.text, map.data(), 1, 4094, 1, accept_all), c.rc) << c.text;
    EXPECT_EQ(set_bits(map), c.bits) << c.text;
  }
}

TEST(RangeList, BaseAndMinOffsetTheBits) {
  std::array<uint8_t, 512> map{};
  EXPECT_EQ(FE_PdepParseRangeList("10-12", map.data(), 10, 20, 0, accept_all), 0);
  EXPECT_EQ(set_bits(map), (std::vector<int>{0, 1, 2}));
}

TEST(RangeList, ValidatorAndNullArguments) {
  std::array<uint8_t, 512> map{};
  EXPECT_EQ(FE_PdepParseRangeList("3,11", map.data(), 1, 4094, 1, refuse_above_10), -1);
  EXPECT_EQ(set_bits(map), (std::vector<int>{3}));
  EXPECT_EQ(FE_PdepParseRangeList("5-12", map.data(), 1, 4094, 1, refuse_above_10), -1);
  EXPECT_EQ(FE_PdepParseRangeList(nullptr, map.data(), 1, 4094, 1, accept_all), -1);
  EXPECT_EQ(FE_PdepParseRangeList("1", nullptr, 1, 4094, 1, accept_all), -1);
  EXPECT_EQ(FE_PdepParseRangeList("1", map.data(), 1, 4094, 1, nullptr), -1);
}

TEST(RangeList, DoesNotClearTheBitmapFirst) {
  std::array<uint8_t, 512> map{};
  wpBitSet(map.data(), 100);
  EXPECT_EQ(FE_PdepParseRangeList("2", map.data(), 1, 4094, 1, accept_all), 0);
  EXPECT_EQ(set_bits(map), (std::vector<int>{2, 100}));
}

TEST(MacText, FormatAndAdd) {
  char out[18];
  const uint8_t mac[6] = {0x00, 0x1A, 0x2b, 0xFF, 0x00, 0x09};
  EXPECT_STREQ(FE_PdepMacToStr(out, mac), "00:1a:2b:ff:00:09");

  struct Case {
    std::array<uint8_t, 6> in;
    uint32_t add;
    std::array<uint8_t, 6> out;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0xff}, 1, {0, 0, 0, 0, 1, 0}},
      {{0, 0, 0, 0, 0xff, 0xff}, 1, {0, 0, 0, 1, 0, 0}},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 1, {0, 0, 0, 0, 0, 0}},  // carry out of byte 0 is lost
      {{0, 0, 0, 0, 0, 0x10}, 0x1ff, {0, 0, 0, 0, 2, 0x0f}},
  };
  for (const auto& c : cases) {
    auto m = c.in;
    FE_PdepMacAdd(m.data(), c.add);
    EXPECT_EQ(m, c.out);
  }
}

TEST(BitArray, Operations) {
  uint8_t a[4] = {}, b[4] = {}, o[4] = {};
  wpBitSet(a, 3);
  wpBitSet(a, 17);
  wpBitSet(b, 9);
  EXPECT_EQ(wpBitTest(a, 17), 1);
  wpBitClear(a, 17);
  EXPECT_EQ(wpBitTest(a, 17), 0);
  wpBitOr(a, b, o, 4);
  EXPECT_EQ(wpBitCount(o, 4), 2);
  EXPECT_EQ(wpBitCount(o, 0), 0);
  EXPECT_EQ(wpBitFindNext(o, 0, 32), 3);
  EXPECT_EQ(wpBitFindNext(o, 4, 32), 9);
  EXPECT_EQ(wpBitFindNext(o, 10, 32), -1);
  EXPECT_EQ(wpBitFindNext(o, 8, 8), -1);
  EXPECT_EQ(wpBytesDiffer(a, b, 4), 1);
  EXPECT_EQ(wpBytesDiffer(a, a, 4), 0);
  EXPECT_EQ(wpBytesDiffer(a, b, 0), 0);
}

TEST(WordArray, ResizeKeepsAndZeroFills) {
  uint32_t* arr = nullptr;
  ASSERT_EQ(wpArrayResize(&arr, 2, 0), 0);
  arr[0] = 7;
  arr[1] = 8;
  ASSERT_EQ(wpArrayResize(&arr, 4, 2), 0);
  EXPECT_EQ(arr[0], 7u);
  EXPECT_EQ(arr[1], 8u);
  EXPECT_EQ(arr[3], 0u);
  ASSERT_EQ(wpArrayResize(&arr, 1, 4), 0);
  EXPECT_EQ(arr[0], 7u);
  ASSERT_EQ(wpArrayResize(&arr, 0, 1), 0);
  EXPECT_EQ(arr, nullptr);
}

TEST(ProtocolTrace, OpensNothingAndPrintsNothing) {
  PdepLogHandle h = reinterpret_cast<PdepLogHandle>(1);
  EXPECT_EQ(FE_PdepLogOpen("8021s", &h), 0);
  testing::internal::CaptureStdout();
  FE_PdepLogPrintf(h, 3, "x %d", 1);
  FE_PdepLogEnable(h);
  FE_PdepLogClose(h);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
