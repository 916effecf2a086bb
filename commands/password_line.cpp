#include "commands/password_line.h"

#include <cstddef>
#include <cstring>

#include "cli/xcli/xcli_keys.h"
#include "platform/os/printf.h"

namespace {

// Each of the two keys after an escape is awaited this long (5000 polls of
// 100 us), else the sequence is dropped.
constexpr int64_t kEscapeWaitUs = 5000 * 100;

class PasswordLine {
 public:
  PasswordLine(char* buf, uint32_t size, bool masked) : buf_(buf), size_(size), masked_(masked) {
    std::memset(buf_, 0, size_);
  }

  int run() {
    const bool bound = xcli_console_bound();
    for (;;) {
      uint8_t key = 0;
      // A bound console reads a lost peer or its idle time-out as key 4,
      // which ends the wait; on the serial console key 4 is nothing.
      if (xcli_key_wait(&key) == 0) return ended();
      switch (key) {
        case 13:
          return done();
        case 10:
          // Sessions end their lines with CR LF: the LF is not a line.
          if (!bound) return done();
          break;
        case 8:
        case 127:
          erase();
          break;
        case 27:
          escape();
          break;
        default:
          // Tabs are kept in the line; the dialogue decides what they mean.
          if (key == 9 || key >= 32) {
            if (insert(static_cast<char>(key))) return done();
          }
          break;
      }
    }
  }

 private:
  int done() {
    buf_[end_] = '\0';
    con_write("\n", 1);
    return 1;
  }

  int ended() {
    std::memset(buf_, 0, size_);
    return 0;
  }

  void show(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) con_write(masked_ ? "*" : s + i, 1);
  }

  void backspaces(size_t n) {
    for (size_t i = 0; i < n; ++i) con_write("\b", 1);
  }

  // True when the buffer is full: the line is over.
  bool insert(char c) {
    std::memmove(buf_ + cursor_ + 1, buf_ + cursor_, end_ - cursor_);
    buf_[cursor_] = c;
    ++end_;
    buf_[end_] = '\0';
    show(buf_ + cursor_, end_ - cursor_);
    ++cursor_;
    backspaces(end_ - cursor_);
    return end_ >= size_ - 1;
  }

  void erase() {
    if (cursor_ == 0) return;
    std::memmove(buf_ + cursor_ - 1, buf_ + cursor_, end_ - cursor_);
    --cursor_;
    --end_;
    buf_[end_] = '\0';
    con_write("\b", 1);
    show(buf_ + cursor_, end_ - cursor_);
    con_write(" ", 1);
    backspaces(end_ - cursor_ + 1);
  }

  void escape() {
    uint8_t c = 0;
    if (xcli_key_wait_for(&c, kEscapeWaitUs) == 0 || c != '[') return;
    if (xcli_key_wait_for(&c, kEscapeWaitUs) == 0) return;
    if (c == 'C' && cursor_ < end_) {
      show(buf_ + cursor_, 1);
      ++cursor_;
    } else if (c == 'D' && cursor_ > 0) {
      con_write("\b", 1);
      --cursor_;
    }
  }

  char* buf_;
  uint32_t size_;
  bool masked_;
  size_t end_ = 0;
  size_t cursor_ = 0;
};

}  // namespace

int password_line_read(char* buf, uint32_t size, uint32_t masked) {
  if (buf == nullptr || size < 2) return 0;
  PasswordLine line(buf, size, masked != 0);
  return line.run();
}
