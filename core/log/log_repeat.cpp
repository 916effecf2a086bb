#include "core/log/log_repeat.h"

#include <atomic>
#include <cstdio>

#include "core/log/log_core.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"

namespace {

// The window is checked once a second (100 ticks of 10 ms).
constexpr uint32_t kCheckTicks = 100;

std::atomic<uint64_t> g_commands{0};

struct WindowCheck {
  LogRepeat* repeat;
  LogRepeatNote note;
  bool due;
};

}  // namespace

void log_repeat_command_typed() { g_commands.fetch_add(1); }

void LogRepeat::check_in_log_core(void* arg) {
  WindowCheck check{static_cast<LogRepeat*>(arg), {}, false};
  logcore_run_locked(
      [](void* c) {
        auto* w = static_cast<WindowCheck*>(c);
        w->due = w->repeat->take_window_end(&w->note);
      },
      &check);
  if (check.due) check.repeat->emit_note(check.note);
}

LogRepeat::LogRepeat(LogRepeatEmit emit, void* ctx, uint64_t window_us)
    : emit_(emit), ctx_(ctx), window_us_(window_us) {}

LogRepeat::~LogRepeat() { stop(); }

int LogRepeat::start(void (*check)(void* arg), void* arg) {
  if (alarm_ != nullptr) return 0;
  alarm_ = os_alarm_create(kCheckTicks, kCheckTicks, check, arg);
  return alarm_ != nullptr ? 0 : -1;
}

void LogRepeat::stop() {
  if (alarm_ == nullptr) return;
  os_alarm_delete(alarm_);
  alarm_ = nullptr;
}

void LogRepeat::write(uint8_t level, uint32_t module, uint32_t time, const char* text) {
  if (text == nullptr) return;
  const uint64_t now = clk_now_us();
  const uint64_t commands = g_commands.load();
  if (shown_ && now - shown_us_ < window_us_ && commands == commands_ && level == level_ && module == module_ &&
      text_ == text) {
    if (repeats_ < UINT32_MAX) ++repeats_;
    return;
  }
  flush(time);
  emit_(level, module, time, text, ctx_);
  shown_ = true;
  level_ = level;
  module_ = module;
  text_ = text;
  shown_us_ = now;
  commands_ = commands;
}

void LogRepeat::end_window_if_due() {
  LogRepeatNote note;
  if (take_window_end(&note)) emit_note(note);
}

bool LogRepeat::take_window_end(LogRepeatNote* note) {
  if (!shown_ || clk_now_us() - shown_us_ < window_us_) return false;
  const bool due = take_count(static_cast<uint32_t>(clk_calendar_s()), note);
  shown_ = false;
  text_.clear();
  return due;
}

bool LogRepeat::take_count(uint32_t time, LogRepeatNote* note) {
  if (repeats_ == 0) return false;
  note->level = level_;
  note->module = module_;
  note->time = time;
  std::snprintf(note->text, sizeof note->text, "last message repeated %u times", repeats_);
  repeats_ = 0;
  return true;
}

void LogRepeat::flush(uint32_t time) {
  LogRepeatNote note;
  if (take_count(time, &note)) emit_note(note);
}
