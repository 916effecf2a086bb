// TAB completion: the last word of the line is completed in place, within the
// line buffer's capacity.
#include <cstring>

#include "cli/xcli/xcmd_ops.h"
#include "cli/xcli/xcmd_text.h"

namespace xcmd {

namespace {

// Collects the names that could complete the word at the cursor and writes
// their longest common beginning over it.
class Completion {
 public:
  Completion(xcmd_ctx* ctx, uint32_t word) : ctx_(ctx), word_(word) {}

  void offer(const char* name) {
    if (name == nullptr || std::strlen(name) < word_ || std::memcmp(name, ctx_->text + ctx_->position, word_) != 0)
      return;
    char* at = ctx_->text + ctx_->position;
    if (candidates_++ == 0) {
      size_t room = room_left();
      size_t n = std::min(std::strlen(name), room);
      std::memcpy(at, name, n);
      at[n] = '\0';
      return;
    }
    size_t i = 0;
    while (at[i] != '\0' && name[i] != '\0' && at[i] == name[i]) ++i;
    at[i] = '\0';
  }

  uint32_t finish() {
    if (candidates_ == 1) {
      char* at = ctx_->text + ctx_->position;
      size_t len = std::strlen(at);
      if (ctx_->position + len + 1 < ctx_->capacity) {
        at[len] = ' ';
        at[len + 1] = '\0';
      }
    }
    return XCMD_OK;
  }

 private:
  size_t room_left() const { return ctx_->capacity > ctx_->position + 1 ? ctx_->capacity - ctx_->position - 1 : 0; }

  xcmd_ctx* ctx_;
  uint32_t word_;
  uint32_t candidates_ = 0;
};

// The word at the cursor (after blanks); false when only a line end follows.
bool word_at_cursor(xcmd_ctx* ctx, uint32_t* word) {
  skip_blanks(ctx);
  if (!text_after(ctx, 0)) return false;
  *word = word_length(ctx);
  return true;
}

const xcmd_node_keyword* alt_keyword(const xcmd_link& l) {
  return xcmd_link_kind(&l) == XCMD_KEYWORD ? static_cast<const xcmd_node_keyword*>(l.node) : nullptr;
}

}  // namespace

uint32_t complete_alt(xcmd_ctx* ctx, const void* node) {
  const auto* alt = static_cast<const xcmd_node_alt*>(node);
  const uint32_t n = alt->alternatives != nullptr ? alt->count : 0;
  uint32_t word;
  if (!word_at_cursor(ctx, &word)) return XCMD_OK;
  if (text_after(ctx, word)) {
    for (uint32_t i = 0; i < n; ++i) {
      const xcmd_node_keyword* k = alt_keyword(alt->alternatives[i]);
      if (k != nullptr && keyword_test(ctx, k->name)) return xcmd_link_dispatch(0, &alt->alternatives[i], ctx);
    }
    return XCMD_OK;
  }
  Completion c(ctx, word);
  for (uint32_t i = 0; i < n; ++i) {
    const xcmd_node_keyword* k = alt_keyword(alt->alternatives[i]);
    if (k != nullptr) c.offer(k->name);
  }
  return c.finish();
}

uint32_t complete_keyword(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword*>(node);
  if (!keyword_consume(ctx, k->name)) return XCMD_E_NO_CONVERTER;
  return xcmd_link_dispatch(0, &k->next, ctx);
}

uint32_t complete_keyword2(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword2*>(node);
  uint32_t word;
  if (!word_at_cursor(ctx, &word)) return XCMD_OK;
  if (text_after(ctx, word)) {
    if (!keyword_consume(ctx, k->name)) return XCMD_OK;
    return xcmd_link_dispatch(0, &k->next, ctx);
  }
  Completion c(ctx, word);
  c.offer(k->name);
  return c.finish();
}

uint32_t complete_end_optional(xcmd_ctx*, const void*) { return XCMD_E_NO_CONVERTER; }
uint32_t complete_nothing(xcmd_ctx*, const void*) { return XCMD_OK; }

uint32_t complete_word(xcmd_ctx* ctx, const void* node) {
  const auto* w = static_cast<const xcmd_node_word*>(node);
  uint32_t word;
  if (!word_at_cursor(ctx, &word) || !text_after(ctx, word)) return XCMD_OK;
  if (word < w->min_length || word > w->max_length) return XCMD_OK;
  advance(ctx, word);
  skip_blanks(ctx);
  return xcmd_link_dispatch(0, &w->next, ctx);
}

uint32_t complete_int(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_int*>(node);
  uint32_t word;
  if (!word_at_cursor(ctx, &word) || !text_after(ctx, word)) return XCMD_OK;
  if (int_parse(ctx->text + ctx->position, word, n, nullptr) != XCMD_OK) return XCMD_OK;
  advance(ctx, word);
  skip_blanks(ctx);
  return xcmd_link_dispatch(0, &n->next, ctx);
}

uint32_t complete_typed(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_typed*>(node);
  if (n->rest_of_line != 0) return XCMD_OK;
  uint32_t word;
  if (!word_at_cursor(ctx, &word) || !text_after(ctx, word)) return XCMD_OK;
  if (n->type == nullptr) return XCMD_E_TREE;
  if (n->type->from_string == nullptr) return XCMD_E_TYPE;
  if (n->type->from_string(ctx->text + ctx->position, word, n, nullptr) != XCMD_OK) return XCMD_OK;
  advance(ctx, word);
  skip_blanks(ctx);
  return xcmd_link_dispatch(0, &n->next, ctx);
}

uint32_t complete_enum(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_enum*>(node);
  const uint32_t count = n->choices != nullptr ? n->count : 0;
  auto choice = [&](uint32_t i) { return static_cast<const xcmd_enum_choice*>(n->choices[i].node); };
  uint32_t word;
  if (!word_at_cursor(ctx, &word)) return XCMD_OK;
  if (text_after(ctx, word)) {
    for (uint32_t i = 0; i < count; ++i)
      if (keyword_consume(ctx, choice(i)->name)) return xcmd_link_dispatch(0, &n->next, ctx);
    return XCMD_OK;
  }
  Completion c(ctx, word);
  for (uint32_t i = 0; i < count; ++i) c.offer(choice(i)->name);
  return c.finish();
}

}  // namespace xcmd
