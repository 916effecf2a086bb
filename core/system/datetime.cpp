#include "core/system/datetime.h"

#include <atomic>
#include <cstdio>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/net/sntp.h"
#include "core/system/time_zones.h"
#include "platform/clock/clock.h"

namespace {

// The years time_set_datetime accepts (years since 1900).
constexpr int kFirstYear = 3;    // 1903
constexpr int kLastYear = 137;   // 2037
constexpr int32_t kDstShift = 3600;
constexpr uint32_t kFirstZeroOffsetZone = 25;

struct Settings {
  sal_mutex_t lock = nullptr;  // "datetime"
  int32_t offset = 0;
  uint32_t zone = kTimeZoneNone;
  uint32_t dst = 0;
};

Settings g;
std::atomic<bool> g_ready{false};
std::atomic<uintptr_t> g_sntp_thread{0};

constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

}  // namespace

uintptr_t time_init() {
  if (g_ready.load()) return g_sntp_thread.load();
  g.lock = sal_mutex_create("datetime");
  g_sntp_thread = sntp_start();
  g_ready = g.lock != nullptr;
  return g_sntp_thread.load();
}

int64_t time_clock_now() { return clk_calendar_s(); }

void time_format_asctime(int64_t clock, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  std::time_t t = static_cast<std::time_t>(clock);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) {
    out[0] = '\0';
    return;
  }
  std::snprintf(out, size, "%.3s %.3s %02d %02d:%02d:%02d %d\n", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

int time_set_datetime(const std::tm* date) {
  if (date == nullptr) return -1;
  // timegm normalises the copy (61 seconds carry into the next minute) and
  // counts days with the Gregorian rule; the record is local time already.
  std::tm copy = *date;
  copy.tm_isdst = 0;
  const std::time_t value = timegm(&copy);
  if (copy.tm_year < kFirstYear || copy.tm_year > kLastYear) return -1;
  char text[40];
  time_format_asctime(value, text, sizeof text);
  event_logf(LOG_INFO, LOGMOD_TIME, "%s %s", "Horario do sistema definido para", text);
  SalLock lock(g.lock);
  clk_calendar_set(static_cast<int64_t>(value));
  return 0;
}

int time_get_broken_down(std::tm* out) {
  if (out == nullptr) return -1;
  std::time_t t = static_cast<std::time_t>(clk_calendar_s());
  gmtime_r(&t, out);
  return 0;
}

int time_set_zone_offset(int32_t seconds) {
  if (!g_ready.load()) return -1;
  SalLock lock(g.lock);
  if (seconds == g.offset) return 0;
  event_logf(LOG_INFO, LOGMOD_TIME, "%s %d %s", "Diferenca de fuso definido para", seconds, "segundos");
  clk_calendar_adjust(static_cast<int64_t>(seconds) - g.offset);
  g.offset = seconds;
  return 0;
}

int time_get_zone_offset(int32_t* out) {
  if (!g_ready.load() || out == nullptr) return -1;
  SalLock lock(g.lock);
  *out = g.offset;
  return 0;
}

int time_set_dst(uint32_t flag) {
  if (!g_ready.load()) return -1;
  const uint32_t on = flag != 0 ? 1 : 0;
  SalLock lock(g.lock);
  if (on == g.dst) return 0;
  event_logf(LOG_INFO, LOGMOD_TIME, "%s %s", "Horario de verao foi  configurado", on != 0 ? "Ativado" : "Desativado");
  clk_calendar_adjust(on != 0 ? kDstShift : -kDstShift);
  g.dst = on;
  return 0;
}

int time_get_dst(uint32_t* out) {
  if (!g_ready.load() || out == nullptr) return -1;
  SalLock lock(g.lock);
  *out = g.dst;
  return 0;
}

uint32_t time_zone_count() { return kTimeZoneCount; }

const char* time_zone_name(uint32_t index) { return index < kTimeZoneCount ? time_zone_table()[index].label : nullptr; }

int32_t time_zone_offset(uint32_t index) { return index < kTimeZoneCount ? time_zone_table()[index].offset : 0; }

int time_set_zone(uint32_t index) {
  if (index >= kTimeZoneCount) return -1;
  event_logf(LOG_INFO, LOGMOD_TIME, "%s %s", "Fuso horario definido para", time_zone_name(index));
  {
    SalLock lock(g.lock);
    g.zone = index;
  }
  time_set_zone_offset(time_zone_offset(index));
  return 0;
}

int time_get_zone(uint32_t* out) {
  if (out == nullptr) return -1;
  for (;;) {
    int32_t offset = 0;
    {
      SalLock lock(g.lock);
      if (g.zone != kTimeZoneNone) {
        *out = g.zone;
        return 0;
      }
      offset = g.offset;
    }
    for (uint32_t i = 0; i < kTimeZoneCount; ++i) {
      if (time_zone_offset(i) != offset) continue;
      SalLock lock(g.lock);
      if (g.zone == kTimeZoneNone) g.zone = i;
      *out = g.zone;
      return 0;
    }
    // No zone has this offset: the offset falls back to 0 (zone 25).
    if (time_set_zone_offset(0) != 0) {
      *out = kFirstZeroOffsetZone;
      return 0;
    }
  }
}

int64_t time_set_from_utc(int64_t utc_seconds) {
  SalLock lock(g.lock);
  const int64_t value = utc_seconds + g.offset + (g.dst != 0 ? kDstShift : 0);
  char text[40];
  time_format_asctime(value, text, sizeof text);
  event_logf(LOG_INFO, LOGMOD_TIME, "%s %s", "Horario do sistema definido para", text);
  clk_calendar_set(value);
  return value;
}

void time_reset_for_test() {
  SalLock lock(g.lock);
  g.offset = 0;
  g.zone = kTimeZoneNone;
  g.dst = 0;
}
