// The two-column layout of the port statistics list and the port number
// that the detail page takes from its form.
#include <gtest/gtest.h>

#include <vector>

#include "web/pages/statist.h"

namespace {

// Every port shown, in list order (left column then right column), with -1
// for the empty cell.
std::vector<int> cells(uint32_t ports) {
  std::vector<int> left, right;
  for (uint32_t row = 0; web_stats_column_port(ports, row, 0) != 0; ++row) {
    left.push_back(web_stats_column_port(ports, row, 0));
    right.push_back(web_stats_column_port(ports, row, 1));
  }
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(WebStats, TwoColumnsCoverEveryPortOnce) {
  for (uint32_t n : {0u, 1u, 2u, 9u, 25u, 26u, 28u}) {
    SCOPED_TRACE(n);
    const std::vector<int> all = cells(n);
    EXPECT_EQ(all.size(), static_cast<size_t>((n + 1) / 2 * 2));
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(all[i], static_cast<int>(i + 1));
    if (n % 2 == 1) {
      EXPECT_EQ(all.back(), -1) << "an odd count leaves the last right cell empty";
    }
  }
  // 26 ports: 13 rows, 1-13 on the left and 14-26 on the right.
  EXPECT_EQ(web_stats_column_port(26, 0, 1), 14);
  EXPECT_EQ(web_stats_column_port(26, 12, 0), 13);
  EXPECT_EQ(web_stats_column_port(26, 12, 1), 26);
  EXPECT_EQ(web_stats_column_port(26, 13, 0), 0);
  EXPECT_EQ(web_stats_column_port(26, 0xffff, 1), 0);
}

TEST(WebStats, PortNumberFromTheForm) {
  struct Case {
    const char* text;
    uint32_t port;
  } const cases[] = {
      {"26", 26},       {"01", 1},   {"99", 99},          {"", 0},
      {nullptr, 0},     {"-1", 0},   {"abc", 0},          {"4294967295", 4294967295u},
      {"4294967296", 0}, {"12x", 12}, {"99999999999999999999", 0}, {"12345678901", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    EXPECT_EQ(web_stats_parse_port(c.text), c.port);
  }
}

}  // namespace
