// Matching a line against a mode's tree and running the command it names;
// the session loop over a line source; the operations handlers call.
#include <cstring>

#include "cli/xcli/xcmd_ops.h"
#include "cli/xcli/xcmd_text.h"
#include "cli/xcli/xcmd_types.h"
#include "core/config/config_writer.h"
#include "core/log/log_repeat.h"
#include "core/log/printable.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace xcmd {

namespace {

struct HelpState {
  const xcmd_node_alt* alt = nullptr;
  const xcmd_node_keyword* keyword = nullptr;
};
// A session runs entirely on its thread, so per thread is per session.
thread_local HelpState t_help;

uint32_t push(xcmd_ctx* ctx, uint32_t id, uint32_t length, const xcmd_param_type* type, const void* node,
              xcmd_value value) {
  xcmd_param_stack* s = ctx->params;
  if (s == nullptr) return XCMD_E_ARGUMENT;
  if (s->count >= kXcmdStackSize) return XCMD_E_STACK_FULL;
  const char* text = type != nullptr ? ctx->text + ctx->position : nullptr;
  s->entries[s->count++] = xcmd_param{id, text, length, type, node, value, 0};
  return XCMD_OK;
}

void pop(xcmd_ctx* ctx) {
  if (ctx->params != nullptr && ctx->params->count > 0) --ctx->params->count;
}

// Pushes the parameter, moves past it and matches what follows.
uint32_t descend(xcmd_ctx* ctx, uint32_t id, uint32_t length, const xcmd_param_type* type, const void* node,
                 const xcmd_link* next) {
  uint32_t r = push(ctx, id, length, type, node, 0);
  if (r != XCMD_OK) return r;
  advance(ctx, length);
  skip_blanks(ctx);
  r = xcmd_link_dispatch(0, next, ctx);
  pop(ctx);
  return r;
}

uint32_t run_exec(const xcmd_node_end* e, xcmd_ctx* ctx) {
  xcmd_param_stack* s = ctx->params;
  for (uint32_t i = 0; i < s->count; ++i) s->entries[i].taken = 0;
  ctx->error = 0;
  uint32_t r = XCMD_OK;
  // A command of the modes that write the running configuration changes
  // settings: it waits for a restore that runs (a mode's own line, which
  // runs a nested session, passes once per line inside it).
  if ((e->flags & kXcmdFlagWrite) != 0 && e->submode == nullptr) {
    ConfigWriterPass pass;
    if (!xcmd_writer_admitted(pass)) return XCMD_REFUSED;
    r = e->exec(e->command_id, ctx);
  } else {
    r = e->exec(e->command_id, ctx);
  }
  if (ctx->error == 0) {
    for (uint32_t i = 0; i < s->count; ++i) {
      if (s->entries[i].taken == 0) {
        r = XCMD_E_PARAM_GET;
        break;
      }
    }
  }
  for (uint32_t i = 0; i < s->count; ++i) {
    xcmd_param& p = s->entries[i];
    if (p.value != 0 && p.type != nullptr && p.type->free_value != nullptr) {
      p.type->free_value(p.value, p.node);
      p.value = 0;
    }
  }
  return r;
}

xcmd_pcmem** pcmem_list(xcmd_ctx* ctx) {
  if (ctx == nullptr) return nullptr;
  if (ctx->op == XCMD_CTX_EXEC) return ctx->session != nullptr ? ctx->session->pcmem : nullptr;
  if (ctx->op == XCMD_CTX_WRITE) return ctx->pcmem;
  return nullptr;
}

void* pcmem_data(xcmd_pcmem* b) { return reinterpret_cast<uint8_t*>(b) + sizeof(xcmd_pcmem); }

xcmd_pcmem* pcmem_block(xcmd_pcmem** list, uintptr_t key) {
  for (xcmd_pcmem* b = *list; b != nullptr; b = b->next)
    if (b->key == key) return b;
  return nullptr;
}

}  // namespace

void help_note_alt(const xcmd_node_alt* alt) { t_help.alt = alt; }
void help_note_keyword(const xcmd_node_keyword* keyword) { t_help.keyword = keyword; }

// Every alternative starts from the same place: an alternative that matched
// some words and then failed must not leave the next one to match what
// follows those words. Once a handler has run, its result is the line's,
// whatever its value: no other alternative is tried.
uint32_t match_alt(xcmd_ctx* ctx, const void* node) {
  const auto* alt = static_cast<const xcmd_node_alt*>(node);
  help_note_alt(alt);
  skip_blanks(ctx);
  const uint32_t start = ctx->position;
  for (uint32_t i = 0; alt->alternatives != nullptr && i < alt->count; ++i) {
    ctx->position = start;
    uint32_t r = xcmd_link_dispatch(0, &alt->alternatives[i], ctx);
    if (ctx->executed != 0) return r;
    if (r == XCMD_E_INVALID || r == XCMD_E_INCOMPLETE) continue;
    return r;
  }
  return XCMD_E_NO_ALTERNATIVE;
}

namespace {

xcmd_reader* line_reader(const xcmd_ctx* ctx) {
  return ctx->session != nullptr ? ctx->session->reader : nullptr;
}

// The tree recognised the line's words up to the current position.
void note_known(const xcmd_ctx* ctx) {
  xcmd_reader* r = line_reader(ctx);
  if (r != nullptr && ctx->position > r->line_known) r->line_known = ctx->position;
}

}  // namespace

uint32_t match_keyword(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword*>(node);
  help_note_keyword(k);
  if (!keyword_consume(ctx, k->name)) return text_after(ctx, 0) ? XCMD_E_INVALID : XCMD_E_INCOMPLETE;
  note_known(ctx);
  skip_blanks(ctx);
  return xcmd_link_dispatch(0, &k->next, ctx);
}

uint32_t match_keyword2(xcmd_ctx* ctx, const void* node) {
  const auto* k = static_cast<const xcmd_node_keyword2*>(node);
  if (!keyword_consume(ctx, k->name)) return text_after(ctx, 0) ? XCMD_E_INVALID : XCMD_E_INCOMPLETE;
  note_known(ctx);
  skip_blanks(ctx);
  return xcmd_link_dispatch(0, &k->next, ctx);
}

uint32_t match_end(xcmd_ctx* ctx, const void* node) {
  const auto* e = static_cast<const xcmd_node_end*>(node);
  if (text_after(ctx, 0)) return XCMD_E_NO_ALTERNATIVE;
  skip_line_ends(ctx);
  if (e->exec == nullptr) return XCMD_E_TREE;
  if (ctx->session == nullptr || ctx->params == nullptr) return XCMD_E_ARGUMENT;
  ctx->session->submode = e->submode;
  ctx->executed = 1;
  // Every word of the line was taken; what the command refuses is its own.
  if (ctx->session->reader != nullptr) ctx->session->reader->line_known = ctx->length;
  uint32_t r = run_exec(e, ctx);
  ctx->session->submode = nullptr;
  return r;
}

namespace {

// The line holds text typed for a secret parameter (even when the text then
// fails its checks): the reader is told, so the line is not kept.
void note_secret(xcmd_ctx* ctx, uint32_t secret) {
  xcmd_reader* r = line_reader(ctx);
  if (secret == 0 || r == nullptr) return;
  r->line_secret = 1;
  if (ctx->position < r->line_secret_at) r->line_secret_at = ctx->position;
}

uint32_t match_text(xcmd_ctx* ctx, const void* node, bool line) {
  const auto* w = static_cast<const xcmd_node_word*>(node);
  uint32_t len = line ? rest_length(ctx) : word_length(ctx);
  if (len == 0) return XCMD_E_INCOMPLETE;
  note_secret(ctx, w->secret);
  if (len < w->min_length || len > w->max_length) return XCMD_E_LENGTH;
  // A text the switch keeps and shows again: a line typed, restored or
  // received with a control character in it is refused whole.
  if (printable_has_control(std::string_view(ctx->text + ctx->position, len))) return XCMD_E_INVALID;
  const xcmd_param_type* type;
  if (line)
    type = w->into_buffer != 0 ? &xcmd_type_line_buffer : &xcmd_type_line;
  else
    type = w->into_buffer != 0 ? &xcmd_type_string_buffer : &xcmd_type_string;
  return descend(ctx, w->param_id, len, type, w, &w->next);
}

}  // namespace

uint32_t match_word(xcmd_ctx* ctx, const void* node) { return match_text(ctx, node, false); }
uint32_t match_line(xcmd_ctx* ctx, const void* node) { return match_text(ctx, node, true); }

uint32_t match_int(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_int*>(node);
  uint32_t len = word_length(ctx);
  if (len == 0) return XCMD_E_INCOMPLETE;
  note_secret(ctx, n->secret);
  uint32_t r = int_parse(ctx->text + ctx->position, len, n, nullptr);
  if (r != XCMD_OK) return r;
  return descend(ctx, n->param_id, len, &xcmd_type_int, n, &n->next);
}

uint32_t match_typed(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_typed*>(node);
  uint32_t len = n->rest_of_line != 0 ? rest_length(ctx) : word_length(ctx);
  if (len == 0) return XCMD_E_INCOMPLETE;
  note_secret(ctx, n->secret);
  if (n->type == nullptr) return XCMD_E_TREE;
  if (n->type->from_string == nullptr) return XCMD_E_TYPE;
  if (n->type->from_string(ctx->text + ctx->position, len, n, nullptr) != XCMD_OK) return XCMD_E_INVALID;
  return descend(ctx, n->param_id, len, n->type, n, &n->next);
}

uint32_t match_enum(xcmd_ctx* ctx, const void* node) {
  const auto* n = static_cast<const xcmd_node_enum*>(node);
  if (!text_after(ctx, 0)) return XCMD_E_INCOMPLETE;
  for (uint32_t i = 0; n->choices != nullptr && i < n->count; ++i) {
    const auto* c = static_cast<const xcmd_enum_choice*>(n->choices[i].node);
    if (c == nullptr || !keyword_consume(ctx, c->name)) continue;
    note_known(ctx);
    uint32_t r = push(ctx, n->param_id, 0, nullptr, nullptr, c->value);
    if (r != XCMD_OK) return r;
    skip_blanks(ctx);
    r = xcmd_link_dispatch(0, &n->next, ctx);
    pop(ctx);
    return r;
  }
  return XCMD_E_INVALID;
}

}  // namespace xcmd

using namespace xcmd;

const std::array<xcmd_kind_ops, kXcmdKindCount> xcmd_kinds = {{
    {match_alt, complete_alt, help_alt, write_alt},
    {match_end, complete_end_optional, help_end, write_end_optional},
    {match_keyword, complete_keyword, help_keyword, write_keyword},
    {match_end, complete_nothing, help_end, write_end},
    {match_keyword2, complete_keyword2, help_keyword2, write_keyword2},
    {match_word, complete_word, help_word, write_word},
    {match_line, complete_nothing, help_line, write_line},
    {match_int, complete_int, help_int, write_int},
    {match_typed, complete_typed, help_typed, write_typed},
    {match_enum, complete_enum, help_enum, write_enum},
    {nullptr, nullptr, nullptr, nullptr},
}};

XcmdKind xcmd_link_kind(const xcmd_link* link) {
  if (link == nullptr || link->kind < xcmd_kinds.data() || link->kind >= xcmd_kinds.data() + xcmd_kinds.size())
    return kXcmdKindCount;
  return static_cast<XcmdKind>(link->kind - xcmd_kinds.data());
}

uint32_t xcmd_link_dispatch(uint32_t op, const xcmd_link* link, xcmd_ctx* ctx) {
  if (op > 3 || link == nullptr || ctx == nullptr || link->node == nullptr) return XCMD_E_ARGUMENT;
  if (link->kind == nullptr) return XCMD_E_NO_OPERATION;
  xcmd_node_op fn = nullptr;
  if (op == 0) {
    if (ctx->action == XCMD_ACTION_EXECUTE)
      fn = link->kind->match;
    else if (ctx->action == XCMD_ACTION_HELP)
      fn = link->kind->help;
    else if (ctx->action == XCMD_ACTION_COMPLETE)
      fn = link->kind->complete;
  } else {
    fn = link->kind->write;
  }
  if (fn == nullptr) return XCMD_E_NO_OPERATION;
  return fn(ctx, link->node);
}

const xcmd_node_alt* xcmd_help_last_alt() { return t_help.alt; }
const xcmd_node_keyword* xcmd_help_last_keyword() { return t_help.keyword; }

// ---- parameters ------------------------------------------------------------------

uint32_t xcmd_param_get(xcmd_ctx* ctx, uint32_t id, void* out) {
  if (ctx == nullptr || ctx->op != XCMD_CTX_EXEC || ctx->params == nullptr) return XCMD_E_PARAM_GET;
  xcmd_param_stack* s = ctx->params;
  xcmd_param* p = nullptr;
  for (uint32_t i = 0; i < s->count; ++i)
    if (s->entries[i].id == id) p = &s->entries[i];
  if (p == nullptr) {
    ctx->error = XCMD_E_PARAM_GET;
    return XCMD_E_PARAM_GET;
  }
  if (p->taken != 0) return XCMD_E_PARAM_GET;
  p->taken = 1;
  if (p->type == nullptr) {
    if (out == nullptr) return XCMD_E_ARGUMENT;
    *static_cast<uint32_t*>(out) = static_cast<uint32_t>(p->value);
    return XCMD_OK;
  }
  if (p->type->from_string == nullptr || p->text == nullptr) return XCMD_E_NO_CONVERTER;
  uint32_t r = p->type->from_string(p->text, p->length, p->node, out);
  // Values the engine owns are released after the handler returns.
  if (r == XCMD_OK && out != nullptr && p->type->free_value != nullptr) std::memcpy(&p->value, out, sizeof p->value);
  return r;
}

uint32_t xcmd_param_set(xcmd_ctx* ctx, uint32_t id, xcmd_value value) {
  if (ctx == nullptr || ctx->op != XCMD_CTX_WRITE || ctx->wparams == nullptr) return XCMD_E_PARAM_SET;
  xcmd_wparam_stack* s = ctx->wparams;
  xcmd_wparam* p = nullptr;
  for (uint32_t i = 0; i < s->count; ++i)
    if (s->entries[i].id == id && id != kXcmdKeywordId) p = &s->entries[i];
  if (p == nullptr || p->value != 0) {
    ctx->error = XCMD_E_PARAM_SET;
    return XCMD_E_PARAM_SET;
  }
  if (p->type == nullptr || p->type->to_string == nullptr) {
    ctx->error = XCMD_E_NO_CONVERTER;
    return XCMD_E_NO_CONVERTER;
  }
  char* text = nullptr;
  uint32_t r = p->type->to_string(value, p->node, &text);
  if (r != XCMD_OK) {
    ctx->error = r;
    return r;
  }
  p->value = reinterpret_cast<xcmd_value>(text);
  return XCMD_OK;
}

// ---- per-command memory ------------------------------------------------------------

void* xcmd_pcmem_alloc(xcmd_ctx* ctx, uintptr_t key, uint32_t size) {
  xcmd_pcmem** list = pcmem_list(ctx);
  if (list == nullptr) return nullptr;
  xcmd_pcmem* b = pcmem_block(list, key);
  if (b != nullptr && b->size >= size) return pcmem_data(b);
  if (b != nullptr) xcmd_pcmem_free(ctx, key);
  b = static_cast<xcmd_pcmem*>(sal_alloc(static_cast<unsigned>(sizeof(xcmd_pcmem) + size), "xcmd_pcmem"));
  if (b == nullptr) return nullptr;
  b->key = key;
  b->size = size;
  b->next = *list;
  *list = b;
  return pcmem_data(b);
}

void* xcmd_pcmem_find(xcmd_ctx* ctx, uintptr_t key) {
  xcmd_pcmem** list = pcmem_list(ctx);
  if (list == nullptr) return nullptr;
  xcmd_pcmem* b = pcmem_block(list, key);
  return b != nullptr ? pcmem_data(b) : nullptr;
}

uint32_t xcmd_pcmem_size(xcmd_ctx* ctx, uintptr_t key) {
  xcmd_pcmem** list = pcmem_list(ctx);
  if (list == nullptr) return 0;
  xcmd_pcmem* b = pcmem_block(list, key);
  return b != nullptr ? b->size : 0;
}

void xcmd_pcmem_free(xcmd_ctx* ctx, uintptr_t key) {
  xcmd_pcmem** list = pcmem_list(ctx);
  if (list == nullptr) return;
  for (xcmd_pcmem** at = list; *at != nullptr; at = &(*at)->next) {
    if ((*at)->key == key) {
      xcmd_pcmem* b = *at;
      *at = b->next;
      sal_free(b);
      return;
    }
  }
}

void xcmd_pcmem_release(xcmd_pcmem** list) {
  if (list == nullptr) return;
  while (*list != nullptr) {
    xcmd_pcmem* b = *list;
    *list = b->next;
    sal_free(b);
  }
}

// ---- lines and sessions --------------------------------------------------------------

namespace {
// The refused mark of the line this thread executes; a nested session's
// lines (an "interface" block) have marks of their own.
thread_local uint32_t* t_refused = nullptr;
}  // namespace

void xcmd_line_refused() {
  if (t_refused != nullptr) *t_refused = 1;
}

bool xcmd_writer_admitted(const ConfigWriterPass& pass) {
  if (pass.admitted()) return true;
  con_printf("%% Error: %s, nothing changed: try again when it ends.\n", kConfigRestoreRunningText);
  xcmd_line_refused();
  return false;
}

uint32_t xcmd_execute_line(uint32_t action, const xcmd_mode* mode, char* text, uint32_t length, uint32_t capacity,
                           xcmd_reader* reader, xcmd_pcmem** list) {
  if (text == nullptr || mode == nullptr || reader == nullptr) return XCMD_E_ARGUMENT;
  reader->line_secret = 0;
  reader->line_known = 0;
  reader->line_secret_at = length;
  xcmd_param_stack params;
  xcmd_pcmem* own = nullptr;
  xcmd_session session{reader, nullptr, list != nullptr ? list : &own};
  xcmd_ctx ctx{};
  ctx.op = XCMD_CTX_EXEC;
  ctx.action = action;
  ctx.text = text;
  ctx.length = length;
  ctx.capacity = capacity;
  ctx.text_nul = reader->lines_end_with_nul;
  ctx.params = &params;
  ctx.session = &session;
  if (length > 0 && text[0] == '?') ctx.position = 1;
  uint32_t refused = 0;
  uint32_t* const outer = t_refused;
  t_refused = &refused;
  uint32_t r = xcmd_link_dispatch(0, &mode->root, &ctx);
  t_refused = outer;
  if (list == nullptr) xcmd_pcmem_release(&own);
  if (r == XCMD_OK && refused != 0) r = XCMD_REFUSED;
  return r;
}

uint32_t xcmd_session_loop(xcmd_reader* reader, const char* prompt, const xcmd_mode* mode, xcmd_pcmem** list) {
  if (reader == nullptr || mode == nullptr) return XCMD_E_ARGUMENT;
  uint32_t r = reader->enter(reader, prompt);
  if (r != XCMD_OK) return r;
  uint32_t result = XCMD_OK;
  for (;;) {
    char* line = nullptr;
    uint32_t length = 0;
    uint32_t action = 0;
    r = reader->next(reader, &line, &length, &action);
    if (r == XCMD_EXIT_MODE) break;
    if (r != XCMD_OK) {
      result = r;
      break;
    }
    if (line == nullptr) {
      result = XCMD_E_BAD_LINE;
      break;
    }
    if (action > XCMD_ACTION_COMPLETE) continue;
    if (action == XCMD_ACTION_EXECUTE && length == 0) {
      result = XCMD_E_BAD_LINE;
      break;
    }
    uint32_t capacity = 0;
    if (action == XCMD_ACTION_COMPLETE) {
      uint32_t text_length = static_cast<uint32_t>(strnlen(line, length));
      if (text_length >= length) {
        result = XCMD_E_BAD_LINE;
        break;
      }
      capacity = length;
      length = text_length;
    }
    // What the command reports as an event is its answer: not folded away
    // as a repeat of an earlier line.
    if (action == XCMD_ACTION_EXECUTE) log_repeat_command_typed();
    r = xcmd_execute_line(action, mode, line, length, capacity, reader, list);
    if (r == XCMD_EXIT_MODE) break;
    if (r != XCMD_OK) reader->error(reader, r, line, length);
    if (r == XCMD_OK || (r >= 8 && r <= 14)) continue;
    result = r;
    break;
  }
  reader->leave(reader);
  return result;
}

bool xcmd_interactive(const xcmd_ctx* ctx) {
  return ctx != nullptr && ctx->session != nullptr && ctx->session->reader != nullptr &&
         ctx->session->reader->lines_end_with_nul == 1;
}

uint32_t xcmd_mode_enter(const char* prompt, xcmd_ctx* ctx) {
  if (ctx == nullptr || ctx->op != XCMD_CTX_EXEC || ctx->session == nullptr) return XCMD_E_NO_SESSION;
  xcmd_session* s = ctx->session;
  if (s->reader == nullptr || s->submode == nullptr || s->pcmem == nullptr) return XCMD_E_NO_SESSION;
  // The block's lines are marked one by one; the line that entered it keeps
  // its own marks.
  xcmd_reader* r = s->reader;
  const uint32_t secret = r->line_secret;
  const uint32_t known = r->line_known;
  const uint32_t secret_at = r->line_secret_at;
  const uint32_t result = xcmd_session_loop(r, prompt, s->submode, s->pcmem);
  r->line_secret = secret;
  r->line_known = known;
  r->line_secret_at = secret_at;
  return result;
}
