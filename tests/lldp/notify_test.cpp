// Remote-table change notifications, at most one per notification interval,
// and the LLDP-MED topology change.
#include <atomic>

#include "core/proto/sys_events.h"
#include "tests/lldp/engine_fixture.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<uint32_t> g_inserts{0};
std::atomic<int> g_topo{0};
std::atomic<int> g_topo_class{0};

int on_change(uint32_t inserts, uint32_t, uint32_t, uint16_t) {
  g_calls++;
  g_inserts = inserts;
  return 0;
}
int on_change_other(uint32_t, uint32_t, uint32_t, uint16_t) { return 0; }
int on_topo(uint8_t, const uint8_t*, uint8_t device_class) {
  g_topo++;
  g_topo_class = device_class;
  return 0;
}

class LldpNotify : public LldpEngineTest {
 protected:
  void SetUp() override {
    LldpEngineTest::SetUp();
    g_calls = 0;
    g_topo = 0;
    ASSERT_EQ(FE_LLDP_RegisterRemChangeCallback(on_change), 0);
    ASSERT_EQ(FE_LLDP_RegisterTopoChangeCallback(on_topo), 0);
  }
  void TearDown() override {
    FE_LLDP_UnRegisterRemChangeCallback(on_change);
    FE_LLDP_UnRegisterTopoChangeCallback(on_topo);
    LldpEngineTest::TearDown();
  }
};

TEST_F(LldpNotify, ChangesWithinAnIntervalAreGathered) {
  EXPECT_EQ(FE_LLDP_RegisterRemChangeCallback(on_change_other), -8);
  EXPECT_EQ(FE_LLDP_UnRegisterRemChangeCallback(on_change_other), -7);
  sim::Endpoint& a = plug(1);
  send(a, lldpdu({}, 1));
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_inserts, 1u);
  // Three more changes in the next seconds: one call at the interval's end.
  advance_ms(1000);
  send(a, cat({port_ifname("x"), chassis_mac(1), ttl(1), end_tlv()}));  // a drop
  advance_ms(1000);
  send(a, lldpdu({}, 2));  // a second neighbour: a drop
  advance_ms(1000);
  send(a, lldpdu({}, 1, 0));  // a delete
  EXPECT_EQ(g_calls, 1);
  advance_ms(2500);
  EXPECT_EQ(g_calls, 2);
  // A quiet interval ends without a call; the next change notifies at once.
  advance_ms(6000);
  EXPECT_EQ(g_calls, 2);
  send(a, lldpdu({}, 3));
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(g_inserts, 2u);
}

// The same spaced-out notifications reach the event bus with the counters.
std::atomic<int> g_posted{0};
std::atomic<uint32_t> g_posted_inserts{0};
std::atomic<uint32_t> g_posted_deletes{0};
void on_posted(const SysEvent& e, void*) {
  g_posted_inserts = e.inserts;
  g_posted_deletes = e.deletes;
  g_posted++;
}

TEST_F(LldpNotify, TableChangesArePostedOnTheEventBus) {
  g_posted = 0;
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_LLDP_REMOTE_CHANGE), on_posted, nullptr), 0);
  sim::Endpoint& a = plug(1);
  send(a, lldpdu({}, 1));
  EXPECT_EQ(g_posted, 1);
  EXPECT_EQ(g_posted_inserts, 1u);
  advance_ms(1000);
  send(a, lldpdu({}, 1, 0));  // a delete, told at the interval's end
  EXPECT_EQ(g_posted, 1);
  advance_ms(4500);
  EXPECT_EQ(g_posted, 2);
  EXPECT_EQ(g_posted_deletes, 1u);
  EXPECT_EQ(g_calls, g_posted);
  sys_event_unsubscribe(on_posted, nullptr);
}

TEST_F(LldpNotify, AnMedNeighbourIsATopologyChange) {
  sim::Endpoint& a = plug(2);
  send(a, lldpdu({}, 1));
  EXPECT_EQ(g_topo, 0);
  sim::Endpoint& b = plug(3);
  send(b, lldpdu({org(kOuiMed, 1, {0x00, 0x33, 3})}, 2));
  EXPECT_EQ(g_topo, 1);
  EXPECT_EQ(g_topo_class, 3);
}

}  // namespace
