// etherStats counters from the counter thread, history buckets with their
// quota, wrap and utilization, and the historyControl write checks.
#include "tests/rmon_sampling/rmon_fixture.h"

namespace {

class StatsHistoryTest : public RmonTest {
 protected:
  // historyControl row `index` sampling every `interval` seconds.
  static void history_on(uint32_t index, uint32_t interval) {
    ASSERT_EQ(write_int(2, 1, 4, index, interval), 0);
    ASSERT_EQ(entry_status(2, 1, index, 1), 0);
  }
  // Column (0-based) of a bucket.
  static uint32_t bucket(uint32_t ctrl, uint32_t sample, uint32_t col0) {
    return get_u32(2, 2, col0, ctrl, sample);
  }
};

TEST_F(StatsHistoryTest, ActivationZeroesAndDeactivationFreezes) {
  set_counter(3, snmpEtherStatsRxPkts, 5000);
  set_counter(3, snmpEtherStatsRxOctets, 0x1'0000'0100ull);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 0u) << "underCreation rows are not sampled";
  ASSERT_EQ(entry_status(1, 1, 3, 1), 0);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 0u);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 0u) << "the first pass takes the baseline";
  set_counter(3, snmpEtherStatsRxPkts, 5100);
  set_counter(3, snmpEtherStatsRxOctets, 0x1'0000'0100ull + 6400);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 100u);
  EXPECT_EQ(get_u32(1, 1, 3, 3), 6400u);
  ASSERT_EQ(entry_status(1, 1, 3, 3), 0);
  set_counter(3, snmpEtherStatsRxPkts, 5200);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 100u) << "frozen while underCreation";
  ASSERT_EQ(entry_status(1, 1, 3, 1), 0);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 0u) << "activating again restarts from 0";
  advance_ms(300);
  set_counter(3, snmpEtherStatsRxPkts, 5207);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 3), 7u);
  EXPECT_TRUE(rmon_sink().has("Entrada da tabela EtherStats Ativado,indice 3\n"));
  EXPECT_TRUE(rmon_sink().has("Entrada da tabela EtherStats Desativado,indice 3\n"));
}

TEST_F(StatsHistoryTest, EveryCounterColumnCountsWhatThePortReceived) {
  // Column 3 + i: the receive-side counter; the chip's own etherStats
  // counter of both directions beside it, where there is one.
  const std::pair<bcm_stat_val_t, bcm_stat_val_t> kits[] = {
      {snmpEtherStatsDropEvents, snmpEtherStatsDropEvents},
      {snmpEtherStatsRxOctets, snmpEtherStatsOctets},
      {snmpEtherStatsRxPkts, snmpEtherStatsPkts},
      {snmpEtherStatsRxBroadcastPkts, snmpEtherStatsBroadcastPkts},
      {snmpEtherStatsRxMulticastPkts, snmpEtherStatsMulticastPkts},
      {snmpEtherStatsCRCAlignErrors, snmpEtherStatsCRCAlignErrors},
      {snmpEtherStatsUndersizePkts, snmpEtherStatsUndersizePkts},
      {snmpEtherStatsOversizePkts, snmpEtherStatsOversizePkts},
      {snmpEtherStatsFragments, snmpEtherStatsFragments},
      {snmpEtherStatsJabbers, snmpEtherStatsJabbers},
      {snmpEtherStatsCollisions, snmpEtherStatsCollisions},
      {snmpEtherStatsRxPkts64Octets, snmpEtherStatsPkts64Octets},
      {snmpEtherStatsRxPkts65to127Octets, snmpEtherStatsPkts65to127Octets},
      {snmpEtherStatsRxPkts128to255Octets, snmpEtherStatsPkts128to255Octets},
      {snmpEtherStatsRxPkts256to511Octets, snmpEtherStatsPkts256to511Octets},
      {snmpEtherStatsRxPkts512to1023Octets, snmpEtherStatsPkts512to1023Octets},
      {snmpEtherStatsRxPkts1024to1518Octets, snmpEtherStatsPkts1024to1518Octets},
  };
  ASSERT_EQ(entry_status(1, 1, 2, 1), 0);
  advance_ms(300);
  for (uint32_t i = 0; i < 17; ++i) {
    set_counter(2, kits[i].second, 1000 + i);
    set_counter(2, kits[i].first, 10 + i);
  }
  advance_ms(300);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(get_u32(1, 1, 2 + i, 2), 10 + i) << "column " << 3 + i;
}

TEST_F(StatsHistoryTest, GigabitRowsLogTheirNames) {
  const uint32_t n = rmon_port_count();
  ASSERT_EQ(n, 26u);
  ASSERT_EQ(entry_status(1, 1, n - 1, 1), 0);
  ASSERT_EQ(entry_status(1, 1, n, 1), 0);
  ASSERT_EQ(entry_status(1, 1, n - 2, 1), 0);
  ASSERT_EQ(entry_status(1, 1, n, 3), 0);
  EXPECT_TRUE(rmon_sink().has("Entrada da tabela EtherStats Ativado, indiceg1\n"));
  EXPECT_TRUE(rmon_sink().has("Entrada da tabela EtherStats Ativado, indiceg2\n"));
  EXPECT_TRUE(rmon_sink().has("Entrada da tabela EtherStats Desativado, indiceg2\n"));
  EXPECT_TRUE(rmon_sink().has("Entrada da tabela EtherStats Ativado,indice 24\n"));
}

TEST_F(StatsHistoryTest, FailedCounterReadsSkipTheSample) {
  stats_on(4);
  set_counter(4, snmpEtherStatsRxPkts, 1000 + 10);
  advance_ms(300);
  ASSERT_EQ(get_u32(1, 1, 4, 4), 10u);
  fail_reads(true);
  set_counter(4, snmpEtherStatsRxPkts, 1000 + 20);
  advance_ms(500);
  EXPECT_EQ(get_u32(1, 1, 4, 4), 10u) << "kept while the counters cannot be read";
  EXPECT_TRUE(rmon_sink().has("Falha na leitura de contadores da porta 4\n"));
  fail_reads(false);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 4), 20u);
  // A baseline pass that fails is taken again whole.
  fail_reads(true);
  ASSERT_EQ(entry_status(1, 1, 4, 1), 0);
  advance_ms(300);
  fail_reads(false);
  set_counter(4, snmpEtherStatsRxPkts, 1000 + 25);
  advance_ms(300);
  set_counter(4, snmpEtherStatsRxPkts, 1000 + 30);
  advance_ms(300);
  EXPECT_EQ(get_u32(1, 1, 4, 4), 5u);
}

TEST_F(StatsHistoryTest, BucketsHoldIncrementsAndTheQuotaRecycles) {
  stats_on(5, 0);
  history_on(5, 1);
  for (uint32_t s = 1; s <= 60; ++s) {
    set_counter(5, snmpEtherStatsRxPkts, s * 10);
    advance_s(1);
  }
  std::vector<uint32_t> want;
  for (uint32_t i = 11; i <= 60; ++i) want.push_back(i);
  ASSERT_EQ(data_rows(kRmonEtherHistory, 5), want);
  EXPECT_EQ(bucket(5, 60, 5), 10u) << "etherHistoryPkts: the increment of its interval";
  EXPECT_EQ(bucket(5, 11, 5), 10u) << "a recycled bucket holds its new interval";
  EXPECT_GT(bucket(5, 60, 2), bucket(5, 59, 2)) << "interval start grows";
  EXPECT_EQ(bucket(5, 60, 1), 60u);
  // Stopping drops the buckets; the sample index goes on counting.
  ASSERT_EQ(entry_status(2, 1, 5, 3), 0);
  EXPECT_TRUE(data_rows(kRmonEtherHistory, 5).empty());
  EXPECT_TRUE(rmon_sink().has("EtherHistory 50 Desativada exclusao das entradas para esta entrada\n"));
  ASSERT_EQ(entry_status(2, 1, 5, 1), 0);
  set_counter(5, snmpEtherStatsRxPkts, 60 * 10 + 4);
  advance_s(1);
  EXPECT_EQ(data_rows(kRmonEtherHistory, 5), (std::vector<uint32_t>{61}));
  EXPECT_EQ(bucket(5, 61, 5), 4u) << "the first bucket after activation counts from the activation";
}

TEST_F(StatsHistoryTest, FirstBucketStartsAtTheActivationAndCountsThePortItself) {
  // Port 11's statistics row stays underCreation, as at the factory.
  set_counter(11, snmpEtherStatsRxPkts, 1000);
  set_counter(11, snmpEtherStatsRxBroadcastPkts, 300);
  set_counter(11, snmpEtherStatsPkts, 5000);  // both directions: not history's
  advance_ms(500);
  const uint32_t activated = clk_ticks();
  history_on(11, 5);
  set_counter(11, snmpEtherStatsRxPkts, 1200);
  set_counter(11, snmpEtherStatsRxBroadcastPkts, 500);
  set_counter(11, snmpEtherStatsPkts, 5400);
  advance_s(5);
  ASSERT_EQ(data_rows(kRmonEtherHistory, 11), (std::vector<uint32_t>{1}));
  EXPECT_EQ(bucket(11, 1, 5), 200u) << "etherHistoryPkts of the first interval";
  EXPECT_EQ(bucket(11, 1, 6), 200u) << "etherHistoryBroadcastPkts";
  EXPECT_EQ(bucket(11, 1, 2), activated) << "etherHistoryIntervalStart: the activation";
  set_counter(11, snmpEtherStatsRxPkts, 1250);
  advance_s(5);
  EXPECT_EQ(bucket(11, 2, 5), 50u);
  EXPECT_EQ(bucket(11, 2, 2), activated + 500) << "the second interval starts where the first ended";
  EXPECT_EQ(get_u32(1, 1, 4, 11), 0u) << "the statistics row is left alone";

  // An interval whose counters cannot be read takes no bucket, nor does the
  // one that starts at the next read; then buckets come again.
  fail_reads(true);
  advance_s(5);
  fail_reads(false);
  set_counter(11, snmpEtherStatsRxPkts, 1300);
  advance_s(5);
  EXPECT_EQ(data_rows(kRmonEtherHistory, 11), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(rmon_sink().has("Falha na leitura de contadores da porta 11\n"));
  set_counter(11, snmpEtherStatsRxPkts, 1307);
  advance_s(5);
  EXPECT_EQ(data_rows(kRmonEtherHistory, 11), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(bucket(11, 3, 5), 7u);
}



TEST_F(StatsHistoryTest, WrappedCounterGivesTheTrueIncrement) {
  stats_on(6, 0);
  set_counter(6, snmpEtherStatsRxOctets, 0xffffff00u);
  advance_ms(300);
  history_on(6, 1);
  advance_s(1);
  set_counter(6, snmpEtherStatsRxOctets, 0x1'0000'0200ull);
  advance_s(1);
  const auto rows = data_rows(kRmonEtherHistory, 6);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(bucket(6, rows[1], 4), 0x300u);
  EXPECT_EQ(get_u32(1, 1, 3, 6), 0x200u) << "etherStatsOctets serves the low 32 bits";
}

TEST_F(StatsHistoryTest, Utilization) {
  struct Case {
    uint32_t packets;
    uint32_t octets;
    uint32_t utilization;  // hundredths of a percent over 30 s
  } cases[] = {{1000, 100000, 0}, {1000000, 100000000, 320}, {0, 0, 0}, {0xffffffffu, 0xffffffffu, 0}};
  cases[3].utilization = static_cast<uint32_t>((4294967295.0 * 16.0 + 4294967295.0 * 0.8) / 300000.0);
  stats_on(7, 0);
  history_on(7, 30);
  uint64_t pkts = 0, octets = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packets);
    advance_s(30);  // the bucket before: the baseline of this one
    pkts += c.packets;
    octets += c.octets;
    set_counter(7, snmpEtherStatsRxPkts, pkts);
    set_counter(7, snmpEtherStatsRxOctets, octets);
    advance_s(30);
    const auto rows = data_rows(kRmonEtherHistory, 7);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(bucket(7, rows.back(), 14), c.utilization);
  }
}

TEST_F(StatsHistoryTest, LongDefaultIntervalSamplesEveryHour) {
  const uint32_t row = rmon_port_count() + 1;  // 3600 s rows
  ASSERT_EQ(get_u32(2, 1, 4, row), 3600u);
  rmon_counter_period_set(0);
  ASSERT_EQ(entry_status(2, 1, row, 1), 0);
  advance_s(3599);
  EXPECT_TRUE(data_rows(kRmonEtherHistory, row).empty());
  advance_s(2);
  EXPECT_EQ(data_rows(kRmonEtherHistory, row).size(), 1u);
  advance_s(3600);
  EXPECT_EQ(data_rows(kRmonEtherHistory, row).size(), 2u);
  rmon_counter_period_set(kRmonCounterPeriodDefault);
}

TEST_F(StatsHistoryTest, HistoryControlWriteChecks) {
  struct Case {
    const char* what;
    uint32_t col0;
    uint32_t value;
    int32_t status;
  } ints[] = {
      {"interval 1", 4, 1, 0},           {"interval 3600", 4, 3600, 0},
      {"interval 0", 4, 0, kRmonWrongValue}, {"interval 3601", 4, 3601, kRmonWrongValue},
      {"buckets requested", 2, 10, kRmonGenErr}, {"buckets granted", 3, 10, kRmonNoAccess},
      {"index", 0, 10, kRmonNoAccess},    {"status 5", 6, 5, kRmonWrongValue},
      {"status 1", 6, 1, 0},
  };
  for (const Case& c : ints) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_int(2, 1, c.col0, 1, c.value, 1), c.status);
  }
  EXPECT_EQ(write_oid(2, 1, 1, 1, Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}, 1), kRmonGenErr);
  struct Owner {
    std::string text;
    int32_t status;
  } owners[] = {{"monitor", 0},          {"monitor-ops", 0},   {"mon", kRmonWrongValue},
                {"admin", kRmonWrongValue}, {"monitor\x01", kRmonWrongValue},
                {"monitor" + std::string(130, 'x'), kRmonWrongLength}};
  for (const Owner& o : owners) {
    SCOPED_TRACE(o.text);
    EXPECT_EQ(write_str(2, 1, 5, 1, o.text, 1), o.status);
  }
  ASSERT_EQ(write_str(2, 1, 5, 1, "monitor-ops"), 0);
  EXPECT_EQ(get_str(2, 1, 5, 1), "monitor-ops");
  ASSERT_EQ(entry_status(2, 1, 1, 1), 0);
  EXPECT_EQ(write_int(2, 1, 4, 1, 30, 1), kRmonNoAccess) << "a valid row keeps its interval";
  // etherStats: the owner must begin with "monitor"; the data source stays.
  EXPECT_EQ(write_str(1, 1, 19, 1, "monitorX", 1), 0);
  EXPECT_EQ(write_str(1, 1, 19, 1, "someone", 1), kRmonWrongValue);
  EXPECT_EQ(write_oid(1, 1, 1, 1, Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}, 1), kRmonNoAccess);
  EXPECT_EQ(write_int(1, 1, 4, 1, 1, 1), kRmonNotWritable);
  EXPECT_EQ(write_int(1, 1, 20, 1, 7, 1), kRmonWrongValue);
}

TEST_F(StatsHistoryTest, CommittedIntervalZeroTakesNoBuckets) {
  ASSERT_EQ(write_int(2, 1, 4, 9, 0), 0);  // the commit path does not check
  ASSERT_EQ(entry_status(2, 1, 9, 1), 0);
  advance_s(3);
  EXPECT_TRUE(data_rows(kRmonEtherHistory, 9).empty());
  EXPECT_EQ(sal_dpc_pending(), 0) << "no sampling chain";
}

TEST_F(StatsHistoryTest, BucketWithoutMemoryIsSkipped) {
  history_on(10, 1);
  sal_alloc_fail_next(1, "rmon_entry");
  advance_s(1);
  sal_alloc_fail_next(0);
  EXPECT_TRUE(data_rows(kRmonEtherHistory, 10).empty());
  EXPECT_TRUE(rmon_sink().has("Falha ao criar amostra EtherHistory, indice 10\n"));
  advance_s(1);
  EXPECT_EQ(data_rows(kRmonEtherHistory, 10).size(), 1u) << "sampling goes on";
}

TEST_F(StatsHistoryTest, FixedRowsAreNeitherCreatedNorDeleted) {
  EXPECT_EQ(entry_status(1, 1, 3, 4), kRmonResourceUnavailable);
  EXPECT_EQ(entry_status(2, 1, 3, 4), kRmonResourceUnavailable);
  EXPECT_NE(rmon_idx_row_lookup(1, 1, 1, 3, 0), nullptr);
  EXPECT_NE(rmon_idx_row_lookup(1, 2, 1, 3, 0), nullptr);
}

}  // namespace
