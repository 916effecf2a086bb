#include "tests/time/time_fixture.h"

namespace {

EventCapture* self_of(LogSink* s) { return static_cast<EventCapture*>(s); }

const LogSinkOps kOps{
    [] { return "CAPTURE"; },
    [] { return 0u; },
    [](uint32_t mask, LogSink* s) { self_of(s)->mask = mask; },
    [](LogSink* s) { return self_of(s)->mask; },
    [](uint8_t, uint32_t module, uint32_t time, const char* text, LogSink* s) {
      std::lock_guard<std::mutex> g(self_of(s)->mu);
      self_of(s)->events.push_back({module, text, time});
    },
    [](LogSink*) {},
    [](uint32_t*, LogSink*) { return 0u; },
    [](LogEntry*, char*, uint32_t, LogSink*) { return 0; },
    [](LogNotifier, LogSink*) {},
};

}  // namespace

EventCapture::EventCapture() { ops = kOps; }
