// The fixed callback tables: registration order, a full table, and callbacks
// that change the table while it is walked.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>

#include "core/proto/handler_list.h"

namespace {

struct Entry {
  bool used = false;
  uint64_t seq = 0;
  char name = 0;
};

using Table = std::array<Entry, 4>;
using handler_list::Order;

Entry* add(Table& t, char name) {
  Entry e;
  e.name = name;
  return handler_list::add(t, e);
}

void drop(Table& t, char name) {
  for (auto& e : t) {
    if (e.used && e.name == name) e = Entry{};
  }
}

std::mutex g_mu;

// The names a walk called, in order; fn may change the table (with the lock
// given, as the walk gives it) and returns true to stop.
template <class F>
std::string walk(Table& t, Order order, F&& fn) {
  std::string called;
  handler_list::walk(t, [] { return std::unique_lock<std::mutex>(g_mu); }, order, [&](const Entry& e) {
    called += e.name;
    return fn(e);
  });
  return called;
}

std::string walk(Table& t, Order order) {
  return walk(t, order, [](const Entry&) { return false; });
}

TEST(HandlerList, OrderFullTableAndUnregister) {
  Table t{};
  for (char c : std::string("abcd")) ASSERT_NE(add(t, c), nullptr);
  EXPECT_EQ(add(t, 'e'), nullptr);  // full: refused
  EXPECT_EQ(walk(t, Order::NewestFirst), "dcba");
  EXPECT_EQ(walk(t, Order::OldestFirst), "abcd");

  // A freed slot takes the next registration, which is then the newest.
  drop(t, 'b');
  EXPECT_EQ(walk(t, Order::NewestFirst), "dca");
  ASSERT_NE(add(t, 'e'), nullptr);
  EXPECT_EQ(walk(t, Order::NewestFirst), "edca");
  EXPECT_EQ(walk(t, Order::OldestFirst), "acde");

  std::array<Entry*, 4> out{};
  ASSERT_EQ(handler_list::ordered(t, out, Order::OldestFirst), 4u);
  std::string names;
  for (Entry* e : out) names += e->name;
  EXPECT_EQ(names, "acde");

  // A callback that answers true ends the walk.
  EXPECT_EQ(walk(t, Order::OldestFirst, [](const Entry& e) { return e.name == 'c'; }), "ac");
}

TEST(HandlerList, CallbacksChangeTheTableDuringTheWalk) {
  struct Case {
    const char* what;
    Order order;
    char at;        // the callback that changes the table
    char drops;     // the entry it unregisters (0: none)
    char adds;      // the entry it registers (0: none)
    const char* called;
    const char* after;  // the next walk, oldest first
  };
  const Case cases[] = {
      {"unregisters itself", Order::OldestFirst, 'b', 'b', 0, "abc", "ac"},
      {"unregisters itself, newest first", Order::NewestFirst, 'b', 'b', 0, "cba", "ac"},
      {"unregisters one not called yet", Order::OldestFirst, 'a', 'c', 0, "ab", "ab"},
      {"unregisters one not called yet, newest first", Order::NewestFirst, 'c', 'a', 0, "cb", "bc"},
      {"registers a new one", Order::OldestFirst, 'a', 0, 'x', "abc", "abcx"},
      {"registers a new one, newest first", Order::NewestFirst, 'c', 0, 'x', "cba", "abcx"},
      {"replaces itself", Order::OldestFirst, 'a', 'a', 'x', "abc", "bcx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t{};
    for (char n : std::string("abc")) ASSERT_NE(add(t, n), nullptr);
    const std::string called = walk(t, c.order, [&](const Entry& e) {
      if (e.name == c.at) {
        std::lock_guard<std::mutex> g(g_mu);  // given by the walk during the call
        if (c.drops != 0) drop(t, c.drops);
        if (c.adds != 0) add(t, c.adds);
      }
      return false;
    });
    EXPECT_EQ(called, c.called);
    EXPECT_EQ(walk(t, Order::OldestFirst), c.after);
  }
}

TEST(HandlerList, HeldWalkUnderARecursiveLock) {
  std::recursive_mutex mu;
  Table t{};
  for (char n : std::string("abc")) ASSERT_NE(add(t, n), nullptr);
  std::string called;
  {
    std::lock_guard<std::recursive_mutex> g(mu);
    handler_list::walk_held(t, Order::OldestFirst, [&](const Entry& e) {
      called += e.name;
      std::lock_guard<std::recursive_mutex> again(mu);  // a callback that unregisters takes the lock too
      if (e.name == 'a') drop(t, 'a'), drop(t, 'b');
      return false;
    });
  }
  EXPECT_EQ(called, "ac");
  EXPECT_EQ(walk(t, Order::OldestFirst), "c");
}

}  // namespace
