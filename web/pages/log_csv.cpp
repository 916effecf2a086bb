// The page-link list of the log view and the cells of the CSV export.
#include "web/pages/log_pages.h"

#include "core/log/printable.h"

uint32_t log_page_count(uint32_t count) {
  const uint32_t n = count / kLogViewPerPage + (count % kLogViewPerPage != 0 ? 1 : 0);
  return n == 0 ? 1 : n;
}

LogPageLinks log_page_links(uint32_t n, uint32_t c) {
  LogPageLinks l;
  if (n == 0) n = 1;
  if (c < 1) c = 1;
  if (c > n) c = n;
  if (n < 10) {
    for (uint32_t i = 0; i < n; ++i) {
      l.page[i] = i + 1;
      l.kind[i] = i + 1 == n ? LOGLINK_LAST : LOGLINK_COMMA;
    }
    return l;
  }
  auto set = [&l](uint32_t i, uint32_t page, uint32_t kind) {
    l.page[i] = page;
    l.kind[i] = kind;
  };
  set(0, 1, LOGLINK_COMMA);
  set(1, 2, LOGLINK_COMMA);
  set(2, 3, LOGLINK_COMMA);
  set(6, n - 2, LOGLINK_COMMA);
  set(7, n - 1, LOGLINK_COMMA);
  set(8, n, LOGLINK_LAST);
  if (c < 3 || c >= n - 1) {
    l.kind[2] = LOGLINK_GAP;
  } else if (c == 3) {
    set(3, 4, LOGLINK_GAP);
  } else if (c == n - 2) {
    l.kind[2] = LOGLINK_GAP;
    set(5, n - 3, LOGLINK_COMMA);
  } else if (c == 4) {
    set(3, 4, LOGLINK_COMMA);
    set(4, 5, LOGLINK_GAP);
  } else if (c == n - 3) {
    l.kind[2] = LOGLINK_GAP;
    set(4, n - 4, LOGLINK_COMMA);
    set(5, n - 3, LOGLINK_COMMA);
  } else {
    set(3, c - 1, LOGLINK_COMMA);
    set(4, c, LOGLINK_COMMA);
    set(5, c + 1, LOGLINK_COMMA);
    if (c == 5) {
      l.kind[5] = LOGLINK_GAP;
    } else if (c == n - 4) {
      l.kind[2] = LOGLINK_GAP;
    } else {
      l.kind[2] = LOGLINK_GAP;
      l.kind[5] = LOGLINK_GAP;
    }
  }
  return l;
}

size_t log_csv_cell(char* out, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t n = 0;
  // Room is kept for the closing quote and the NUL.
  auto put = [&](char ch) {
    if (n + 2 < size) out[n++] = ch;
  };
  put('"');
  if (text == nullptr) text = "";
  if (*text == '=' || *text == '+' || *text == '-' || *text == '@') put('\'');
  for (const char* p = text; *p != '\0' && n + 3 < size; ++p) {
    if (*p == '"') {
      if (n + 4 >= size) break;
      put('"');
    }
    // An entry the flash kept from before its text was made printable
    // carries no control into the file either; a cell's line ends stay.
    const auto ch = static_cast<unsigned char>(*p);
    put(ch != '\r' && printable_is_control(ch, true) ? kPrintableStandIn : *p);
  }
  if (n + 1 < size) out[n++] = '"';
  out[n] = '\0';
  return n;
}
