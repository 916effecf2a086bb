// The RMON probe on a freshly probed board, on the manual clock, with its
// threads running, a fake counter source, a trap catcher and the event log
// captured.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "core/log/log_sink.h"
#include "core/ports/board.h"
#include "managers/rmon/rmon_alarm.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/sal.h"
#include "tests/support/fresh_chip.h"

// Counters by (logical port, kit counter type); reads fail while `fail`.
struct FakeCounters {
  std::mutex m;
  std::map<std::pair<uint32_t, int>, uint64_t> values;
  bool fail = false;
  int reads = 0;
};
inline FakeCounters& fake_counters() {
  static FakeCounters f;
  return f;
}
inline int fake_read(uint32_t lport, int type, uint64_t* value) {
  FakeCounters& f = fake_counters();
  std::lock_guard<std::mutex> g(f.m);
  ++f.reads;
  if (f.fail) return -1;
  auto it = f.values.find({lport, type});
  *value = it != f.values.end() ? it->second : 0;
  return 0;
}

struct CaughtTrap {
  std::string community;
  RmonTrapRequest req;
  std::vector<uint32_t> variable;
};
struct TrapCatcher {
  std::mutex m;
  std::vector<CaughtTrap> traps;
};
inline TrapCatcher& trap_catcher() {
  static TrapCatcher t;
  return t;
}
inline void catch_trap(const RmonTrapRequest* r) {
  TrapCatcher& t = trap_catcher();
  std::lock_guard<std::mutex> g(t.m);
  CaughtTrap c{r->community != nullptr ? r->community : "", *r, {}};
  c.req.community = nullptr;
  c.variable.assign(r->variable, r->variable + r->variable_len);
  t.traps.push_back(std::move(c));
}

// An event-log sink safe to write from the probe's threads.
struct LockedSink : LogSink {
  std::mutex m;
  uint32_t mask = 0xffffffffu;
  std::vector<std::string> texts;
  LockedSink() {
    ops = LogSinkOps{
        [] { return "RMONTEST"; },
        [] { return 0u; },
        [](uint32_t mk, LogSink* s) { static_cast<LockedSink*>(s)->mask = mk; },
        [](LogSink* s) { return static_cast<LockedSink*>(s)->mask; },
        [](uint8_t, uint32_t module, uint32_t, const char* text, LogSink* s) {
          auto* self = static_cast<LockedSink*>(s);
          if (module != LOGMOD_RMON) return;
          std::lock_guard<std::mutex> g(self->m);
          self->texts.emplace_back(text);
        },
        [](LogSink*) {},
        [](uint32_t*, LogSink*) { return 0u; },
        [](LogEntry*, char*, uint32_t, LogSink*) { return 0; },
        [](LogNotifier, LogSink*) {},
    };
  }
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> g(m);
    for (const auto& t : texts) {
      if (t == text) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m);
    texts.clear();
  }
};
inline LockedSink& rmon_sink() {
  static LockedSink s;
  return s;
}

// RMON object identifiers.
using Oid = std::vector<uint32_t>;
inline Oid rmon_oid(uint32_t group, uint32_t table, uint32_t column, uint32_t i1, uint32_t i2 = 0) {
  Oid o{1, 3, 6, 1, 2, 1, 16, group, table, 1, column, i1};
  if (i2 != 0) o.push_back(i2);
  return o;
}

class RmonTest : public ::testing::Test {
 protected:
  // Once per program: the probe's threads run for its whole life.
  static void SetUpTestSuite() {
    static bool started = false;
    if (started) return;
    started = true;
    clk_manual_enable(true);
    fresh_chip_and_board();
    ASSERT_EQ(sal_core_init(), 0);
    rmon_counter_read_hook_set(fake_read);
    rmon_trap_sender_set(catch_trap);
    logcore_init();
    ASSERT_EQ(logcore_register(&rmon_sink()), 1);
    ASSERT_EQ(rmon_probe_init(true), 0);
  }
  void SetUp() override {
    EXPECT_EQ(rmon_tables_reset(), 0);
    {
      std::lock_guard<std::mutex> g(fake_counters().m);
      fake_counters().values.clear();
      fake_counters().fail = false;
    }
    {
      std::lock_guard<std::mutex> g(trap_catcher().m);
      trap_catcher().traps.clear();
    }
    rmon_sink().clear();
    // The reset pauses the counter thread; a paused thread looks again
    // once a second.
    advance_ms(1100);
  }

  static uint32_t lport_of(uint32_t uport) {
    uint32_t l = 0;
    EXPECT_EQ(uport_to_ulpm(static_cast<int32_t>(uport), &l), 0);
    return l;
  }
  static void set_counter(uint32_t uport, bcm_stat_val_t type, uint64_t v) {
    std::lock_guard<std::mutex> g(fake_counters().m);
    fake_counters().values[{lport_of(uport), type}] = v;
  }
  static void fail_reads(bool on) {
    std::lock_guard<std::mutex> g(fake_counters().m);
    fake_counters().fail = on;
  }
  static std::vector<CaughtTrap> traps() {
    std::lock_guard<std::mutex> g(trap_catcher().m);
    return trap_catcher().traps;
  }

  // Moves the clock in 100 ms steps, so the counter thread keeps up.
  static void advance_ms(uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 100) clk_advance_us(100000);
  }
  static void advance_s(uint64_t s) { advance_ms(s * 1000); }

  // EntryStatus change; the status word.
  static int32_t entry_status(uint32_t group, uint32_t table, uint32_t index, uint32_t v) {
    oid_val val{kRmonAsnInteger, 4, &v};
    int32_t st = -1;
    rmon_intf_status_set(group, table, index, &val, &st);
    return st;
  }
  // One column write in a phase (1 check, 3 commit); the status word.
  static int32_t write_int(uint32_t group, uint32_t table, uint32_t col0, uint32_t index, uint32_t v,
                           int32_t phase = 3, uint8_t type = kRmonAsnInteger, uint16_t len = 4) {
    oid_val val{type, len, &v};
    int32_t st = -1;
    rmon_intf_set(group, table, col0, index, &val, phase, &st);
    return st;
  }
  static int32_t write_str(uint32_t group, uint32_t table, uint32_t col0, uint32_t index, std::string s,
                           int32_t phase = 3) {
    oid_val val{kRmonAsnOctetStr, static_cast<uint16_t>(s.size()), s.data()};
    int32_t st = -1;
    rmon_intf_set(group, table, col0, index, &val, phase, &st);
    return st;
  }
  static int32_t write_oid(uint32_t group, uint32_t table, uint32_t col0, uint32_t index, Oid o,
                           int32_t phase = 3) {
    oid_val val{kRmonAsnOid, static_cast<uint16_t>(o.size()), o.data()};
    int32_t st = -1;
    rmon_intf_set(group, table, col0, index, &val, phase, &st);
    return st;
  }

  // GET of one column (0-based) of a row: the 32-bit value, or the string.
  static int32_t get(uint32_t group, uint32_t table, uint32_t col0, uint32_t i1, uint32_t i2, uint8_t type,
                     void* buf, uint16_t* len) {
    Oid inst = rmon_oid(group, table, col0 + 1, i1, i2);
    uint16_t inst_len = static_cast<uint16_t>(inst.size());
    inst.resize(13);
    oid_val v{type, *len, buf};
    int32_t st = -1;
    const int32_t rc = rmon_intf_get(group, table, col0, inst.data(), &inst_len, &v, 1, &st);
    *len = v.length;
    return rc != 0 && st == 0 ? kRmonGenErr : st;
  }
  static uint32_t get_u32(uint32_t group, uint32_t table, uint32_t col0, uint32_t i1, uint32_t i2 = 0,
                          int32_t* status = nullptr) {
    uint32_t v = 0xdeadbeef;
    uint16_t len = 4;
    const int32_t st = get(group, table, col0, i1, i2, kRmonAsnInteger, &v, &len);
    if (status != nullptr) *status = st;
    return v;
  }
  static std::string get_str(uint32_t group, uint32_t table, uint32_t col0, uint32_t i1, uint32_t i2 = 0) {
    char buf[512] = {};
    uint16_t len = 511;
    if (get(group, table, col0, i1, i2, kRmonAsnOctetStr, buf, &len) != 0) return "(none)";
    return std::string(buf, len);
  }

  // Data indexes of the rows of one control index in a data table, in order.
  static std::vector<uint32_t> data_rows(tbl_magic t, uint32_t ctrl) {
    std::vector<uint32_t> out;
    rmon_table* table = rmon_mibtree[t];
    RmonTableLock lock(table);
    for (rmon_entry* r = table->first; r != nullptr; r = r->next) {
      if (rmon_cell_u32(r, 0) == ctrl) out.push_back(rmon_cell_u32(r, 1));
    }
    return out;
  }

  // An event row made valid: type, community.
  static void make_event(uint32_t index, uint32_t type, const std::string& community = "") {
    ASSERT_EQ(entry_status(9, 1, index, 2), 0);
    ASSERT_EQ(write_int(9, 1, 2, index, type), 0);
    if (!community.empty()) {
      ASSERT_EQ(write_str(9, 1, 3, index, community), 0);
    }
    ASSERT_EQ(entry_status(9, 1, index, 1), 0);
  }

  struct AlarmSpec {
    uint32_t interval = 1;
    Oid variable = rmon_oid(1, 1, 5, 1);  // etherStatsPkts.1
    uint32_t sample_type = 1;
    uint32_t startup = 1;
    uint32_t rising = 100;
    uint32_t falling = 0;
    uint32_t rising_event = 0;
    uint32_t falling_event = 0;
  };
  // An alarm row configured through the commit path; valid when activate.
  static int32_t make_alarm(uint32_t index, const AlarmSpec& a, bool activate = true) {
    int32_t st = entry_status(3, 1, index, 2);
    if (st != 0) return st;
    EXPECT_EQ(write_int(3, 1, 1, index, a.interval), 0);
    EXPECT_EQ(write_oid(3, 1, 2, index, a.variable), 0);
    EXPECT_EQ(write_int(3, 1, 3, index, a.sample_type), 0);
    EXPECT_EQ(write_int(3, 1, 5, index, a.startup), 0);
    EXPECT_EQ(write_int(3, 1, 6, index, a.rising), 0);
    EXPECT_EQ(write_int(3, 1, 7, index, a.falling), 0);
    EXPECT_EQ(write_int(3, 1, 8, index, a.rising_event), 0);
    EXPECT_EQ(write_int(3, 1, 9, index, a.falling_event), 0);
    return activate ? entry_status(3, 1, index, 1) : 0;
  }

  // etherStats row of a user port valid, its counters baselined at `base`.
  static void stats_on(uint32_t uport, uint64_t base = 1000) {
    set_counter(uport, snmpEtherStatsRxPkts, base);
    set_counter(uport, snmpEtherStatsRxOctets, base);
    ASSERT_EQ(entry_status(1, 1, uport, 1), 0);
    advance_ms(300);
  }
};
