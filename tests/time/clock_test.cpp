// The system clock: start date, dates set by hand, zones, offsets and
// daylight saving moving the clock itself, and their events.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log/console_sink.h"
#include "tests/time/time_fixture.h"

namespace {

std::string asctime_of(int64_t clock) {
  char text[40];
  time_format_asctime(clock, text, sizeof text);
  return text;
}

Event time_event(const std::string& text) { return {LOGMOD_TIME, text}; }

std::tm date(int year, int month, int day, int hour, int minute, int second) {
  std::tm d{};
  d.tm_year = year - 1900;
  d.tm_mon = month - 1;
  d.tm_mday = day;
  d.tm_hour = hour;
  d.tm_min = minute;
  d.tm_sec = second;
  return d;
}

// Every label starts with its offset from GMT, and the row's offset is it.
TEST(TimeZones, LabelsAndOffsetsAgree) {
  ASSERT_EQ(time_zone_count(), 75u);
  for (uint32_t i = 0; i < time_zone_count(); ++i) {
    SCOPED_TRACE(i);
    const char* label = time_zone_name(i);
    ASSERT_NE(label, nullptr);
    int32_t expected = 0;
    char sign = 0;
    int hours = 0;
    int minutes = 0;
    if (std::sscanf(label, "(GMT%c%d:%d)", &sign, &hours, &minutes) == 3) {
      expected = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    } else {
      EXPECT_EQ(std::strncmp(label, "(GMT)", 5), 0);
    }
    EXPECT_EQ(time_zone_offset(i), expected);
    // Latin-1 text: none of the replacement marks of a broken conversion.
    EXPECT_EQ(std::strchr(label, '?'), nullptr);
    EXPECT_EQ(std::strchr(label, '\xa8'), nullptr);
  }
  EXPECT_STREQ(time_zone_name(2), "(GMT-10:00) Hava\xed");
  EXPECT_STREQ(time_zone_name(27), "(GMT+01:00) Amsterd\xe3, Berlim, Berna, Roma, Estocolmo, Viena");
  EXPECT_EQ(time_zone_offset(19), -10800);
  EXPECT_EQ(time_zone_offset(18), -12600);
  EXPECT_EQ(time_zone_offset(49), 20700);
  EXPECT_EQ(time_zone_name(75), nullptr);
  EXPECT_EQ(time_zone_offset(75), 0);
  EXPECT_EQ(time_zone_offset(0xFFFFFFFFu), 0);
}

TEST_F(TimeTest, StartDateCountsOn) {
  std::tm start = date(2007, 1, 1, 0, 0, 0);
  ASSERT_EQ(time_set_datetime(&start), 0);
  EXPECT_EQ(events(), std::vector<Event>{time_event("Horario do sistema definido para Mon Jan 01 00:00:00 2007\n")});
  EXPECT_EQ(time_clock_now(), kStart2007);
  advance_s(61);
  std::tm now{};
  ASSERT_EQ(time_get_broken_down(&now), 0);
  EXPECT_EQ(now.tm_year, 107);
  EXPECT_EQ(now.tm_min, 1);
  EXPECT_EQ(now.tm_sec, 1);
  EXPECT_EQ(now.tm_wday, 1);
  EXPECT_EQ(now.tm_yday, 0);
  EXPECT_EQ(time_set_datetime(nullptr), -1);
  EXPECT_EQ(time_get_broken_down(nullptr), -1);
}

TEST_F(TimeTest, DateRangeAndNormalisation) {
  struct Case {
    const char* name;
    std::tm in;
    int result;
    const char* shown;  // the clock afterwards
  };
  const Case cases[] = {
      {"last second accepted", date(2037, 12, 31, 23, 59, 59), 0, "Thu Dec 31 23:59:59 2037\n"},
      {"61 seconds carry", date(2010, 6, 15, 10, 20, 61), 0, "Tue Jun 15 10:21:01 2010\n"},
      {"leap day", date(2008, 2, 29, 0, 0, 0), 0, "Fri Feb 29 00:00:00 2008\n"},
      {"day 31 of a short month carries", date(2009, 4, 31, 0, 0, 0), 0, "Fri May 01 00:00:00 2009\n"},
      {"first year accepted", date(1903, 1, 1, 0, 0, 0), 0, "Thu Jan 01 00:00:00 1903\n"},
      {"carry past 2037 refused", date(2037, 12, 31, 23, 59, 60), -1, nullptr},
      {"2038 refused", date(2038, 1, 19, 3, 14, 8), -1, nullptr},
      {"1902 refused", date(1902, 12, 31, 0, 0, 0), -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clk_calendar_set(kStart2007);
    events();
    EXPECT_EQ(time_set_datetime(&c.in), c.result);
    if (c.shown != nullptr) {
      EXPECT_EQ(asctime_of(time_clock_now()), c.shown);
      EXPECT_EQ(events(), std::vector<Event>{time_event(std::string("Horario do sistema definido para ") + c.shown)});
    } else {
      EXPECT_EQ(time_clock_now(), kStart2007);
      EXPECT_TRUE(events().empty());
    }
  }
}

TEST_F(TimeTest, ZoneMovesTheClockByItsOffsetOnce) {
  ASSERT_EQ(time_set_zone(19), 0);
  EXPECT_EQ(time_clock_now(), kStart2007 - 10800);
  EXPECT_EQ(events(), (std::vector<Event>{time_event("Fuso horario definido para (GMT-03:00) Bras\xedlia"),
                                          time_event("Diferenca de fuso definido para -10800 segundos")}));
  // Same offset: only the zone event, the clock stays.
  ASSERT_EQ(time_set_zone(20), 0);
  EXPECT_EQ(time_clock_now(), kStart2007 - 10800);
  EXPECT_EQ(events(), std::vector<Event>{time_event("Fuso horario definido para (GMT-03:00) Buenos Aires, Georgetown")});
  uint32_t zone = 0;
  ASSERT_EQ(time_get_zone(&zone), 0);
  EXPECT_EQ(zone, 20u);
  int32_t offset = 0;
  ASSERT_EQ(time_get_zone_offset(&offset), 0);
  EXPECT_EQ(offset, -10800);
  // A free offset moves the clock from the old offset to the new one.
  ASSERT_EQ(time_set_zone_offset(3600), 0);
  EXPECT_EQ(time_clock_now(), kStart2007 + 3600);
  EXPECT_EQ(time_set_zone(75), -1);
  EXPECT_EQ(time_set_zone(0xFFFFFFFFu), -1);
  EXPECT_EQ(time_clock_now(), kStart2007 + 3600);
  EXPECT_EQ(events(), std::vector<Event>{time_event("Diferenca de fuso definido para 3600 segundos")});
}

TEST_F(TimeTest, DaylightSavingAddsOneHourOnce) {
  ASSERT_EQ(time_set_dst(1), 0);
  ASSERT_EQ(time_set_dst(7), 0);  // any non-zero flag is "on"
  EXPECT_EQ(time_clock_now(), kStart2007 + 3600);
  uint32_t dst = 0;
  ASSERT_EQ(time_get_dst(&dst), 0);
  EXPECT_EQ(dst, 1u);
  ASSERT_EQ(time_set_dst(0), 0);
  EXPECT_EQ(time_clock_now(), kStart2007);
  EXPECT_EQ(events(), (std::vector<Event>{time_event("Horario de verao foi  configurado Ativado"),
                                          time_event("Horario de verao foi  configurado Desativado")}));
  EXPECT_EQ(time_get_dst(nullptr), -1);
  EXPECT_EQ(time_get_zone_offset(nullptr), -1);
}

// The shifts keep the clock's phase within the second: a zone change never
// costs the clock a fraction of a second.
TEST_F(TimeTest, ShiftsKeepTheSecondsPhase) {
  clk_advance_us(700000);
  ASSERT_EQ(time_set_dst(1), 0);
  ASSERT_EQ(time_set_zone_offset(-100), 0);
  EXPECT_EQ(time_clock_now(), kStart2007 + 3600 - 100);
  clk_advance_us(300000);
  EXPECT_EQ(time_clock_now(), kStart2007 + 3600 - 100 + 1);
}

// Events are stamped with the clock, so in the zone and with daylight saving.
TEST_F(TimeTest, EventsCarryLocalTime) {
  ASSERT_EQ(time_set_zone(19), 0);
  ASSERT_EQ(time_set_dst(1), 0);
  events();
  event_log(LOG_WARNING, LOGMOD_SNTP, "x");
  const std::vector<Event> got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].time, static_cast<uint32_t>(kStart2007 - 7200));
  EXPECT_EQ(console_log_line("*** ", LOG_WARNING, LOGMOD_SNTP, got[0].time, "x"), "*** WARNING 12/31 22:0:0 SNTP: x\n");
}

TEST_F(TimeTest, ZoneFoundFromTheOffsetWhenNoneWasChosen) {
  ASSERT_EQ(time_set_zone_offset(7200), 0);
  uint32_t zone = 0;
  ASSERT_EQ(time_get_zone(&zone), 0);
  EXPECT_EQ(zone, 32u);
  ASSERT_EQ(time_set_zone_offset(100), 0);  // the zone stays chosen now
  ASSERT_EQ(time_get_zone(&zone), 0);
  EXPECT_EQ(zone, 32u);

  time_reset_for_test();
  clk_calendar_set(kStart2007);
  ASSERT_EQ(time_set_zone_offset(100), 0);
  events();
  ASSERT_EQ(time_get_zone(&zone), 0);
  EXPECT_EQ(zone, 25u);
  EXPECT_EQ(time_clock_now(), kStart2007);  // +100, then back to offset 0
  EXPECT_EQ(events(), std::vector<Event>{time_event("Diferenca de fuso definido para 0 segundos")});
  EXPECT_EQ(time_get_zone(nullptr), -1);
}

}  // namespace
