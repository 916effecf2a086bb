#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/nvram_item_text.h"

namespace {

std::string encode(const std::vector<uint8_t>& bytes) {
  std::array<char, 512> out{};
  int32_t n = nvram_text_encode(bytes, out);
  return n < 0 ? "<too small>" : std::string(out.data(), static_cast<size_t>(n));
}

TEST(NvramItemText, KnownEncodings) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x01}, "#10g0"},  // version 1, one byte 0x01
      {{0x01, 0x00}, "#10M"},         // version 1, no bytes: 4 data bits, 2 pad bits set
      {{}, "#"},
      {{0xff}, "#//"},                    // 6 bits, then 2 bits padded with 1-bits
      {{0x00, 0x00, 0x00}, "#0000"},     // whole groups need no pad
      {{0x3f, 0x00, 0x00}, "#/000"},     // lowest bits first
      {{0x24, 0x09, 0x3e}, "#AAwf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text);
    std::array<uint8_t, 16> back{};
    std::string t = c.text;
    int32_t n = nvram_text_decode(t.data() + 1, t.size() - 1, back);
    ASSERT_EQ(n, static_cast<int32_t>(c.bytes.size())) << c.text;
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), back.begin())) << c.text;
  }
}

TEST(NvramItemText, RoundTripsEveryLengthAndByte) {
  for (size_t len = 0; len < 40; ++len) {
    std::vector<uint8_t> bytes(len);
    for (size_t i = 0; i < len; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + len * 11);
    std::string t = encode(bytes);
    ASSERT_EQ(t.size(), 1 + (len * 8 + 5) / 6);
    std::vector<uint8_t> back(len + 4);
    int32_t n = nvram_text_decode(t.data() + 1, t.size() - 1, back);
    ASSERT_EQ(n, static_cast<int32_t>(len));
    back.resize(len);
    EXPECT_EQ(back, bytes);
  }
}

TEST(NvramItemText, RefusesCharactersOutsideTheAlphabetAndShortOutput) {
  std::array<uint8_t, 8> out{};
  for (const char* bad : {"10g!", "1 0g", "10-0", "\xc3\xa9"}) {
    EXPECT_EQ(nvram_text_decode(bad, std::strlen(bad), out), -1) << bad;
  }
  std::array<uint8_t, 1> small{};
  EXPECT_EQ(nvram_text_decode("10g0", 4, small), -1);
  std::array<char, 4> tiny{};
  const std::vector<uint8_t> three{1, 2, 3};
  EXPECT_EQ(nvram_text_encode(three, tiny), -1);
}

}  // namespace
