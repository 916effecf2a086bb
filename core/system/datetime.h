// The system clock, its time zone and daylight saving.
//
// The switch has no battery-backed clock: it starts at 1 January 2007
// 00:00:00 at every boot and then follows the operator and the SNTP client.
// The clock always holds local time (UTC + zone offset + 3600 s while
// daylight saving is on): a change of zone, offset or daylight saving moves
// the clock itself, so every reader of the clock sees local time as it is.
//
// The settings are guarded by the kit mutex "datetime". The SNTP client
// takes its own lock "sntp" before this one, never after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/kit/sal.h"

struct TimeZoneEntry {
  const char* label;
  int32_t offset;  // seconds east of UTC
};

inline constexpr uint32_t kTimeZoneCount = 75;
inline constexpr uint32_t kTimeZoneNone = 0xFFFFFFFFu;
// The seconds from 1 January 1900 to 1 January 1970.
inline constexpr int64_t kNtpUnixDelta = 2208988800;

// Creates the locks "datetime" and "sntp" and starts the thread "sntp".
// Returns the thread's handle, or 0 when it cannot be created. A second call
// returns the same handle.
uintptr_t time_init();

// Sets the clock to a local date and time (normalised first: 61 seconds
// carry into the next minute). 0; -1 for a null pointer or a date outside
// the years 1903 to 2037, which leaves the clock alone.
int time_set_datetime(const std::tm* date);
// The clock as a broken-down record (day of week and of year filled in).
int time_get_broken_down(std::tm* out);

// 0; -1 before time_init (and for a null pointer).
int time_set_zone_offset(int32_t seconds);
int time_get_zone_offset(int32_t* out);
int time_set_dst(uint32_t flag);
int time_get_dst(uint32_t* out);

uint32_t time_zone_count();
// The zone's label (Latin-1), or null for an index of 75 or more.
const char* time_zone_name(uint32_t index);
// The zone's offset, or 0 for an index of 75 or more.
int32_t time_zone_offset(uint32_t index);
// 0; -1 for an index of 75 or more.
int time_set_zone(uint32_t index);
// The chosen zone; with none chosen, the first zone with the current offset
// (the offset falls back to 0 when no zone has it). -1 for a null pointer.
int time_get_zone(uint32_t* out);

// The clock now, in seconds (local time).
int64_t time_clock_now();
// "Mon Jan 01 00:00:00 2007\n" for a clock value (asctime form with a
// two-digit day).
void time_format_asctime(int64_t clock, char* out, size_t size);
// Sets the clock from a UTC time: UTC + zone offset + 3600 while daylight
// saving is on, under "datetime", and logs the new time. Returns the clock
// value set.
int64_t time_set_from_utc(int64_t utc_seconds);

// Tests: back to the start settings (offset 0, no zone, daylight saving
// off); the clock is left where it is.
void time_reset_for_test();
