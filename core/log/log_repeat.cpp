#include "core/log/log_repeat.h"

#include <cstdio>

#include "core/log/log_core.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"

namespace {

// The window is checked once a second (100 ticks of 10 ms).
constexpr uint32_t kCheckTicks = 100;

}  // namespace

void LogRepeat::check_in_log_core(void* arg) {
  logcore_run_locked([](void* self) { static_cast<LogRepeat*>(self)->end_window_if_due(); }, arg);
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
  if (shown_ && now - shown_us_ < window_us_ && level == level_ && module == module_ && text_ == text) {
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
}

void LogRepeat::end_window_if_due() {
  if (!shown_ || clk_now_us() - shown_us_ < window_us_) return;
  flush(static_cast<uint32_t>(clk_calendar_s()));
  shown_ = false;
  text_.clear();
}

void LogRepeat::flush(uint32_t time) {
  if (repeats_ == 0) return;
  char note[48];
  std::snprintf(note, sizeof note, "last message repeated %u times", repeats_);
  repeats_ = 0;
  emit_(level_, module_, time, note, ctx_);
}
