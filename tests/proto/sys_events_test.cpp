// The event bus: each kind reaches the subscribers of that kind, with its
// fields; subscription limits; subscribers that leave while they are called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/proto/sys_events.h"

namespace {

struct Heard {
  char who;
  SysEvent event;
};

std::vector<Heard> g_heard;

void listener(const SysEvent& e, void* cookie) { g_heard.push_back({*static_cast<const char*>(cookie), e}); }

const char kA = 'a';
const char kB = 'b';
const char kC = 'c';

std::string who_heard() {
  std::string s;
  for (const Heard& h : g_heard) s += h.who;
  return s;
}

class SysEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_event_reset();
    g_heard.clear();
  }
  void TearDown() override { sys_event_reset(); }
};

TEST_F(SysEvents, EachKindReachesItsSubscribersWithItsFields) {
  // a hears links, b authentication failures and topology changes, c all.
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_LINK_UP) | sys_event_bit(SYS_EVENT_LINK_DOWN), listener,
                                const_cast<char*>(&kA)),
            0);
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_AUTH_FAILURE) | sys_event_bit(SYS_EVENT_TOPOLOGY_CHANGE),
                                listener, const_cast<char*>(&kB)),
            0);
  ASSERT_EQ(sys_event_subscribe(kSysEventAll, listener, const_cast<char*>(&kC)), 0);

  struct Case {
    const char* what;
    int (*post)();
    const char* heard;  // newest subscription first
    SysEvent want;
  };
  const Case cases[] = {
      {"link up", [] { return sys_event_post_link(7, true); }, "ca", {SYS_EVENT_LINK_UP, 7, 0, 0, 0, 0, 0, 0}},
      {"link down", [] { return sys_event_post_link(26, false); }, "ca", {SYS_EVENT_LINK_DOWN, 26, 0, 0, 0, 0, 0, 0}},
      {"port enabled", [] { return sys_event_post_port_admin(4, true); }, "c",
       {SYS_EVENT_PORT_ENABLED, 4, 0, 0, 0, 0, 0, 0}},
      {"port disabled", [] { return sys_event_post_port_admin(25, false); }, "c",
       {SYS_EVENT_PORT_DISABLED, 25, 0, 0, 0, 0, 0, 0}},
      {"topology change", [] { return sys_event_post_topology_change(3, 2); }, "cb",
       {SYS_EVENT_TOPOLOGY_CHANGE, 3, 2, 0, 0, 0, 0, 0}},
      {"authentication failure", [] { return sys_event_post_auth_failure(SYS_AUTH_WEB, 0); }, "cb",
       {SYS_EVENT_AUTH_FAILURE, 0, 0, SYS_AUTH_WEB, 0, 0, 0, 0}},
      {"LLDP neighbour table change", [] { return sys_event_post_lldp_remote_change(4, 3, 2, 1); }, "c",
       {SYS_EVENT_LLDP_REMOTE_CHANGE, 0, 0, 0, 4, 3, 2, 1}},
      {"unknown kind", [] { return sys_event_post(SysEvent{99, 1, 0, 0, 0, 0, 0, 0}); }, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_heard.clear();
    EXPECT_EQ(c.post(), static_cast<int>(std::string(c.heard).size()));
    EXPECT_EQ(who_heard(), c.heard);
    for (const Heard& h : g_heard) {
      EXPECT_EQ(h.event.kind, c.want.kind);
      EXPECT_EQ(h.event.port, c.want.port);
      EXPECT_EQ(h.event.instance, c.want.instance);
      EXPECT_EQ(h.event.source, c.want.source);
      EXPECT_EQ(h.event.inserts, c.want.inserts);
      EXPECT_EQ(h.event.deletes, c.want.deletes);
      EXPECT_EQ(h.event.drops, c.want.drops);
      EXPECT_EQ(h.event.ageouts, c.want.ageouts);
    }
  }
}

TEST_F(SysEvents, SubscriptionsRefuseBadInputAndAFullTable) {
  EXPECT_EQ(sys_event_subscribe(kSysEventAll, nullptr, nullptr), -4);
  EXPECT_EQ(sys_event_subscribe(0, listener, nullptr), -4);
  EXPECT_EQ(sys_event_subscribe(sys_event_bit(31), listener, nullptr), -4);  // no known kind
  EXPECT_EQ(sys_event_unsubscribe(listener, const_cast<char*>(&kA)), -7);

  // One cookie per subscription; the same pair again only changes its mask.
  static char cookies[kSysEventSubscribers + 1];
  for (size_t i = 0; i < kSysEventSubscribers; ++i) {
    cookies[i] = static_cast<char>('0' + i);
    ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_LINK_UP), listener, &cookies[i]), 0);
  }
  cookies[kSysEventSubscribers] = 'x';
  EXPECT_EQ(sys_event_subscribe(kSysEventAll, listener, &cookies[kSysEventSubscribers]), -2);
  EXPECT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_LINK_DOWN), listener, &cookies[0]), 0);
  EXPECT_EQ(sys_event_post_link(1, true), static_cast<int>(kSysEventSubscribers) - 1);
  EXPECT_EQ(sys_event_post_link(1, false), 1);

  // A freed place takes a new subscriber.
  ASSERT_EQ(sys_event_unsubscribe(listener, &cookies[3]), 0);
  EXPECT_EQ(sys_event_subscribe(kSysEventAll, listener, &cookies[kSysEventSubscribers]), 0);
}

void leaves(const SysEvent& e, void* cookie) {
  listener(e, cookie);
  sys_event_unsubscribe(leaves, cookie);
}

void removes_a(const SysEvent& e, void* cookie) {
  listener(e, cookie);
  sys_event_unsubscribe(listener, const_cast<char*>(&kA));
}

TEST_F(SysEvents, SubscribersLeaveFromInsideTheirCall) {
  // Newest first: c (leaves), b (removes a, not called yet), then a is gone.
  ASSERT_EQ(sys_event_subscribe(kSysEventAll, listener, const_cast<char*>(&kA)), 0);
  ASSERT_EQ(sys_event_subscribe(kSysEventAll, removes_a, const_cast<char*>(&kB)), 0);
  ASSERT_EQ(sys_event_subscribe(kSysEventAll, leaves, const_cast<char*>(&kC)), 0);
  EXPECT_EQ(sys_event_post_auth_failure(SYS_AUTH_SSH, 0), 2);
  EXPECT_EQ(who_heard(), "cb");
  g_heard.clear();
  EXPECT_EQ(sys_event_post_auth_failure(SYS_AUTH_SSH, 0), 1);
  EXPECT_EQ(who_heard(), "b");
}

}  // namespace
