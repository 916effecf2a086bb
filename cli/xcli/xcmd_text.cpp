#include "cli/xcli/xcmd_text.h"

#include <cstdlib>
#include <cstring>

namespace xcmd {

char peek(const xcmd_ctx* ctx, uint32_t n) {
  uint64_t at = static_cast<uint64_t>(ctx->position) + n;
  return at < ctx->length ? ctx->text[at] : '\0';
}

void skip_blanks(xcmd_ctx* ctx) {
  while (ctx->position < ctx->length && is_blank(ctx->text[ctx->position])) ++ctx->position;
}

void skip_line_ends(xcmd_ctx* ctx) {
  while (ctx->position < ctx->length && is_line_end(ctx->text[ctx->position])) ++ctx->position;
}

uint32_t word_length(const xcmd_ctx* ctx) {
  uint32_t n = 0;
  while (ctx->position + n < ctx->length && !is_delimiter(ctx->text[ctx->position + n])) ++n;
  return n;
}

uint32_t rest_length(const xcmd_ctx* ctx) {
  uint32_t n = 0;
  while (ctx->position + n < ctx->length && !is_line_end(ctx->text[ctx->position + n])) ++n;
  return n;
}

bool text_after(const xcmd_ctx* ctx, uint32_t n) {
  uint64_t at = static_cast<uint64_t>(ctx->position) + n;
  return at < ctx->length && !is_line_end(ctx->text[at]);
}

// Besides the exact name, the line's own shorthand: on an interactive line
// (which ends with a NUL) the word "ex" alone passes for any keyword of three
// or more characters, and "e" / "ex" pass for keywords of one / two
// characters. At a mode's root "ex" therefore selects the first alternative.
// Configuration text never takes the shorthand.
bool keyword_test(const xcmd_ctx* ctx, const char* name) {
  if (name == nullptr) return false;
  size_t n = std::strlen(name);
  if (n == 0) return false;
  uint64_t pos = ctx->position;
  bool match = false;
  if (pos + n <= ctx->length && std::memcmp(ctx->text + pos, name, n) == 0) {
    match = true;
  } else if (ctx->text_nul == 0) {
    match = false;
  } else if (n >= 3) {
    match = pos + 2 == ctx->length && ctx->text[pos] == 'e' && ctx->text[pos + 1] == 'x';
  } else {
    match = pos + n <= ctx->length && std::memcmp(ctx->text + pos, "ex", n) == 0;
  }
  if (!match) return false;
  return pos + n >= ctx->length || is_delimiter(ctx->text[pos + n]);
}

bool keyword_consume(xcmd_ctx* ctx, const char* name) {
  if (!keyword_test(ctx, name)) return false;
  advance(ctx, static_cast<uint32_t>(std::strlen(name)));
  return true;
}

void advance(xcmd_ctx* ctx, uint32_t n) {
  uint64_t at = static_cast<uint64_t>(ctx->position) + n;
  ctx->position = at < ctx->length ? static_cast<uint32_t>(at) : ctx->length;
}

uint32_t int_parse(const char* text, uint32_t length, const xcmd_node_int* node, uint32_t* out) {
  if (text == nullptr || node == nullptr || length == 0) return XCMD_E_INVALID;
  if (node->base == 16 && (length < 3 || text[0] != '0' || text[1] != 'x')) return XCMD_E_INVALID;
  if (length > 12) return XCMD_E_INVALID;
  char buf[16];
  std::memcpy(buf, text, length);
  buf[length] = '\0';
  char* end = nullptr;
  int base = node->base == 16 ? 16 : 10;
  uint32_t value;
  if (node->is_signed != 0) {
    long v = std::strtol(buf, &end, base);
    if (end != buf + length) return XCMD_E_INVALID;
    if (v < static_cast<int32_t>(node->min) || v > static_cast<int32_t>(node->max)) return XCMD_E_RANGE;
    value = static_cast<uint32_t>(static_cast<int32_t>(v));
  } else {
    unsigned long v = std::strtoul(buf, &end, base);
    if (end != buf + length) return XCMD_E_INVALID;
    // A minus sign wraps in strtoul: treat it as the huge value it became.
    if (buf[0] == '-' && v != 0) return XCMD_E_RANGE;
    if (v < node->min || v > node->max) return XCMD_E_RANGE;
    value = static_cast<uint32_t>(v);
  }
  if (out != nullptr) *out = value;
  return XCMD_OK;
}

}  // namespace xcmd
