// Tables of cases for the parameter types and the port words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/xcli/xcmd_types.h"
#include "commands/xc_frame.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "platform/kit/sal.h"

namespace {

// Any non-null node will do for the types that do not read theirs.
const xcmd_node_typed kTyped{};

uint32_t from(const xcmd_param_type& t, const std::string& text, void* out = nullptr) {
  return t.from_string(text.data(), static_cast<uint32_t>(text.size()), &kTyped, out);
}

std::string to(const xcmd_param_type& t, xcmd_value v, uint32_t* code, const void* node = &kTyped) {
  char* text = nullptr;
  *code = t.to_string(v, node, &text);
  std::string s = text != nullptr ? text : "";
  if (text != nullptr && t.free_text != nullptr) t.free_text(text, node);
  return s;
}

class PortList : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(board_select_port_map(1u << 21), 0); }
  std::vector<int> parse(const std::string& text, uint32_t* code) {
    UserPortBitmap* set = nullptr;
    *code = from(xc_type_uportlist, text, &set);
    std::vector<int> ports;
    if (*code != XCMD_OK) return ports;
    for (int p = 1; p <= 26; ++p)
      if (upbmp_test(set, p) == 1) ports.push_back(p);
    xc_type_uportlist.free_value(reinterpret_cast<xcmd_value>(set), &kTyped);
    return ports;
  }
  std::string print(const std::vector<int>& ports) {
    UserPortBitmap set;
    upbmp_alloc(&set, 26);
    for (int p : ports) upbmp_add(&set, p);
    uint32_t code;
    std::string s = to(xc_type_uportlist, reinterpret_cast<xcmd_value>(&set), &code);
    EXPECT_EQ(code, XCMD_OK);
    upbmp_free(&set);
    return s;
  }
};

TEST_F(PortList, ParsesItemsRangesAndGigabitPorts) {
  struct Case {
    const char* text;
    std::vector<int> ports;
  };
  const Case cases[] = {
      {"1-3, 5 ,g1-g2", {1, 2, 3, 5, 25, 26}},
      {"24-g1", {24, 25}},
      {"20-g2", {20, 21, 22, 23, 24, 25, 26}},
      {"7", {7}},
      {" g 2 ", {26}},
      {"1,1,2", {1, 2}},
      {"3-3", {3}},
      {"1,", {1}},
      {"", {}},
  };
  for (const auto& c : cases) {
    uint32_t code;
    EXPECT_EQ(parse(c.text, &code), c.ports) << c.text;
    EXPECT_EQ(code, XCMD_OK) << c.text;
  }
}

TEST_F(PortList, RefusesWhatNamesNoPort) {
  for (const char* text : {"G1", "g3", "25", "0", "3-1", "1-", "1--3", "1;2", ",", "g", "1,g", "-1", "+1",
                           "99999999999999999999", "1-2-3", "a", "1 2"}) {
    uint32_t code;
    parse(text, &code);
    EXPECT_EQ(code, XCMD_E_INVALID) << '"' << text << '"';
  }
}

// Digits are read only within the given length, whatever follows in memory.
TEST_F(PortList, ReadsOnlyWithinTheLength) {
  const std::string text = "1-23";
  UserPortBitmap* set = nullptr;
  ASSERT_EQ(xc_type_uportlist.from_string(text.data(), 3, &kTyped, &set), XCMD_OK);
  EXPECT_EQ(upbmp_test(set, 2), 1);
  EXPECT_EQ(upbmp_test(set, 3), 0);
  xc_type_uportlist.free_value(reinterpret_cast<xcmd_value>(set), &kTyped);
}

TEST_F(PortList, PrintsAscendingWithRuns) {
  EXPECT_EQ(print({1, 2, 3, 5, 25, 26}), "1-3,5,g1-g2");
  EXPECT_EQ(print({1, 2}), "1-2");
  EXPECT_EQ(print({1, 3}), "1,3");
  EXPECT_EQ(print({}), "");
  EXPECT_EQ(print({24, 25}), "24-g1");
  EXPECT_EQ(print({26}), "g2");
  EXPECT_EQ(print({2, 4, 5, 6, 8}), "2,4-6,8");
  std::vector<int> all;
  for (int p = 1; p <= 26; ++p) all.push_back(p);
  EXPECT_EQ(print(all), "1-g2");
}

TEST_F(PortList, ReleasesWhatItAllocates) {
  SalAllocStats before = sal_alloc_total();
  uint32_t code;
  for (int i = 0; i < 10; ++i) parse("1-24", &code);
  print({1, 2});
  EXPECT_EQ(sal_alloc_total().blocks, before.blocks);
  sal_alloc_fail_next(1, "xc_uportlist_from_string");
  UserPortBitmap* set = nullptr;
  EXPECT_EQ(from(xc_type_uportlist, "1", &set), XCMD_E_NOMEM);
  sal_alloc_fail_next(0);
}

TEST(MacType, ExactlySeventeenCharactersOfOneSeparator) {
  struct Case {
    const char* text;
    uint32_t code;
  };
  const Case cases[] = {
      {"00:11:22:aa:BB:cc", XCMD_OK},        {"00-11-22-33-44-55", XCMD_OK},
      {"00:11:22:33:44:5", XCMD_E_INVALID},  {"00:11:22:33:44:555", XCMD_E_INVALID},
      {"00:11:22-33:44:55", XCMD_E_INVALID}, {"0g:11:22:33:44:55", XCMD_E_INVALID},
      {"001122334455abcde", XCMD_E_INVALID}, {"00:11:22:33:44:55:", XCMD_E_INVALID},
  };
  for (const auto& c : cases) EXPECT_EQ(from(xc_type_macaddr, c.text), c.code) << c.text;
  uint8_t mac[6];
  ASSERT_EQ(from(xc_type_macaddr, "00:11:22:aa:BB:cc", mac), XCMD_OK);
  const uint8_t want[6] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
  EXPECT_EQ(std::memcmp(mac, want, 6), 0);
  uint32_t code;
  EXPECT_EQ(to(xc_type_macaddr, reinterpret_cast<xcmd_value>(want), &code), "00:11:22:AA:BB:CC");
  EXPECT_EQ(code, XCMD_OK);
}

TEST(IpTypes, StrictDottedAddresses) {
  struct Case {
    const char* text;
    uint32_t code;
  };
  const Case cases[] = {
      {"192.168.0.1", XCMD_OK},          {"0.0.0.0", XCMD_OK},       {"255.255.255.255", XCMD_OK},
      {"192.168.001.1", XCMD_E_INVALID}, {"1.2.3", XCMD_E_INVALID},  {"1.2.3.4.5", XCMD_E_INVALID},
      {"256.1.1.1", XCMD_E_INVALID},     {"1.2.3.", XCMD_E_INVALID}, {"1..2.3", XCMD_E_INVALID},
      {"1.2.3.4a", XCMD_E_INVALID},      {"1.2.3", XCMD_E_INVALID},  {"1000.200.200.200", XCMD_E_INVALID},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from(xc_type_ipstr, c.text), c.code) << c.text;
    EXPECT_EQ(from(xc_type_ipaddr, c.text), c.code) << c.text;
  }
  char text[16];
  ASSERT_EQ(from(xc_type_ipstr, "10.20.30.40", text), XCMD_OK);
  EXPECT_STREQ(text, "10.20.30.40");
  uint8_t bytes[4];
  ASSERT_EQ(from(xc_type_ipaddr, "10.20.30.40", bytes), XCMD_OK);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[3], 40);
  uint32_t code;
  EXPECT_EQ(to(xc_type_ipaddr, reinterpret_cast<xcmd_value>(bytes), &code), "10.20.30.40");
  EXPECT_EQ(to(xc_type_ipstr, reinterpret_cast<xcmd_value>("1.2.3.4"), &code), "1.2.3.4");
  to(xc_type_ipstr, reinterpret_cast<xcmd_value>("1.2.03.4"), &code);
  EXPECT_EQ(code, XCMD_E_BAD_VALUE);
}

TEST(TypeContracts, NullTextOrNodeAndValidateOnly) {
  const xcmd_param_type* types[] = {&xc_type_macaddr,  &xc_type_ipstr,  &xc_type_ipaddr, &xc_type_uportlist,
                                    &xcmd_type_string, &xcmd_type_line, &xcmd_type_int};
  for (const xcmd_param_type* t : types) {
    char buf[32];
    EXPECT_EQ(t->from_string(nullptr, 3, &kTyped, buf), XCMD_E_ARGUMENT);
    EXPECT_EQ(t->from_string("abc", 3, nullptr, buf), XCMD_E_ARGUMENT);
    char* text = nullptr;
    EXPECT_EQ(t->to_string(0, nullptr, &text), XCMD_E_ARGUMENT);
  }
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  uint32_t code;
  to(xc_type_macaddr, 0, &code);
  EXPECT_EQ(code, XCMD_E_BAD_VALUE);
  EXPECT_EQ(xc_type_macaddr.to_string(reinterpret_cast<xcmd_value>(mac), &kTyped, nullptr), XCMD_OK);
  sal_alloc_fail_next(1, "xc_macaddr_to_string");
  to(xc_type_macaddr, reinterpret_cast<xcmd_value>(mac), &code);
  EXPECT_EQ(code, XCMD_E_NOMEM);
  sal_alloc_fail_next(0);
}

TEST(BuiltinTypes, WordsLinesIntegersAndChoices) {
  const xcmd_node_word word{0, nullptr, nullptr, 2, 5, 0, {}};
  uint32_t code;
  EXPECT_EQ(to(xcmd_type_string, reinterpret_cast<xcmd_value>("abc"), &code, &word), "abc");
  EXPECT_EQ(code, XCMD_OK);
  for (const char* bad : {"a", "abcdef", "a b", "a\tb", "ab\r", "ab\n"}) {
    to(xcmd_type_string, reinterpret_cast<xcmd_value>(bad), &code, &word);
    EXPECT_EQ(code, XCMD_E_BAD_VALUE) << bad;
  }
  EXPECT_EQ(to(xcmd_type_line, reinterpret_cast<xcmd_value>("a b"), &code, &word), "a b");
  to(xcmd_type_line, reinterpret_cast<xcmd_value>("a\nb"), &code, &word);
  EXPECT_EQ(code, XCMD_E_BAD_VALUE);
  char buf[6];
  ASSERT_EQ(xcmd_type_string_buffer.from_string("abcdXYZ", 4, &word, buf), XCMD_OK);
  EXPECT_STREQ(buf, "abcd");

  const xcmd_node_int dec{0, nullptr, nullptr, 1, 4094, 0, 10, {}};
  const xcmd_node_int neg{0, nullptr, nullptr, static_cast<uint32_t>(-100), 100, 1, 10, {}};
  const xcmd_node_int hex{0, nullptr, nullptr, 0, 0xffff, 0, 16, {}};
  const xcmd_node_int wide{0, nullptr, nullptr, 0, 0xffffffffu, 0, 10, {}};
  struct Case {
    const xcmd_node_int* node;
    const char* text;
    uint32_t code;
    uint32_t value;
  };
  const Case cases[] = {
      {&dec, "5000", XCMD_E_RANGE, 0},
      {&dec, "5x", XCMD_E_INVALID, 0},
      {&dec, "4094", XCMD_OK, 4094},
      {&dec, "1234567890123", XCMD_E_INVALID, 0},
      {&dec, "000000000001", XCMD_OK, 1},
      {&neg, "-100", XCMD_OK, static_cast<uint32_t>(-100)},
      {&neg, "-101", XCMD_E_RANGE, 0},
      {&hex, "0x1F", XCMD_OK, 31},
      {&hex, "1f", XCMD_E_INVALID, 0},
      {&hex, "0X1f", XCMD_E_INVALID, 0},
      {&hex, "0x", XCMD_E_INVALID, 0},
      {&hex, "0xz", XCMD_E_INVALID, 0},
      {&wide, "4294967295", XCMD_OK, 0xffffffffu},
      {&wide, "4294967296", XCMD_E_RANGE, 0},
      {&dec, "-5", XCMD_E_RANGE, 0},
  };
  for (const auto& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(xcmd_type_int.from_string(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.node, &v), c.code)
        << c.text;
    if (c.code == XCMD_OK) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(to(xcmd_type_int, 4094, &code, &dec), "4094");
  EXPECT_EQ(to(xcmd_type_int, static_cast<uint32_t>(-7), &code, &neg), "-7");
  EXPECT_EQ(to(xcmd_type_int, 255, &code, &hex), "0xff");
  EXPECT_EQ(to(xcmd_type_int, 0xffffffffu, &code, &wide), "4294967295");
  to(xcmd_type_int, 0, &code, &dec);
  EXPECT_EQ(code, XCMD_E_BAD_VALUE);

  static const xcmd_enum_choice choices[] = {{"fast", nullptr, 1}, {"slow", nullptr, 2}};
  const xcmd_link links[] = {{xcmd_kind(XCMD_CHOICE), &choices[0]}, {xcmd_kind(XCMD_CHOICE), &choices[1]}};
  const xcmd_node_enum en{0, links, 2, {}};
  EXPECT_EQ(to(xcmd_type_enum, 2, &code, &en), "slow");
  to(xcmd_type_enum, 3, &code, &en);
  EXPECT_EQ(code, XCMD_E_BAD_VALUE);
}

TEST(PortWords, ParseAndFormat) {
  struct Case {
    const char* text;
    int32_t port;
  };
  const Case cases[] = {{"1", 1},   {"24", 24}, {"g1", 25}, {"g2", 26}, {"9", 9},  {"0", 0},
                        {"25", 0},  {"49", 0},  {"05", 0},  {"G1", 0},  {"g3", 0}, {"1a", 0},
                        {"100", 0}, {"", 0},    {"g", 0},   {"g10", 0}, {"-1", 0}};
  for (const auto& c : cases) EXPECT_EQ(xcmd_uport_parse(c.text), c.port) << c.text;
  EXPECT_EQ(xcmd_uport_parse(nullptr), 0);
  char out[4] = "xx";
  EXPECT_EQ(xcmd_uport_format(26, out), 1);
  EXPECT_STREQ(out, "g2");
  EXPECT_EQ(xcmd_uport_format(24, out), 1);
  EXPECT_STREQ(out, "24");
  std::strcpy(out, "xx");
  EXPECT_EQ(xcmd_uport_format(0, out), -1);
  EXPECT_EQ(xcmd_uport_format(27, out), -1);
  EXPECT_STREQ(out, "xx");
}

}  // namespace
