// The factory block "FCFG" as flash holds it.
#include <string>
#include <vector>

#include "core/kit/fcfg.h"
#include "core/kit/flash_layout.h"
#include "tests/core_log/log_fixture.h"

namespace {

class FcfgTest : public LogTest {
 protected:
  // Writes a block: magic, the length (given, or the real one), then the bytes.
  void put_block(const std::string& strings, int length = -1) {
    std::string block = "FCFG";
    uint32_t len = length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(6 + strings.size());
    block += static_cast<char>(len & 0xff);
    block += static_cast<char>(len >> 8);
    block += strings;
    ASSERT_EQ(flash_program(kFcfgAddress, block.data(), static_cast<uint32_t>(block.size()), nullptr), 0);
  }
};

using namespace std::string_literals;

TEST_F(FcfgTest, OneTupleThenTheEmptyString) {
  put_block("macaddr=00:11:22:33:44:55\0\0"s);
  FcfgHandle* h = fcfg_open();
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(fcfg_get(h, "macaddr"), "00:11:22:33:44:55");
  EXPECT_EQ(fcfg_get(h, "et1macaddr"), nullptr);
  EXPECT_EQ(h->used, 7u + 7 + 17 + 2);
  EXPECT_EQ(fcfg_close(h, 0), 1);
  EXPECT_EQ(sal_alloc_stats("fcfg_tuple").blocks, 0u);
  EXPECT_EQ(sal_alloc_stats("fcfg_block").blocks, 0u);
}

TEST_F(FcfgTest, FirstOfRepeatedNamesWinsAndValuesMayHoldEquals) {
  put_block("et1macaddr=a\0macaddr=x=y\0macaddr=second\0\0"s);
  FcfgHandle* h = fcfg_open();
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(fcfg_get(h, "macaddr"), "x=y");
  EXPECT_STREQ(fcfg_get(h, "et1macaddr"), "a");
  fcfg_close(h, 0);
}

TEST_F(FcfgTest, MalformedBlocksGiveAnEmptyHandle) {
  struct Case {
    const char* what;
    std::string strings;
    int length;
  } cases[] = {
      {"string without '='", "macaddr=1\0novalue\0\0"s, -1},
      {"no closing empty string", "macaddr=1\0"s, -1},
      {"string runs past the length", "macaddr=00:11:22:33:44:55\0\0"s, 12},
      {"length shorter than the header", "a=b\0\0"s, 3},
      {"tuples beyond the capacity", "macaddr=1\0\0"s, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(flash_erase(kFlashBase, kFlashSectorSize, nullptr), 0);
    put_block(c.strings, c.length);
    FcfgHandle* h = fcfg_open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->first, nullptr);
    EXPECT_EQ(h->used, 7u);
    EXPECT_EQ(fcfg_get(h, "macaddr"), nullptr);
    fcfg_close(h, 0);
  }
  EXPECT_EQ(sal_alloc_stats("fcfg_tuple").blocks, 0u);
}

TEST_F(FcfgTest, NoMagicNoHandle) {
  EXPECT_EQ(fcfg_open(), nullptr);
  EXPECT_EQ(fcfg_get(nullptr, "macaddr"), nullptr);
  EXPECT_EQ(fcfg_close(nullptr, 0), 1);
}

}  // namespace
