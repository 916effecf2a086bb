#include "cli/console/line_buffer.h"

#include <algorithm>
#include <cstring>

#include "cli/console/console_channel.h"
#include "platform/os/printf.h"

LineBuffer::LineBuffer(char* buf, uint32_t capacity, bool mask)
    : buf_(buf), cap_(capacity), mask_(mask), echo_(console_echo_wanted()) {}

void LineBuffer::echo(const char* s, size_t n) const {
  if (echo_ && n > 0) con_write(s, n);
}

void LineBuffer::echo(const char* s) const { echo(s, std::strlen(s)); }

void LineBuffer::draw(const char* s, size_t n) const {
  if (!mask_) {
    if (n > 0) con_write(s, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) con_write("*", 1);
}

void LineBuffer::backspaces(size_t n) const {
  for (size_t i = 0; i < n; ++i) echo("\b");
}

void LineBuffer::start() {
  end_ = 0;
  cursor_ = 0;
  buf_[0] = '\0';
}

void LineBuffer::resume() {
  end_ = strnlen(buf_, cap_ - 1);
  buf_[end_] = '\0';
  draw(buf_, end_);
  cursor_ = end_;
}

void LineBuffer::wipe() {
  std::memset(buf_, 0, cap_);
  end_ = 0;
  cursor_ = 0;
}

void LineBuffer::show(const char* s, size_t n) const {
  if (echo_) draw(s, n);
}

bool LineBuffer::insert(char c) {
  if (full()) return false;
  std::memmove(buf_ + cursor_ + 1, buf_ + cursor_, end_ - cursor_);
  buf_[cursor_] = c;
  ++end_;
  buf_[end_] = '\0';
  show(buf_ + cursor_, end_ - cursor_);
  ++cursor_;
  backspaces(end_ - cursor_);
  return true;
}

void LineBuffer::erase() {
  if (cursor_ == 0) return;
  if (cursor_ == end_) {
    --end_;
    --cursor_;
    buf_[end_] = '\0';
    if (wrap_prompt_ != nullptr && end_ + 1 == wrap_column_) {
      // The terminal's cursor sits on the next screen line: draw the line anew.
      echo("\n");
      echo(wrap_prompt_);
      show(buf_, end_);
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
  show(buf_ + cursor_, end_ - cursor_);
  echo(" ");
  backspaces(end_ - cursor_ + 1);
}

void LineBuffer::left() {
  if (cursor_ == 0) return;
  echo("\b");
  --cursor_;
}

void LineBuffer::right() {
  if (cursor_ >= end_) return;
  show(buf_ + cursor_, 1);
  ++cursor_;
}

void LineBuffer::replace(const char* text, size_t n) {
  // Move to the end of what the line shows, then rub it out.
  show(buf_ + cursor_, end_ - cursor_);
  for (size_t i = 0; i < end_; ++i) echo("\b \b");
  end_ = std::min(n, static_cast<size_t>(cap_ - 1));
  std::memcpy(buf_, text, end_);
  buf_[end_] = '\0';
  cursor_ = end_;
  show(buf_, end_);
}
