#include "core/system/build_info.h"

#include <array>

namespace {

// The compiler's __DATE__ ("Nov 17 2010") and __TIME__ ("09:45:24") turned
// into the record's forms at compile time.
constexpr const char kDate[] = __DATE__;
constexpr const char kTime[] = __TIME__;

constexpr int month_number() {
  constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (kMonths[i][0] == kDate[0] && kMonths[i][1] == kDate[1] && kMonths[i][2] == kDate[2])
      return i + 1;
  }
  return 1;
}

constexpr char day_tens() { return kDate[4] == ' ' ? '0' : kDate[4]; }

constexpr std::array<char, 20> time_text() {
  const int m = month_number();
  return {day_tens(), kDate[5], '/', static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10),
          '/', kDate[7], kDate[8], kDate[9], kDate[10], ' ', kTime[0], kTime[1], ':', kTime[3],
          kTime[4], ':', kTime[6], kTime[7], '\0'};
}

constexpr std::array<char, 9> date_digits() {
  const int m = month_number();
  return {kDate[7], kDate[8], kDate[9], kDate[10], static_cast<char>('0' + m / 10),
          static_cast<char>('0' + m % 10), day_tens(), kDate[5], '\0'};
}

constexpr std::array<char, 20> kBuildTime = time_text();
constexpr std::array<char, 9> kBuildDate = date_digits();

}  // namespace

const BuildInfo build_info = {"1.0.3", "sdk-robo-5.4.4", kBuildTime.data(), kBuildDate.data()};
