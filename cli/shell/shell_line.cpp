#include "cli/shell/shell_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli/shell/shell_session.h"
#include "platform/os/printf.h"

namespace {

constexpr int kHistoryLines = 10;

struct History {
  std::mutex lock;
  std::array<std::array<char, kShellLineSize>, kHistoryLines> lines{};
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
  h.newest = h.newest + 1 >= kHistoryLines ? 0 : h.newest + 1;
  h.highest = std::max(h.highest, h.newest);
  const size_t n = std::min<size_t>(len, kShellLineSize - 1);
  std::memcpy(h.lines[static_cast<size_t>(h.newest)].data(), text, n);
  h.lines[static_cast<size_t>(h.newest)][n] = '\0';
}

// How long each byte of an escape sequence is waited for.
constexpr int64_t kEscapeWaitUs = 500000;

void echo(const char* s, size_t n) {
  if (n > 0) con_write(s, n);
}
void echo(const char* s) { echo(s, std::strlen(s)); }
void backspaces(size_t n) {
  for (size_t i = 0; i < n; ++i) echo("\b");
}

class LineReader {
 public:
  LineReader(char* buf, uint32_t capacity, bool mask) : buf_(buf), cap_(capacity), mask_(mask) {
    buf_[0] = '\0';
    History& h = history();
    std::lock_guard<std::mutex> g(h.lock);
    browse_ = h.newest;
  }

  int run() {
    const bool bound = shell_console_bound();
    for (;;) {
      uint8_t key = 0;
      shell_key_read(&key);
      switch (key) {
        case kKeyCtrlD:
          if (!bound) break;
          echo("\n");
          buf_[end_] = '\0';
          return 0;
        case 13:
          return enter(true);
        case 10:
          if (!bound) return enter(true);
          break;
        case 9:
        case 0:
          break;
        case 8:
        case 127:
          erase();
          break;
        case 27:
          escape();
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
    if (cursor_ > 0 && !mask_) history_store(buf_, end_);
    return 1;
  }

  // Echoes text as the operator may see it.
  void show(const char* s, size_t n) {
    if (!mask_) {
      echo(s, n);
      return;
    }
    for (size_t i = 0; i < n; ++i) echo("*");
  }

  // True when the cursor has reached the last place: the line is done.
  bool insert(char c) {
    if (end_ >= cap_ - 1) return false;
    std::memmove(buf_ + cursor_ + 1, buf_ + cursor_, end_ - cursor_);
    buf_[cursor_] = c;
    ++end_;
    buf_[end_] = '\0';
    show(buf_ + cursor_, end_ - cursor_);
    ++cursor_;
    backspaces(end_ - cursor_);
    return cursor_ >= cap_ - 1;
  }

  void erase() {
    if (cursor_ == 0) return;
    if (cursor_ == end_) {
      --end_;
      --cursor_;
      buf_[end_] = '\0';
      echo("\b \b");
      return;
    }
    std::memmove(buf_ + cursor_ - 1, buf_ + cursor_, end_ - cursor_);
    --cursor_;
    --end_;
    buf_[end_] = '\0';
    echo("\b");
    show(buf_ + cursor_, end_ - cursor_);
    echo(" ");
    backspaces(end_ - cursor_ + 1);
  }

  void escape() {
    uint8_t c = 0;
    if (shell_key_read_for(&c, kEscapeWaitUs) == 0 || c != '[') return;
    if (shell_key_read_for(&c, kEscapeWaitUs) == 0) return;
    switch (c) {
      case 'A':
        if (!mask_) history_step(false);
        break;
      case 'B':
        if (!mask_) history_step(true);
        break;
      case 'C':
        if (cursor_ < end_) {
          show(buf_ + cursor_, 1);
          ++cursor_;
        }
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

  // Up shows the line at the browse position and then steps back; Down steps
  // forward and then shows that line.
  void history_step(bool down) {
    std::array<char, kShellLineSize> line{};
    {
      History& h = history();
      std::lock_guard<std::mutex> g(h.lock);
      if (h.newest < 0) return;
      if (browse_ < 0 || browse_ > h.highest) browse_ = h.newest;
      if (down) browse_ = browse_ + 1 > h.highest ? 0 : browse_ + 1;
      line = h.lines[static_cast<size_t>(browse_)];
      if (!down) browse_ = browse_ - 1 < 0 ? h.highest : browse_ - 1;
    }
    echo(buf_ + cursor_, end_ - cursor_);
    for (size_t i = 0; i < end_; ++i) echo("\b \b");
    end_ = std::min(strnlen(line.data(), line.size()), static_cast<size_t>(cap_ - 1));
    std::memcpy(buf_, line.data(), end_);
    buf_[end_] = '\0';
    cursor_ = end_;
    echo(buf_, end_);
  }

  char* buf_;
  uint32_t cap_;
  bool mask_;
  size_t end_ = 0;
  size_t cursor_ = 0;
  int browse_ = -1;
};

}  // namespace

int shell_line_read(char* buffer, uint32_t capacity, uint32_t mask) {
  if (buffer == nullptr || capacity < 2) return 0;
  LineReader r(buffer, capacity, mask != 0);
  return r.run();
}

bool shell_history_get(uint32_t back, char* out, uint32_t size) {
  History& h = history();
  std::lock_guard<std::mutex> g(h.lock);
  if (h.newest < 0 || out == nullptr || size == 0 || back > static_cast<uint32_t>(h.highest)) return false;
  int at = h.newest - static_cast<int>(back);
  if (at < 0) at += h.highest + 1;
  std::snprintf(out, size, "%s", h.lines[static_cast<size_t>(at)].data());
  return true;
}

void shell_history_clear() {
  History& h = history();
  std::lock_guard<std::mutex> g(h.lock);
  h.newest = -1;
  h.highest = -1;
}
