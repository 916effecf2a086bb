#include "commands/xc_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "commands/xc_session.h"
#include "core/config/time_item.h"
#include "core/net/sntp.h"
#include "core/system/datetime.h"
#include "platform/os/printf.h"

namespace {

// Command ids.
enum : uint32_t {
  kGlobalShowSntp = 72,
  kConfigureDaylight = 70,
  kConfigureLocaltimeEnable = 110,
  kConfigureLocaltimeDate = 162,
  kConfigureServerEnable = 103,
  kConfigureServerIpaddr = 105,
  kConfigureServerPolling = 160,
  kConfigureTimezone = 2,
};

// Parameter ids.
enum : uint32_t {
  kParamDaylight = 0,
  kParamYear = 1,
  kParamMonth = 2,
  kParamDay = 3,
  kParamHour = 4,
  kParamMinute = 5,
  kParamSecond = 6,
  kParamServer = 7,
  kParamPolling = 8,
  kParamZone = 9,
};

constexpr uint32_t kDaylightEnable = 0;
constexpr uint32_t kDaylightDisable = 1;
// A choice value outside its set.
constexpr uint32_t kBadChoice = 23;
// Zone words carry the zone index + 12.
constexpr uint32_t kZoneValueBase = 12;

constexpr xcmd_enum_choice kDaylightChoices[] = {
    {"enable", "Enable daylight saving", kDaylightEnable},
    {"disable", "Disable daylight saving", kDaylightDisable},
};

struct Polling {
  uint32_t value;
  uint32_t minutes;
  const char* shown;
};

constexpr Polling kPolling[] = {
    {2, 10, "10 minutes"}, {3, 30, "30 minutes"}, {4, 60, "1 hour"},  {5, 120, "2 hours"},  {6, 300, "5 hours"},
    {7, 720, "12 hours"},  {8, 1440, "1 days"},   {9, 2880, "2 days"}, {10, 7200, "5 days"}, {11, 10080, "1 week"},
};

constexpr xcmd_enum_choice kPollingChoices[] = {
    {"0", "10 minutes", 2},      {"1", "30 minutes", 3}, {"2", "1 hour", 4},  {"3", "2 hours", 5},
    {"4", "5 hours", 6},         {"5", "12 hours", 7},   {"6", "1 day (default)", 8},
    {"7", "2 days", 9},          {"8", "5 days", 10},    {"9", "1 week", 11},
};

const Polling* polling_by_value(uint32_t value) {
  for (const auto& p : kPolling)
    if (p.value == value) return &p;
  return nullptr;
}

const Polling* polling_by_minutes(uint32_t minutes) {
  for (const auto& p : kPolling)
    if (p.minutes == minutes) return &p;
  return nullptr;
}

constexpr xcmd_enum_choice kZoneChoices[] = {
    {"1", "(GMT-12:00) International Date Line West -12*HOUR", 12},
    {"2", "(GMT-11:00) Midway Island, Samoa -11*HOUR", 13},
    {"3", "(GMT-10:00) Hawaii -10*HOUR", 14},
    {"4", "(GMT-09:00) Alaska -9*HOUR", 15},
    {"5", "(GMT-08:00) Pacific Time (US & Canada), Tijuana -8*HOUR", 16},
    {"6", "(GMT-07:00) Arizona -7*HOUR", 17},
    {"7", "(GMT-07:00) Chihuahua, La Paz, Mazatlan -7*HOUR", 18},
    {"8", "(GMT-07:00) Mountain Time (US & Canada) -7*HOUR", 19},
    {"9", "(GMT-06:00) Central America -6*HOUR", 20},
    {"10", "(GMT-06:00) Central Time (US & Canada) -6*HOUR", 21},
    {"11", "(GMT-06:00) Guadalajara, Mexico City, Monterrey -6*HOUR", 22},
    {"12", "(GMT-06:00) Saskatchewan -6*HOUR", 23},
    {"13", "(GMT-05:00) Rio Branco, Bogota, Lima, Quito -5*HOUR", 24},
    {"14", "(GMT-05:00) Eastern Time (US & Canada) -5*HOUR", 25},
    {"15", "(GMT-05:00) Indiana (East) -5*HOUR", 26},
    {"16", "(GMT-04:00) Atlantic Time (Canada) -4*HOUR", 27},
    {"17", "(GMT-04:00) Caracas, La Paz -4*HOUR", 28},
    {"18", "(GMT-04:00) Santiago -4*HOUR", 29},
    {"19", "(GMT-03:30) Newfoundland -210*MIN", 30},
    {"20", "(GMT-03:00) Brasilia -3*HOUR", 31},
    {"21", "(GMT-03:00) Buenos Aires, Georgetown -3*HOUR", 32},
    {"22", "(GMT-03:00) Greenland -3*HOUR", 33},
    {"23", "(GMT-02:00) Mid-Atlantic -2*HOUR", 34},
    {"24", "(GMT-01:00) Azores -1*HOUR", 35},
    {"25", "(GMT-01:00) Cape Verde Is. -1*HOUR", 36},
    {"26", "(GMT) Casablanca, Monrovia 0*HOUR", 37},
    {"27", "(GMT) Greenwich Mean Time: Dublin, Edinburgh, Lisbon, London 0*HOUR", 38},
    {"28", "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna 1*HOUR", 39},
    {"29", "(GMT+01:00) Belgrade, Bratislava, Budapest, Ljubljana, Prague 1*HOUR", 40},
    {"30", "(GMT+01:00) Brussels, Copenhagen, Madrid, Paris 1*HOUR", 41},
    {"31", "(GMT+01:00) Sarajevo, Skopje, Warsaw, Zagreb 1*HOUR", 42},
    {"32", "(GMT+01:00) West Central Africa 1*HOUR", 43},
    {"33", "(GMT+02:00) Athens, Beirut, Istanbul, Minsk 2*HOUR", 44},
    {"34", "(GMT+02:00) Bucharest 2*HOUR", 45},
    {"35", "(GMT+02:00) Cairo 2*HOUR", 46},
    {"36", "(GMT+02:00) Harare, Pretoria 2*HOUR", 47},
    {"37", "(GMT+02:00) Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius 2*HOUR", 48},
    {"38", "(GMT+02:00) Jerusalem 2*HOUR", 49},
    {"39", "(GMT+03:00) Baghdad 3*HOUR", 50},
    {"40", "(GMT+03:00) Kuwait, Riyadh 3*HOUR", 51},
    {"41", "(GMT+03:00) Moscow, St. Petersburg, Volgograd 3*HOUR", 52},
    {"42", "(GMT+03:00) Nairobi 3*HOUR", 53},
    {"43", "(GMT+03:30) Tehran 210*MIN", 54},
    {"44", "(GMT+04:00) Abu Dhabi, Muscat 4*HOUR", 55},
    {"45", "(GMT+04:00) Caucasus Standard Time, Baku, Yerevan 4*HOUR", 56},
    {"46", "(GMT+04:30) Kabul 270*MIN", 57},
    {"47", "(GMT+05:00) Ekaterinburg 5*HOUR", 58},
    {"48", "(GMT+05:00) Islamabad, Karachi, Tashkent 5*HOUR", 59},
    {"49", "(GMT+05:30) Calcutta, Madras, Bombay, New Delhi 330*MIN", 60},
    {"50", "(GMT+05:45) Kathmandu 345*MIN", 61},
    {"51", "(GMT+06:00) Almaty, Novosibirsk 6*HOUR", 62},
    {"52", "(GMT+06:00) Astana, Dhaka 6*HOUR", 63},
    {"53", "(GMT+06:00) Sri Jayawardenepura 6*HOUR", 64},
    {"54", "(GMT+06:30) Yangon (Rangoon) 390*MIN", 65},
    {"55", "(GMT+07:00) Bangkok, Hanoi, Jakarta 7*HOUR", 66},
    {"56", "(GMT+07:00) Krasnoyarsk 7*HOUR", 67},
    {"57", "(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi 8*HOUR", 68},
    {"58", "(GMT+08:00) Irkutsk, Ulaan Bataar 8*HOUR", 69},
    {"59", "(GMT+08:00) Kuala Lumpur, Singapore 8*HOUR", 70},
    {"60", "(GMT+08:00) Perth 8*HOUR", 71},
    {"61", "(GMT+08:00) Taipei 8*HOUR", 72},
    {"62", "(GMT+09:00) Osaka, Sapporo, Tokyo 9*HOUR", 73},
    {"63", "(GMT+09:00) Seoul 9*HOUR", 74},
    {"64", "(GMT+09:00) Yakutsk 9*HOUR", 75},
    {"65", "(GMT+09:30) Adelaide 570*MIN", 76},
    {"66", "(GMT+09:30) Darwin 570*MIN", 77},
    {"67", "(GMT+10:00) Brisbane 10*HOUR", 78},
    {"68", "(GMT+10:00) Canberra, Melbourne, Sydney 10*HOUR", 79},
    {"69", "(GMT+10:00) Guam, Port Moresby 10*HOUR", 80},
    {"70", "(GMT+10:00) Hobart 10*HOUR", 81},
    {"71", "(GMT+10:00) Vladivostok 10*HOUR", 82},
    {"72", "(GMT+11:00) Magadan, Solomon Is., New Caledonia 11*HOUR", 83},
    {"73", "(GMT+12:00) Auckland, Wellington 12*HOUR", 84},
    {"74", "(GMT+12:00) Fiji, Kamchatka, Marshall Is. 12*HOUR", 85},
    {"75", "(GMT+13:00) Nuku'alofa 13*HOUR", 86},
};
static_assert(std::size(kZoneChoices) == kTimeZoneCount);

// The command set follows the SNTP client's own enable flag, so that a
// configuration loaded at start-up or changed from the web is seen at once.
uint32_t sntp_mode() {
  uint32_t on = 0;
  sntp_get_enable(&on);
  return on;
}

// "Sat Dec 12 22:49:40 2026\n"
void clock_text(int64_t clock, char* out, size_t size) { time_format_asctime(clock, out, size); }

// ---- show sntp ----------------------------------------------------------------------

uint32_t show_sntp_branch(uint32_t, xcmd_ctx*) {
  const uint32_t enabled = sntp_mode();
  char now[40];
  clock_text(time_clock_now(), now, sizeof now);
  con_printf("\n");
  con_printf(" Local time  :\t%s ", now);
  uint32_t zone = kTimeZoneNone;
  time_get_zone(&zone);
  const char* label = time_zone_name(zone);
  con_printf("Time  zone  :\t%s  \n", label != nullptr ? label : "");
  uint32_t dst = 0;
  time_get_dst(&dst);
  con_puts(dst == 1 ? "Daylightsave:\tEnabled" : "Daylightsave:\tDisabled");
  if (enabled != 1) {
    con_puts("\n SNTP server is not enabled! ");
    return XCMD_OK;
  }
  con_puts(" SNTP server :\tEnabled");
  char server[16];
  sntp_get_server(server, sizeof server);
  con_printf("  Server ip  :\t%s \n", server);
  uint32_t interval = 0;
  sntp_get_interval(&interval);
  if (const Polling* p = polling_by_minutes(interval)) con_printf("  Polling    :\t%s \n", p->shown);
  uint32_t status = kSntpStatusNone;
  uint32_t last = 0;
  sntp_get_last_status(&status);
  sntp_get_last_time(&last);
  switch (status) {
    case kSntpStatusNone:
      con_printf("  Last connected status:\t%s \n", "off");
      return XCMD_OK;
    case kSntpStatusFailed:
      con_printf("  Last connected status:\t%s \n", "Invalid parameter(s)");
      return XCMD_OK;
    case kSntpStatusBadServer:
      con_printf("  Last connected status:\t%s \n", "Host not found");
      return XCMD_OK;
    case kSntpStatusOk:
      con_printf("  Last connected OK at : \t");
      break;
    case kSntpStatusSocket:
    case kSntpStatusTimeout:
      con_printf("\n  Last connected status Failed at  : \t");
      break;
    default:
      break;
  }
  char when[30];
  clock_text(last, when, sizeof when);
  con_printf("%s \n", when);
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kGlobalShowSntp, show_sntp_branch},
};

// ---- rows ---------------------------------------------------------------------------

constexpr XcmdToken kSntp = xkw("sntp", "Configure SNTP");
constexpr XcmdToken kLocaltime = xkw("localtime", "Configure the local time");
constexpr XcmdToken kServer = xkw("server", "Select a SNTP Server");

const XcmdRow kGlobalRows[] = {
    {kGlobalShowSntp, {xkw("show", "Show configured data"), kSntp}, xchandler_global_show},
};

const XcmdRow kConfigureRows[] = {
    {kConfigureDaylight,
     {kSntp, xkw("daylight", "Enable or disable the daylight saving configuration"),
      xchoice(kParamDaylight, kDaylightChoices)},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
    {kConfigureLocaltimeEnable,
     {kSntp, kLocaltime, xkw("enable", "Enable local time")},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
    {kConfigureLocaltimeDate,
     {kSntp, kLocaltime, xkw("localtime_date", "Set local time"),
      xint(kParamYear, "<2007-2037>", "Enter year", 2007, 2037), xint(kParamMonth, "<1-12>", "Enter month", 1, 12),
      xint(kParamDay, "<1-31>", "Enter date", 1, 31), xint(kParamHour, "<0-23>", "Enter hour", 0, 23),
      xint(kParamMinute, "<0-59>", "Enter minute", 0, 59), xint(kParamSecond, "<0-59>", "Etner second", 0, 59)},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
    {kConfigureServerEnable,
     {kSntp, kServer, xkw("enable", "Enable sntp server")},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
    {kConfigureServerIpaddr,
     {kSntp, kServer, xkw("ipaddr", "Set SNTP server IP address."),
      xtyped(kParamServer, "A.B.C.D", "Enter SNTP server IP address", &xc_type_ipstr)},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
    {kConfigureServerPolling,
     {kSntp, kServer, xkw("polling", "Set SNTP server polling time interval"),
      xchoice(kParamPolling, kPollingChoices)},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
    {kConfigureTimezone,
     {kSntp, xkw("timezone", "Select a correct Timezone "), xchoice(kParamZone, kZoneChoices)},
     xchandler_configure_sntp,
     xcsave_configure_sntp},
};

// ---- exec ---------------------------------------------------------------------------

uint32_t exec_daylight(xcmd_ctx* ctx) {
  uint32_t choice = 0;
  uint32_t r = xcmd_param_get(ctx, kParamDaylight, &choice);
  if (r != XCMD_OK) return r;
  if (choice == kDaylightEnable) {
    if (time_set_dst(1) < 0) xc_warn("Daylight function starting is failed!");
  } else if (choice == kDaylightDisable) {
    if (time_set_dst(0) < 0) xc_warn("Disable daylight function  is failed!");
  } else {
    return kBadChoice;
  }
  return XCMD_OK;
}

uint32_t exec_localtime_date(xcmd_ctx* ctx) {
  uint32_t v[6] = {};
  for (uint32_t i = 0; i < 6; ++i) {
    uint32_t r = xcmd_param_get(ctx, kParamYear + i, &v[i]);
    if (r != XCMD_OK) return r;
  }
  if (sntp_mode() != 0) {
    xc_warn("Warning : Please enable localtime! ");
    return XCMD_OK;
  }
  std::tm date{};
  date.tm_year = static_cast<int>(v[0]) - 1900;
  date.tm_mon = static_cast<int>(v[1]) - 1;
  date.tm_mday = static_cast<int>(v[2]);
  date.tm_hour = static_cast<int>(v[3]);
  date.tm_min = static_cast<int>(v[4]);
  date.tm_sec = static_cast<int>(v[5]);
  if (time_set_datetime(&date) < 0) xc_warn("Set current time failed!");
  return XCMD_OK;
}

uint32_t server_ipaddr(xcmd_ctx* ctx) {
  char address[16];
  uint32_t r = xcmd_param_get(ctx, kParamServer, address);
  if (r != XCMD_OK) return r;
  if (sntp_mode() != 1) {
    xc_warn("Please enable the sntp funtion in advance! ");
    return XCMD_OK;
  }
  char current[kSntpServerMax];
  sntp_get_server(current, sizeof current);
  if (std::strcmp(current, address) == 0) return XCMD_OK;
  if (sntp_set_server(address) != 0) xc_warn("The sntp server set is failed! ");
  return XCMD_OK;
}

uint32_t server_polling(xcmd_ctx* ctx) {
  uint32_t value = 0;
  uint32_t r = xcmd_param_get(ctx, kParamPolling, &value);
  if (r != XCMD_OK) return r;
  const Polling* p = polling_by_value(value);
  if (p == nullptr) return kBadChoice;
  if (sntp_mode() != 1) {
    xc_warn("Please enable sntp server in advance ! ");
    return XCMD_OK;
  }
  if (sntp_set_interval(p->minutes) != 0) xc_warn("Set polling interval failed!");
  return XCMD_OK;
}

uint32_t exec_timezone(xcmd_ctx* ctx) {
  uint32_t value = 0;
  uint32_t r = xcmd_param_get(ctx, kParamZone, &value);
  if (r != XCMD_OK) return r;
  if (value < kZoneValueBase || value >= kZoneValueBase + kTimeZoneCount) return kBadChoice;
  if (time_set_zone(value - kZoneValueBase) != 0) xc_warn("Set timezone failed! ");
  return XCMD_OK;
}

// The SNTP server and polling interval that local time keeps hidden: their
// lines are refused unless SNTP runs, so the text writes them with "sntp
// server enable" first and then goes back to local time, or a restored text
// would lose them.
uint32_t hidden_server(xcmd_ctx* ctx) {
  constexpr uint32_t kFactoryMinutes = 1440;
  char server[kSntpServerMax] = "";
  sntp_get_server(server, sizeof server);
  uint32_t interval = kFactoryMinutes;
  sntp_get_interval(&interval);
  const Polling* p = interval != kFactoryMinutes ? polling_by_minutes(interval) : nullptr;
  if (server[0] == '\0' && p == nullptr) return XCMD_SAVE_END;
  char line[kSntpServerMax + 32];
  uint32_t r = xcmd_save_line(ctx, "sntp server enable");
  if (r == XCMD_OK && server[0] != '\0') {
    std::snprintf(line, sizeof line, "sntp server ipaddr %s", server);
    r = xcmd_save_line(ctx, line);
  }
  if (r == XCMD_OK && p != nullptr) {
    for (const xcmd_enum_choice& c : kPollingChoices) {
      if (c.value != p->value) continue;
      std::snprintf(line, sizeof line, "sntp server polling %s", c.name);
      r = xcmd_save_line(ctx, line);
    }
  }
  return r != XCMD_OK ? r : XCMD_SAVE_LAST;
}

}  // namespace

const XcmdGroup xc_time_global = {"time", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_time_configure = {"time", XcmdModeId::configure, kConfigureRows};

uint32_t xchandler_configure_sntp(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kConfigureDaylight:
      return exec_daylight(ctx);
    case kConfigureLocaltimeEnable:
      if (sntp_set_enable(0) != 0) xc_warn("Warning : Localtime enable failed!");
      return XCMD_OK;
    case kConfigureLocaltimeDate:
      return exec_localtime_date(ctx);
    case kConfigureServerEnable:
      if (sntp_set_enable(1) != 0)
        xc_warn("Sntp server  enable failed!");
      else
        con_puts("Sntp server  is enabled! ");
      return XCMD_OK;
    case kConfigureServerIpaddr:
      return server_ipaddr(ctx);
    case kConfigureServerPolling:
      return server_polling(ctx);
    case kConfigureTimezone:
      return exec_timezone(ctx);
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_sntp(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  const uint32_t mode = sntp_mode();
  switch (id) {
    case kConfigureDaylight: {
      uint32_t dst = 0;
      time_get_dst(&dst);
      if (dst != 1) return XCMD_SAVE_END;
      xcmd_param_set(ctx, kParamDaylight, kDaylightEnable);
      return XCMD_SAVE_LAST;
    }
    case kConfigureLocaltimeEnable:
      return mode == 1 ? XCMD_SAVE_END : hidden_server(ctx);
    case kConfigureLocaltimeDate:
      return XCMD_SAVE_END;
    case kConfigureServerEnable:
      return mode == 1 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kConfigureServerIpaddr: {
      if (mode != 1) return XCMD_SAVE_END;
      char server[16];
      sntp_get_server(server, sizeof server);
      // An empty server is no address: the engine writes an error line.
      xcmd_param_set(ctx, kParamServer, reinterpret_cast<xcmd_value>(server));
      return XCMD_SAVE_LAST;
    }
    case kConfigureServerPolling: {
      if (mode != 1) return XCMD_SAVE_END;
      uint32_t interval = 0;
      sntp_get_interval(&interval);
      const Polling* p = polling_by_minutes(interval);
      // An interval outside the table has no word: an error line.
      xcmd_param_set(ctx, kParamPolling, p != nullptr ? p->value : 0);
      return XCMD_SAVE_LAST;
    }
    case kConfigureTimezone: {
      uint32_t zone = kTimeZoneNone;
      time_get_zone(&zone);
      if (zone >= kTimeZoneCount) return kBadChoice;
      // The line sets the zone's own offset. The factory zone runs at offset
      // 0, which the load's factory default gives back: its line would move
      // the clock of a switch restored from its own text.
      int32_t offset = 0;
      time_get_zone_offset(&offset);
      if (time_zone_offset(zone) != offset) {
        if (zone == kTimeFactoryZone && offset == 0) return XCMD_SAVE_END;
        char note[96];
        std::snprintf(note, sizeof note, "sntp timezone %u (the clock runs at offset %d s, not the zone's)",
                      static_cast<unsigned>(zone + 1), static_cast<int>(offset));
        const uint32_t r = xcmd_save_note(ctx, note);
        return r != XCMD_OK ? r : XCMD_SAVE_END;
      }
      xcmd_param_set(ctx, kParamZone, zone + kZoneValueBase);
      return XCMD_SAVE_LAST;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}
