// Alarm sampling with its rising and falling edges, events, log rows and
// trap requests, on the manual clock with a fake counter source.
#include "tests/rmon_sampling/rmon_fixture.h"

namespace {

class AlarmTest : public RmonTest {
 protected:
  // Feeds etherStatsPkts.1 one value per alarm interval (1 s), after the
  // baseline `base` was taken.
  void feed(const std::vector<uint32_t>& values, uint64_t base = 1000) {
    for (uint32_t v : values) {
      set_counter(1, snmpEtherStatsRxPkts, base + v);
      advance_s(1);
    }
  }
};

TEST_F(AlarmTest, RisingEdgesOnlyWithStartupRising) {
  stats_on(1);
  make_event(1, 2);
  AlarmSpec a;
  a.rising = 100;
  a.rising_event = 1;
  a.falling_event = 1;
  ASSERT_EQ(make_alarm(1, a), 0);
  feed({50, 150, 160, 90, 120});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 120u) << "alarmValue holds the last sample";
  // Fired at 150 and again at 120, never falling.
  const auto rows = data_rows(kRmonLog, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], rows[0] + 1) << "log indexes grow";
  EXPECT_NE(get_str(9, 2, 3, 1, rows[0]).find("rising event!"), std::string::npos);
  EXPECT_NE(get_str(9, 2, 3, 1, rows[0]).find("value=150;"), std::string::npos);
  EXPECT_NE(get_str(9, 2, 3, 1, rows[1]).find("value=120;"), std::string::npos);
  EXPECT_TRUE(rmon_sink().has("Alarme #1: evento de subida decartado!1\n"));
}

TEST_F(AlarmTest, FallingEdgeWithStartupRisingOrFalling) {
  stats_on(1);
  make_event(1, 2);
  make_event(2, 2);
  AlarmSpec a;
  a.startup = 3;
  a.rising = 100;
  a.falling = 80;
  a.rising_event = 1;
  a.falling_event = 2;
  ASSERT_EQ(make_alarm(1, a), 0);
  feed({50, 150, 160, 90, 120, 80, 70, 200});
  EXPECT_EQ(data_rows(kRmonLog, 1).size(), 3u);  // 150, 120, 200
  // 120 -> 80 crosses (80 is at the threshold); 80 -> 70 does not.
  const auto falling = data_rows(kRmonLog, 2);
  ASSERT_EQ(falling.size(), 1u);
  EXPECT_EQ(get_str(9, 2, 3, 2, falling[0]),
            "Alarm(#id=1) falling event!  [Variable=1.3.6.1.2.1.16.1.1.1.5.1;  type=absolute(1); value=80; "
            "threshold=80]\n");
}

TEST_F(AlarmTest, StartupFallingFiltersEverySample) {
  stats_on(1);
  make_event(1, 2);
  AlarmSpec a;
  a.startup = 2;
  a.rising = 100;
  a.falling = 80;
  a.rising_event = 1;
  a.falling_event = 1;
  ASSERT_EQ(make_alarm(1, a), 0);
  feed({150, 50, 150, 50});
  const auto rows = data_rows(kRmonLog, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(get_str(9, 2, 3, 1, rows[0]).find("falling event!"), std::string::npos);
  EXPECT_NE(get_str(9, 2, 3, 1, rows[1]).find("falling event!"), std::string::npos);
}

TEST_F(AlarmTest, DeltaMeasuresFromActivation) {
  stats_on(1);
  set_counter(1, snmpEtherStatsRxPkts, 1000 + 500);
  advance_ms(300);
  AlarmSpec a;
  a.sample_type = 2;
  a.rising = 1000;
  ASSERT_EQ(make_alarm(1, a), 0);
  feed({530});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 30u) << "the change since activation";
  feed({600});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 70u);
  feed({590});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 0xfffffff6u) << "a decrease wraps modulo 2^32";
}

TEST_F(AlarmTest, DeltaAcrossARestartOfItsStatisticsRow) {
  // "clear counters" sets the row underCreation and valid again: its
  // counters count from 0 again, which is no change of the traffic.
  stats_on(1);
  make_event(1, 4, "public");
  AlarmSpec a;
  a.sample_type = 2;
  a.rising = 1000;
  a.rising_event = 1;
  ASSERT_EQ(make_alarm(1, a), 0);
  feed({500, 900});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 400u);
  ASSERT_EQ(rmonlite_entry_status_set(1, 1, 1, 5), 0);
  advance_ms(500);  // the new baseline: 1900
  feed({930});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 30u) << "counted since the restart";
  feed({1000});
  EXPECT_EQ(get_u32(3, 1, 4, 1), 70u);
  EXPECT_TRUE(data_rows(kRmonLog, 1).empty());
  EXPECT_TRUE(traps().empty());
}

TEST_F(AlarmTest, LogAndTrapEventTextAndTrapVariables) {
  stats_on(1);
  make_event(1, 4, "public");
  AlarmSpec a;
  a.rising = 100;
  a.rising_event = 1;
  ASSERT_EQ(make_alarm(1, a), 0);
  const uint32_t before = clk_ticks();
  feed({150});
  const auto rows = data_rows(kRmonLog, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(get_str(9, 2, 3, 1, rows[0]),
            "Alarm(#id=1) rising event!  [Variable=1.3.6.1.2.1.16.1.1.1.5.1;  type=absolute(1); value=150; "
            "threshold=100]\n");
  const uint32_t logged = get_u32(9, 2, 2, 1, rows[0]);
  EXPECT_GE(logged, before);
  EXPECT_EQ(get_u32(9, 1, 4, 1), logged) << "eventLastTimeSent";
  const auto t = traps();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].community, "public");
  EXPECT_EQ(t[0].req.direction, 1u);
  EXPECT_EQ(t[0].req.alarm_index, 1u);
  EXPECT_EQ(t[0].variable, rmon_oid(1, 1, 5, 1));
  EXPECT_EQ(t[0].req.sample_type, 1u);
  EXPECT_EQ(t[0].req.value, 150u);
  EXPECT_EQ(t[0].req.threshold, 100u);
  EXPECT_TRUE(rmon_sink().has("Alarme - rising emissao de trap de evento (id do alarme 1, id do evento 1)\n"));
}

TEST_F(AlarmTest, EventTypesNoneAndTrapOnly) {
  stats_on(1);
  make_event(1, 1);
  make_event(2, 3);
  AlarmSpec a;
  a.rising_event = 1;
  ASSERT_EQ(make_alarm(1, a), 0);
  a.rising_event = 2;
  ASSERT_EQ(make_alarm(2, a), 0);
  EXPECT_EQ(get_u32(9, 1, 4, 1), 0u);
  feed({150});
  EXPECT_NE(get_u32(9, 1, 4, 1), 0u) << "type none still notes the time";
  EXPECT_TRUE(data_rows(kRmonLog, 1).empty());
  EXPECT_TRUE(data_rows(kRmonLog, 2).empty());
  const auto t = traps();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].req.alarm_index, 2u);
  EXPECT_EQ(t[0].community, "") << "no community: every station";
}

TEST_F(AlarmTest, MissingOrInactiveEventFiresNothing) {
  stats_on(1);
  ASSERT_EQ(entry_status(9, 1, 2, 2), 0);
  ASSERT_EQ(write_int(9, 1, 2, 2, 4), 0);  // log and trap, but underCreation
  AlarmSpec a;
  a.rising_event = 7;
  ASSERT_EQ(make_alarm(1, a), 0);
  a.rising_event = 2;
  ASSERT_EQ(make_alarm(2, a), 0);
  feed({150});
  EXPECT_TRUE(rmon_sink().has("rmon_mib_event_trigger,nenhuma entrada de evento\n"));
  EXPECT_TRUE(rmon_sink().has("rmon_mib_event_trigger,entrada de evento inativo.\n"));
  EXPECT_TRUE(data_rows(kRmonLog, 2).empty());
  EXPECT_TRUE(traps().empty());
}

TEST_F(AlarmTest, FiftyOneFiringsKeepTheNewestFifty) {
  // Log indexes count per event index for the life of the system: this
  // index is used by no other test.
  constexpr uint32_t kEvent = 4242;
  make_event(kEvent, 2);
  AlarmSpec a;
  a.rising_event = kEvent;
  ASSERT_EQ(make_alarm(1, a), 0);
  rmon_entry* alarm = rmon_idx_row_lookup(1, 3, 1, 1, 0);
  ASSERT_NE(alarm, nullptr);
  for (int i = 0; i < 51; ++i) rmon_mib_event_trigger(kEvent, alarm, 1);
  std::vector<uint32_t> want;
  for (uint32_t i = 2; i <= 51; ++i) want.push_back(i);
  EXPECT_EQ(data_rows(kRmonLog, kEvent), want);
  // Deleting the event takes its log; a new event of that index goes on
  // counting.
  ASSERT_EQ(entry_status(9, 1, kEvent, 3), 0);
  ASSERT_EQ(entry_status(9, 1, kEvent, 4), 0);
  EXPECT_TRUE(data_rows(kRmonLog, kEvent).empty());
  make_event(kEvent, 2);
  rmon_mib_event_trigger(kEvent, alarm, 1);
  EXPECT_EQ(data_rows(kRmonLog, kEvent), (std::vector<uint32_t>{52}));
}

TEST_F(AlarmTest, LogRowWithoutMemoryIsSkipped) {
  constexpr uint32_t kEvent = 4343;  // log indexes of no other test
  make_event(kEvent, 2);
  AlarmSpec a;
  ASSERT_EQ(make_alarm(1, a), 0);
  rmon_entry* alarm = rmon_idx_row_lookup(1, 3, 1, 1, 0);
  ASSERT_NE(alarm, nullptr);
  sal_alloc_fail_next(1, "rmon_entry");
  rmon_mib_event_trigger(kEvent, alarm, 1);
  sal_alloc_fail_next(0);
  EXPECT_TRUE(data_rows(kRmonLog, kEvent).empty());
  EXPECT_TRUE(rmon_sink().has("rmon_mib_event_trigger,falha ao criar entrada de log do evento 4343\n"));
  EXPECT_NE(get_u32(9, 1, 4, kEvent), 0u) << "the firing itself happened";
  rmon_mib_event_trigger(kEvent, alarm, 1);
  EXPECT_EQ(data_rows(kRmonLog, kEvent).size(), 1u);
}

TEST_F(AlarmTest, CreationLimitsAndIndexRange) {
  AlarmSpec a;
  for (uint32_t i = 1; i <= 30; ++i) ASSERT_EQ(make_alarm(i, a, false), 0) << i;
  EXPECT_EQ(entry_status(3, 1, 31, 2), kRmonResourceUnavailable);
  EXPECT_EQ(rmon_idx_row_lookup(1, 3, 1, 31, 0), nullptr);
  struct Case {
    uint32_t index;
    int32_t status;
  } cases[] = {{65536, kRmonWrongValue}, {0, kRmonWrongValue}, {0xffffffffu, kRmonWrongValue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(entry_status(3, 1, c.index, 2), c.status);
    EXPECT_EQ(entry_status(9, 1, c.index, 2), c.status);
  }
  for (uint32_t i = 1; i <= 60; ++i) ASSERT_EQ(entry_status(9, 1, i, 2), 0) << i;
  EXPECT_EQ(entry_status(9, 1, 61, 2), kRmonResourceUnavailable);
  EXPECT_TRUE(rmon_sink().has("Limitacao de Espec! Falha na criacao de entrada na tabela de alarme31\n"));
  EXPECT_TRUE(rmon_sink().has("Limitacao de Espec! Falha na criacao de entrada na tabela de eventos, index 61\n"));
}

TEST_F(AlarmTest, NewAlarmDefaults) {
  ASSERT_EQ(entry_status(3, 1, 5, 2), 0);
  EXPECT_EQ(get_u32(3, 1, 3, 5), 1u);
  EXPECT_EQ(get_u32(3, 1, 5, 5), 1u);
  uint32_t var[13] = {};
  uint16_t len = 13;
  ASSERT_EQ(get(3, 1, 2, 5, 0, kRmonAsnOid, var, &len), 0);
  EXPECT_EQ(Oid(var, var + len), rmon_oid(1, 1, 8, 1));
  EXPECT_EQ(get_u32(3, 1, 11, 5), uint32_t{kRmonUnderCreation});
  ASSERT_EQ(entry_status(9, 1, 5, 2), 0);
  EXPECT_EQ(get_u32(9, 1, 2, 5), 1u) << "a new event has type none";
}

TEST_F(AlarmTest, ValidRowsAreNotDeleted) {
  make_event(1, 2);
  AlarmSpec a;
  ASSERT_EQ(make_alarm(1, a), 0);
  EXPECT_EQ(entry_status(3, 1, 1, 4), kRmonGenErr);
  EXPECT_EQ(entry_status(9, 1, 1, 4), kRmonGenErr);
  EXPECT_NE(rmon_idx_row_lookup(1, 3, 1, 1, 0), nullptr);
  EXPECT_NE(rmon_idx_row_lookup(1, 9, 1, 1, 0), nullptr);
  EXPECT_TRUE(rmon_sink().has("Falha na exclusao de entrada na tabela de alarme1\n"));
  // The refused delete left the alarm sampling.
  set_counter(1, snmpEtherStatsRxPkts, 1000);
  stats_on(1, 1000);
  set_counter(1, snmpEtherStatsRxPkts, 1042);
  advance_s(2);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 42u);
  ASSERT_EQ(entry_status(3, 1, 1, 3), 0);
  ASSERT_EQ(entry_status(3, 1, 1, 4), 0);
  EXPECT_EQ(rmon_idx_row_lookup(1, 3, 1, 1, 0), nullptr);
  advance_s(2);  // no sampling chain is left on the freed row
}

TEST_F(AlarmTest, IntervalZeroSamplesOnce) {
  stats_on(1);
  AlarmSpec a;
  a.interval = 0;
  set_counter(1, snmpEtherStatsRxPkts, 1000 + 150);
  advance_ms(300);
  ASSERT_EQ(make_alarm(1, a), 0);
  advance_ms(100);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 150u);
  set_counter(1, snmpEtherStatsRxPkts, 1000 + 300);
  advance_s(5);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 150u);
}

TEST_F(AlarmTest, ReactivationRestartsTheInterval) {
  stats_on(1);
  AlarmSpec a;
  a.interval = 10;
  ASSERT_EQ(make_alarm(1, a), 0);
  advance_s(5);
  ASSERT_EQ(entry_status(3, 1, 1, 1), 0);  // valid again
  set_counter(1, snmpEtherStatsRxPkts, 1000 + 77);
  advance_ms(5500);  // past the old chain's 10 s
  EXPECT_EQ(get_u32(3, 1, 4, 1), 0u) << "no sample from the old chain";
  advance_s(5);  // 15 s: the restarted chain
  EXPECT_EQ(get_u32(3, 1, 4, 1), 77u);
  set_counter(1, snmpEtherStatsRxPkts, 1000 + 88);
  advance_s(5);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 77u) << "once per interval";
  advance_s(5);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 88u);
}

TEST_F(AlarmTest, LongIntervalStillSamplesOnTime) {
  stats_on(1);
  AlarmSpec a;
  a.interval = 4500;  // beyond one deferred-call wait
  ASSERT_EQ(make_alarm(1, a), 0);
  set_counter(1, snmpEtherStatsRxPkts, 1000 + 5);
  rmon_counter_period_set(1000000);  // fewer passes to step through
  advance_s(4499);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 0u);
  advance_s(2);
  EXPECT_EQ(get_u32(3, 1, 4, 1), 5u);
  rmon_counter_period_set(kRmonCounterPeriodDefault);
}

TEST_F(AlarmTest, VariableGoneEndsTheAlarm) {
  // An alarm on a history bucket, which goes when the history row stops.
  ASSERT_EQ(write_int(2, 1, 4, 8, 1), 0);
  ASSERT_EQ(entry_status(2, 1, 8, 1), 0);
  advance_s(1);
  ASSERT_FALSE(data_rows(kRmonEtherHistory, 8).empty());
  AlarmSpec a;
  a.variable = rmon_oid(2, 2, 6, 8, data_rows(kRmonEtherHistory, 8).front());
  ASSERT_EQ(make_alarm(1, a), 0);
  ASSERT_EQ(entry_status(2, 1, 8, 3), 0);
  advance_s(2);
  EXPECT_EQ(rmon_idx_row_lookup(1, 3, 1, 1, 0), nullptr);
}

TEST_F(AlarmTest, ActivationNeedsAnExistingVariable) {
  AlarmSpec a;
  a.variable = rmon_oid(3, 1, 5, 9);  // alarm 9 does not exist
  EXPECT_EQ(make_alarm(1, a), kRmonWrongValue);
  EXPECT_EQ(get_u32(3, 1, 11, 1), uint32_t{kRmonUnderCreation});
}

TEST_F(AlarmTest, ColumnChecks) {
  ASSERT_EQ(entry_status(3, 1, 1, 2), 0);
  struct Case {
    const char* what;
    uint32_t col0;
    uint8_t type;
    uint16_t len;
    uint32_t value;
    int32_t status;
  } ints[] = {
      {"interval", 1, kRmonAsnInteger, 4, 30, 0},
      {"negative interval", 1, kRmonAsnInteger, 4, 0xffffffffu, kRmonWrongValue},
      {"interval as string", 1, kRmonAsnOctetStr, 4, 30, kRmonWrongType},
      {"interval short", 1, kRmonAsnInteger, 2, 30, kRmonWrongLength},
      {"sample type 2", 3, kRmonAsnInteger, 4, 2, 0},
      {"sample type 3", 3, kRmonAsnInteger, 4, 3, kRmonWrongValue},
      {"startup 3", 5, kRmonAsnInteger, 4, 3, 0},
      {"startup 4", 5, kRmonAsnInteger, 4, 4, kRmonWrongValue},
      {"startup 0", 5, kRmonAsnInteger, 4, 0, kRmonWrongValue},
      {"any threshold", 6, kRmonAsnInteger, 4, 0xffffffffu, 0},
      {"event 65535", 8, kRmonAsnInteger, 4, 65535, 0},
      {"event 65536", 9, kRmonAsnInteger, 4, 65536, kRmonWrongValue},
      {"status 5", 11, kRmonAsnInteger, 4, 5, kRmonWrongValue},
      {"index", 0, kRmonAsnInteger, 4, 3, kRmonNotWritable},
      {"value", 4, kRmonAsnInteger, 4, 3, kRmonNotWritable},
  };
  for (const Case& c : ints) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_int(3, 1, c.col0, 1, c.value, 1, c.type, c.len), c.status);
  }
  struct OidCase {
    const char* what;
    Oid oid;
    int32_t status;
  } oids[] = {
      {"etherStatsOctets.3", rmon_oid(1, 1, 4, 3), 0},
      {"historyControlInterval.30", rmon_oid(2, 1, 5, 30), 0},
      {"owner is a string", rmon_oid(1, 1, 20, 3), kRmonWrongValue},
      {"no such row", rmon_oid(1, 1, 4, 99), kRmonWrongValue},
      {"no such column", rmon_oid(1, 1, 22, 1), kRmonWrongValue},
      {"outside RMON", Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 1, 1}, kRmonWrongValue},
      {"too long", Oid{1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 4, 3, 1}, kRmonWrongValue},
      {"too short", Oid{1, 3, 6, 1, 2, 1, 16, 1}, kRmonWrongValue},
  };
  for (const OidCase& c : oids) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_oid(3, 1, 2, 1, c.oid, 1), c.status);
  }
  EXPECT_EQ(write_str(3, 1, 10, 1, "ops team", 1), 0);
  EXPECT_EQ(write_str(3, 1, 10, 1, std::string(128, 'a'), 1), kRmonWrongLength);
  EXPECT_EQ(write_str(3, 1, 10, 1, std::string("bad\x01"), 1), kRmonWrongValue);
  EXPECT_EQ(write_str(3, 1, 10, 1, std::string(130, '\x7f'), 1), kRmonWrongValue) << "printable wins";
  // A valid row takes no column write but its status.
  make_event(1, 2);
  ASSERT_EQ(write_oid(3, 1, 2, 1, rmon_oid(1, 1, 5, 1)), 0);
  ASSERT_EQ(entry_status(3, 1, 1, 1), 0);
  EXPECT_EQ(write_int(3, 1, 1, 1, 30, 1), kRmonNoCreation);
  EXPECT_EQ(write_int(3, 1, 11, 1, 3, 1), 0);
  // Commit keeps strings and identifiers inside their cells.
  ASSERT_EQ(entry_status(3, 1, 1, 3), 0);
  EXPECT_NE(write_str(3, 1, 10, 1, std::string(200, 'a')), 0);
  EXPECT_NE(write_oid(3, 1, 2, 1, Oid(20, 1)), 0);
  EXPECT_EQ(write_int(3, 1, 0, 1, 9), kRmonNoAccess);
  EXPECT_EQ(get_u32(3, 1, 0, 1), 1u);
}

TEST_F(AlarmTest, EventColumnChecks) {
  ASSERT_EQ(entry_status(9, 1, 4, 2), 0);
  EXPECT_EQ(write_int(9, 1, 2, 4, 4, 1), 0);
  EXPECT_EQ(write_int(9, 1, 2, 4, 5, 1), kRmonWrongValue);
  EXPECT_EQ(write_int(9, 1, 2, 4, 0, 1), kRmonWrongValue);
  EXPECT_EQ(write_int(9, 1, 4, 4, 5, 1, kRmonAsnTimeTicks), kRmonNotWritable);
  for (uint32_t col : {1u, 3u, 5u}) {
    SCOPED_TRACE(col);
    EXPECT_EQ(write_str(9, 1, col, 4, "fine text", 1), 0);
    EXPECT_EQ(write_str(9, 1, col, 4, std::string(128, 'x'), 1), kRmonWrongLength);
    EXPECT_EQ(write_str(9, 1, col, 4, std::string("tab\there"), 1), kRmonWrongValue);
    EXPECT_EQ(write_int(9, 1, col, 4, 0x41414141, 1), kRmonWrongType);
    EXPECT_EQ(write_int(9, 1, col, 4, 1, 1), kRmonWrongValue) << "the printable test runs last";
  }
  ASSERT_EQ(write_str(9, 1, 1, 4, "link flaps"), 0);
  EXPECT_EQ(get_str(9, 1, 1, 4), "link flaps");
  ASSERT_EQ(entry_status(9, 1, 4, 1), 0);
  EXPECT_EQ(write_str(9, 1, 1, 4, "other", 1), kRmonNoCreation);
  // The log table is read-only.
  EXPECT_NE(write_int(9, 2, 3, 4, 1, 1), 0);
}

}  // namespace
