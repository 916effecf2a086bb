// An event-log sink that records what reaches it, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/log/log_sink.h"

struct CaptureSink : LogSink {
  struct Event {
    uint8_t level;
    uint32_t module;
    std::string text;
  };
  CaptureSink() { ops = ops_table(); }
  uint32_t mask = 0;
  LogNotifier notifier = nullptr;
  std::vector<Event> events;

 private:
  static CaptureSink* self_of(LogSink* s) { return static_cast<CaptureSink*>(s); }
  static LogSinkOps ops_table() {
    return LogSinkOps{
        [] { return "CAPTURE"; },
        [] { return 0u; },
        [](uint32_t m, LogSink* s) {
          self_of(s)->mask = m;
          if (self_of(s)->notifier != nullptr) self_of(s)->notifier();
        },
        [](LogSink* s) { return self_of(s)->mask; },
        [](uint8_t level, uint32_t module, uint32_t, const char* text, LogSink* s) {
          self_of(s)->events.push_back({level, module, text});
        },
        [](LogSink*) {},
        [](uint32_t*, LogSink*) { return 0u; },
        [](LogEntry*, char*, uint32_t, LogSink*) { return 0; },
        [](LogNotifier fn, LogSink* s) { self_of(s)->notifier = fn; },
    };
  }
};
