// The interactive session: prompts, line editing, history, idle time-out and
// the error texts operators see.
#include "cli/xcli/xcli_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/console/line_editor.h"
#include "cli/console/line_history.h"
#include "cli/xcli/xcli_keys.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/session_timeout.h"
#include "platform/clock/clock.h"
#include "platform/os/printf.h"

namespace {

// ---- the line editor ------------------------------------------------------------

LineHistory& history() {
  static LineHistory h;
  return h;
}

// The prompt the editor shows, per session (the session runs on its thread).
thread_local char t_prompt[kXcliPromptMax + 1];

// The configuration language's keys over the shared line editor: '?' and
// TAB end the line for help and completion, the line is done once it is
// full, and a line that fills the screen line after the prompt is drawn anew
// when its last character is erased. With keep null an entered line joins
// the history at once; otherwise *keep tells whether it would have.
int edit_line(char* buf, uint32_t capacity, bool redisplay, bool* keep) {
  LineEditRules rules;
  rules.history = &history();
  rules.store = keep == nullptr;
  rules.help_keys = true;
  rules.enter_when_full = true;
  rules.wrap_prompt = t_prompt;
  LineEditor editor(buf, capacity, rules);
  const int result = editor.run(redisplay);
  if (keep != nullptr) *keep = editor.entered_text();
  return result;
}

// The entered line joins the history once the engine has run it (or the
// reader skipped it), unless it reached a secret parameter.
void commit_entered(XcliSessionReader* s) {
  if (s->entered_pending != 0 && s->base.line_secret == 0)
    history().store(s->entered.data(), strnlen(s->entered.data(), s->entered.size()));
  s->entered_pending = 0;
  s->base.line_secret = 0;
}

// ---- the reader ------------------------------------------------------------------

XcliSessionReader* self(xcmd_reader* r) { return reinterpret_cast<XcliSessionReader*>(r); }

uint32_t s_enter(xcmd_reader* r, const char* prompt) {
  if (r == nullptr) return XCMD_E_ARGUMENT;
  XcliSessionReader* s = self(r);
  if (s->depth >= kXcliPromptLevels) return XCMD_E_ARGUMENT;
  if (prompt == nullptr) prompt = "Switch> ";
  size_t n = std::min(std::strlen(prompt), static_cast<size_t>(kXcliPromptMax));
  char* at = s->area.data() + s->used;
  std::memcpy(at, prompt, n);
  at[n] = '\0';
  s->prompt_lengths[s->depth] = static_cast<uint32_t>(n + 1);
  s->used += static_cast<uint32_t>(n + 1);
  ++s->depth;
  ++s->level;
  s->current_prompt = at;
  s->pending = 0;
  return XCMD_OK;
}

uint32_t s_leave(xcmd_reader* r) {
  if (r == nullptr || self(r)->level < 0) return XCMD_E_ARGUMENT;
  XcliSessionReader* s = self(r);
  commit_entered(s);
  --s->level;
  --s->depth;
  s->used -= s->prompt_lengths[s->depth];
  s->current_prompt = s->depth > 0 ? s->area.data() + s->used - s->prompt_lengths[s->depth - 1] : nullptr;
  s->pending = 0;
  return XCMD_OK;
}

// Only the serial console counts the idle time here; a bound console has a
// read time-out of its own.
bool idle_too_long(XcliSessionReader* s) {
  if (xcli_console_bound()) return false;
  uint32_t now = clk_ticks();
  uint32_t timeout = session_get_timeout();
  bool expired = timeout != 0 && (now - s->last_line_ticks) / 100 > timeout;
  s->last_line_ticks = now;
  return expired;
}

uint32_t s_next(xcmd_reader* r, char** line, uint32_t* length, uint32_t* action) {
  if (r == nullptr || line == nullptr || length == nullptr || action == nullptr) return XCMD_E_STREAM;
  XcliSessionReader* s = self(r);
  if (s->level < 0) return XCMD_E_STREAM;
  char* buf = s->area.data() + s->used;
  const uint32_t cap = kXcliAreaSize - s->used;
  bool redisplay = s->pending != 0;
  s->pending = 0;
  for (;;) {
    commit_entered(s);
    std::snprintf(t_prompt, sizeof t_prompt, "%s", s->current_prompt != nullptr ? s->current_prompt : "");
    con_printf("%s", t_prompt);
    bool keep = false;
    int edit = cap < 2 ? 0 : edit_line(buf, cap, redisplay, &keep);
    if (edit == 1 && keep) {
      const size_t n = std::min(strnlen(buf, cap), s->entered.size() - 1);
      std::copy_n(buf, n, s->entered.begin());
      s->entered[n] = '\0';
      s->entered_pending = 1;
    }
    if (idle_too_long(s)) {
      // The line is refused, not run: it does not join the history either.
      s->entered_pending = 0;
      *length = 0;
      return XCMD_LOGOUT;
    }
    if (edit == 0) {
      *length = 0;
      return XCMD_LOGOUT;
    }
    size_t len = strnlen(buf, cap);
    if (edit == 1 && len == 0) {
      redisplay = false;
      continue;
    }
    size_t first = 0;
    while (first < len && buf[first] == ' ') ++first;
    if (first < len && buf[first] == '!') {
      redisplay = edit != 1;
      continue;
    }
    if (first == len && edit == 1) {
      redisplay = false;
      continue;
    }
    *line = buf;
    *length = edit == -2 ? cap : static_cast<uint32_t>(len);
    *action = edit == 1 ? XCMD_ACTION_EXECUTE : edit == -1 ? XCMD_ACTION_HELP : XCMD_ACTION_COMPLETE;
    s->pending = edit != 1 ? 1 : 0;
    return XCMD_OK;
  }
}

// The texts are printf formats: the operator sees one "%".
void s_error(xcmd_reader*, uint32_t code, const char*, uint32_t) {
  switch (code) {
    case XCMD_LOGOUT:
    case XCMD_REFUSED:  // the handler printed why
      break;
    case XCMD_E_INVALID:
    case XCMD_E_NO_ALTERNATIVE:
      con_printf("%% Error: Invalid command input\n");
      break;
    case XCMD_E_INCOMPLETE:
      con_printf("%% Error: Incomplete command\n");
      break;
    case XCMD_E_LENGTH:
      con_printf("%% Error: Incorrect length of parameter\n");
      break;
    case XCMD_E_RANGE:
      con_printf("%% Error: Parameter out of range\n");
      break;
    default:
      con_printf("%% Error: code %d\n", static_cast<int>(code));
      break;
  }
}

}  // namespace

void xcli_session_reader_init(XcliSessionReader* reader) {
  if (reader == nullptr) return;
  reader->base = xcmd_reader{s_enter, s_next, s_error, s_leave, 1};
  reader->level = -1;
  reader->area.fill('\0');
  reader->used = 0;
  reader->prompt_lengths.fill(0);
  reader->depth = 0;
  reader->current_prompt = nullptr;
  reader->last_line_ticks = clk_ticks();
  reader->pending = 0;
  reader->entered.fill('\0');
  reader->entered_pending = 0;
}

int xcli_line_edit(char* buffer, uint32_t capacity, uint32_t redisplay) {
  if (buffer == nullptr || capacity < 2) return 0;
  return edit_line(buffer, capacity, redisplay != 0, nullptr);
}

bool xcli_history_get(uint32_t back, char* out, uint32_t size) { return history().get(back, out, size); }

void xcli_history_clear() { history().clear(); }

uint32_t xcli_session_run(const char* prompt) {
  const xcmd_mode* global = xcmd_mode_get(XcmdModeId::global);
  if (global == nullptr) return XCMD_E_TREE;
  XcliSessionReader reader;
  xcli_session_reader_init(&reader);
  return xcmd_session_loop(&reader.base, prompt, global, nullptr);
}
