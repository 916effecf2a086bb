// The keyed list's orders, positions and comparison, and the queue's flush.
#include <gtest/gtest.h>

#include <vector>

#include "lldp/lldp_engine.h"
#include "lldp/lldp_list.h"

namespace {

void* alloc(uint32_t n) { return FG_LLDP_Malloc(n); }
void release(void* p) { FG_LLDP_Free(p); }
int by_value(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<const int*> walk(LldpList* l) {
  std::vector<const int*> out;
  void* value = nullptr;
  for (uint32_t i = 0; FG_LLDP_ListGetNth(l, i, nullptr, &value) == 0; ++i) out.push_back(static_cast<int*>(value));
  return out;
}

TEST(LldpList, KeepsItsOrderAndInsertionOrderAmongEqualKeys) {
  int five = 5, three = 3, four = 4, five_again = 5;
  LldpList l{};
  ASSERT_EQ(FG_LLDP_ListInit(&l, nullptr, nullptr, nullptr, alloc, release, by_value, LLDP_LIST_ORDER_DESCENDING), 0);
  for (int* k : {&five, &three, &four, &five_again}) ASSERT_EQ(FG_LLDP_ListInsert(&l, k, k), 0);
  EXPECT_EQ(walk(&l), (std::vector<const int*>{&five, &five_again, &four, &three}));
  void* value = &three;
  EXPECT_EQ(FG_LLDP_ListGetNth(&l, 4, nullptr, &value), -1);
  EXPECT_EQ(value, &three);  // untouched
  EXPECT_EQ(FG_LLDP_ListDelete(&l, &four), 0);
  int absent = 7;
  EXPECT_EQ(FG_LLDP_ListDelete(&l, &absent), -1);
  EXPECT_EQ(FG_LLDP_ListCount(&l), 3u);

  LldpList asc{};
  ASSERT_EQ(FG_LLDP_ListInit(&asc, nullptr, nullptr, nullptr, alloc, release, by_value, LLDP_LIST_ORDER_ASCENDING), 0);
  for (int* k : {&five, &three, &four}) ASSERT_EQ(FG_LLDP_ListInsert(&asc, k, k), 0);
  EXPECT_EQ(walk(&asc), (std::vector<const int*>{&three, &four, &five}));

  LldpList empty_a{}, empty_b{};
  ASSERT_EQ(FG_LLDP_ListInit(&empty_a, nullptr, nullptr, nullptr, alloc, release, by_value, 2), 0);
  ASSERT_EQ(FG_LLDP_ListInit(&empty_b, nullptr, nullptr, nullptr, alloc, release, by_value, 2), 0);
  EXPECT_EQ(FG_LLDP_ListCompare(&empty_a, &empty_b, by_value, by_value), 0);
  EXPECT_EQ(FG_LLDP_ListCompare(&empty_a, &asc, by_value, by_value), -1);  // other order
  for (LldpList* x : {&l, &asc, &empty_a, &empty_b}) FG_LLDP_ListDestroy(x);
  EXPECT_EQ(FG_LLDP_ListCount(&l), 0u);
}

int g_destroyed = 0;

TEST(LldpQueue, FlushDestroysWhatIsQueued) {
  g_destroyed = 0;
  LldpQueue q{};
  ASSERT_EQ(FG_LLDP_QueueInit(&q, [](void*) { ++g_destroyed; }, nullptr, alloc, release), 0);
  int a = 1, b = 2, c = 3;
  ASSERT_EQ(FG_LLDP_QueueAppend(&q, &a), 0);
  ASSERT_EQ(FG_LLDP_QueueAppend(&q, &b), 0);
  FG_LLDP_QueueFlush(&q);
  EXPECT_EQ(g_destroyed, 2);
  sal_alloc_fail_next(1, "Proto");
  EXPECT_EQ(FG_LLDP_QueueAppend(&q, &a), -1);
  ASSERT_EQ(FG_LLDP_QueueAppend(&q, &c), 0);  // still usable
  EXPECT_EQ(FG_LLDP_QueueGet(&q), &c);
  FG_LLDP_QueueDestroy(&q);
}

}  // namespace
