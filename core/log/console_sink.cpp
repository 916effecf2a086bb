#include "core/log/console_sink.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/log/event_log.h"
#include "core/log/log_alloc.h"
#include "core/log/log_repeat.h"
#include "platform/os/os.h"
#include "platform/os/con_frame.h"

namespace {

void show_line(uint8_t level, uint32_t module, uint32_t time, const char* text, void* ctx);

struct ConsoleSink : LogSink {
  uint32_t mask = 0;
  char* prefix = nullptr;
  LogNotifier notifier = nullptr;
  // One event flooding the console would leave the operator no console.
  LogRepeat repeat{show_line, this};
};

ConsoleSink* self_of(LogSink* s) { return static_cast<ConsoleSink*>(s); }

// Goes to the serial device itself, never through the calling thread's
// console, so a session bound to a socket keeps its binding and the line
// still reaches the serial console.
void show_line(uint8_t level, uint32_t module, uint32_t time, const char* text, void* ctx) {
  std::string line = console_log_line(static_cast<ConsoleSink*>(ctx)->prefix, level, module, time, text);
  os_console_write(line.data(), line.size());
}

const char* console_name() { return kLogSinkConsole; }
uint32_t console_kind() { return 0; }

void console_set_mask(uint32_t mask, LogSink* s) {
  ConsoleSink* c = self_of(s);
  c->mask = mask;
  if (c->notifier != nullptr) c->notifier();
}

uint32_t console_get_mask(LogSink* s) { return self_of(s)->mask; }

void console_write(uint8_t level, uint32_t module, uint32_t time, const char* text, LogSink* s) {
  if (s == nullptr || text == nullptr) return;
  // An event raised for a frame from the network shows by the frame limit.
  if (con_in_frame() && !con_frame_line_allowed(text)) return;
  self_of(s)->repeat.write(level, module, time, text);
}

void console_clear(LogSink*) {}
uint32_t console_count(uint32_t* first, LogSink*) {
  if (first != nullptr) *first = 0;
  return 0;
}
int console_read(LogEntry*, char*, uint32_t, LogSink*) { return 0; }
void console_set_notifier(LogNotifier fn, LogSink* s) { self_of(s)->notifier = fn; }

constexpr LogSinkOps kConsoleOps{console_name,  console_kind,  console_set_mask, console_get_mask,    console_write,
                                 console_clear, console_count, console_read,     console_set_notifier};

}  // namespace

std::string console_log_line(const char* prefix, uint8_t level, uint32_t module, uint32_t time,
                             const char* text) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "%s %d/%d %d:%d:%d %s: ", event_level_name(level), tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, event_module_name(module));
  std::string line = prefix != nullptr ? prefix : "";
  line += head;
  line += text;
  if (line.empty() || line.back() != '\n' || *text == '\0') line += '\n';
  return line;
}

LogSink* logger_console_create(const char* prefix) {
  ConsoleSink* c = log_new<ConsoleSink>("CONSOLE-LOGGER");
  if (c == nullptr) return nullptr;
  c->ops = kConsoleOps;
  if (prefix != nullptr && *prefix != '\0') c->prefix = log_strdup(prefix, "CONSOLE-LOGPRE");
  c->repeat.start(LogRepeat::check_in_log_core, &c->repeat);
  return c;
}

void logger_console_destroy(LogSink* sink) {
  if (!log_sink_is(sink, kLogSinkConsole)) return;
  ConsoleSink* c = self_of(sink);
  c->repeat.stop();
  if (c->prefix != nullptr) sal_free(c->prefix);
  log_delete(c);
}
