// Writing the running configuration: the text writer, and the walk over the
// "configure" tree that lets every command's save handler give its lines.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/xcli/xcli_config.h"
#include "cli/xcli/xcmd_ops.h"
#include "cli/xcli/xcmd_tree.h"
#include "cli/xcli/xcmd_types.h"
#include "core/log/printable.h"

namespace {

// One byte always stays free for the terminating NUL.
uint32_t append(XcliConfigWriter* w, const char* text, uint32_t n) {
  if (static_cast<uint64_t>(w->used) + n > w->capacity - 1) return XCMD_E_WRITER_FULL;
  std::memcpy(w->buffer + w->used, text, n);
  w->used += n;
  return XCMD_OK;
}

uint32_t line_start(XcliConfigWriter* w) {
  if (w->at_line_start == 0) return XCMD_OK;
  if (w->level == 0) {
    uint32_t r = append(w, "!\n", 2);
    if (r != XCMD_OK) return r;
  }
  for (int32_t i = 0; i < w->level; ++i) {
    uint32_t r = append(w, " ", 1);
    if (r != XCMD_OK) return r;
  }
  w->at_line_start = 0;
  return XCMD_OK;
}

uint32_t w_newline(XcliConfigWriter* w) {
  if (w == nullptr || w->level < 0) return XCMD_E_STREAM;
  uint32_t r = line_start(w);
  if (r == XCMD_OK) r = append(w, "\n", 1);
  if (r != XCMD_OK) return r;
  w->at_line_start = 1;
  return XCMD_OK;
}

uint32_t end_open_line(XcliConfigWriter* w) { return w->at_line_start == 0 ? w_newline(w) : XCMD_OK; }

uint32_t w_enter(XcliConfigWriter* w) {
  if (w == nullptr) return XCMD_E_STREAM;
  if (w->level >= 0) {
    uint32_t r = end_open_line(w);
    if (r != XCMD_OK) return r;
  }
  ++w->level;
  return XCMD_OK;
}

uint32_t w_write(XcliConfigWriter* w, const char* text, uint32_t n) {
  if (w == nullptr || text == nullptr || w->level < 0) return XCMD_E_STREAM;
  if (n == 0) return XCMD_OK;
  for (uint32_t i = 0; i < n; ++i)
    if (text[i] == '\r' || text[i] == '\n') return XCMD_E_STREAM;
  uint32_t r = line_start(w);
  if (r != XCMD_OK) return r;
  return append(w, text, n);
}

uint32_t w_error(XcliConfigWriter* w, uint32_t code, const char* text) {
  if (w == nullptr || w->level < 0) return XCMD_E_STREAM;
  uint32_t r = end_open_line(w);
  if (r == XCMD_OK) r = line_start(w);
  char head[32];
  std::snprintf(head, sizeof head, "!ERROR(%u): ", code);
  if (r == XCMD_OK) r = append(w, head, static_cast<uint32_t>(std::strlen(head)));
  if (r == XCMD_OK && text != nullptr) r = append(w, text, static_cast<uint32_t>(std::strlen(text)));
  if (r != XCMD_OK) return r;
  return w_newline(w);
}

uint32_t w_leave(XcliConfigWriter* w) {
  if (w == nullptr || w->level < 0) return XCMD_E_STREAM;
  uint32_t r = end_open_line(w);
  if (r == XCMD_OK && w->level == 0) r = append(w, "!\n", 2);
  --w->level;
  return r;
}

}  // namespace

uint32_t xcli_config_writer_init(XcliConfigWriter* writer, char* buffer, uint32_t size) {
  if (writer == nullptr || buffer == nullptr || size == 0) return XCMD_E_ARGUMENT;
  *writer = XcliConfigWriter{w_enter, w_write, w_newline, w_error, w_leave, buffer, 0, size, -1, 1};
  return XCMD_OK;
}

// ---- the walk ------------------------------------------------------------------------

namespace xcmd {

namespace {

uint32_t push(xcmd_ctx* ctx, uint32_t id, xcmd_value value, const xcmd_param_type* type, const void* node) {
  xcmd_wparam_stack* s = ctx->wparams;
  if (s->count >= kXcmdStackSize) return XCMD_E_STACK_FULL;
  s->entries[s->count++] = xcmd_wparam{id, value, type, node};
  return XCMD_OK;
}

uint32_t walk_below(xcmd_ctx* ctx, uint32_t id, xcmd_value value, const xcmd_param_type* type, const void* node,
                    const xcmd_link* next) {
  uint32_t r = push(ctx, id, value, type, node);
  if (r != XCMD_OK) return r;
  r = xcmd_link_dispatch(3, next, ctx);
  --ctx->wparams->count;
  return r;
}

// Releases the texts that the save handler set for one line.
void release_texts(xcmd_ctx* ctx) {
  xcmd_wparam_stack* s = ctx->wparams;
  for (uint32_t i = 0; i < s->count; ++i) {
    xcmd_wparam& p = s->entries[i];
    if (p.id == kXcmdKeywordId || p.value == 0) continue;
    if (p.type != nullptr && p.type->free_text != nullptr) p.type->free_text(reinterpret_cast<char*>(p.value), p.node);
    p.value = 0;
  }
}

const char* word_text(const xcmd_wparam& p) { return reinterpret_cast<const char*>(p.value); }

// Every word has a text and no text breaks the line: 0, or the code of the
// line's error line. Checked before anything is written, so a refused line
// leaves no part of itself in the text.
uint32_t check_line(const xcmd_wparam_stack* s) {
  for (uint32_t i = 0; i < s->count; ++i) {
    const char* t = word_text(s->entries[i]);
    if (t == nullptr) return XCMD_E_PARAM_SET;
    if (std::strpbrk(t, "\r\n") != nullptr) return XCMD_E_STREAM;
    // A kept text with a control character (an NVRAM written before such
    // texts were refused): no line reads it back, and no console shows it raw.
    if (printable_has_control(t)) return XCMD_E_BAD_VALUE;
  }
  return XCMD_OK;
}

uint32_t emit_line(xcmd_ctx* ctx) {
  XcliConfigWriter* w = ctx->writer;
  const xcmd_wparam_stack* s = ctx->wparams;
  for (uint32_t i = 0; i < s->count; ++i) {
    const char* t = word_text(s->entries[i]);
    uint32_t r = XCMD_OK;
    if (i > 0) r = w->write(w, " ", 1);
    if (r == XCMD_OK) r = w->write(w, t, static_cast<uint32_t>(std::strlen(t)));
    if (r != XCMD_OK) return r;
  }
  return w->newline(w);
}

uint32_t write_error_line(xcmd_ctx* ctx, uint32_t code) {
  char words[128];
  size_t used = 0;
  words[0] = '\0';
  const xcmd_wparam_stack* s = ctx->wparams;
  for (uint32_t i = 0; i < s->count && used < sizeof words - 1; ++i) {
    const char* t = word_text(s->entries[i]);
    int n = std::snprintf(words + used, sizeof words - used, "%s%s", i > 0 ? " " : "", t != nullptr ? t : "<param>");
    if (n < 0) break;
    used = std::min(sizeof words - 1, used + static_cast<size_t>(n));
  }
  // Texts with line ends must not break the error line either, nor any other
  // control character reach the console that shows it.
  for (size_t i = 0; i < used; ++i)
    if (words[i] == '\r' || words[i] == '\n') words[i] = ' ';
  printable_clean(words);
  return ctx->writer->error(ctx->writer, code, words);
}

// A save handler that never ends its series would hold the writer for ever.
constexpr uint32_t kMaxInstances = 1u << 20;

uint32_t save_series(xcmd_ctx* ctx, const xcmd_node_end* e) {
  if (e->save == nullptr) return XCMD_E_TREE;
  for (uint32_t instance = 0;; ++instance) {
    if (instance == kMaxInstances) return write_error_line(ctx, XCMD_E_TREE);
    ctx->error = 0;
    uint32_t r = e->save(e->command_id, instance, ctx);
    uint32_t failure = XCMD_OK;
    if (r == XCMD_SAVE_LAST || r == XCMD_SAVE_NEXT) {
      failure = ctx->error != 0 ? ctx->error : check_line(ctx->wparams);
      if (failure == XCMD_OK) {
        uint32_t w = emit_line(ctx);
        if (w == XCMD_OK && e->submode != nullptr) w = xcli_config_write_mode(ctx->writer, e->submode, ctx->pcmem);
        release_texts(ctx);
        if (w != XCMD_OK) return w;
        if (r == XCMD_SAVE_LAST) return XCMD_OK;
        continue;
      }
    } else if (r == XCMD_SAVE_SKIP) {
      release_texts(ctx);
      continue;
    } else if (r == XCMD_SAVE_END) {
      release_texts(ctx);
      return XCMD_OK;
    } else {
      failure = r;
    }
    uint32_t w = write_error_line(ctx, failure);
    release_texts(ctx);
    return w;
  }
}

}  // namespace

uint32_t write_alt(xcmd_ctx* ctx, const void* node) {
  const auto* alt = static_cast<const xcmd_node_alt*>(node);
  for (uint32_t i = 0; alt->alternatives != nullptr && i < alt->count; ++i) {
    uint32_t r = xcmd_link_dispatch(3, &alt->alternatives[i], ctx);
    if (r != XCMD_OK) return r;
  }
  return XCMD_OK;
}

uint32_t write_keyword(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword*>(node);
  if ((k->flags & kXcmdFlagWrite) == 0) return XCMD_OK;
  return walk_below(ctx, kXcmdKeywordId, reinterpret_cast<xcmd_value>(k->name), nullptr, nullptr, &k->next);
}

uint32_t write_keyword2(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword2*>(node);
  return walk_below(ctx, kXcmdKeywordId, reinterpret_cast<xcmd_value>(k->name), nullptr, nullptr, &k->next);
}

uint32_t write_end(xcmd_ctx* ctx, const void* node) {
  return save_series(ctx, static_cast<const xcmd_node_end*>(node));
}

uint32_t write_end_optional(xcmd_ctx* ctx, const void* node) {
  const auto* e = static_cast<const xcmd_node_end*>(node);
  if ((e->flags & kXcmdFlagWrite) == 0) return XCMD_OK;
  return save_series(ctx, e);
}

uint32_t write_word(xcmd_ctx* ctx, const void* node) {
  const auto* w = static_cast<const xcmd_node_word*>(node);
  return walk_below(ctx, w->param_id, 0, &xcmd_type_string, w, &w->next);
}

uint32_t write_line(xcmd_ctx* ctx, const void* node) {
  const auto* w = static_cast<const xcmd_node_word*>(node);
  return walk_below(ctx, w->param_id, 0, &xcmd_type_line, w, &w->next);
}

uint32_t write_int(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_int*>(node);
  return walk_below(ctx, n->param_id, 0, &xcmd_type_int, n, &n->next);
}

uint32_t write_typed(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_typed*>(node);
  return walk_below(ctx, n->param_id, 0, n->type, n, &n->next);
}

uint32_t write_enum(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_enum*>(node);
  return walk_below(ctx, n->param_id, 0, &xcmd_type_enum, n, &n->next);
}

}  // namespace xcmd

namespace {

// One line of prefix and text, cut to a line's room; line ends become blanks.
uint32_t write_text_line(xcmd_ctx* ctx, const char* prefix, const char* text) {
  if (ctx == nullptr || ctx->op != XCMD_CTX_WRITE || ctx->writer == nullptr || text == nullptr) {
    return XCMD_E_ARGUMENT;
  }
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s%s", prefix, text);
  if (n < 0) return XCMD_E_ARGUMENT;
  const auto len = static_cast<uint32_t>(std::min(static_cast<size_t>(n), sizeof line - 1));
  std::replace_if(line, line + len, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  XcliConfigWriter* w = ctx->writer;
  uint32_t r = w->write(w, line, len);
  if (r == XCMD_OK) r = w->newline(w);
  return r;
}

}  // namespace

uint32_t xcmd_save_note(xcmd_ctx* ctx, const char* text) { return write_text_line(ctx, "! left out: ", text); }

uint32_t xcmd_save_line(xcmd_ctx* ctx, const char* text) { return write_text_line(ctx, "", text); }

namespace {

// The mode's lines; then, with a command set, its "! left out" lines.
uint32_t write_mode(XcliConfigWriter* writer, const xcmd_mode* mode, xcmd_pcmem** pcmem, const XcmdCommandSet* set) {
  if (writer == nullptr || mode == nullptr) return XCMD_E_ARGUMENT;
  // A nested mode's lines start from an empty word stack of their own.
  xcmd_wparam_stack stack;
  xcmd_ctx ctx{};
  ctx.op = XCMD_CTX_WRITE;
  ctx.writer = writer;
  ctx.wparams = &stack;
  ctx.pcmem = pcmem;
  uint32_t r = writer->enter(writer);
  if (r != XCMD_OK) return r;
  r = xcmd_link_dispatch(3, &mode->root, &ctx);
  if (set != nullptr) {
    for (XcmdLeftOut note : set->left_out) {
      if (r == XCMD_OK && note != nullptr) r = note(&ctx);
    }
  }
  uint32_t l = writer->leave(writer);
  return r != XCMD_OK ? r : l;
}

}  // namespace

uint32_t xcli_config_write_mode(XcliConfigWriter* writer, const xcmd_mode* mode, xcmd_pcmem** pcmem) {
  return write_mode(writer, mode, pcmem, nullptr);
}

uint32_t xcli_config_build(char* buffer, uint32_t* length) {
  if (buffer == nullptr || length == nullptr) return XCMD_E_ARGUMENT;
  XcliConfigWriter w;
  uint32_t r = xcli_config_writer_init(&w, buffer, *length);
  if (r != XCMD_OK) return r;
  const xcmd_mode* configure = xcmd_mode_get(XcmdModeId::configure);
  xcmd_pcmem* pcmem = nullptr;
  r = write_mode(&w, configure, &pcmem, xcmd_command_set_current());
  xcmd_pcmem_release(&pcmem);
  buffer[w.used] = '\0';
  *length = w.used;
  return r;
}
