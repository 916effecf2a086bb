// The interactive session: prompts, line editing, history, idle time-out and
// the error texts operators see.
#include "cli/xcli/xcli_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli/xcli/xcli_keys.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/session_timeout.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

// ---- history ------------------------------------------------------------------------

constexpr int kHistoryLines = 10;
constexpr size_t kHistoryLineSize = 256;

struct History {
  std::mutex lock;
  std::array<std::array<char, kHistoryLineSize>, kHistoryLines> lines{};
  int newest = -1;
  int highest = -1;
};

History& history() {
  static History h;
  return h;
}

void history_store(const char* text, size_t len) {
  History& h = history();
  std::lock_guard<std::mutex> g(h.lock);
  h.newest = (h.newest + 1) % kHistoryLines;
  h.highest = std::max(h.highest, h.newest);
  size_t n = std::min(len, kHistoryLineSize - 1);
  std::memcpy(h.lines[static_cast<size_t>(h.newest)].data(), text, n);
  h.lines[static_cast<size_t>(h.newest)][n] = '\0';
}

// ---- the line editor ------------------------------------------------------------

// The prompt the editor shows, per session (the session runs on its thread).
thread_local char t_prompt[kXcliPromptMax + 1];

// How long the bytes of an escape sequence are waited for.
constexpr int64_t kEscapeWaitUs = 500000;
constexpr uint32_t kTerminalWidth = 80;

void echo(const char* s, size_t n) {
  if (n > 0) con_write(s, n);
}
void echo(const char* s) { echo(s, std::strlen(s)); }
void echo_char(char c) { con_write(&c, 1); }
void backspaces(size_t n) {
  for (size_t i = 0; i < n; ++i) echo("\b");
}

class Editor {
 public:
  Editor(char* buf, uint32_t capacity) : buf_(buf), cap_(capacity) {}

  int run(bool redisplay) {
    if (redisplay) {
      end_ = strnlen(buf_, cap_ - 1);
      buf_[end_] = '\0';
      echo(buf_, end_);
      cursor_ = end_;
    } else {
      buf_[0] = '\0';
    }
    {
      History& h = history();
      std::lock_guard<std::mutex> g(h.lock);
      browse_ = h.newest;
    }
    const bool bound = xcli_console_bound();
    for (;;) {
      uint8_t key = 0;
      // A console that gives nothing has lost its peer or timed out.
      if (con_getc(&key, kOsForever) == 0) key = 4;
      switch (key) {
        case 4:
          if (!bound) break;
          echo("\n");
          return 0;
        case 13:
          return enter(true);
        case 10:
          if (!bound) return enter(true);
          break;
        case 9:
          echo("\n");
          return -2;
        case '?':
          echo("\n");
          return -1;
        case 8:
        case 127:
          erase();
          break;
        case 27:
          escape();
          break;
        case 0:
          break;
        default:
          if (insert(static_cast<char>(key))) return enter(false);
          break;
      }
    }
  }

 private:
  int enter(bool echo_line_end) {
    buf_[end_] = '\0';
    if (echo_line_end) echo("\n");
    if (cursor_ > 0) history_store(buf_, end_);
    return 1;
  }

  // True when the line is full and counts as entered.
  bool insert(char c) {
    if (end_ >= cap_ - 1) return true;
    std::memmove(buf_ + cursor_ + 1, buf_ + cursor_, end_ - cursor_);
    buf_[cursor_] = c;
    ++end_;
    buf_[end_] = '\0';
    echo(buf_ + cursor_, end_ - cursor_);
    ++cursor_;
    backspaces(end_ - cursor_);
    return end_ >= cap_ - 1;
  }

  void erase() {
    if (cursor_ == 0) return;
    if (cursor_ == end_) {
      const size_t width = kTerminalWidth - std::min<size_t>(std::strlen(t_prompt), kTerminalWidth);
      --end_;
      --cursor_;
      buf_[end_] = '\0';
      if (end_ + 1 == width) {
        // The cursor sits on the next screen line: draw the line anew.
        echo("\n");
        echo(t_prompt);
        echo(buf_, end_);
      } else {
        echo("\b \b");
      }
      return;
    }
    std::memmove(buf_ + cursor_ - 1, buf_ + cursor_, end_ - cursor_);
    --cursor_;
    --end_;
    buf_[end_] = '\0';
    echo("\b");
    echo(buf_ + cursor_, end_ - cursor_);
    echo(" ");
    backspaces(end_ - cursor_ + 1);
  }

  void escape() {
    uint8_t c = 0;
    if (xcli_key_wait_for(&c, kEscapeWaitUs) == 0 || c != '[') return;
    if (xcli_key_wait_for(&c, kEscapeWaitUs) == 0) return;
    switch (c) {
      case 'A':
        history_step(false);
        break;
      case 'B':
        history_step(true);
        break;
      case 'C':
        if (cursor_ < end_) echo_char(buf_[cursor_++]);
        break;
      case 'D':
        if (cursor_ > 0) {
          echo("\b");
          --cursor_;
        }
        break;
      default:
        break;
    }
  }

  // Up shows the line at the browse position and steps back; Down steps
  // forward and shows that line.
  void history_step(bool down) {
    char line[kHistoryLineSize];
    {
      History& h = history();
      std::lock_guard<std::mutex> g(h.lock);
      if (h.newest < 0 || h.highest < 0) return;
      if (browse_ < 0 || browse_ > h.highest) browse_ = h.newest;
      if (down) browse_ = browse_ + 1 > h.highest ? 0 : browse_ + 1;
      std::memcpy(line, h.lines[static_cast<size_t>(browse_)].data(), kHistoryLineSize);
      if (!down) browse_ = browse_ - 1 < 0 ? h.highest : browse_ - 1;
    }
    // Clear what the line shows now, then show the history line.
    echo(buf_ + cursor_, end_ - cursor_);
    for (size_t i = 0; i < end_; ++i) echo("\b \b");
    end_ = std::min(strnlen(line, sizeof line), static_cast<size_t>(cap_ - 1));
    std::memcpy(buf_, line, end_);
    buf_[end_] = '\0';
    cursor_ = end_;
    echo(buf_, end_);
  }

  char* buf_;
  uint32_t cap_;
  size_t end_ = 0;
  size_t cursor_ = 0;
  int browse_ = -1;
};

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
    std::snprintf(t_prompt, sizeof t_prompt, "%s", s->current_prompt != nullptr ? s->current_prompt : "");
    con_printf("%s", t_prompt);
    int edit = xcli_line_edit(buf, cap, redisplay ? 1 : 0);
    if (idle_too_long(s)) {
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
}

int xcli_line_edit(char* buffer, uint32_t capacity, uint32_t redisplay) {
  if (buffer == nullptr || capacity < 2) return 0;
  Editor e(buffer, capacity);
  return e.run(redisplay != 0);
}

bool xcli_history_get(uint32_t back, char* out, uint32_t size) {
  History& h = history();
  std::lock_guard<std::mutex> g(h.lock);
  if (h.newest < 0 || back > static_cast<uint32_t>(h.highest) || out == nullptr || size == 0) return false;
  int at = h.newest - static_cast<int>(back);
  if (at < 0) at += h.highest + 1;
  std::snprintf(out, size, "%s", h.lines[static_cast<size_t>(at)].data());
  return true;
}

void xcli_history_clear() {
  History& h = history();
  std::lock_guard<std::mutex> g(h.lock);
  h.newest = -1;
  h.highest = -1;
}

uint32_t xcli_session_run(const char* prompt) {
  const xcmd_mode* global = xcmd_mode_get(XcmdModeId::global);
  if (global == nullptr) return XCMD_E_TREE;
  XcliSessionReader reader;
  xcli_session_reader_init(&reader);
  return xcmd_session_loop(&reader.base, prompt, global, nullptr);
}
