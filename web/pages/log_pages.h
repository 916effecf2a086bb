// The event-log pages' own arithmetic, kept apart from the tags so that it
// can be checked on its own: the page-link list of the log view and the
// cells of the "events.csv" export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kLogViewPerPage = 50;
inline constexpr uint32_t kLogViewLinks = 9;

// Kinds of a page-link entry.
enum : uint32_t {
  LOGLINK_EMPTY = 0,
  LOGLINK_LAST = 1,   // nothing follows
  LOGLINK_COMMA = 2,  // followed by ",&nbsp;"
  LOGLINK_GAP = 3,    // followed by "&nbsp;...&nbsp;"
};

struct LogPageLinks {
  std::array<uint32_t, kLogViewLinks> page{};
  std::array<uint32_t, kLogViewLinks> kind{};
};

// Pages needed for count entries (at least 1).
uint32_t log_page_count(uint32_t count);
// The link list for page count n (>= 1) and current page c (1..n).
LogPageLinks log_page_links(uint32_t n, uint32_t c);

// Writes text as one CSV cell into out (cut at size, always NUL-terminated
// when size > 0): between double quotes, inner double quotes doubled, and a
// text that a spreadsheet would take for a formula ("=", "+", "-", "@" first)
// led by a single quote, each control character but a line end or a tab as
// "?". The length written.
size_t log_csv_cell(char* out, size_t size, const char* text);
