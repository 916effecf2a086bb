// The engine's view of a line: cursor moves and word tests, all bounded by the
// line's length (a position at or past it reads as the end of the line).
#pragma once

#include <cstdint>

#include "cli/xcli/xcmd.h"

namespace xcmd {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }
inline bool is_delimiter(char c) { return is_blank(c) || is_line_end(c); }

// The character n places after the cursor; NUL at or past the end.
char peek(const xcmd_ctx* ctx, uint32_t n);
void skip_blanks(xcmd_ctx* ctx);
void skip_line_ends(xcmd_ctx* ctx);
// Characters up to the first delimiter (0: none).
uint32_t word_length(const xcmd_ctx* ctx);
// Characters up to the first line end, blanks included (0: none).
uint32_t rest_length(const xcmd_ctx* ctx);
// Something other than a line end stands n places after the cursor.
bool text_after(const xcmd_ctx* ctx, uint32_t n);
// The keyword stands at the cursor (see the "ex" shorthand in the .cpp).
bool keyword_test(const xcmd_ctx* ctx, const char* name);
// keyword_test, then the cursor moves past the keyword.
bool keyword_consume(xcmd_ctx* ctx, const char* name);
void advance(xcmd_ctx* ctx, uint32_t n);

// Parses an INT node's word: 0 with *out (when out is set), 10 for a text
// that is no number of the node's base, 13 outside the node's range.
uint32_t int_parse(const char* text, uint32_t length, const xcmd_node_int* node, uint32_t* out);

}  // namespace xcmd
