// The RMON MIB module over the bus entries and a started probe: instance
// matching and walk order, the EntryStatus rules checked before anything
// is stored, the removal of a row created by a SET that then fails, and
// the values that must not reach past a buffer.
#include <algorithm>
#include <string>

#include "tests/snmp_rmon/rmon_agent.h"

namespace {

using namespace rmontest;

Oid es(oid col, oid i) { return rmon({1, 1, 1, col, i}); }
Oid hc(oid col, oid i) { return rmon({2, 1, 1, col, i}); }
Oid al(oid col, oid i) { return rmon({3, 1, 1, col, i}); }
Oid ev(oid col, oid i) { return rmon({9, 1, 1, col, i}); }
Oid lg(oid col, oid e, oid l) { return rmon({9, 2, 1, col, e, l}); }

constexpr long kValid = 1, kCreate = 2, kUnder = 3, kInvalid = 4;

// An alarm row set up to be activated: variable etherStatsPkts.1, event 0.
void make_alarm(oid i) {
  ASSERT_EQ(set1(al(12, i), Value::integer(kCreate)).error, 0);
  ASSERT_EQ(set({{al(2, i), Value::integer(10)},
                 {al(3, i), Value::ident(es(5, 1))},
                 {al(4, i), Value::integer(1)},
                 {al(7, i), Value::integer(100)},
                 {al(11, i), Value::text("mgr")}})
                .error,
            0);
}

TEST_F(RmonModule, GetNextStartsAColumnAndRollsOverToTheNextOne) {
  Answer a = getnext(rmon({1, 1, 1, 5}));
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.name, es(5, 1));
  EXPECT_EQ(a.type, ASN_COUNTER);

  // After the last row of etherStatsPkts comes etherStatsBroadcastPkts.1.
  const uint32_t n = rmon_port_count();
  a = getnext(es(5, n));
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.name, es(6, 1));

  // From before the group and from the middle of a longer name.
  EXPECT_EQ(getnext(rmon({})).name, es(1, 1));
  EXPECT_EQ(getnext(rmon({1, 1, 1, 5, 3, 9, 9})).name, es(5, 4));
}

TEST_F(RmonModule, WalkIsOrderedAndCoversTheStartUpRows) {
  const uint32_t n = rmon_port_count();
  Oid at = rmon({});
  size_t es_rows = 0, hc_rows = 0, other = 0;
  for (int steps = 0; steps < 10000; ++steps) {
    Answer a = getnext(at);
    if (!a.found) break;
    ASSERT_GT(snmp_oid_compare(a.name.data(), a.name.size(), at.data(), at.size()), 0) << steps;
    at = a.name;
    if (a.name[7] == 1) ++es_rows;
    else if (a.name[7] == 2 && a.name[8] == 1) ++hc_rows;
    else ++other;
  }
  EXPECT_EQ(es_rows, 21u * n);
  EXPECT_EQ(hc_rows, 7u * 2 * n);
  EXPECT_EQ(other, 0u);  // no bucket, alarm, event or log rows yet
}

TEST_F(RmonModule, IndexColumnsAnswerFromTheInstance) {
  Answer a = get(es(1, 7));
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.integer(), 7);
  a = get(es(2, 7));  // data source ifIndex.7
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.ident(), (Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 7}));
  EXPECT_EQ(get(es(20, 7)).text(), "monitor");
  EXPECT_EQ(get(es(21, 7)).integer(), kUnder);

  // Instances that name no row, or more than a row.
  EXPECT_FALSE(get(es(1, 0)).found);
  EXPECT_FALSE(get(es(1, rmon_port_count() + 1)).found);
  Oid longer = es(1, 7);
  longer.push_back(1);
  EXPECT_FALSE(get(longer).found);
  EXPECT_FALSE(get(rmon({1, 1, 1, 1})).found);
}

TEST_F(RmonModule, CreateRequestCreatesInReserve1AndOnlyOnce) {
  // RESERVE1 alone leaves the row.
  ASSERT_EQ(set({{al(12, 5), Value::integer(kCreate)}}, RESERVE1).error, 0);
  EXPECT_EQ(get(al(12, 5)).integer(), kUnder);
  // The second createRequest is refused.
  SetResult r = set1(al(12, 5), Value::integer(kCreate));
  EXPECT_EQ(r.error, SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(r.phase, RESERVE1);
  EXPECT_EQ(get(al(12, 5)).integer(), kUnder);
}

TEST_F(RmonModule, ColumnsOfAValidRowAreRefusedUntilUnderCreation) {
  make_alarm(5);
  ASSERT_EQ(set1(al(12, 5), Value::integer(kValid)).error, 0);
  EXPECT_EQ(get(al(12, 5)).integer(), kValid);

  SetResult r = set1(al(2, 5), Value::integer(20));
  EXPECT_EQ(r.error, SNMP_ERR_NOCREATION);
  EXPECT_EQ(r.phase, RESERVE1);
  EXPECT_EQ(get(al(2, 5)).integer(), 10);

  ASSERT_EQ(set1(al(12, 5), Value::integer(kUnder)).error, 0);
  EXPECT_EQ(set1(al(2, 5), Value::integer(20)).error, 0);
  EXPECT_EQ(get(al(2, 5)).integer(), 20);
}

TEST_F(RmonModule, ARowMadeValidWithItsColumnsTakesThemInEitherOrder) {
  // valid first: the row is made valid after the owner is written.
  make_alarm(5);
  EXPECT_EQ(set({{al(12, 5), Value::integer(kValid)}, {al(11, 5), Value::text("m5")}}).error, 0);
  EXPECT_EQ(get(al(12, 5)).integer(), kValid);
  EXPECT_EQ(get(al(11, 5)).text(), "m5");
  make_alarm(6);
  EXPECT_EQ(set({{al(11, 6), Value::text("m6")}, {al(12, 6), Value::integer(kValid)}}).error, 0);
  EXPECT_EQ(get(al(12, 6)).integer(), kValid);
  EXPECT_EQ(get(al(11, 6)).text(), "m6");
  EXPECT_EQ(swmib::rmon_pending_creations(), 0u);
}

TEST_F(RmonModule, InvalidDeletesAValidRowButNotAnEventAValidAlarmNames) {
  ASSERT_EQ(set({{ev(2, 1), Value::text("e1")}, {ev(7, 1), Value::integer(kCreate)}}).error, 0);
  ASSERT_EQ(set1(ev(7, 1), Value::integer(kValid)).error, 0);
  make_alarm(3);
  ASSERT_EQ(set1(al(9, 3), Value::integer(1)).error, 0);
  ASSERT_EQ(set1(al(12, 3), Value::integer(kValid)).error, 0);
  // The alarm's line needs its event: refused once every varbind is known.
  SetResult r = set1(ev(7, 1), Value::integer(kInvalid));
  EXPECT_EQ(r.error, SNMP_ERR_INCONSISTENTVALUE);
  EXPECT_EQ(r.phase, RESERVE2);
  EXPECT_EQ(get(ev(7, 1)).integer(), kValid);
  // Nor set underCreation.
  r = set1(ev(7, 1), Value::integer(kUnder));
  EXPECT_EQ(r.error, SNMP_ERR_INCONSISTENTVALUE);
  EXPECT_EQ(r.phase, RESERVE2);
  EXPECT_EQ(get(ev(7, 1)).integer(), kValid);
  // Unless the same SET stops the alarm.
  ASSERT_EQ(set({{ev(7, 1), Value::integer(kUnder)}, {al(12, 3), Value::integer(kUnder)}}).error, 0);
  EXPECT_EQ(get(ev(7, 1)).integer(), kUnder);
  // Deleted with the alarm that names it, the event named first.
  ASSERT_EQ(set({{ev(7, 1), Value::integer(kInvalid)}, {al(12, 3), Value::integer(kInvalid)}}).error, 0);
  EXPECT_FALSE(get(al(12, 3)).found);
  EXPECT_FALSE(get(ev(7, 1)).found);
  EXPECT_EQ(swmib::rmon_pending_creations(), 0u);
}

// Every order of a row's varbinds gives one answer; a refused SET leaves
// no row, whichever of its varbinds wrote the status twice.
TEST_F(RmonModule, AStatusWrittenTwiceGivesOneAnswerInEveryOrderAndARefusalLeavesNoRow) {
  struct Case {
    const char* what;
    std::vector<Varbind> (*binds)(oid index);
    int error;
    long status;  // afterwards, when taken
  };
  const Case cases[] = {
      {"alarm createRequest twice",
       [](oid i) { return std::vector<Varbind>{{al(12, i), Value::integer(kCreate)}, {al(12, i), Value::integer(kCreate)}}; },
       SNMP_ERR_WRONGVALUE, 0},
      {"event createRequest twice",
       [](oid i) { return std::vector<Varbind>{{ev(7, i), Value::integer(kCreate)}, {ev(7, i), Value::integer(kCreate)}}; },
       SNMP_ERR_WRONGVALUE, 0},
      {"event owner, createRequest, valid",
       [](oid i) {
         return std::vector<Varbind>{{ev(6, i), Value::text("x")},
                                     {ev(7, i), Value::integer(kCreate)},
                                     {ev(7, i), Value::integer(kValid)}};
       },
       SNMP_ERR_NOERROR, kValid},
      {"alarm owner, createRequest, underCreation",
       [](oid i) {
         return std::vector<Varbind>{{al(11, i), Value::text("x")},
                                     {al(12, i), Value::integer(kCreate)},
                                     {al(12, i), Value::integer(kUnder)}};
       },
       SNMP_ERR_NOERROR, kUnder},
      {"event createRequest, valid, a bad type",
       [](oid i) {
         return std::vector<Varbind>{{ev(3, i), Value::integer(9)},
                                     {ev(7, i), Value::integer(kCreate)},
                                     {ev(7, i), Value::integer(kValid)}};
       },
       SNMP_ERR_WRONGVALUE, 0},
  };
  oid index = 70;
  for (const Case& c : cases) {
    std::vector<Varbind> base = c.binds(0);
    std::vector<size_t> order(base.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    do {
      const oid i = ++index;
      const std::vector<Varbind> named = c.binds(i);
      std::vector<Varbind> binds;
      for (size_t k : order) binds.push_back(named[k]);
      const SetResult r = set(binds);
      const Oid status = binds.front().name[7] == 3 ? al(12, i) : ev(7, i);
      EXPECT_EQ(r.error, c.error) << c.what << ", order " << order[0] << order[1];
      if (c.error == SNMP_ERR_NOERROR) {
        EXPECT_EQ(get(status).integer(), c.status) << c.what;
      } else {
        EXPECT_FALSE(get(status).found) << c.what << ", order " << order[0] << order[1];
      }
      EXPECT_EQ(swmib::rmon_pending_creations(), 0u) << c.what;
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST_F(RmonModule, ARowCreatedBySetThatFailsIsRemoved) {
  // createRequest, then a sample type out of range in the same SET.
  SetResult r = set({{al(12, 8), Value::integer(kCreate)}, {al(4, 8), Value::integer(7)}});
  EXPECT_EQ(r.error, SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(r.index, 1u);
  EXPECT_FALSE(get(al(12, 8)).found);
  EXPECT_EQ(swmib::rmon_pending_creations(), 0u);

  // The same with good values keeps the row and its columns.
  r = set({{al(12, 8), Value::integer(kCreate)}, {al(4, 8), Value::integer(2)}});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(get(al(4, 8)).integer(), 2);
  EXPECT_EQ(swmib::rmon_pending_creations(), 0u);
}

TEST_F(RmonModule, ASetRefusedInActionTakesBackItsColumnsAndStatusesAndDeletesNothing) {
  make_alarm(4);
  // Alarm 6 watches alarm 7's value, then alarm 7 goes: 6 cannot be made
  // valid.
  ASSERT_EQ(set({{al(12, 6), Value::integer(kCreate)}, {al(12, 7), Value::integer(kCreate)}}).error, 0);
  ASSERT_EQ(set1(al(3, 6), Value::ident(al(5, 7))).error, 0);
  ASSERT_EQ(set1(al(12, 7), Value::integer(kInvalid)).error, 0);
  SetResult r = set({{al(2, 4), Value::integer(30)},
                     {al(11, 4), Value::text("other")},
                     {al(12, 4), Value::integer(kValid)},
                     {al(12, 6), Value::integer(kValid)}});
  EXPECT_EQ(r.error, SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(r.phase, ACTION);
  EXPECT_EQ(get(al(2, 4)).integer(), 10);
  EXPECT_EQ(get(al(11, 4)).text(), "mgr");
  EXPECT_EQ(get(al(12, 4)).integer(), kUnder);
  EXPECT_EQ(get(al(12, 6)).integer(), kUnder);

  // A deletion waits for COMMIT, which a refused SET never reaches.
  r = set({{al(12, 4), Value::integer(kInvalid)}, {al(12, 6), Value::integer(kValid)}});
  EXPECT_EQ(r.phase, ACTION);
  EXPECT_EQ(get(al(12, 4)).integer(), kUnder);
  EXPECT_EQ(swmib::rmon_pending_creations(), 0u);
  ASSERT_EQ(set1(al(12, 4), Value::integer(kInvalid)).error, 0);
  EXPECT_FALSE(get(al(12, 4)).found);
}

TEST_F(RmonModule, BadWritesAreRefusedAndLeaveNothing) {
  ASSERT_EQ(set1(ev(7, 2), Value::integer(kCreate)).error, 0);
  const std::string big(600, 'a');
  const struct {
    const char* what;
    Oid name;
    Value value;
    int error;
  } cases[] = {
      {"alarm index 0", al(12, 0), Value::integer(kCreate), SNMP_ERR_WRONGVALUE},
      {"alarm index 65536", al(12, 65536), Value::integer(kCreate), SNMP_ERR_WRONGVALUE},
      {"event index 65536", ev(7, 65536), Value::integer(kCreate), SNMP_ERR_WRONGVALUE},
      {"fixed etherStats row", es(21, 40), Value::integer(kCreate), SNMP_ERR_RESOURCEUNAVAILABLE},
      {"fixed historyControl row deleted", hc(7, 1), Value::integer(kInvalid), SNMP_ERR_RESOURCEUNAVAILABLE},
      {"status of a missing row", al(12, 9), Value::integer(kValid), SNMP_ERR_NOCREATION},
      {"status value 5", ev(7, 2), Value::integer(5), SNMP_ERR_WRONGVALUE},
      {"status value 0", ev(7, 2), Value::integer(0), SNMP_ERR_WRONGVALUE},
      {"status as a string", ev(7, 2), Value::text("1"), SNMP_ERR_WRONGTYPE},
      {"status with an extra sub-identifier", rmon({9, 1, 1, 7, 2, 1}), Value::integer(kUnder), SNMP_ERR_NOTWRITABLE},
      {"column of a missing row", ev(3, 9), Value::integer(2), SNMP_ERR_INCONSISTENTNAME},
      {"read-only column", ev(5, 2), Value::integer(1), SNMP_ERR_NOTWRITABLE},
      {"event type 5", ev(3, 2), Value::integer(5), SNMP_ERR_WRONGVALUE},
      {"negative event type", ev(3, 2), Value::integer(-1), SNMP_ERR_WRONGVALUE},
      {"event type beyond Integer32", ev(3, 2), Value::integer(0x1'0000'0001L), SNMP_ERR_WRONGVALUE},
      {"description over 512 octets", ev(2, 2), Value::text(big), SNMP_ERR_WRONGLENGTH},
      {"description of 128 octets", ev(2, 2), Value::text(std::string(128, 'd')), SNMP_ERR_WRONGLENGTH},
      {"unprintable community", ev(4, 2), Value::text(std::string("a\x01")), SNMP_ERR_WRONGVALUE},
      {"etherStats owner not monitor", es(20, 1), Value::text("manager"), SNMP_ERR_WRONGVALUE},
      {"data source as an integer", es(2, 1), Value::integer(1), SNMP_ERR_WRONGTYPE},
  };
  for (const auto& c : cases) {
    SetResult r = set1(c.name, c.value);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.phase, c.error == SNMP_ERR_NOTWRITABLE ? RESERVE1 : r.phase) << c.what;
  }
  // Nothing made or changed: the event alone, still underCreation and empty.
  EXPECT_EQ(get(ev(7, 2)).integer(), kUnder);
  EXPECT_EQ(get(ev(3, 2)).integer(), 1);
  EXPECT_EQ(get(ev(2, 2)).text(), "");
  EXPECT_FALSE(get(al(12, 0)).found);
  EXPECT_FALSE(getnext(al(1, 0)).found && getnext(al(1, 0)).name[7] == 3);
  EXPECT_EQ(get(es(20, 1)).text(), "monitor");
  EXPECT_EQ(get(hc(7, 1)).integer(), kUnder);
  EXPECT_EQ(swmib::rmon_pending_creations(), 0u);
}

TEST_F(RmonModule, LogDescriptionsOf255OctetsComeBackWhole) {
  ASSERT_EQ(set1(ev(7, 4), Value::integer(kCreate)).error, 0);
  rmon_entry* row = rmon_row_data_create(rmon_mibtree[kRmonLog], 4, 1, kRmonLogQuota);
  ASSERT_NE(row, nullptr);
  std::string text(255, 'x');
  text[0] = 'A';
  text[254] = 'Z';
  ASSERT_EQ(rmon_cell_set(row, 3, text.data(), static_cast<uint16_t>(text.size())), 0);
  Answer a = get(lg(4, 4, 1));
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.text(), text);
  EXPECT_EQ(getnext(rmon({9, 2, 1, 4})).name, lg(4, 4, 1));
}

TEST_F(RmonModule, BusEntriesRefuseMissingBlocksAndShortNames) {
  EXPECT_EQ(rmonprobe_snmpop_get_callback(0, 5, nullptr, nullptr), 1);
  EXPECT_EQ(rmonprobe_snmpop_set_callback(0, 6, nullptr, nullptr), 1);
  int32_t status = 0, result = 0;
  uint32_t inst[12] = {1, 3, 6, 1, 2, 1, 16, 3, 1, 1, 12, 5};
  RmonSnmpSetRequest w{6, inst, 12, nullptr, &status, &result};
  EXPECT_EQ(rmonprobe_snmpop_set_callback(0, 6, &w, nullptr), 1);
  // An instance without its index names no row.
  uint32_t word = 2;
  oid_val v{ASN_INTEGER, 4, &word};
  w = RmonSnmpSetRequest{6, inst, 11, &v, &status, &result};
  EXPECT_EQ(rmonprobe_snmpop_set_callback(0, 6, &w, nullptr), 0);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(get(al(12, 5)).found);
  // An action no sender uses.
  w = RmonSnmpSetRequest{9, inst, 12, &v, &status, &result};
  EXPECT_EQ(rmonprobe_snmpop_set_callback(0, 6, &w, nullptr), 0);
  EXPECT_EQ(status, kRmonGenErr);
  EXPECT_FALSE(get(al(12, 5)).found);
}

}  // namespace
