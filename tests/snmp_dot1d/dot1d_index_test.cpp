// The index logic of the dot1d modules: the sorted rows behind the
// address-indexed walks, the walk's starting point, the static-table
// instance of a write and the SET range checks.
#include <gtest/gtest.h>

#include <vector>

#include "snmp/mibs/mib_dot1d_common.h"
#include "snmp/mibs/mib_dot1d_static.h"

using namespace swmib;
using namespace swmib::dot1d;

namespace {

IndexedRow row(std::vector<oid> inst, uint32_t r) { return IndexedRow{std::move(inst), r}; }

}  // namespace

TEST(Dot1dSortedRows, ExactAndNextFollowTheObjectIdentifierOrderWhateverTheSnapshotOrder) {
  SortedRows rows;
  // Snapshot order is not address order; one address twice (two VLANs).
  rows.assign({row({2, 0, 0, 0, 0, 9}, 0), row({0, 16, 24, 40, 48, 130}, 1), row({2, 0, 0, 0, 0, 1}, 2),
               row({2, 0, 0, 0, 0, 9}, 3), row({255, 255, 255, 255, 255, 254}, 4)});
  ASSERT_EQ(rows.size(), 4u);

  const oid none[1] = {0};
  const IndexedRow* r = rows.next(none, 0);
  std::vector<uint32_t> order;
  while (r != nullptr) {
    order.push_back(r->row);
    r = rows.next(r->instance.data(), r->instance.size());
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 0, 4}));  // the first of the duplicates stays

  const oid dup[] = {2, 0, 0, 0, 0, 9};
  ASSERT_NE(rows.exact(dup, 6), nullptr);
  EXPECT_EQ(rows.exact(dup, 6)->row, 0u);
  const oid shorter[] = {2, 0, 0, 0, 0};
  EXPECT_EQ(rows.exact(shorter, 5), nullptr);
  // A prefix sorts before its rows; an instance past the last has no next.
  EXPECT_EQ(rows.next(shorter, 5)->row, 2u);
  const oid between[] = {2, 0, 0, 0, 0, 1, 7};
  EXPECT_EQ(rows.next(between, 7)->row, 0u);
  const oid past[] = {255, 255, 255, 255, 255, 254, 0};
  EXPECT_EQ(rows.next(past, 7), nullptr);
  const oid huge[] = {4294967295u};
  EXPECT_EQ(rows.next(huge, 1), nullptr);
}

TEST(Dot1dWalkStart, RequestsBeforeInsideAndAfterTheColumn) {
  oid column[] = {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 2};
  struct variable v {};
  v.namelen = 11;
  for (size_t i = 0; i < 11; ++i) v.name[i] = column[i];

  const oid base[] = {1, 3, 6, 1, 2, 1, 17, 4};
  EXPECT_TRUE(walk_start(&v, base, 8).before);
  EXPECT_TRUE(walk_start(&v, column, 11).before);
  const oid other_column_before[] = {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 1, 9, 9};
  EXPECT_TRUE(walk_start(&v, other_column_before, 13).before);
  const oid other_column_after[] = {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 3};
  EXPECT_TRUE(walk_start(&v, other_column_after, 11).after);
  const oid inside[] = {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 2, 2, 0, 1};
  const WalkStart w = walk_start(&v, inside, 14);
  EXPECT_FALSE(w.before);
  EXPECT_FALSE(w.after);
  EXPECT_EQ(w.suffix, (std::vector<oid>{2, 0, 1}));
}

TEST(Dot1dStaticInstance, OnlyWellFormedInstancesOfTheFourColumns) {
  struct Case {
    std::vector<oid> name;
    bool ok;
  };
  const std::vector<oid> col4 = {1, 3, 6, 1, 2, 1, 17, 5, 1, 1, 4};
  auto with = [&](std::vector<oid> head, std::vector<oid> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::vector<Case> cases = {
      {with(col4, {2, 0, 0, 0, 0, 1, 3}), true},
      {with(col4, {2, 0, 0, 0, 0, 1, 26}), true},
      {with(col4, {2, 0, 0, 0, 0, 1, 27}), false},   // past the ports
      {with(col4, {2, 0, 0, 0, 0, 1, 0}), false},    // the CPU's entries are not written
      {with(col4, {2, 0, 0, 256, 0, 1, 3}), false},  // no octet
      {with(col4, {2, 0, 0, 0, 0, 1}), false},       // no port
      {with(col4, {2, 0, 0, 0, 0, 1, 3, 1}), false},
      {with({1, 3, 6, 1, 2, 1, 17, 5, 1, 1, 5}, {2, 0, 0, 0, 0, 1, 3}), false},
      {with({1, 3, 6, 1, 2, 1, 17, 5, 1, 2, 4}, {2, 0, 0, 0, 0, 1, 3}), false},
      {with({1, 3, 6, 1, 2, 1, 17, 4, 1, 1, 4}, {2, 0, 0, 0, 0, 1, 3}), false},
  };
  for (const Case& c : cases) {
    StaticInstance key;
    EXPECT_EQ(static_instance_of(c.name.data(), c.name.size(), 26, &key), c.ok) << c.name.size();
  }
  StaticInstance key;
  const auto name = with({1, 3, 6, 1, 2, 1, 17, 5, 1, 1, 1}, {2, 16, 24, 40, 48, 130, 7});
  ASSERT_TRUE(static_instance_of(name.data(), name.size(), 26, &key));
  EXPECT_EQ(key, (StaticInstance{{2, 16, 24, 40, 48, 130}, 7}));
  EXPECT_FALSE(static_instance_of(nullptr, 0, 26, &key));
}

TEST(Dot1dSetChecks, RangesStepsAndTypes) {
  struct Case {
    IntRange r;
    long v;
    bool ok;
  };
  IntRange classes{1, 8};
  classes.powers_of_2 = true;
  const std::vector<Case> cases = {
      {{0, 65535, 4096}, 4096, true},   {{0, 65535, 4096}, 4097, false}, {{0, 65535, 4096}, 65536, false},
      {{0, 65535, 4096}, 61440, true},  {{600, 4000, 100}, 2050, false}, {{600, 4000, 100}, 2000, true},
      {{0, 255, 16}, 128, true},        {{0, 255, 16}, 130, false},      {{0, 2, 2}, 1, false},
      {{0, 2, 2}, 2, true},             {classes, 3, false},             {classes, 4, true},
      {classes, 0, false},              {{0, -1}, 0, false},             {{1, 1000}, -5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(in_range(c.r, c.v), c.ok) << c.v;

  long v = 0;
  long out = -1;
  const u_char* val = reinterpret_cast<const u_char*>(&v);
  v = 1001;
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_int_write("dot1dGarp", val, ASN_INTEGER, sizeof v, {1, 1000}, true, &out), SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "write to dot1dGarp: bad value\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_int_write("dot1dGarp", val, ASN_OCTET_STR, sizeof v, {1, 1000}, true, &out), SNMP_ERR_WRONGTYPE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "write to dot1dGarp not ASN_INTEGER\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_int_write("dot1dStp", val, ASN_INTEGER, 3, {1, 1000}, false, &out), SNMP_ERR_WRONGLENGTH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "write to dot1dStp: bad length\n");
  v = 1000;
  EXPECT_EQ(check_int_write("dot1dGarp", val, ASN_INTEGER, sizeof v, {1, 1000}, true, &out), SNMP_ERR_NOERROR);
  EXPECT_EQ(out, 1000);
}
