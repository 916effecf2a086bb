// An in-memory console for the command-line tests: scripted keys in, the
// output kept, bound to the calling thread for a scope, and a renderer that
// makes terminal output readable in an expectation. Header-only: several
// test programs use it and tests/support has no program of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/os/printf.h"

// Keys are handed out in order; when they are used up, getc reports "no key"
// (0), which a session on a bound console takes as the end of its input.
class MemConsole {
 public:
  MemConsole() : sink_{write, getc, this} {}
  MemConsole(const MemConsole&) = delete;
  MemConsole& operator=(const MemConsole&) = delete;

  void feed(const std::string& keys) {
    std::lock_guard<std::mutex> g(m_);
    in_ += keys;
  }
  std::string output() {
    std::lock_guard<std::mutex> g(m_);
    return out_;
  }
  // The output so far, which the console then forgets.
  std::string take_output() {
    std::lock_guard<std::mutex> g(m_);
    std::string s;
    s.swap(out_);
    return s;
  }
  size_t keys_left() {
    std::lock_guard<std::mutex> g(m_);
    return in_.size() - pos_;
  }
  const ConsoleSink* sink() const { return &sink_; }

 private:
  static int write(void* ctx, const void* data, size_t len) {
    auto* c = static_cast<MemConsole*>(ctx);
    std::lock_guard<std::mutex> g(c->m_);
    c->out_.append(static_cast<const char*>(data), len);
    return static_cast<int>(len);
  }
  static int getc(void* ctx, uint8_t* ch, int64_t) {
    auto* c = static_cast<MemConsole*>(ctx);
    std::lock_guard<std::mutex> g(c->m_);
    if (c->pos_ >= c->in_.size()) return 0;
    *ch = static_cast<uint8_t>(c->in_[c->pos_++]);
    return 1;
  }

  std::mutex m_;
  std::string in_;
  size_t pos_ = 0;
  std::string out_;
  ConsoleSink sink_;
};

// Binds a console to the calling thread for the scope.
class ConsoleScope {
 public:
  explicit ConsoleScope(MemConsole& c) : previous_(con_sink_get()) { con_sink_set(c.sink()); }
  ~ConsoleScope() { con_sink_set(previous_); }
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

 private:
  const ConsoleSink* previous_;
};

// How render shows the bytes that read as themselves in a text: exact (a
// tab as \x09, a backslash doubled) where every byte must be told apart, as
// in the golden transcripts; plain (both as they are) for output laid out
// with tabs.
enum class Render { exact, plain };

// Terminal bytes as text: CR LF becomes a line end; other control bytes and
// bytes above 126 are shown as \r, \b, \e, \n (a bare LF never reaches a
// terminal from con_write), \xNN.
inline std::string render(const std::string& raw, Render how = Render::exact) {
  std::string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      s += '\n';
      ++i;
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\b') {
      s += "\\b";
    } else if (c == 27) {
      s += "\\e";
    } else if ((c == '\t' || c == '\\') && how == Render::plain) {
      s += static_cast<char>(c);
    } else if (c == '\\') {
      s += "\\\\";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}
