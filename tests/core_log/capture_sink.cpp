#include "tests/core_log/log_fixture.h"

namespace {

CaptureSink* self_of(LogSink* s) { return static_cast<CaptureSink*>(s); }

const LogSinkOps kCaptureOps{
    [] { return "CAPTURE"; },
    [] { return 0u; },
    [](uint32_t mask, LogSink* s) {
      self_of(s)->mask = mask;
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

}  // namespace

CaptureSink::CaptureSink() { ops = kCaptureOps; }
