#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/sal.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/wait_until.h"

namespace {

using Ports = std::vector<int32_t>;

struct Event {
  uint32_t event;
  uint32_t trunk;
  Ports members;
  Ports old_members;
};

std::mutex g_mu;
std::vector<Event> g_events;

Ports ports_of(UserPortBitmap* bmp) {
  Ports out;
  for (int32_t p = 0; p <= board_info().uport_count; ++p) {
    if (upbmp_test(bmp, p) == 1) out.push_back(p);
  }
  return out;
}

void on_change(trunkmgr_cb_record* rec) {
  std::lock_guard<std::mutex> g(g_mu);
  g_events.push_back(Event{rec->event, rec->trunk, ports_of(&rec->members), ports_of(&rec->old_members)});
}

// The notifications queued so far, once the deferred-call thread ran them.
std::vector<Event> events() {
  test_wait::wait_until([] { return sal_dpc_pending() == 0; });
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<Event> out;
  out.swap(g_events);
  return out;
}

class TrunkMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    n_ = static_cast<uint32_t>(board_info().uport_count);
    ASSERT_EQ(trunkmgr_init(), 0);
    ASSERT_EQ(trunkmgr_handler_register(on_change), 0);
    ASSERT_EQ(trunkmgr_handler_register(on_change), 0);  // once only
    events();
  }
  void TearDown() override {
    trunkmgr_handler_unregister(on_change);
    events();
  }
  static int set(int32_t trunk, std::initializer_list<int32_t> ports) {
    UserPortBitmap m;
    EXPECT_EQ(upbmp_alloc(&m, board_info().uport_count), 0);
    for (int32_t p : ports) upbmp_add(&m, p);
    const int rc = trunkmgr_set(trunk, &m);
    upbmp_free(&m);
    return rc;
  }
  static Ports members(int32_t trunk) {
    UserPortBitmap m;
    if (trunkmgr_ports_get(trunk, &m) != 0) return {};
    Ports out = ports_of(&m);
    upbmp_free(&m);
    return out;
  }
  uint32_t n_ = 0;  // user ports, once the board is probed
};

TEST_F(TrunkMgr, BadIndexesAreRefusedBeforeAnythingChanges) {
  EXPECT_EQ(set(3, {1, 2}), -13);
  EXPECT_EQ(set(-1, {1, 2}), -13);
  UserPortBitmap out{};
  EXPECT_EQ(trunkmgr_ports_get(3, &out), -13);
  EXPECT_EQ(trunkmgr_ports_get(0, &out), -7);
  EXPECT_EQ(out.bytes, nullptr);
  EXPECT_EQ(trunkmgr_trunk_of_port(0), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(27), -1);
  EXPECT_EQ(trunkmgr_count(), 0u);
  EXPECT_TRUE(events().empty());
}

TEST_F(TrunkMgr, SameMembersTwiceNotifyOnce) {
  EXPECT_EQ(set(0, {1, 2}), 0);
  EXPECT_EQ(set(0, {1, 2}), 0);
  EXPECT_EQ(trunkmgr_count(), 1u);
  const auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].event, TRUNKMGR_EVENT_CREATED);
  EXPECT_EQ(ev[0].trunk, 0u);
  EXPECT_EQ(ev[0].members, (Ports{1, 2}));
  EXPECT_TRUE(ev[0].old_members.empty());
}

TEST_F(TrunkMgr, MembersChangeCarriesOldAndNewSets) {
  ASSERT_EQ(set(0, {1, 2}), 0);
  ASSERT_EQ(set(0, {2, 3}), 0);
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].event, TRUNKMGR_EVENT_CHANGED);
  EXPECT_EQ(ev[1].members, (Ports{2, 3}));
  EXPECT_EQ(ev[1].old_members, (Ports{1, 2}));
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(3), 0);
  EXPECT_EQ(trunkmgr_untrunked_count(), n_ - 2);
  EXPECT_EQ(members(0), (Ports{2, 3}));
}

TEST_F(TrunkMgr, ClearingNotifiesOnlyConfiguredTrunks) {
  trunkmgr_clear(1);
  EXPECT_TRUE(events().empty());
  ASSERT_EQ(set(1, {25, 26}), 0);
  ASSERT_EQ(set(2, {5}), 0);
  events();
  trunkmgr_clear_all();
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].event, TRUNKMGR_EVENT_DELETED);
  EXPECT_EQ(ev[0].trunk, 1u);
  EXPECT_EQ(ev[0].members, (Ports{25, 26}));
  EXPECT_EQ(ev[1].trunk, 2u);
  EXPECT_EQ(trunkmgr_count(), 0u);
  EXPECT_EQ(trunkmgr_untrunked_count(), n_);
  EXPECT_EQ(trunkmgr_trunk_of_port(25), -1);
}

TEST_F(TrunkMgr, OnlyUserPortsCountAsMembers) {
  // Bit 0 stands for no port: a map holding only it is empty.
  UserPortBitmap m;
  ASSERT_EQ(upbmp_alloc(&m, board_info().uport_count), 0);
  m.bytes[0] = 1;
  EXPECT_EQ(trunkmgr_set(0, &m), 0);
  upbmp_free(&m);
  EXPECT_EQ(trunkmgr_count(), 0u);
  UserPortBitmap none{};
  EXPECT_EQ(trunkmgr_set(0, &none), 0);
  EXPECT_EQ(trunkmgr_set(0, nullptr), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(TrunkMgr, ShortMemoryChangesNothing) {
  ASSERT_EQ(set(0, {1, 2}), 0);
  events();
  UserPortBitmap m;
  ASSERT_EQ(upbmp_alloc(&m, board_info().uport_count), 0);
  upbmp_add(&m, 3);
  upbmp_add(&m, 4);
  sal_alloc_fail_next(1, "user_bmp");
  EXPECT_EQ(trunkmgr_set(0, &m), -2);
  sal_alloc_fail_next(1, "trunkmgr cb");
  EXPECT_EQ(trunkmgr_set(1, &m), -2);
  upbmp_free(&m);
  sal_alloc_fail_next(1, "user_bmp");
  trunkmgr_clear(0);
  sal_alloc_fail_next(0);
  EXPECT_EQ(members(0), (Ports{1, 2}));
  EXPECT_EQ(trunkmgr_trunk_of_port(1), 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(3), -1);
  EXPECT_EQ(trunkmgr_count(), 1u);
  EXPECT_EQ(trunkmgr_untrunked_count(), n_ - 2);
  EXPECT_TRUE(events().empty());
}

// Handlers run oldest registration first; one that unregisters itself (or a
// later one) from inside its call is skipped from then on; the table refuses
// a seventeenth handler.
std::string g_order;
void note(char c) {
  std::lock_guard<std::mutex> g(g_mu);
  g_order += c;
}
void first(trunkmgr_cb_record*) { note('1'); }
void once(trunkmgr_cb_record*) {
  note('o');
  trunkmgr_handler_unregister(once);
}
void second(trunkmgr_cb_record*) { note('2'); }
void drops_second(trunkmgr_cb_record*) {
  note('d');
  trunkmgr_handler_unregister(second);
}
template <int I>
void filler(trunkmgr_cb_record*) {}
template <int... I>
std::vector<trunkmgr_handler_t> fillers(std::integer_sequence<int, I...>) {
  return {filler<I>...};
}

TEST_F(TrunkMgr, HandlersRunOldestFirstAndMayUnregisterInsideTheirCall) {
  for (auto h : {first, once, drops_second, second}) ASSERT_EQ(trunkmgr_handler_register(h), 0);
  ASSERT_EQ(set(0, {1, 2}), 0);
  ASSERT_EQ(set(0, {1, 3}), 0);
  events();
  {
    std::lock_guard<std::mutex> g(g_mu);
    EXPECT_EQ(g_order, "1od1d");
  }
  for (auto h : {first, drops_second}) trunkmgr_handler_unregister(h);

  // on_change (from SetUp) and 15 more fill the table.
  const auto more = fillers(std::make_integer_sequence<int, 16>{});
  for (size_t i = 0; i + 1 < more.size(); ++i) ASSERT_EQ(trunkmgr_handler_register(more[i]), 0) << i;
  EXPECT_EQ(trunkmgr_handler_register(more.back()), -2);
  for (auto h : more) trunkmgr_handler_unregister(h);
}

}  // namespace
