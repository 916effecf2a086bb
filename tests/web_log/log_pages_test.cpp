// The log view's paging arithmetic and the export's CSV cells.
#include "web/pages/log_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The link list as the page prints it: "*" marks the current page, ", "
// and " ... " the separators.
std::string render(uint32_t n, uint32_t c) {
  const LogPageLinks l = log_page_links(n, c);
  std::string out;
  for (uint32_t i = 0; i < kLogViewLinks; ++i) {
    if (l.kind[i] == LOGLINK_EMPTY) continue;
    out += std::to_string(l.page[i]);
    if (l.page[i] == c) out += "*";
    if (l.kind[i] == LOGLINK_COMMA) out += ", ";
    if (l.kind[i] == LOGLINK_GAP) out += " ... ";
  }
  return out;
}

TEST(LogPages, PageCount) {
  const struct {
    uint32_t count, pages;
  } cases[] = {{0, 1}, {1, 1}, {50, 1}, {51, 2}, {100, 2}, {101, 3}, {0xffffffffu, 85899346}};
  for (const auto& k : cases) EXPECT_EQ(log_page_count(k.count), k.pages) << k.count;
}

TEST(LogPages, LinkLists) {
  const struct {
    uint32_t n, c;
    const char* text;
  } cases[] = {
      {1, 1, "1*"},
      {9, 4, "1, 2, 3, 4*, 5, 6, 7, 8, 9"},
      {12, 1, "1*, 2, 3 ... 10, 11, 12"},
      {12, 2, "1, 2*, 3 ... 10, 11, 12"},
      {12, 3, "1, 2, 3*, 4 ... 10, 11, 12"},
      {12, 4, "1, 2, 3, 4*, 5 ... 10, 11, 12"},
      {12, 5, "1, 2, 3, 4, 5*, 6 ... 10, 11, 12"},
      {12, 6, "1, 2, 3 ... 5, 6*, 7 ... 10, 11, 12"},
      {12, 8, "1, 2, 3 ... 7, 8*, 9, 10, 11, 12"},
      {12, 9, "1, 2, 3 ... 8, 9*, 10, 11, 12"},
      {12, 10, "1, 2, 3 ... 9, 10*, 11, 12"},
      {12, 11, "1, 2, 3 ... 10, 11*, 12"},
      {12, 12, "1, 2, 3 ... 10, 11, 12*"},
      {10, 5, "1, 2, 3, 4, 5*, 6 ... 8, 9, 10"},
      {10, 6, "1, 2, 3 ... 5, 6*, 7, 8, 9, 10"},
      // Out-of-range pages get the list of the nearest end (no page marked).
      {12, 0, "1, 2, 3 ... 10, 11, 12"},
      {12, 99, "1, 2, 3 ... 10, 11, 12"},
  };
  for (const auto& k : cases) EXPECT_EQ(render(k.n, k.c), k.text) << k.n << " " << k.c;
}

TEST(LogPages, LinkListsNeverRepeatAPage) {
  for (uint32_t n = 10; n < 40; ++n) {
    for (uint32_t c = 1; c <= n; ++c) {
      const LogPageLinks l = log_page_links(n, c);
      uint32_t last = 0;
      bool current = false;
      for (uint32_t i = 0; i < kLogViewLinks; ++i) {
        if (l.kind[i] == LOGLINK_EMPTY) continue;
        EXPECT_GT(l.page[i], last) << n << " " << c;
        last = l.page[i];
        current = current || l.page[i] == c;
      }
      EXPECT_TRUE(current) << n << " " << c;
      EXPECT_EQ(last, n);
    }
  }
}

TEST(LogCsv, Cells) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a,b\r\nc", "\"a,b\r\nc\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"'+1\""},
      {"-2", "\"'-2\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"a=b", "\"a=b\""},
      {"a\x1b[2J\tb\x9b" "31m\x07\xe9", "\"a?[2J\tb?31m?\xe9\""},
  };
  char buf[128];
  for (const auto& k : cases) {
    EXPECT_EQ(log_csv_cell(buf, sizeof buf, k.in), std::strlen(k.out)) << k.in;
    EXPECT_STREQ(buf, k.out) << k.in;
  }
}

TEST(LogCsv, CutCellsStayClosed) {
  // A full 255-byte message of quotes fits the tag buffer whole.
  std::string quotes(255, '"');
  char big[1024];
  EXPECT_EQ(log_csv_cell(big, sizeof big, quotes.c_str()), 2 + 2 * 255u);
  // A buffer too small still ends with the closing quote, never half a pair.
  for (size_t size = 3; size < 12; ++size) {
    char small[12];
    const size_t n = log_csv_cell(small, size, "ab\"\"\"\"cd");
    ASSERT_LT(n, size);
    EXPECT_EQ(small[0], '"');
    EXPECT_EQ(small[n - 1], '"') << size;
    size_t run = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
      run = small[i] == '"' ? run + 1 : 0;
      if (small[i] != '"' && run % 2 != 0) ADD_FAILURE() << size;
    }
    EXPECT_EQ(run % 2, 0u) << size << ": " << small;
  }
}

}  // namespace
