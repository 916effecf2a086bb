#include "platform/os/printf.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock/clock.h"
#include "platform/os/con_frame.h"
#include "platform/os/os.h"

namespace {
thread_local const ConsoleSink* t_sink = nullptr;
thread_local int t_frame_depth = 0;
// The frame output of this thread since its last line end.
thread_local std::string t_frame_line;

// The serial terminal turns LF into CR LF itself; a bound console gets the
// same bytes a terminal would.
int sink_write_crlf(const ConsoleSink* sink, const char* p, size_t len) {
  size_t start = 0;
  for (size_t i = 0; i < len; ++i) {
    if (p[i] != '\n') continue;
    if (i > start && sink->write(sink->ctx, p + start, i - start) < 0) return -1;
    if (sink->write(sink->ctx, "\r\n", 2) < 0) return -1;
    start = i + 1;
  }
  if (start < len && sink->write(sink->ctx, p + start, len - start) < 0) return -1;
  return static_cast<int>(len);
}

constexpr uint32_t kFrameCheckTicks = 100;  // once a second
constexpr size_t kFrameTextMax = 160;       // longer texts compare by this much
constexpr size_t kFrameLineMax = 1024;

struct FrameText {
  std::string text;
  uint64_t since_us = 0;
  uint32_t suppressed = 0;
  bool used = false;
};

struct FrameLimit {
  std::mutex mu;
  std::array<FrameText, kConFrameTexts> table;
  uint32_t others = 0;  // suppressed because the table was full
  uint64_t others_since_us = 0;
  std::once_flag alarm_once;
  OsAlarm* alarm = nullptr;
};

FrameLimit& frame_limit() {
  static FrameLimit* f = new FrameLimit;
  return *f;
}

void append_note(std::string& notes, uint32_t count, std::string_view text) {
  char head[64];
  std::snprintf(head, sizeof head, "%u similar messages suppressed%s", count, text.empty() ? "" : ": ");
  notes += head;
  notes += text;
  if (notes.back() != '\n') notes += '\n';
}

// Ends the windows that are over; their counts are added to notes. Lock
// held.
void end_windows(FrameLimit& f, uint64_t now, std::string& notes) {
  for (FrameText& e : f.table) {
    if (!e.used || now - e.since_us < kConFrameWindowUs) continue;
    if (e.suppressed > 0) append_note(notes, e.suppressed, e.text);
    e = FrameText{};
  }
  if (f.others > 0 && now - f.others_since_us >= kConFrameWindowUs) {
    append_note(notes, f.others, "other texts");
    f.others = 0;
  }
}

void show_notes(const std::string& notes) {
  if (!notes.empty()) os_console_write(notes.data(), notes.size());
}

void check_alarm(void*) { con_frame_windows_check(); }

int write_plain(const void* data, size_t len) {
  if (t_sink != nullptr && t_sink->write != nullptr)
    return sink_write_crlf(t_sink, static_cast<const char*>(data), len);
  return os_console_write(data, len);
}

// The thread's frame line so far, ended and shown when its text may show.
void show_frame_line() {
  std::string line;
  line.swap(t_frame_line);
  if (line.empty() || line.back() != '\n') line += '\n';
  if (con_frame_line_allowed(std::string_view(line).substr(0, line.size() - 1))) write_plain(line.data(), line.size());
}

// Frame output: each whole line is shown or counted by its text (a line
// longer than kFrameLineMax counts as ended there).
int write_frame(const char* p, size_t len) {
  size_t start = 0;
  for (size_t i = 0; i < len; ++i) {
    if (p[i] != '\n') continue;
    t_frame_line.append(p + start, i + 1 - start);
    start = i + 1;
    show_frame_line();
  }
  if (start < len) t_frame_line.append(p + start, len - start);
  if (t_frame_line.size() > kFrameLineMax) show_frame_line();
  return static_cast<int>(len);
}

}  // namespace

void con_sink_set(const ConsoleSink* sink) { t_sink = sink; }
const ConsoleSink* con_sink_get() { return t_sink; }

int con_write(const void* data, size_t len) {
  if (len == 0) return 0;
  if (t_frame_depth > 0) return write_frame(static_cast<const char*>(data), len);
  return write_plain(data, len);
}

ConFrameScope::ConFrameScope() { ++t_frame_depth; }

ConFrameScope::~ConFrameScope() {
  // A last line without its end is shown as a line of its own.
  if (--t_frame_depth == 0 && !t_frame_line.empty()) show_frame_line();
}

bool con_in_frame() { return t_frame_depth > 0; }

bool con_frame_line_allowed(std::string_view text) {
  FrameLimit& f = frame_limit();
  std::call_once(f.alarm_once, [&f] { f.alarm = os_alarm_create(kFrameCheckTicks, kFrameCheckTicks, check_alarm, nullptr); });
  text = text.substr(0, kFrameTextMax);
  const uint64_t now = clk_now_us();
  std::string notes;
  bool allowed = false;
  {
    std::lock_guard<std::mutex> g(f.mu);
    end_windows(f, now, notes);
    FrameText* free_entry = nullptr;
    FrameText* same = nullptr;
    for (FrameText& e : f.table) {
      if (e.used && e.text == text) same = &e;
      if (!e.used && free_entry == nullptr) free_entry = &e;
    }
    if (same != nullptr) {
      if (same->suppressed < UINT32_MAX) ++same->suppressed;
    } else if (free_entry != nullptr) {
      free_entry->used = true;
      free_entry->text.assign(text);
      free_entry->since_us = now;
      allowed = true;
    } else {
      if (f.others == 0) f.others_since_us = now;
      if (f.others < UINT32_MAX) ++f.others;
    }
  }
  show_notes(notes);
  return allowed;
}

void con_frame_windows_check() {
  FrameLimit& f = frame_limit();
  std::string notes;
  {
    std::lock_guard<std::mutex> g(f.mu);
    end_windows(f, clk_now_us(), notes);
  }
  show_notes(notes);
}

int con_getc(uint8_t* c, int64_t timeout_us) {
  if (c == nullptr) return 0;
  if (t_sink != nullptr && t_sink->getc != nullptr) return t_sink->getc(t_sink->ctx, c, timeout_us);
  return os_console_read(c, 1, timeout_us) == 1 ? 1 : 0;
}

int con_vprintf(const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return n;
  if (static_cast<size_t>(n) < sizeof small) return con_write(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  return con_write(big.data(), static_cast<size_t>(n));
}

int con_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = con_vprintf(fmt, ap);
  va_end(ap);
  return n;
}

int con_puts(const char* text) {
  int n = con_write(text, std::strlen(text));
  con_write("\n", 1);
  return n < 0 ? n : n + 1;
}
