// Helpers of the port statistics pages.
#pragma once

#include <cstdint>

struct SspHandlerCall;
struct WebRequest;

// The decimal number at the start of text (0 for none or above 32 bits).
uint32_t web_stats_parse_port(const char* text);
// The user port that a cell of the two-column list shows: row r, column 0
// or 1, with `ports` user ports. 0: no row; -1: the empty cell of an odd
// count.
int web_stats_column_port(uint32_t ports, uint32_t row, uint32_t column);
// "STATISTICS" with the switch kit's text for code. Returns 1.
int web_stats_error_page(SspHandlerCall* call, WebRequest* req, int code);
