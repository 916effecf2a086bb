// The RMON probe core: start-up rows, EntryStatus changes, ordered rows,
// index search, data-row quotas, reclamation, reset, the row-status
// operations of the command line and the "rmon" item's record. The manual
// clock and no probe threads: nothing races the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config/item_defaults.h"
#include "core/ports/board.h"
#include "managers/rmon/rmon_probe.h"
#include "managers/rmon/rmon_record.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace {

constexpr uint32_t N = 26;

class RmonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    fresh_chip_and_board();
    ASSERT_EQ(board_info().uport_count, static_cast<int32_t>(N));
    ASSERT_EQ(rmon_probe_init(false), 0);
  }
  void TearDown() override {
    rmon_probe_fini();
    clk_manual_enable(false);
  }

  static int32_t status_set(uint32_t g, uint32_t t, uint32_t index, uint32_t v) {
    oid_val val{kRmonAsnInteger, 4, &v};
    int32_t st = -1;
    rmon_intf_status_set(g, t, index, &val, &st);
    return st;
  }
  static void set_text(uint32_t g, uint32_t t, uint32_t col, uint32_t index, const char* text) {
    std::string s(text);
    oid_val val{kRmonAsnOctetStr, static_cast<uint16_t>(s.size()), s.data()};
    int32_t st = -1;
    rmon_intf_set(g, t, col, index, &val, 3, &st);
    ASSERT_EQ(st, 0) << g << "." << t << " column " << col << " index " << index;
  }
  static void set_u32(uint32_t g, uint32_t t, uint32_t col, uint32_t index, uint32_t v) {
    oid_val val{kRmonAsnInteger, 4, &v};
    int32_t st = -1;
    rmon_intf_set(g, t, col, index, &val, 3, &st);
    ASSERT_EQ(st, 0) << g << "." << t << " column " << col << " index " << index;
  }
  // One column of a row through the application entry: status and value.
  static std::pair<int32_t, std::vector<uint32_t>> app_get(uint32_t g, uint32_t t, uint32_t col1,
                                                           std::vector<uint32_t> instance, bool exact,
                                                           std::vector<uint32_t>* out_instance = nullptr,
                                                           uint8_t type = kRmonAsnOid) {
    uint32_t column[11] = {1, 3, 6, 1, 2, 1, 16, g, t, 1, col1};
    oid_string cs{column, 11};
    uint32_t inst[kRmonSearchMaxSubids] = {};
    std::memcpy(inst, instance.data(), instance.size() * 4);
    uint16_t len = static_cast<uint16_t>(instance.size());
    uint32_t buf[64] = {};
    oid_val v{type, static_cast<uint16_t>(type == kRmonAsnOid ? 64 : 256), buf};
    oid_val* pv = &v;
    int32_t st = -1;
    int32_t res = -1;
    RmonApplRequest req{1, &cs, inst, &len, exact ? 1u : 0u, &pv, &st, &res};
    rmonprobe_applop_get(&req);
    if (out_instance != nullptr) out_instance->assign(inst, inst + len);
    const size_t words = type == kRmonAsnOid ? v.length : v.length / 4u;
    return {st, std::vector<uint32_t>(buf, buf + words)};
  }
  static std::string text_of(rmon_entry* row, uint32_t col) {
    char buf[256] = {};
    int n = rmon_cell_get(row, col, buf, sizeof buf);
    return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n));
  }
  static std::vector<uint32_t> indexes(tbl_magic m) {
    std::vector<uint32_t> out;
    RmonTableLock tl(rmon_mibtree[m]);
    for (rmon_entry* r = rmon_mibtree[m]->first; r != nullptr; r = r->next) out.push_back(rmon_cell_u32(r, 0));
    return out;
  }
  static rmon_entry* row(uint32_t g, uint32_t t, uint32_t index) { return rmon_idx_row_lookup(1, g, t, index, 0); }
};

std::vector<uint32_t> rmon_oid(uint32_t g, uint32_t t, uint32_t col, std::vector<uint32_t> idx = {}) {
  std::vector<uint32_t> o{1, 3, 6, 1, 2, 1, 16, g, t, 1, col};
  o.insert(o.end(), idx.begin(), idx.end());
  return o;
}

TEST_F(RmonTest, StartUpRowsAndTheirDefaults) {
  EXPECT_EQ(rmon_mibtree[kRmonEtherStats]->row_count, N);
  EXPECT_EQ(rmon_mibtree[kRmonHistControl]->row_count, 2 * N);
  for (tbl_magic m : {kRmonEtherHistory, kRmonAlarm, kRmonEvent, kRmonLog}) EXPECT_EQ(rmon_mibtree[m]->row_count, 0u);
  for (uint32_t p = 1; p <= N; ++p) {
    rmon_entry* r = row(1, 1, p);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, kRmonUnderCreation);
    EXPECT_EQ(rmon_cell_u32(r, 20), kRmonUnderCreation);
    EXPECT_EQ(text_of(r, 19), "monitor");
    EXPECT_EQ(rmon_port_stats_valid(p), 0);
  }
  for (uint32_t i = 1; i <= 2 * N; ++i) {
    rmon_entry* r = row(2, 1, i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rmon_cell_u32(r, 2), 50u);
    EXPECT_EQ(rmon_cell_u32(r, 3), 50u);
    EXPECT_EQ(rmon_cell_u32(r, 4), i <= N ? 1800u : 3600u);
    EXPECT_EQ(text_of(r, 5), "monitor");
  }
  // Data sources through the application entry: ifIndex p, and index - N
  // for the second set of history rows.
  auto [st, src] = app_get(1, 1, 2, {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 2, 7}, true);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(src, (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 7}));
  std::tie(st, src) = app_get(2, 1, 2, rmon_oid(2, 1, 2, {N + 3}), true);
  EXPECT_EQ(src.back(), 3u);
  EXPECT_EQ(rmon_counter_period_get(), 100000u);
  EXPECT_EQ(rmon_reclaim_period_get(), 1800000000u);
}

TEST_F(RmonTest, EntryStatusAnswers) {
  struct Case {
    uint32_t g, t, index, value;
    int32_t status;
  };
  const Case cases[] = {
      {1, 1, N + 1, 2, kRmonResourceUnavailable},  // fixed table: no new row
      {2, 1, 2 * N + 1, 2, kRmonResourceUnavailable},
      {1, 1, 5, 2, kRmonWrongValue},  // existing fixed row
      {1, 1, 5, 4, kRmonResourceUnavailable},  // fixed rows are never deleted
      {2, 2, 1, 2, kRmonNoCreation},  // data table
      {9, 2, 1, 4, kRmonNoCreation},
      {3, 1, 9, 1, kRmonNoCreation},  // no such alarm
      {3, 1, 9, 7, kRmonNoCreation},
      {3, 1, 9, 2, 0},
      {3, 1, 9, 2, kRmonWrongValue},  // now it exists
      {3, 1, 9, 7, kRmonWrongValue},  // no such EntryStatus
      {5, 1, 1, 2, kRmonNoCreation},  // no such group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g << "." << c.t << " index " << c.index << " value " << c.value);
    EXPECT_EQ(status_set(c.g, c.t, c.index, c.value), c.status);
  }
  EXPECT_EQ(rmon_mibtree[kRmonEtherStats]->row_count, N);
  EXPECT_EQ(indexes(kRmonAlarm), std::vector<uint32_t>{9});
}

TEST_F(RmonTest, FailedAllocationRefusesTheRowAndLeaksNothing) {
  const SalAllocStats before = sal_alloc_stats("rmon_var_val");
  for (const char* tag : {"rmon_entry", "rmon_var", "rmon_var_val"}) {
    SCOPED_TRACE(tag);
    sal_alloc_fail_next(1, tag);
    EXPECT_EQ(status_set(3, 1, 6, 2), kRmonResourceUnavailable);
    EXPECT_EQ(row(3, 1, 6), nullptr);
    sal_alloc_fail_next(1, tag);
    EXPECT_EQ(rmon_row_data_create(rmon_mibtree[kRmonLog], 1, 1, 50), nullptr);
  }
  sal_alloc_fail_next(0);
  EXPECT_EQ(sal_alloc_stats("rmon_var_val").blocks, before.blocks);
  EXPECT_EQ(status_set(3, 1, 6, 2), 0);
}

TEST_F(RmonTest, RowsStayInIndexOrderAndSearchFollowsIt) {
  for (uint32_t i : {7u, 3u, 5u}) ASSERT_EQ(status_set(9, 1, i, 2), 0);
  EXPECT_EQ(indexes(kRmonEvent), (std::vector<uint32_t>{3, 5, 7}));
  std::vector<uint32_t> inst;
  auto [st, v] = app_get(9, 1, 1, rmon_oid(9, 1, 1, {5}), false, &inst, kRmonAsnInteger);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(inst, rmon_oid(9, 1, 1, {7}));
  EXPECT_EQ(v, std::vector<uint32_t>{7});
  EXPECT_EQ(app_get(9, 1, 1, rmon_oid(9, 1, 1, {4}), true).first, kRmonNoSuchName);
  EXPECT_EQ(app_get(9, 1, 1, rmon_oid(9, 1, 1, {5}), true).first, 0);
  // An instance with more sub-identifiers than the row has indexes.
  EXPECT_EQ(app_get(9, 1, 1, rmon_oid(9, 1, 1, {5, 1}), true).first, kRmonNoSuchName);
  app_get(9, 1, 1, rmon_oid(9, 1, 1, {5, 1}), false, &inst);
  EXPECT_EQ(inst, rmon_oid(9, 1, 1, {7}));
  // Past the last row: no row, and the instance names the next column.
  EXPECT_EQ(app_get(9, 1, 1, rmon_oid(9, 1, 1, {7}), false, &inst).first, kRmonNoSuchName);
  EXPECT_EQ(inst, rmon_oid(9, 1, 2));
  // Which, read again, starts that column at its first row.
  EXPECT_EQ(app_get(9, 1, 2, inst, false, &inst).first, 0);
  EXPECT_EQ(inst, rmon_oid(9, 1, 2, {3}));
}

TEST_F(RmonTest, IdentifierSearchLengths) {
  ASSERT_EQ(status_set(9, 1, 4, 2), 0);
  uint32_t sub[14] = {1, 3, 6, 1, 2, 1, 16, 9, 1, 1, 1, 4, 0, 0};
  uint32_t found = 9;
  oid_string id{sub, 8};
  EXPECT_EQ(rmon_idx_oid_var_search(0, &id, &found), nullptr);
  EXPECT_EQ(found, 0u);
  id.count = 14;
  EXPECT_EQ(rmon_idx_oid_var_search(0, &id, &found), nullptr);
  id.count = 12;
  EXPECT_NE(rmon_idx_oid_var_search(1, &id, &found), nullptr);
  EXPECT_EQ(found, 1u);
  // No index: the next mode yields the first row and names it.
  id.count = 11;
  rmon_entry* r = rmon_idx_oid_var_search(0, &id, &found);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(id.count, 12);
  EXPECT_EQ(sub[11], 4u);
  // A column beyond the row's cells is not found.
  sub[10] = 8;
  id.count = 12;
  EXPECT_NE(rmon_idx_oid_var_search(1, &id, &found), nullptr);
  EXPECT_EQ(found, 0u);
}

TEST_F(RmonTest, DataQuotaRecyclesTheOldestAndIndexesKeepGrowing) {
  rmon_table* hist = rmon_mibtree[kRmonEtherHistory];
  std::vector<rmon_entry*> made;
  for (int i = 0; i < 51; ++i) {
    uint32_t di = rmon_idx_next_data_index(hist, 3);
    made.push_back(rmon_row_data_create(hist, 3, static_cast<int32_t>(di), 50));
    ASSERT_NE(made.back(), nullptr);
  }
  rmon_row_data_create(hist, 4, static_cast<int32_t>(rmon_idx_next_data_index(hist, 4)), 50);
  EXPECT_EQ(hist->row_count, 51u);  // 50 of index 3, 1 of index 4
  EXPECT_EQ(made[50], made[0]);     // the 51st took the oldest's memory
  EXPECT_EQ(rmon_cell_u32(made[50], 1), 51u);
  // Oldest first: 2..51, then index 4's row.
  std::vector<uint32_t> order;
  for (rmon_entry* r = hist->first; r != nullptr; r = r->next) order.push_back(rmon_cell_u32(r, 1));
  ASSERT_EQ(order.size(), 51u);
  EXPECT_EQ(order.front(), 2u);
  EXPECT_EQ(order[49], 51u);
  EXPECT_EQ(rmon_cell_u32(hist->first, 0), 3u);
  // GETNEXT over the data table walks (control, data) in order.
  rmon_entry* after = rmon_idx_row_lookup(0, 2, 2, 3, 51);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(rmon_cell_u32(after, 0), 4u);

  EXPECT_EQ(rmon_row_data_delete_by_ctrl(2, 2, 3), 50u);
  EXPECT_EQ(rmon_row_data_delete_by_ctrl(2, 1, 3), 0u);  // a control table
  EXPECT_EQ(rmon_row_data_delete_by_ctrl(2, 2, 0), 0u);
  EXPECT_EQ(hist->row_count, 1u);
  EXPECT_EQ(rmon_idx_next_data_index(hist, 3), 52u);
  EXPECT_EQ(rmon_idx_next_data_index(hist, 1), 1u);
  EXPECT_EQ(rmon_row_data_create(hist, 3, 0, 50), nullptr);
  EXPECT_EQ(rmon_row_data_create(rmon_mibtree[kRmonAlarm], 3, 1, 50), nullptr);
}

TEST_F(RmonTest, ValidRowIsNotDeletedUntilSetUnderCreation) {
  ASSERT_EQ(status_set(9, 1, 2, 2), 0);
  ASSERT_EQ(status_set(9, 1, 2, 1), 0);
  EXPECT_EQ(status_set(9, 1, 2, 4), kRmonGenErr);
  EXPECT_EQ(rmon_row_ctrl_delete(rmon_mibtree[kRmonEvent], row(9, 1, 2)), 5);
  EXPECT_NE(row(9, 1, 2), nullptr);
  rmon_entry* log = rmon_row_data_create(rmon_mibtree[kRmonLog], 2, 1, 50);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(status_set(9, 1, 2, 3), 0);
  EXPECT_EQ(status_set(9, 1, 2, 4), 0);
  EXPECT_EQ(row(9, 1, 2), nullptr);
  EXPECT_EQ(rmon_mibtree[kRmonLog]->row_count, 0u);  // its log went with it
}

TEST_F(RmonTest, ReclamationTakesTwoPassesAndSparesMonitorOwners) {
  for (uint32_t i : {1u, 2u, 3u, 4u}) ASSERT_EQ(status_set(3, 1, i, 2), 0);
  ASSERT_EQ(status_set(9, 1, 9, 2), 0);
  set_text(3, 1, 10, 1, "monitorX");
  set_text(3, 1, 10, 2, "ops");
  set_text(3, 1, 10, 3, "ops");
  set_text(3, 1, 10, 4, "monitor");
  set_u32(3, 1, 8, 4, 9);
  set_u32(3, 1, 9, 4, 9);
  set_text(9, 1, 5, 9, "ops");
  set_text(1, 1, 19, 1, "ops");  // a fixed row is never reclaimed

  rmon_resource_reclaim_pass();
  EXPECT_EQ(indexes(kRmonAlarm), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(indexes(kRmonEvent), std::vector<uint32_t>{9});
  // A read between the passes keeps alarm 3.
  EXPECT_EQ(app_get(3, 1, 2, rmon_oid(3, 1, 2, {3}), true).first, 0);
  rmon_resource_reclaim_pass();
  EXPECT_EQ(indexes(kRmonAlarm), (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_TRUE(indexes(kRmonEvent).empty());
  EXPECT_EQ(rmon_cell_u32(row(3, 1, 4), 8), 0u);
  EXPECT_EQ(rmon_cell_u32(row(3, 1, 4), 9), 0u);
  EXPECT_EQ(rmon_mibtree[kRmonEtherStats]->row_count, N);
  rmon_resource_reclaim_pass();
  EXPECT_EQ(indexes(kRmonAlarm), (std::vector<uint32_t>{1, 4}));
}

TEST_F(RmonTest, ResetReturnsToStartUp) {
  std::vector<uint8_t> startup;
  rmon_record_build(startup);
  ASSERT_EQ(status_set(9, 1, 1, 2), 0);
  ASSERT_EQ(status_set(9, 1, 1, 1), 0);
  ASSERT_EQ(status_set(3, 1, 2, 2), 0);
  ASSERT_NE(rmon_row_data_create(rmon_mibtree[kRmonLog], 1, 1, 50), nullptr);
  set_u32(2, 1, 4, 3, 60);
  set_text(2, 1, 5, 3, "ops");
  set_text(1, 1, 19, 2, "ops");
  ASSERT_EQ(rmonlite_entry_status_set(1, 1, 2, 1), 0);
  ASSERT_EQ(rmonlite_entry_status_set(2, 1, 3, 1), 0);
  rmon_counter_period_set(0);
  rmon_reclaim_period_set(5);

  EXPECT_EQ(rmon_tables_reset(), 0);
  std::vector<uint8_t> after;
  rmon_record_build(after);
  EXPECT_EQ(after, startup);
  EXPECT_TRUE(indexes(kRmonAlarm).empty());
  EXPECT_TRUE(indexes(kRmonEvent).empty());
  EXPECT_EQ(rmon_mibtree[kRmonLog]->row_count, 0u);
  EXPECT_EQ(rmon_cell_u32(row(2, 1, 3), 4), 1800u);
  EXPECT_EQ(row(2, 1, 3)->status, kRmonUnderCreation);
  EXPECT_EQ(rmon_port_stats_valid(2), 0);
  EXPECT_EQ(rmon_counter_period_get(), 100000u);
  EXPECT_EQ(rmon_reclaim_period_get(), 1800000000u);
}

TEST_F(RmonTest, RowStatusOperations) {
  struct Case {
    uint32_t g, t, index, op;
    int32_t status;
    bool exists;
  };
  const Case cases[] = {
      {9, 1, 5, 0, 0, false},  {9, 1, 5, 3, kRmonNoCreation, false}, {9, 1, 5, 2, 0, true},
      {9, 1, 5, 2, kRmonWrongValue, true}, {9, 1, 5, 1, 0, true}, {9, 1, 5, 5, 0, true},
      {9, 1, 5, 4, 0, false},  {9, 1, 5, 4, kRmonNoCreation, false}, {9, 1, 5, 6, kRmonWrongValue, false},
      {1, 1, 4, 2, kRmonWrongValue, true}, {1, 1, 4, 4, kRmonResourceUnavailable, true},
      {9, 2, 1, 1, kRmonNoCreation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g << "." << c.t << " index " << c.index << " op " << c.op);
    EXPECT_EQ(rmonlite_entry_status_set(c.g, c.t, c.index, c.op), c.status);
    EXPECT_EQ(row(c.g, c.t, c.index) != nullptr, c.exists);
  }
  EXPECT_EQ(rmonlite_entry_status_set(1, 1, 4, 1), 0);
  EXPECT_EQ(rmon_port_stats_valid(4), 1);
  EXPECT_EQ(rmonlite_entry_status_set(1, 1, 4, 5), 0);
  EXPECT_EQ(rmon_port_stats_valid(4), 1);
  EXPECT_EQ(rmonlite_entry_status_set(1, 1, 4, 3), 0);
  EXPECT_EQ(rmon_port_stats_valid(4), 0);
  EXPECT_EQ(rmon_port_stats_valid(0), 0);
  EXPECT_EQ(rmon_port_stats_valid(N + 1), 0);
}

TEST_F(RmonTest, RecordRoundTripAndDefaults) {
  std::vector<uint8_t> startup;
  rmon_record_build(startup);
  std::vector<uint8_t> defaults;
  config_item_defaults("rmon")->record(board_info(), defaults);
  EXPECT_EQ(startup, defaults);
  EXPECT_EQ(startup.size(), rmon_record_size(N));
  EXPECT_EQ(rmon_item_cb(SERIALIZE_OP_COUNT, nullptr), static_cast<int32_t>(startup.size()));

  ASSERT_EQ(status_set(9, 1, 12, 2), 0);
  set_text(9, 1, 1, 12, "port 3 busy");
  set_u32(9, 1, 2, 12, 4);
  set_text(9, 1, 3, 12, "public");
  set_text(9, 1, 5, 12, "ops");
  ASSERT_EQ(status_set(9, 1, 12, 1), 0);
  ASSERT_EQ(status_set(3, 1, 30, 2), 0);
  set_u32(3, 1, 1, 30, 15);
  const uint32_t var[12] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 4, 3};
  oid_val v{kRmonAsnOid, 12, const_cast<uint32_t*>(var)};
  int32_t st = -1;
  rmon_intf_set(3, 1, 2, 30, &v, 3, &st);
  ASSERT_EQ(st, 0);
  set_u32(3, 1, 3, 30, 2);
  set_u32(3, 1, 6, 30, 100000);
  set_u32(3, 1, 7, 30, 10);
  set_u32(3, 1, 8, 30, 12);
  set_text(3, 1, 10, 30, "ops");
  set_text(1, 1, 19, 3, "ops");
  ASSERT_EQ(rmonlite_entry_status_set(1, 1, 3, 1), 0);
  set_u32(2, 1, 4, 7, 30);

  fake_medium::reset();
  ASSERT_EQ(rmon_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), static_cast<int32_t>(startup.size()));
  const std::vector<uint8_t> saved = fake_medium::bytes;
  ASSERT_EQ(rmon_item_cb(SERIALIZE_OP_LOAD_DEFAULTS, &fake_medium::io), 0);
  std::vector<uint8_t> now;
  rmon_record_build(now);
  EXPECT_EQ(now, startup);

  fake_medium::rewind();
  ASSERT_EQ(rmon_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), static_cast<int32_t>(saved.size()));
  rmon_record_build(now);
  EXPECT_EQ(now, saved);
  rmon_entry* ev = row(9, 1, 12);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->status, kRmonValid);
  EXPECT_EQ(text_of(ev, 1), "port 3 busy");
  EXPECT_EQ(rmon_port_stats_valid(3), 1);
  EXPECT_EQ(rmon_cell_u32(row(3, 1, 30), 8), 12u);
}

TEST_F(RmonTest, DamagedRecordLeavesStartUpTables) {
  ASSERT_EQ(status_set(9, 1, 1, 2), 0);
  std::vector<uint8_t> good;
  rmon_record_build(good);
  ASSERT_EQ(rmon_record_check(good), 0);
  std::vector<uint8_t> startup;
  config_item_defaults("rmon")->record(board_info(), startup);

  const size_t alarm0 = 8 + N * 128 + N + 2 * N * 137;  // first alarm slot
  const size_t event0 = alarm0 + 30 * 213;              // first event slot
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"magic", 0, 0},
      {"port count", 4, 25},
      {"etherStats status", 8, 2},
      {"owner length", 9, 128},
      {"byte beyond an owner", 9 + 1 + 100, 'x'},
      {"history interval", 8 + N * 129 + 1 + 128 + 1, 0x10},  // 1800 + 4096
      {"unused alarm slot", alarm0 + 5, 1},
      {"event used flag", event0, 2},
      {"event status", event0 + 1, 4},
      {"event index", event0 + 2, 0},
      {"event type", event0 + 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    EXPECT_NE(bad, good);
    EXPECT_EQ(rmon_record_apply(bad), -1);
    std::vector<uint8_t> now;
    rmon_record_build(now);
    EXPECT_EQ(now, startup);
    ASSERT_EQ(rmon_record_apply(good), 0);
  }
  // Short: the item's LOAD reads no record, resets and fails.
  fake_medium::reset();
  fake_medium::bytes.assign(good.begin(), good.begin() + 100);
  EXPECT_EQ(rmon_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), -1);
  EXPECT_TRUE(indexes(kRmonEvent).empty());
  EXPECT_EQ(rmon_record_apply(std::span<const uint8_t>(good).first(good.size() - 1)), -1);
}

}  // namespace
