// '?' help: what may come next at the cursor, node by node.
#include <algorithm>
#include <cstring>

#include "cli/xcli/xcli_keys.h"
#include "cli/xcli/xcmd_ops.h"
#include "cli/xcli/xcmd_text.h"
#include "platform/os/printf.h"

namespace xcmd {

namespace {

enum class Page { go, quit, ended };

// Long listings stop after a screenful until the operator asks for more.
Page pause() {
  con_printf("--- Press <space> to continue, <q> to quit ---\n");
  for (;;) {
    uint8_t key = 0;
    if (xcli_key_wait(&key) == 0) return Page::ended;
    if (key == ' ') return Page::go;
    if (key == 'q' || key == 'Q') {
      con_write("\n", 1);
      return Page::quit;
    }
  }
}

uint32_t column(size_t longest) { return static_cast<uint32_t>(((longest + 6) / 4) * 4); }

void entry_line(const char* name, const char* help, uint32_t col) {
  con_printf("  %-20s", name);
  if (help != nullptr) {
    long pad = static_cast<long>(col) - static_cast<long>(std::strlen(name)) - 20;
    for (long i = 0; i < pad; ++i) con_write(" ", 1);
    con_printf("%s", help);
  }
  con_write("\n", 1);
}

// One listing with a pause before entry `first` and then every `period`
// entries.
class Listing {
 public:
  Listing(uint32_t col, uint32_t first, uint32_t period) : col_(col), first_(first), period_(period) {}
  Page add(const char* name, const char* help) {
    ++count_;
    if (count_ >= first_ && (count_ - first_) % period_ == 0) {
      Page p = pause();
      if (p != Page::go) return p;
    }
    entry_line(name, help, col_);
    return Page::go;
  }

 private:
  uint32_t col_;
  uint32_t first_;
  uint32_t period_;
  uint32_t count_ = 0;
};

uint32_t page_result(Page p) { return p == Page::ended ? XCMD_LOGOUT : XCMD_OK; }

enum class At { line_end, last_word, followed };

At where(xcmd_ctx* ctx, uint32_t* word) {
  skip_blanks(ctx);
  *word = 0;
  if (!text_after(ctx, 0)) return At::line_end;
  *word = word_length(ctx);
  return text_after(ctx, *word) ? At::followed : At::last_word;
}

bool begins_with(const char* name, const xcmd_ctx* ctx, uint32_t word) {
  return name != nullptr && std::strlen(name) >= word && std::memcmp(name, ctx->text + ctx->position, word) == 0;
}

const xcmd_node_keyword* alt_keyword(const xcmd_link& l) {
  return xcmd_link_kind(&l) == XCMD_KEYWORD ? static_cast<const xcmd_node_keyword*>(l.node) : nullptr;
}

void single_line(const char* name, const char* help, size_t longest) {
  entry_line(name, help, column(std::max(longest, std::strlen(name))));
}

}  // namespace

uint32_t help_alt(xcmd_ctx* ctx, const void* node) {
  const auto* alt = static_cast<const xcmd_node_alt*>(node);
  const uint32_t n = alt->alternatives != nullptr ? alt->count : 0;
  uint32_t word;
  switch (where(ctx, &word)) {
    case At::line_end: {
      size_t longest = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const xcmd_node_keyword* k = alt_keyword(alt->alternatives[i]);
        longest = std::max(longest, k != nullptr ? std::strlen(k->name) : 4);
      }
      Listing list(column(longest), 22, 23);
      for (uint32_t i = 0; i < n; ++i) {
        const xcmd_node_keyword* k = alt_keyword(alt->alternatives[i]);
        Page p = k != nullptr ? list.add(k->name, k->help) : list.add("<cr>", nullptr);
        if (p != Page::go) return page_result(p);
      }
      return XCMD_OK;
    }
    case At::last_word: {
      bool any = false;
      for (uint32_t i = 0; i < n; ++i) {
        const xcmd_node_keyword* k = alt_keyword(alt->alternatives[i]);
        if (k == nullptr || !begins_with(k->name, ctx, word)) continue;
        con_printf("%s  ", k->name);
        any = true;
      }
      if (!any) return XCMD_E_INVALID;
      con_write("\n", 1);
      return XCMD_OK;
    }
    case At::followed:
      for (uint32_t i = 0; i < n; ++i) {
        const xcmd_node_keyword* k = alt_keyword(alt->alternatives[i]);
        if (k != nullptr && keyword_test(ctx, k->name)) return xcmd_link_dispatch(0, &alt->alternatives[i], ctx);
      }
      return XCMD_E_INVALID;
  }
  return XCMD_E_INVALID;
}

uint32_t help_keyword(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword*>(node);
  if (!keyword_consume(ctx, k->name)) return XCMD_E_NO_CONVERTER;
  return xcmd_link_dispatch(0, &k->next, ctx);
}

uint32_t help_keyword2(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword2*>(node);
  uint32_t word;
  switch (where(ctx, &word)) {
    case At::line_end:
      single_line(k->name, k->help, 0);
      return XCMD_OK;
    case At::last_word:
      if (!begins_with(k->name, ctx, word)) return XCMD_E_INVALID;
      con_printf("%s  \n", k->name);
      return XCMD_OK;
    case At::followed:
      if (!keyword_consume(ctx, k->name)) return XCMD_E_INVALID;
      return xcmd_link_dispatch(0, &k->next, ctx);
  }
  return XCMD_E_INVALID;
}

uint32_t help_end(xcmd_ctx* ctx, const void*) {
  uint32_t word;
  if (where(ctx, &word) != At::line_end) return XCMD_E_INVALID;
  con_printf("  <cr>\n");
  return XCMD_OK;
}

uint32_t help_word(xcmd_ctx* ctx, const void* node) {
  const auto* w = static_cast<const xcmd_node_word*>(node);
  const char* syntax = w->syntax != nullptr ? w->syntax : "WORD";
  uint32_t word;
  switch (where(ctx, &word)) {
    case At::line_end:
      single_line(syntax, w->help, 0);
      return XCMD_OK;
    case At::last_word:
      con_printf("%s \n", syntax);
      return XCMD_OK;
    case At::followed:
      if (word < w->min_length || word > w->max_length) return XCMD_E_LENGTH;
      advance(ctx, word);
      return xcmd_link_dispatch(0, &w->next, ctx);
  }
  return XCMD_E_INVALID;
}

uint32_t help_line(xcmd_ctx* ctx, const void* node) {
  const auto* w = static_cast<const xcmd_node_word*>(node);
  const char* syntax = w->syntax != nullptr ? w->syntax : "LINE";
  uint32_t word;
  if (where(ctx, &word) == At::line_end) {
    single_line(syntax, w->help, 4);
    return XCMD_OK;
  }
  con_printf("%s  \n", syntax);
  return XCMD_OK;
}

uint32_t help_int(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_int*>(node);
  const char* syntax = n->syntax != nullptr ? n->syntax : "<number>";
  uint32_t word;
  switch (where(ctx, &word)) {
    case At::line_end:
      single_line(syntax, n->help, 0);
      return XCMD_OK;
    case At::last_word:
      con_printf("%s \n", syntax);
      return XCMD_OK;
    case At::followed:
      if (int_parse(ctx->text + ctx->position, word, n, nullptr) != XCMD_OK) return XCMD_E_INVALID;
      advance(ctx, word);
      return xcmd_link_dispatch(0, &n->next, ctx);
  }
  return XCMD_E_INVALID;
}

uint32_t help_typed(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_typed*>(node);
  uint32_t word;
  At at = where(ctx, &word);
  if (n->rest_of_line != 0) {
    const char* syntax = n->syntax != nullptr ? n->syntax : "LINE";
    if (at == At::line_end) {
      single_line(syntax, n->help, 0);
      con_printf("  %-20s", "<cr>");
      con_write("\n", 1);
      return XCMD_OK;
    }
    con_printf("%s  <cr>\n", syntax);
    return XCMD_OK;
  }
  const char* syntax = n->syntax != nullptr ? n->syntax : "WORD";
  switch (at) {
    case At::line_end:
      single_line(syntax, n->help, 0);
      return XCMD_OK;
    case At::last_word:
      con_printf("%s \n", syntax);
      return XCMD_OK;
    case At::followed:
      if (n->type == nullptr) return XCMD_E_TREE;
      if (n->type->from_string == nullptr) return XCMD_E_TYPE;
      if (n->type->from_string(ctx->text + ctx->position, word, n, nullptr) != XCMD_OK) return XCMD_E_INVALID;
      advance(ctx, word);
      return xcmd_link_dispatch(0, &n->next, ctx);
  }
  return XCMD_E_INVALID;
}

uint32_t help_enum(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_enum*>(node);
  const uint32_t count = n->choices != nullptr ? n->count : 0;
  auto choice = [&](uint32_t i) { return static_cast<const xcmd_enum_choice*>(n->choices[i].node); };
  uint32_t word;
  switch (where(ctx, &word)) {
    case At::line_end: {
      size_t longest = 0;
      for (uint32_t i = 0; i < count; ++i) longest = std::max(longest, std::strlen(choice(i)->name));
      Listing list(column(longest), 16, 16);
      for (uint32_t i = 0; i < count; ++i) {
        Page p = list.add(choice(i)->name, choice(i)->help);
        if (p != Page::go) return page_result(p);
      }
      return XCMD_OK;
    }
    case At::last_word: {
      bool any = false;
      for (uint32_t i = 0; i < count; ++i) {
        if (!begins_with(choice(i)->name, ctx, word)) continue;
        con_printf("%s  ", choice(i)->name);
        any = true;
      }
      if (!any) return XCMD_E_INVALID;
      con_write("\n", 1);
      return XCMD_OK;
    }
    case At::followed:
      for (uint32_t i = 0; i < count; ++i)
        if (keyword_consume(ctx, choice(i)->name)) return xcmd_link_dispatch(0, &n->next, ctx);
      return XCMD_E_INVALID;
  }
  return XCMD_E_INVALID;
}

}  // namespace xcmd
