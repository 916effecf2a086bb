#include "commands/xc_rmon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/log/printable.h"
#include "core/ports/board.h"
#include "managers/port/port_counters.h"
#include "managers/rmon/rmon_probe.h"
#include "managers/rmon/rmon_record.h"
#include "platform/kit/bcm_stat.h"
#include "platform/os/printf.h"

namespace {

// Command ids.
enum : uint32_t {
  // "configure"
  kEvent = 3,
  kAlarm = 102,
  kDelEvent = 64,
  kDelAlarm = 37,
  // "interface"
  kCounter = 33,
  // "global"
  kShowStatistics = 36,
  kShowHistory = 81,
  kShowHistoryIndex = 17,
  kShowAlarm = 25,
  kShowAlarmIndex = 35,
  kShowEvent = 45,
  kShowEventIndex = 29,
  kShowEventlog = 63,
};

// Parameter ids.
enum : uint32_t {
  kPIndex = 0,
  kPEventType = 1,
  kPCommunity = 2,
  kPOwner = 3,
  kPDesc = 4,
  kPInterval = 5,
  kPInterface = 6,
  kPCounter = 7,
  kPSampleType = 8,
  kPStartType = 9,
  kPRising = 10,
  kPFalling = 11,
  kPRisingEvent = 12,
  kPFallingEvent = 13,
};
// First values of the choice sets.
enum : uint32_t { kAbsolute = 17, kDelta = 18, kRising = 19, kFalling = 20, kAll = 21 };
enum : uint32_t { kEnable = 0, kDisable = 1 };

// Groups and tables of the probe, and the columns used here (RFC 2819).
enum : uint32_t { kGStats = 1, kGHistory = 2, kGAlarm = 3, kGEvent = 9 };
enum : uint32_t {
  kStatsStatus = 21,
  kHcStatus = 7,
  kEhSampleIndex = 2,
  kAlarmIndex = 1,
  kAlarmStatus = 12,
  kEventIndex = 1,
  kEventDescription = 2,
  kEventType = 3,
  kEventCommunity = 4,
  kEventLastTimeSent = 5,
  kEventOwner = 6,
  kEventStatus = 7,
  kLogIndex = 2,
  kLogTime = 3,
  kLogDescription = 4,
};
// Row-status operations.
enum : uint32_t { kOpValid = 1, kOpCreate = 2, kOpDelete = 4 };
constexpr uint32_t kValid = 1;
constexpr uint32_t kWriteNow = 3;
constexpr uint32_t kMaxIndex = 65535;
constexpr size_t kTextMax = 127;
// The longest community or owner word, and description, of the commands.
constexpr size_t kWordMax = 20;
constexpr size_t kDescMax = 50;
// The event types the commands name: 1 none, 2 log, 3 trap, 4 log and trap.
constexpr uint32_t kEventTypes = 4;

constexpr char kHandler[] = "xchandler_configure_rmon";

using xc_util::param;

// ---- column access --------------------------------------------------------------------

// 1.3.6.1.2.1.16
constexpr uint32_t kRmonPrefix[] = {1, 3, 6, 1, 2, 1, 16};
constexpr size_t kPrefixLen = std::size(kRmonPrefix);

bool two_indexes(uint32_t group, uint32_t table) { return (group == kGHistory || group == kGEvent) && table == 2; }

// An integer column into *out.
int read_number(uint32_t group, uint32_t table, uint32_t column, RmonInstance* inst, uint32_t exact, uint32_t* out,
                uint8_t type = kRmonAsnInteger) {
  uint8_t buf[8] = {};
  oid_val v{};
  v.type = type;
  v.length = sizeof buf;
  v.value = buf;
  if (xcrmon_column_read(group, table, column, inst, exact, &v) != 0) return 1;
  uint32_t n = 0;
  if (v.length >= sizeof n) std::memcpy(&n, buf, sizeof n);  // integers come as one native 32-bit word
  *out = n;
  return 0;
}

// A text column into out (NUL-terminated, cut to its size).
int read_text(uint32_t group, uint32_t table, uint32_t column, RmonInstance* inst, uint32_t exact, char* out,
              size_t size) {
  char buf[256] = {};
  oid_val v{};
  v.type = kRmonAsnOctetStr;
  v.length = sizeof buf - 1;
  v.value = buf;
  out[0] = '\0';
  if (xcrmon_column_read(group, table, column, inst, exact, &v) != 0) return 1;
  const size_t n = std::min<size_t>({v.length, sizeof buf - 1, size - 1});
  std::memcpy(out, buf, n);
  out[n] = '\0';
  return 0;
}

bool status_valid(uint32_t group, uint32_t table, uint32_t column, uint32_t index) {
  RmonInstance inst{index, 0};
  uint32_t s = 0;
  return read_number(group, table, column, &inst, 1, &s) == 0 && s == kValid;
}

// Checks the value with the table first, then stores it: the command line
// takes the probe's checks as an SNMP manager does. 0 written (also when the
// row is not there), else the refusal.
int write_value(uint32_t group, uint32_t table, uint32_t position, uint32_t index, oid_val* v) {
  int32_t status = 0;
  int32_t rv = rmon_intf_set(group, table, position, index, v, static_cast<int32_t>(kRmonModeCheck), &status);
  if (rv != 0) return rv;
  if (status == kRmonNoSuchName) return 0;
  if (status != kRmonNoError) return status;
  rv = rmon_intf_set(group, table, position, index, v, static_cast<int32_t>(kWriteNow), &status);
  if (rv != 0) return rv;
  return status == kRmonNoSuchName ? 0 : status;
}

int write_number(uint32_t group, uint32_t table, uint32_t position, uint32_t index, uint32_t value) {
  int32_t n = static_cast<int32_t>(value);
  oid_val v{};
  v.type = kRmonAsnInteger;
  v.length = sizeof n;
  v.value = &n;
  return write_value(group, table, position, index, &v);
}

int write_text(uint32_t group, uint32_t table, uint32_t position, uint32_t index, const char* text) {
  char buf[kTextMax + 1] = {};
  const size_t n = strnlen(text, kTextMax);
  std::memcpy(buf, text, n);
  oid_val v{};
  v.type = kRmonAsnOctetStr;
  v.length = static_cast<uint16_t>(n);
  v.value = buf;
  return write_value(group, table, position, index, &v);
}

int write_oid(uint32_t group, uint32_t table, uint32_t position, uint32_t index, const uint32_t* ids, size_t count) {
  uint32_t buf[13] = {};
  std::copy_n(ids, std::min(count, std::size(buf)), buf);
  oid_val v{};
  v.type = kRmonAsnOid;
  v.length = static_cast<uint16_t>(std::min(count, std::size(buf)));
  v.value = buf;
  return write_value(group, table, position, index, &v);
}

// ---- words and names ---------------------------------------------------------------------

// The interface word of an alarm: "g1"/"g2" are 25 and 26, other words are
// decimal 1..24 (leading zeros allowed); 0 for a refused word.
int32_t alarm_port(const char* w) {
  if (w == nullptr || w[0] == '\0') return 0;
  if (w[1] != '\0' && (w[1] < '0' || w[1] > '9')) return 0;
  if ((w[0] < '0' || w[0] > '9') && w[0] != 'g') return 0;
  if (std::strcmp(w, "g1") == 0) return kXcFastPorts + 1;
  if (std::strcmp(w, "g2") == 0) return kXcFastPorts + 2;
  if (w[0] == 'g') return 0;
  int32_t n = 0;
  for (const char* c = w; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || n > kXcFastPorts) return 0;
    n = n * 10 + (*c - '0');
  }
  return n >= 1 && n <= kXcFastPorts ? n : 0;
}

// The word of user port p in alarm lines and listings.
void port_text(uint32_t p, char* out, size_t size) {
  if (p == static_cast<uint32_t>(kXcFastPorts + 1)) {
    std::snprintf(out, size, "g1");
  } else if (p == static_cast<uint32_t>(kXcFastPorts + 2)) {
    std::snprintf(out, size, "g2");
  } else {
    std::snprintf(out, size, "%u", p);
  }
}

// Counter names of etherStats columns 3..19 in the alarm detail.
constexpr const char* kCounterNames[] = {
    "DropEvents",          "Octects",             "Packets",              "BroadcastPkts",
    "MulticastPkts",       "CRCAlignErrors",      "UndersizePkts",        "OversizePkt",
    "Fragments",           "Jabbers",             "Collisions",           "Pkts64Octects",
    "Pkts65to127Octects",  "Pkts128to255Octects", "Pkts256to511Octects",  "Pkts512to1023Octects",
    "Pkts1024to1518Octects",
};
constexpr uint32_t kFirstCounterColumn = 3;
constexpr uint32_t kLastCounterColumn = 19;

// 1.3.6.1.2.1.16.1.1.1.c.p: the etherStats column and port of an alarm
// variable; false for any other variable.
bool counter_variable(const RmonColumnValue& v, uint32_t* column, uint32_t* port) {
  constexpr uint32_t kStats[] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1};
  if (v.length != 12 || !std::equal(std::begin(kStats), std::end(kStats), v.buffer.ids.begin())) return false;
  *column = v.buffer.ids[10];
  *port = v.buffer.ids[11];
  return true;
}

struct Dhms {
  uint32_t d, h, m, s;
};
Dhms dhms(uint32_t ticks) {
  const uint32_t s = ticks / 100;
  return {s / 86400, (s % 86400) / 3600, (s % 3600) / 60, s % 60};
}

// ---- configure commands -------------------------------------------------------------------

// A row this command made and did not finish: leave nothing under creation.
void drop_row(uint32_t group, uint32_t index, bool created) {
  if (created) (void)rmonlite_entry_status_set(group, 1, index, kOpDelete);
}

uint32_t event_create(xcmd_ctx* ctx) {
  uint32_t index = 0;
  uint32_t type = 0;
  char* community = nullptr;
  char* owner = nullptr;
  char* desc = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, kPIndex, &index, &rv) || !param(ctx, kPEventType, &type, &rv) ||
      !param(ctx, kPCommunity, &community, &rv) || !param(ctx, kPOwner, &owner, &rv) ||
      !param(ctx, kPDesc, &desc, &rv)) {
    return rv;
  }
  if (status_valid(kGEvent, 1, kEventStatus, index)) {
    con_puts("Warning: Index collision, please select another one!");
    return XCMD_OK;
  }
  // A row that is there but not valid is taken over with what it holds.
  const bool created = rmonlite_entry_status_set(kGEvent, 1, index, kOpCreate) == 0;
  bool ok = write_number(kGEvent, 1, kEventType - 1, index, type) == 0;
  ok = ok && write_text(kGEvent, 1, kEventDescription - 1, index, desc) == 0;
  ok = ok && write_text(kGEvent, 1, kEventCommunity - 1, index, community) == 0;
  ok = ok && write_text(kGEvent, 1, kEventOwner - 1, index, owner) == 0;
  if (ok) {
    (void)rmonlite_entry_status_set(kGEvent, 1, index, kOpValid);
    ok = status_valid(kGEvent, 1, kEventStatus, index);
  }
  if (!ok) {
    con_puts("error!");
    drop_row(kGEvent, index, created);
  }
  return XCMD_OK;
}

uint32_t alarm_create(xcmd_ctx* ctx) {
  uint32_t index = 0, interval = 0, counter = 0, sample = 0, start = 0;
  uint32_t rising = 0, falling = 0, rising_event = 0, falling_event = 0;
  char* iface = nullptr;
  char* owner = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, kPIndex, &index, &rv) || !param(ctx, kPInterval, &interval, &rv) ||
      !param(ctx, kPInterface, &iface, &rv) || !param(ctx, kPCounter, &counter, &rv) ||
      !param(ctx, kPSampleType, &sample, &rv) || !param(ctx, kPStartType, &start, &rv) ||
      !param(ctx, kPRising, &rising, &rv) || !param(ctx, kPFalling, &falling, &rv) ||
      !param(ctx, kPRisingEvent, &rising_event, &rv) || !param(ctx, kPFallingEvent, &falling_event, &rv) ||
      !param(ctx, kPOwner, &owner, &rv)) {
    return rv;
  }
  if (counter > 16 || (sample != kAbsolute && sample != kDelta) || start < kRising || start > kAll) return 23;
  const int32_t port = alarm_port(iface);
  if (port == 0) {
    xc_warn("Warning: WRONG interface number entered!");
    return XCMD_OK;
  }
  for (uint32_t ev : {rising_event, falling_event}) {
    if (ev != 0 && !status_valid(kGEvent, 1, kEventStatus, ev)) {
      xc_warnf("Warning: Event index %d does not exist!\n", static_cast<int>(ev));
      return XCMD_OK;
    }
  }
  if (status_valid(kGAlarm, 1, kAlarmStatus, index)) {
    con_puts("Warning: Alarm index collision, please select another one!");
    return XCMD_OK;
  }
  const bool created = rmonlite_entry_status_set(kGAlarm, 1, index, kOpCreate) == 0;
  if (write_number(kGAlarm, 1, 1, index, interval) != 0) {
    xc_refuse(LOG_WARNING, LOGMOD_RMON, "%s, var_id=%d, %s!", kHandler, 1, "rmonp set falhou!");
    drop_row(kGAlarm, index, created);
    return XCMD_OK;
  }
  const uint32_t variable[] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, counter + 3, static_cast<uint32_t>(port)};
  struct Write {
    uint32_t position;
    uint32_t value;
  };
  const Write numbers[] = {{3, sample - kAbsolute + 1}, {5, start - kRising + 1}, {6, rising},
                           {7, falling},                {8, rising_event},        {9, falling_event}};
  auto refused = [&](uint32_t position) {
    xc_refuse(LOG_WARNING, LOGMOD_RMON, "%s, var_id=%d, rmonp set failed!", kHandler, static_cast<int>(position));
    drop_row(kGAlarm, index, created);
    return XCMD_OK;
  };
  if (write_oid(kGAlarm, 1, 2, index, variable, std::size(variable)) != 0) return refused(2);
  for (const Write& w : numbers) {
    if (write_number(kGAlarm, 1, w.position, index, w.value) != 0) return refused(w.position);
  }
  if (write_text(kGAlarm, 1, 10, index, owner) != 0) return refused(10);
  (void)rmonlite_entry_status_set(kGAlarm, 1, index, kOpValid);
  if (!status_valid(kGAlarm, 1, kAlarmStatus, index)) {
    // The probe would not start it: nothing is left half made.
    drop_row(kGAlarm, index, created);
    return XCMD_OK;
  }
  event_logf(LOG_INFO, LOGMOD_RMON, "Alarm index=%d, entry modified!\n", static_cast<int>(index));
  return XCMD_OK;
}

uint32_t row_delete(xcmd_ctx* ctx, uint32_t group, const char* warning) {
  uint32_t index = 0;
  uint32_t rv = 0;
  if (!param(ctx, kPIndex, &index, &rv)) return rv;
  // An alarm's line needs its events: one that a valid alarm names stays.
  if (group == kGEvent) {
    if (const uint32_t alarm = rmon_alarm_naming_event(index); alarm != 0) {
      xc_warnf("Warning: Event index %d is used by alarm index %d!\n", static_cast<int>(index),
                 static_cast<int>(alarm));
      return XCMD_OK;
    }
  }
  if (rmonlite_entry_status_set(group, 1, index, kOpDelete) != 0) con_printf(warning, static_cast<int>(index));
  return XCMD_OK;
}

// ---- running configuration ------------------------------------------------------------------

// The walk cursor of one running-configuration pass, kept in that pass's
// per-command memory so that passes running at the same time do not meet.
uint32_t* save_cursor(xcmd_ctx* ctx, uint32_t instance) {
  auto* cursor = static_cast<uint32_t*>(
      xcmd_pcmem_alloc(ctx, xcmd_pcmem_key(&xcsave_configure_rmon), static_cast<uint32_t>(sizeof(uint32_t))));
  if (cursor != nullptr && instance == 0) *cursor = 0;
  return cursor;
}

// A valid row the command cannot make again: the text says so in a comment
// line instead of dropping it silently. The walk goes on after it.
uint32_t left_out(xcmd_ctx* ctx, uint32_t* cursor, const char* note) {
  if (const uint32_t r = xcmd_save_note(ctx, note); r != XCMD_OK) {
    *cursor = 0;
    return r;
  }
  return XCMD_SAVE_SKIP;
}

// The columns of an event that its command line holds.
struct EventLine {
  uint32_t type = 0;
  char desc[kTextMax + 1] = {};
  char community[kTextMax + 1] = {};
  char owner[kTextMax + 1] = {};
};

void event_line_read(uint32_t index, EventLine* e) {
  RmonInstance row{index, 0};
  (void)read_text(kGEvent, 1, kEventDescription, &row, 1, e->desc, sizeof e->desc);
  (void)read_number(kGEvent, 1, kEventType, &row, 1, &e->type);
  (void)read_text(kGEvent, 1, kEventCommunity, &row, 1, e->community, sizeof e->community);
  (void)read_text(kGEvent, 1, kEventOwner, &row, 1, e->owner, sizeof e->owner);
}

bool text_blank(char c) { return c == ' ' || c == '\t'; }
bool text_line_end(char c) { return c == '\r' || c == '\n'; }

// A word parameter of the commands reads back the same text: 1 to kWordMax
// characters without blanks.
bool word_fits_command(const char* s) {
  const size_t n = std::strlen(s);
  return n >= 1 && n <= kWordMax && std::none_of(s, s + n, [](char c) { return text_blank(c) || text_line_end(c); });
}

// The description (the rest of the line): 1 to kDescMax characters, the
// first not a blank (the reader skips blanks before it).
bool desc_fits_command(const char* s) {
  const size_t n = std::strlen(s);
  return n >= 1 && n <= kDescMax && !text_blank(s[0]) && std::none_of(s, s + n, text_line_end);
}

// An event the command can make again. Others (made through SNMP or the
// web: an empty community, a long owner) are left out of the running
// configuration rather than written as a line that the read-back refuses.
bool event_fits_command(const EventLine& e) {
  return e.type >= 1 && e.type <= kEventTypes && desc_fits_command(e.desc) && word_fits_command(e.community) &&
         word_fits_command(e.owner);
}

// The event has a line in the running configuration.
bool event_written(uint32_t index) {
  if (!status_valid(kGEvent, 1, kEventStatus, index)) return false;
  EventLine e;
  event_line_read(index, &e);
  return event_fits_command(e);
}

uint32_t save_event(uint32_t instance, xcmd_ctx* ctx) {
  uint32_t* cursor = save_cursor(ctx, instance);
  if (cursor == nullptr) return XCMD_E_NOMEM;
  if (*cursor > kMaxIndex) {
    *cursor = 0;
    return XCMD_SAVE_END;
  }
  RmonInstance at{*cursor, 0};
  uint32_t index = 0;
  if (read_number(kGEvent, 1, kEventIndex, &at, 0, &index) != 0) {
    *cursor = 0;
    return XCMD_SAVE_END;
  }
  *cursor = at.index;
  if (!status_valid(kGEvent, 1, kEventStatus, at.index)) return XCMD_SAVE_SKIP;
  EventLine e;
  event_line_read(at.index, &e);
  if (!event_fits_command(e)) {
    char note[96];
    std::snprintf(note, sizeof note, "rmon event index %u (its type or texts do not fit the command)", at.index);
    return left_out(ctx, cursor, note);
  }
  for (auto [id, value] : {std::pair<uint32_t, xcmd_value>{kPIndex, at.index},
                           {kPDesc, reinterpret_cast<xcmd_value>(e.desc)},
                           {kPEventType, e.type},
                           {kPCommunity, reinterpret_cast<xcmd_value>(e.community)},
                           {kPOwner, reinterpret_cast<xcmd_value>(e.owner)}}) {
    if (const uint32_t r = xcmd_param_set(ctx, id, value); r != XCMD_OK) {
      *cursor = 0;
      return r;
    }
  }
  RmonInstance next{at.index, 0};
  uint32_t status = 0;
  if (read_number(kGEvent, 1, kEventStatus, &next, 0, &status) != 0) {
    *cursor = 0;
    return XCMD_SAVE_LAST;
  }
  if (status != kValid) *cursor = next.index;
  return XCMD_SAVE_NEXT;
}

// An alarm the command can make again: a counter of a user port and values
// within the command's ranges. Others (made through SNMP or the web) are left
// out rather than written as a line that the read-back would refuse.
bool alarm_fits_command(uint32_t interval, uint32_t column, uint32_t port, const uint32_t* values, size_t count,
                        const char* owner) {
  if (interval > 3600 || column < kFirstCounterColumn || column > kLastCounterColumn) return false;
  if (port < 1 || port > static_cast<uint32_t>(kXcUserPorts)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (values[i] > kMaxIndex) return false;
  }
  return word_fits_command(owner);
}

uint32_t save_alarm(uint32_t instance, xcmd_ctx* ctx) {
  uint32_t* cursor = save_cursor(ctx, instance);
  if (cursor == nullptr) return XCMD_E_NOMEM;
  if (*cursor > kMaxIndex) {
    *cursor = 0;
    return XCMD_SAVE_END;
  }
  RmonColumnValue v;
  if (xcrmon_alarm_column_get(*cursor, &v, 0) != 0) {
    *cursor = 0;
    return XCMD_SAVE_END;
  }
  const uint32_t index = v.number;
  *cursor = index;
  if (xcrmon_alarm_column_get(index, &v, 11) != 0 || v.number != kValid) return XCMD_SAVE_SKIP;
  // Positions 1, 3, 5..9, then the variable and the owner.
  constexpr uint32_t kPositions[] = {1, 3, 5, 6, 7, 8, 9};
  uint32_t n[std::size(kPositions)] = {};
  for (size_t i = 0; i < std::size(kPositions); ++i) {
    if (xcrmon_alarm_column_get(index, &v, kPositions[i]) != 0) return XCMD_SAVE_SKIP;
    n[i] = v.number;
  }
  RmonColumnValue variable;
  RmonColumnValue owner;
  if (xcrmon_alarm_column_get(index, &variable, 2) != 0 || xcrmon_alarm_column_get(index, &owner, 10) != 0) {
    return XCMD_SAVE_SKIP;
  }
  uint32_t column = 0;
  uint32_t port = 0;
  const uint32_t ranged[] = {n[3], n[4], n[5], n[6]};
  if (!counter_variable(variable, &column, &port) || n[1] < 1 || n[1] > 2 || n[2] < 1 || n[2] > 3 ||
      !alarm_fits_command(n[0], column, port, ranged, std::size(ranged), owner.buffer.text.data())) {
    char note[96];
    std::snprintf(note, sizeof note, "rmon alarm index %u (its variable or values do not fit the command)", index);
    return left_out(ctx, cursor, note);
  }
  // The command takes an alarm only after the events it names: one whose
  // event has no line above it (deleted through SNMP, or one the command
  // cannot express) would be refused when the text is read back.
  for (uint32_t ev : {n[5], n[6]}) {
    if (ev == 0 || event_written(ev)) continue;
    char note[96];
    std::snprintf(note, sizeof note, "rmon alarm index %u (its event %u %s)", index, ev,
                  status_valid(kGEvent, 1, kEventStatus, ev) ? "is left out" : "does not exist");
    return left_out(ctx, cursor, note);
  }
  char word[4];
  port_text(port, word, sizeof word);
  const std::pair<uint32_t, xcmd_value> sets[] = {
      {kPIndex, index},
      {kPInterval, n[0]},
      {kPInterface, reinterpret_cast<xcmd_value>(word)},
      {kPCounter, column - 3},
      {kPSampleType, n[1] + 16},
      {kPStartType, n[2] + 18},
      {kPRising, n[3]},
      {kPFalling, n[4]},
      {kPRisingEvent, n[5]},
      {kPFallingEvent, n[6]},
      {kPOwner, reinterpret_cast<xcmd_value>(owner.buffer.text.data())},
  };
  for (const auto& [id, value] : sets) {
    if (const uint32_t r = xcmd_param_set(ctx, id, value); r != XCMD_OK) {
      *cursor = 0;
      return r;
    }
  }
  return XCMD_SAVE_NEXT;
}

// ---- show ------------------------------------------------------------------------------

struct StatLine {
  bcm_stat_val_t type;
  const char* shown;
  const char* failed;
  bool failed_puts;
};
constexpr StatLine kStatLines[] = {
    {snmpEtherStatsDropEvents, "DropEvents\t\t%u\t\t\t", "DropEvents\t\t--\t\t\t", false},
    {snmpEtherStatsMulticastPkts, "MulticastPkts\t\t%u\n", "MulticastPkts\t\t--", true},
    {snmpEtherStatsBroadcastPkts, "BroadcastPkts\t\t%u\t\t\t", "BroadcastPkts\t\t--\t\t\t", false},
    {snmpEtherStatsUndersizePkts, "UndersizePkts\t\t%u\n", "UndersizePkts\t\t--", true},
    {snmpEtherStatsOversizePkts, "OversizePkts\t\t%u\t\t\n", "OversizePkts\t\t--\t\t", true},
    {snmpEtherStatsFragments, "Fragments\t\t%u\t\t\t", "Fragments\t\t--\t\t\t", false},
    {snmpEtherStatsJabbers, "Jabbers\t\t\t%u\t\n", "Jabbers\t\t\t--\t", true},
    {snmpEtherStatsCollisions, "Collisions\t\t%u\t\t\t", "Collisions\t\t--\t\t\t", false},
    {snmpEtherStatsCRCAlignErrors, "CRCAlignErr\t\t%u\t\n", "CRCAlignErr\t\t--\t", true},
    {snmpEtherStatsOctets, "TotalOctets\t\t%u\t\t\t", "TotalOctets\t\t--\t\t\t", false},
    {snmpEtherStatsPkts, "TotalPkts\t\t%u\t\n", "TotalPkts\t\t--\t", true},
    {snmpEtherStatsPkts64Octets, "64 BytePkts\t\t%u\t\t\t", "64 BytePkts\t\t--\t\t\t", false},
    {snmpEtherStatsPkts65to127Octets, "65-127 BytePkts\t\t%u\t\n", "65-127 BytePkts\t\t--\t", true},
    {snmpEtherStatsPkts128to255Octets, "128-255 BytePkts\t%u\t\t\t", "128-255 BytePkts \t  --\t\t", false},
    {snmpEtherStatsPkts256to511Octets, "256-511 BytePkts\t%u\t\n", "256-511 BytePkts\t--\t", true},
    {snmpEtherStatsPkts512to1023Octets, "512-1023 BytePkts\t%u\t\t\t", "512-1023 BytePkts\t--\t\t\t", false},
    {snmpEtherStatsPkts1024to1518Octets, "1024-1518 BytePkts\t%u\t\n", "1024-1518 BytePkts\t--\t", true},
};

uint32_t show_statistics(uint32_t, xcmd_ctx* ctx) {
  char* text = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, 0, &text, &rv)) return rv;
  const int32_t p = xcmd_uport_parse(text);
  if (p == 0) {
    con_printf(" Warning: Invalid input, please input 1-%d,g1-g2!\n", kXcFastPorts);
    return XCMD_OK;
  }
  con_printf("\n");
  con_puts("\t\t\tSummary\t\t\t\t\t\tSummary");
  con_puts("-------------------------------------------------------------------------------- ");
  for (const StatLine& s : kStatLines) {
    uint32_t value = 0;
    if (port_counters_get32(p, s.type, &value) == 0) {
      con_printf(s.shown, value);
    } else if (s.failed_puts) {
      con_puts(s.failed);
    } else {
      con_printf("%s", s.failed);
    }
  }
  return XCMD_OK;
}

// Indexes of the valid rows of one table.
void list_indexes(uint32_t group, const char* heading) {
  con_puts(heading);
  for (uint32_t at = 0;;) {
    uint32_t index = 0;
    bool valid = false;
    if (group == kGAlarm) {
      RmonColumnValue v;
      if (xcrmon_alarm_column_read(at, &v, 0, 0) != 0) break;
      index = v.number;
      valid = xcrmon_alarm_column_read(index, &v, 11, 1) == 0 && v.number == kValid;
    } else {
      RmonInstance inst{at, 0};
      uint32_t status = 0;
      const uint32_t column = group == kGHistory ? kHcStatus : kEventStatus;
      if (read_number(group, 1, column, &inst, 0, &status) != 0) break;
      index = inst.index;
      valid = status == kValid;
    }
    if (index > kMaxIndex || index <= at) break;
    if (valid) {
      if (group == kGHistory && index > static_cast<uint32_t>(kXcFastPorts) && index <= 26) {
        con_puts(index == 25 ? "g1" : "g2");
      } else {
        con_printf("%d\n", static_cast<int>(index));
      }
    }
    at = index;
  }
  con_printf("\n");
}

uint32_t show_history_list(uint32_t, xcmd_ctx*) {
  list_indexes(kGHistory, "\nall available index numbers:");
  return XCMD_OK;
}
uint32_t show_alarm_list(uint32_t, xcmd_ctx*) {
  list_indexes(kGAlarm, "\nAll available index numbers:");
  return XCMD_OK;
}
uint32_t show_event_list(uint32_t, xcmd_ctx*) {
  list_indexes(kGEvent, "\nAll available index numbers:");
  return XCMD_OK;
}

uint32_t show_history(uint32_t, xcmd_ctx* ctx) {
  uint32_t n = 0;
  uint32_t rv = 0;
  if (!param(ctx, 2, &n, &rv)) return rv;
  RmonInstance control{n, 0};
  uint32_t status = 0;
  if (read_number(kGHistory, 1, kHcStatus, &control, 1, &status) != 0) {
    con_printf("Warning: History index %d does not exist!\n", static_cast<int>(n));
    return XCMD_OK;
  }
  if (status != kValid) {
    con_printf("Warning: History index %d is disabled !\n", static_cast<int>(n));
    return XCMD_OK;
  }
  con_puts("IDX     DE    OCT       PKT     BC     MC     CRC  UD   OV   FM  JB  COL  UT");
  con_puts("---------------------------------------------------------------------------");
  // Columns after the sample index, with their formats.
  constexpr struct {
    uint32_t column;
    const char* format;
  } kColumns[] = {{4, "%-6u"},  {5, "%-10u"}, {6, "%-8u"}, {7, "%-7u"},  {8, "%-7u"},  {9, "%-5u"},
                  {10, "%-5u"}, {11, "%-5u"}, {12, "%-4u"}, {13, "%-4u"}, {14, "%-5u"}, {15, "%-u\n"}};
  for (uint32_t s = 0; s < 65536;) {
    RmonInstance at{n, s};
    uint32_t sample = 0;
    if (read_number(kGHistory, 2, kEhSampleIndex, &at, 0, &sample) != 0 || at.index != n || at.sub <= s) break;
    con_printf("%-8u", at.sub);
    for (const auto& c : kColumns) {
      RmonInstance row = at;
      uint32_t v = 0;
      const uint8_t type = c.column == 15 ? kRmonAsnInteger : kRmonAsnCounter32;
      if (read_number(kGHistory, 2, c.column, &row, 1, &v, type) != 0) v = 0;
      con_printf(c.format, v);
    }
    s = at.sub;
  }
  return XCMD_OK;
}

uint32_t show_alarm(uint32_t, xcmd_ctx* ctx) {
  uint32_t n = 0;
  uint32_t rv = 0;
  if (!param(ctx, 1, &n, &rv)) return rv;
  RmonColumnValue v;
  if (xcrmon_alarm_column_read(n, &v, 11, 1) != 0 || v.number != kValid) {
    con_printf("Warning: Alarm index %d does not exist!\n", static_cast<int>(n));
    return XCMD_OK;
  }
  con_printf("%-18s  %d\n", "Index:", static_cast<int>(n));
  if (xcrmon_alarm_column_read(n, &v, 1, 1) != 0) return XCMD_OK;
  con_printf("%-18s  %d\n", "Interval:", static_cast<int>(v.number));
  if (xcrmon_alarm_column_read(n, &v, 2, 1) != 0) return XCMD_OK;
  uint32_t column = 0;
  uint32_t port = 0;
  if (counter_variable(v, &column, &port)) {
    if (column >= kFirstCounterColumn && column <= kLastCounterColumn) {
      con_printf("%-18s  %s.", "Variable:", kCounterNames[column - kFirstCounterColumn]);
    }
    char word[12];
    port_text(port, word, sizeof word);
    con_puts(word);
  } else {
    // A variable made through SNMP that is no port counter: shown whole.
    char dotted[13 * 11 + 1] = {};
    size_t used = 0;
    for (uint32_t i = 0; i < v.length && i < v.buffer.ids.size(); ++i) {
      const int w = std::snprintf(dotted + used, sizeof dotted - used, i == 0 ? "%u" : ".%u", v.buffer.ids[i]);
      if (w < 0 || static_cast<size_t>(w) >= sizeof dotted - used) break;
      used += static_cast<size_t>(w);
    }
    con_printf("%-18s  %s\n", "Variable:", dotted);
  }
  if (xcrmon_alarm_column_read(n, &v, 3, 1) != 0) return XCMD_OK;
  con_printf("%-18s  %s\n", "Sample_type:", v.number == 1 ? "Absolute" : "Delta");
  if (xcrmon_alarm_column_read(n, &v, 4, 1) != 0) return XCMD_OK;
  con_printf("%-18s  %d\n", "Value:", static_cast<int>(v.number));
  if (xcrmon_alarm_column_read(n, &v, 5, 1) != 0) return XCMD_OK;
  if (v.number >= 1 && v.number <= 3) {
    constexpr const char* kStart[] = {"Rising", "Falling", "All"};
    con_printf("%-18s  %s\n", "Startup Alarm:", kStart[v.number - 1]);
  }
  constexpr struct {
    uint32_t position;
    const char* label;
  } kNumbers[] = {{6, "Rthreshold:"}, {7, "Fthreshold:"}, {8, "Risingeventindex:"}, {9, "Fallingeventindex:"}};
  for (const auto& c : kNumbers) {
    if (xcrmon_alarm_column_read(n, &v, c.position, 1) != 0) return XCMD_OK;
    con_printf("%-18s  %d\n", c.label, static_cast<int>(v.number));
  }
  if (xcrmon_alarm_column_read(n, &v, 10, 1) != 0) return XCMD_OK;
  con_printf("%-18s  %s\n", "Owner:", PrintableText(v.buffer.text.data()).c_str());
  return XCMD_OK;
}

uint32_t show_event(uint32_t, xcmd_ctx* ctx) {
  uint32_t n = 0;
  uint32_t rv = 0;
  if (!param(ctx, 1, &n, &rv)) return rv;
  if (!status_valid(kGEvent, 1, kEventStatus, n)) {
    con_printf("Warning: Event index %d does not exist!\n", static_cast<int>(n));
    return XCMD_OK;
  }
  RmonInstance row{n, 0};
  EventLine e;
  event_line_read(n, &e);
  uint32_t sent = 0;
  (void)read_number(kGEvent, 1, kEventLastTimeSent, &row, 1, &sent, kRmonAsnTimeTicks);
  con_printf("%-15s  %d\n", "Index:", static_cast<int>(n));
  con_printf("%-15s  %s\n", "Description:", PrintableText(e.desc).c_str());
  if (e.type >= 1 && e.type <= kEventTypes) {
    constexpr const char* kTypes[kEventTypes] = {"None", "Log", "SNMP-Trap", "Log and Trap"};
    con_printf("%-15s  %s\n", "Event Type:", kTypes[e.type - 1]);
  }
  con_printf("%-15s  %s\n", "Community:", PrintableText(e.community).c_str());
  const Dhms t = dhms(sent);
  con_printf("%-15s  %dD: %dH: %dM: %dS\n", "Last Time Sent:", static_cast<int>(t.d), static_cast<int>(t.h),
             static_cast<int>(t.m), static_cast<int>(t.s));
  con_printf("%-15s  %s\n", "Owner:", PrintableText(e.owner).c_str());
  return XCMD_OK;
}

uint32_t show_eventlog(uint32_t, xcmd_ctx* ctx) {
  uint32_t n = 0;
  uint32_t rv = 0;
  if (!param(ctx, 1, &n, &rv)) return rv;
  xcrmon_eventlog_show(n);
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowStatistics, show_statistics}, {kShowHistory, show_history_list}, {kShowHistoryIndex, show_history},
    {kShowAlarm, show_alarm_list},      {kShowAlarmIndex, show_alarm},     {kShowEvent, show_event_list},
    {kShowEventIndex, show_event},      {kShowEventlog, show_eventlog},
};

// ---- rows ----------------------------------------------------------------------------------

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowRmon = xkw("rmon", "Display RMON information");
constexpr XcmdToken kShowHistoryKw = xkw("history", "Display RMON history");
constexpr XcmdToken kShowAlarmKw = xkw("alarm", "Display RMON Alarm");
constexpr XcmdToken kShowEventKw = xkw("event", "Display RMON Event");

const XcmdRow kGlobalRows[] = {
    {kShowStatistics,
     {kShow, kShowRmon, xkw("statistics", "Display port summary statistics"),
      xword(0, "1-24,g1-g2", "Switch interface index", 1, 2)},
     xchandler_global_show},
    {kShowHistory, {kShow, kShowRmon, kShowHistoryKw}, xchandler_global_show},
    {kShowHistoryIndex,
     {kShow, kShowRmon, kShowHistoryKw, xkw("index", "Enabled Rmon history index"),
      xint(2, nullptr, "Enter the history index", 1, 52)},
     xchandler_global_show},
    {kShowAlarm, {kShow, kShowRmon, kShowAlarmKw}, xchandler_global_show},
    {kShowAlarmIndex,
     {kShow, kShowRmon, kShowAlarmKw, xkw("index", "Display alarm table"),
      xint(1, nullptr, "Enter the alarm index", 1, 65535)},
     xchandler_global_show},
    {kShowEvent, {kShow, kShowRmon, kShowEventKw}, xchandler_global_show},
    {kShowEventIndex,
     {kShow, kShowRmon, kShowEventKw, xkw("index", "Display event table"),
      xint(1, nullptr, "Enter the event index", 1, 65535)},
     xchandler_global_show},
    {kShowEventlog,
     {kShow, kShowRmon, xkw("eventlog", "Display event log"), xkw("event_index", "The event index"),
      xint(1, nullptr, "Enter the event index", 1, 65535)},
     xchandler_global_show},
};

constexpr xcmd_enum_choice kCounterChoices[] = {
    {"1", "DropEvents", 0},
    {"2", "Octects", 1},
    {"3", "Packets", 2},
    {"4", "BroadcastPkts", 3},
    {"5", "MulticastPkts", 4},
    {"6", "CRCAlignErrors", 5},
    {"7", "UndersizePkts", 6},
    {"8", "OversizePkts", 7},
    {"9", "Fragments", 8},
    {"10", "Jabbers", 9},
    {"11", "Collisions", 10},
    {"12", "Pkts64Octects", 11},
    {"13", "Pkts65to127Octects", 12},
    {"14", "Pkts128to255Octects", 13},
    {"15", "Pkts256to511Octects", 14},
    {"16", "Pkts512to1023Octects", 15},
    {"17", "Pkts1024to1518Octects", 16},
};
constexpr xcmd_enum_choice kSampleChoices[] = {
    {"absolute", "Absolute Sample_Type", kAbsolute},
    {"delta", "Delta Sample_Type", kDelta},
};
constexpr xcmd_enum_choice kStartChoices[] = {
    {"rising", "Specify alarm type to Rising Threshold", kRising},
    {"falling", "Specify alarm type to Falling Threshold", kFalling},
    {"all", "Specify alarm type to BOTH", kAll},
};
constexpr xcmd_enum_choice kCounterSwitch[] = {
    {"enable", "Enable RMON counter capability on a port", kEnable},
    {"disable", "Disable RMON counter capability on a port", kDisable},
};

constexpr XcmdToken kRmon = xkw("rmon", "Configure Remote Monitoring");
constexpr XcmdToken kOwnerKw = xkw("owner", "The entry creator");
constexpr XcmdToken kOwner = xword(kPOwner, nullptr, "The entry creator", 1, kWordMax);
constexpr XcmdToken kDel = xkw("del", "RMON delete command");
constexpr XcmdToken kIndexValue = xint(kPIndex, nullptr, "The index value", 1, 65535);
constexpr XcmdToken kEventNumber =
    xint(kPEventType, nullptr, "1:None, 2:Log, 3:SNMP-Trap, 4:Log and Trap", 1, kEventTypes);
constexpr XcmdToken event_ref(uint32_t id) {
  return xint(id, nullptr, "The index of the event, 0 means none", 0, 65535);
}

const XcmdRow kConfigureRows[] = {
    {kEvent,
     {kRmon, xkw("event", "RMON event creation"), xkw("index", "The event index"),
      xint(kPIndex, nullptr, "The event index", 1, 65535), xkw("event_type", "Type of the event"), kEventNumber,
      xkw("community", "Community of SNMP trap"),
      xword(kPCommunity, nullptr, "Community of SNMP trap", 1, kWordMax, kXcmdSecret), kOwnerKw, kOwner,
      xkw("desc", "Description of the event"), xline(kPDesc, nullptr, "Description of the event", 1, kDescMax)},
     xchandler_configure_rmon, xcsave_configure_rmon},
    {kAlarm,
     {kRmon, xkw("alarm", "RMON alarm creation"), xkw("index", "The alarm index"),
      xint(kPIndex, nullptr, "The alarm index", 1, 65535), xkw("interval", "Interval of sampling"),
      xint(kPInterval, nullptr, "Interval of sampling", 0, 3600), xkw("interface", "The port number"),
      xword(kPInterface, nullptr, "1-24,g1-g2", 1, 2), xkw("counter", "Etherstatistics counter"),
      xchoice(kPCounter, kCounterChoices), xkw("sample_type", "The method of sampling"),
      xchoice(kPSampleType, kSampleChoices), xkw("start_type", "Start of the alarm"),
      xchoice(kPStartType, kStartChoices), xkw("rthreshold", "Specify a rising threshold"),
      xint(kPRising, nullptr, "Rising threshold", 0, 65535), xkw("fthreshold", "Specify a falling threshold"),
      xint(kPFalling, nullptr, "Falling threshold", 0, 65535), xkw("reindex", "Rising Event Index"),
      event_ref(kPRisingEvent),
      xkw("feindex", "Falling Event Index"),
      event_ref(kPFallingEvent),
      kOwnerKw, kOwner},
     xchandler_configure_rmon, xcsave_configure_rmon},
    {kDelEvent, {kRmon, kDel, xkw("event", "Event  delete"), xkw("index", "The event index"), kIndexValue},
     xchandler_configure_rmon, xcsave_configure_rmon},
    {kDelAlarm, {kRmon, kDel, xkw("alarm", "Alarm  delete"), xkw("index", "The alarm index"), kIndexValue},
     xchandler_configure_rmon, xcsave_configure_rmon},
};

const XcmdRow kInterfaceRows[] = {
    {kCounter,
     {xkw("rmon-counter", "Configure RMON counter capability on a port"), xchoice(0, kCounterSwitch)},
     xchandler_interface_rmon_counter, xcsave_interface_rmon_counter},
};

int counter_probe(int32_t uport) {
  return uport >= 1 && uport <= kXcUserPorts ? xcrmon_port_counter_enabled(static_cast<uint32_t>(uport)) : 0;
}

}  // namespace

const XcmdGroup xc_rmon_global = {"rmon", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_rmon_configure = {"rmon", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_rmon_interface = {"rmon", XcmdModeId::interface, kInterfaceRows, {}, counter_probe};

uint32_t xcleftout_rmon(xcmd_ctx* ctx) {
  std::vector<std::string> notes;
  rmon_record_unwritten(notes);
  return xc_left_out_notes(ctx, notes);
}

// ---- column reads ----------------------------------------------------------------------------

int xcrmon_column_read(uint32_t group, uint32_t table, uint32_t column, RmonInstance* instance, uint32_t exact,
                       oid_val* result) {
  if (instance == nullptr || result == nullptr) return 1;
  const bool two = two_indexes(group, table);
  const uint16_t count = two ? 13 : 12;
  uint32_t name[13] = {};
  std::copy_n(kRmonPrefix, kPrefixLen, name);
  name[7] = group;
  name[8] = table;
  name[9] = 1;
  name[10] = column;
  name[11] = instance->index;
  name[12] = two ? instance->sub : 0;
  uint32_t work[13] = {};
  std::copy_n(name, count, work);
  uint16_t work_count = count;
  oid_string full{name, count};
  int32_t status = 0;
  int32_t no_row = 0;
  oid_val* res = result;
  RmonApplRequest req{};
  req.op = 1;
  req.column = &full;
  req.instance = work;
  req.instance_len = &work_count;
  req.exact = exact != 0 ? 1u : 0u;
  req.value = &res;
  req.status = &status;
  req.result = &no_row;
  if (rmonprobe_applop_get(&req) != 0 || no_row == 2) return 1;
  if (exact == 0) {
    // The row found must still be in the column asked for.
    if (work[7] != group || work[8] != table || work[10] != column) return 1;
    instance->index = work[11];
    instance->sub = two ? work[12] : 0;
  }
  return 0;
}

int xcrmon_port_counter_enabled(uint32_t uport) { return status_valid(kGStats, 1, kStatsStatus, uport) ? 1 : 0; }

int xcrmon_alarm_column_read(uint32_t index, RmonColumnValue* out, uint32_t position, uint32_t exact) {
  if (out == nullptr || position > 11) return 1;
  RmonInstance inst{index, 0};
  const uint32_t column = position + 1;
  if (position == 2) {
    oid_val v{};
    v.type = kRmonAsnOid;
    v.length = static_cast<uint16_t>(out->buffer.ids.size());
    v.value = out->buffer.ids.data();
    out->buffer.ids.fill(0);
    if (xcrmon_column_read(kGAlarm, 1, column, &inst, exact, &v) != 0) return 1;
    out->length = std::min<uint32_t>(v.length, static_cast<uint32_t>(out->buffer.ids.size()));
    return 0;
  }
  if (position == 10) {
    if (read_text(kGAlarm, 1, column, &inst, exact, out->buffer.text.data(), out->buffer.text.size()) != 0) return 1;
    out->length = static_cast<uint32_t>(std::strlen(out->buffer.text.data()));
    return 0;
  }
  uint32_t n = 0;
  if (read_number(kGAlarm, 1, column, &inst, exact, &n) != 0) return 1;
  out->number = position == 0 ? inst.index : n;
  return 0;
}

int xcrmon_alarm_column_get(uint32_t index, RmonColumnValue* out, uint32_t position) {
  return xcrmon_alarm_column_read(index, out, position, position == 0 ? 0 : 1);
}

void xcrmon_eventlog_show(uint32_t n) {
  if (!status_valid(kGEvent, 1, kEventStatus, n)) {
    con_printf("Warning: Event index %d does not exist!\n", static_cast<int>(n));
    return;
  }
  con_puts("LogIndex\tLogTime                \tLogDescription");
  con_puts("------------------------------------------------------");
  for (uint32_t l = 0;;) {
    RmonInstance at{n, l};
    uint32_t log_index = 0;
    if (read_number(kGEvent, 2, kLogIndex, &at, 0, &log_index) != 0 || at.index != n || at.sub <= l) break;
    con_printf("%-8d\t", static_cast<int>(at.sub));
    RmonInstance row = at;
    uint32_t ticks = 0;
    char desc[256];
    if (read_number(kGEvent, 2, kLogTime, &row, 1, &ticks, kRmonAsnTimeTicks) != 0 ||
        read_text(kGEvent, 2, kLogDescription, &row, 1, desc, sizeof desc) != 0) {
      con_puts("Error: show rmon event_log failed !");
      break;
    }
    const Dhms t = dhms(ticks);
    con_printf("%dD:%02dH:%02dM:%02dS", static_cast<int>(t.d), static_cast<int>(t.h), static_cast<int>(t.m),
               static_cast<int>(t.s));
    con_printf("\t\t%s\n", PrintableText(desc).c_str());
    l = at.sub;
  }
}

// ---- exec and save handlers --------------------------------------------------------------------

uint32_t xchandler_configure_rmon(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kEvent:
      return event_create(ctx);
    case kAlarm:
      return alarm_create(ctx);
    case kDelEvent:
      return row_delete(ctx, kGEvent, "Warning: Event index %d does not exist!\n");
    case kDelAlarm:
      return row_delete(ctx, kGAlarm, "Warning: Alarm index %d does not exist!\n");
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_rmon(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  switch (id) {
    case kEvent:
      return save_event(instance, ctx);
    case kAlarm:
      return save_alarm(instance, ctx);
    case kDelEvent:
    case kDelAlarm:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_rmon_counter(uint32_t id, xcmd_ctx* ctx) {
  if (id != kCounter) return XCMD_E_WRONG_COMMAND;
  uint32_t v = 0;
  uint32_t rv = 0;
  if (!param(ctx, 0, &v, &rv)) return rv;
  if (v != kEnable && v != kDisable) return 23;
  const int32_t p = xc_interface_port(ctx);
  if (p < 1) return XCMD_OK;
  (void)rmonlite_entry_status_set(kGStats, 1, static_cast<uint32_t>(p), v == kEnable ? kOpValid : kOpDelete);
  return XCMD_OK;
}

uint32_t xcsave_interface_rmon_counter(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kCounter) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_save_port(ctx);
  if (p < 1 || xcrmon_port_counter_enabled(static_cast<uint32_t>(p)) == 0) return XCMD_SAVE_END;
  if (const uint32_t r = xcmd_param_set(ctx, 0, kEnable); r != XCMD_OK) return r;
  return XCMD_SAVE_LAST;
}
