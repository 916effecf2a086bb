#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kit/fcs.h"
#include "platform/kit/pkt.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_endpoint.h"

namespace {

// What the callbacks saw, in calling order.
struct Seen {
  int id = 0;
  int unit = 0;
  int rx_port = 0;
  int vlan = 0;
  int prio = 0;
  uint32_t reason = 0;
  std::vector<uint8_t> data;
  void* cookie = nullptr;
};

std::mutex g_mu;
std::vector<Seen> g_seen;
int g_answer[8];

template <int N>
int record(int unit, bcm_pkt_t* pkt, void* cookie) {
  Seen s;
  s.id = N;
  s.unit = unit;
  s.rx_port = pkt->rx_port;
  s.vlan = pkt->vlan;
  s.prio = pkt->prio_int;
  s.reason = pkt->rx_reason;
  s.data.assign(pkt->pkt_data[0].data, pkt->pkt_data[0].data + pkt->pkt_data[0].len);
  s.cookie = cookie;
  std::lock_guard<std::mutex> lk(g_mu);
  g_seen.push_back(std::move(s));
  return g_answer[N];
}

std::vector<int> seen_ids() {
  std::lock_guard<std::mutex> lk(g_mu);
  std::vector<int> ids;
  for (const Seen& s : g_seen) ids.push_back(s.id);
  return ids;
}

// A BPDU-addressed frame: the chip always hands these to the CPU.
std::vector<uint8_t> bpdu_frame(bool tagged = false, uint16_t tci = 0) {
  std::vector<uint8_t> f = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  if (tagged) {
    f.insert(f.end(), {0x81, 0x00, static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)});
  }
  f.insert(f.end(), {0x00, 0x26, 0x42, 0x42, 0x03});
  f.resize(tagged ? 64 : 60, 0xab);
  return f;
}

class KitRx : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::chip_reset(0);
    ASSERT_EQ(bcmx_rx_start(), BCM_E_NONE);
    ASSERT_EQ(bcmx_rx_start(), BCM_E_NONE);  // a second start does nothing
    std::lock_guard<std::mutex> lk(g_mu);
    g_seen.clear();
    for (int& a : g_answer) a = BCM_RX_NOT_HANDLED;
  }
  void TearDown() override {
    bcmx_rx_drain();
    bcmx_rx_unregister(record<1>, 100);
    bcmx_rx_unregister(record<2>, 192);
    bcmx_rx_unregister(record<3>, 101);
    bcmx_rx_unregister(record<4>, 101);
    bcmx_rx_unregister(record<5>, 50);
  }
  void inject(int port, const std::vector<uint8_t>& frame) {
    sim::Endpoint ep(0, port);
    ep.send(frame);
    bcmx_rx_drain();
  }
};

TEST_F(KitRx, CallbacksRunByDescendingPriorityUntilOneHandles) {
  ASSERT_EQ(bcmx_rx_register("low", record<1>, 100, nullptr, 0xc0ff), BCM_E_NONE);
  ASSERT_EQ(bcmx_rx_register("top", record<2>, 192, nullptr, 0xc0ff), BCM_E_NONE);
  ASSERT_EQ(bcmx_rx_register("mid-a", record<3>, 101, nullptr, 0xc0ff), BCM_E_NONE);
  ASSERT_EQ(bcmx_rx_register("mid-b", record<4>, 101, nullptr, 0xc0ff), BCM_E_NONE);
  ASSERT_EQ(bcmx_rx_register("last", record<5>, 50, nullptr, 0xc0ff), BCM_E_NONE);
  const auto regs = bcmx_rx_registrations();
  ASSERT_EQ(regs.size(), 5u);
  EXPECT_EQ(regs[0].name, "top");
  EXPECT_EQ(regs[1].name, "mid-a");
  EXPECT_EQ(regs[2].name, "mid-b");

  inject(3, bpdu_frame());
  EXPECT_EQ(seen_ids(), (std::vector<int>{2, 3, 4, 1, 5}));

  BcmRxStats before;
  bcmx_rx_stats_get(&before);
  g_seen.clear();
  g_answer[3] = BCM_RX_HANDLED;
  inject(3, bpdu_frame());
  EXPECT_EQ(seen_ids(), (std::vector<int>{2, 3}));
  BcmRxStats after;
  bcmx_rx_stats_get(&after);
  EXPECT_EQ(after.handled, before.handled + 1);
  EXPECT_EQ(after.not_handled, before.not_handled);
}

TEST_F(KitRx, RegistrationRules) {
  int cookie = 0;
  EXPECT_EQ(bcmx_rx_register("a", record<1>, 100, &cookie, 0), BCM_E_NONE);
  EXPECT_EQ(bcmx_rx_register("a", record<1>, 100, nullptr, 0), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_rx_register("a", record<1>, 101, nullptr, 0), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_rx_register("null", nullptr, 100, nullptr, 0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_rx_unregister(record<1>, 101), BCM_E_NOT_FOUND);  // other priority
  EXPECT_EQ(bcmx_rx_unregister(record<2>, 192), BCM_E_NOT_FOUND);

  inject(5, bpdu_frame());
  ASSERT_EQ(seen_ids(), (std::vector<int>{1}));
  EXPECT_EQ(g_seen[0].cookie, &cookie);

  EXPECT_EQ(bcmx_rx_unregister(record<1>, 100), BCM_E_NONE);
  g_seen.clear();
  inject(5, bpdu_frame());
  EXPECT_TRUE(seen_ids().empty());
}

TEST_F(KitRx, FramesArriveTaggedWithTheirPortAndCrc) {
  ASSERT_EQ(bcmx_rx_register("rec", record<1>, 100, nullptr, 0), BCM_E_NONE);
  const auto untagged = bpdu_frame();
  inject(5, untagged);
  inject(26, bpdu_frame(true, (5u << 13) | 1u));  // priority 5, VLAN 1
  ASSERT_EQ(g_seen.size(), 2u);

  const Seen& a = g_seen[0];
  EXPECT_EQ(a.unit, 0);
  EXPECT_EQ(a.rx_port, 5);
  EXPECT_EQ(a.vlan, 1);  // the port's PVID
  EXPECT_EQ(a.prio, 0);
  EXPECT_NE(a.reason & SIM_RX_REASON_PROTOCOL, 0u);
  // Tagged frame plus the 4 CRC bytes, as the chip's DMA delivers it.
  ASSERT_EQ(a.data.size(), untagged.size() + 4 + 4);
  EXPECT_EQ(a.data[12], 0x81);
  EXPECT_EQ(a.data[13], 0x00);
  EXPECT_EQ(((a.data[14] << 8) | a.data[15]) & 0x0fff, 1);
  EXPECT_TRUE(std::equal(untagged.begin(), untagged.begin() + 12, a.data.begin()));
  EXPECT_TRUE(std::equal(untagged.begin() + 12, untagged.end(), a.data.begin() + 16));
  const std::vector<uint8_t> body(a.data.begin(), a.data.end() - 4);
  const uint32_t crc = fcs_crc32(body);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.data[a.data.size() - 4 + i], static_cast<uint8_t>(crc >> (8 * i)));
  }

  const Seen& b = g_seen[1];
  EXPECT_EQ(b.rx_port, 26);
  EXPECT_EQ(b.vlan, 1);
  EXPECT_EQ(b.prio, 5);
  EXPECT_EQ(b.data[14] >> 5, 5);
}

int spoils(int, bcm_pkt_t* pkt, void*) {
  std::fill(pkt->pkt_data[0].data, pkt->pkt_data[0].data + pkt->pkt_data[0].len, 0);
  pkt->pkt_data[0].data += 4;  // as a hook that strips a tag in place would
  pkt->pkt_data[0].len -= 8;
  pkt->rx_port = 99;
  return BCM_RX_NOT_HANDLED;
}

TEST_F(KitRx, ACallbackThatDeclinesCannotSpoilThePacketForTheNext) {
  ASSERT_EQ(bcmx_rx_register("spoil", spoils, 180, nullptr, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_rx_register("rec", record<1>, 100, nullptr, 0), BCM_E_NONE);
  const auto frame = bpdu_frame();
  inject(4, frame);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].rx_port, 4);
  ASSERT_EQ(g_seen[0].data.size(), frame.size() + 8);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 12, g_seen[0].data.begin()));
  EXPECT_EQ(bcmx_rx_unregister(spoils, 180), BCM_E_NONE);
}

// A callback that blocks until the test lets it go.
std::mutex g_gate_mu;
std::condition_variable g_gate_cv;
bool g_gate_open = false;
std::atomic<int> g_blocked_calls{0};

int blocking(int, bcm_pkt_t*, void*) {
  ++g_blocked_calls;
  std::unique_lock<std::mutex> lk(g_gate_mu);
  g_gate_cv.wait(lk, [] { return g_gate_open; });
  return BCM_RX_HANDLED;
}

void open_gate(bool open) {
  std::lock_guard<std::mutex> lk(g_gate_mu);
  g_gate_open = open;
  g_gate_cv.notify_all();
}

TEST_F(KitRx, UnregisterWaitsForACallInProgress) {
  open_gate(false);
  g_blocked_calls = 0;
  ASSERT_EQ(bcmx_rx_register("block", blocking, 150, nullptr, 0), BCM_E_NONE);
  sim::Endpoint ep(0, 7);
  ep.send(bpdu_frame());
  while (g_blocked_calls.load() == 0) std::this_thread::yield();
  std::atomic<bool> returned{false};
  std::thread t([&] {
    EXPECT_EQ(bcmx_rx_unregister(blocking, 150), BCM_E_NONE);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  open_gate(true);
  t.join();
  EXPECT_TRUE(returned.load());
  bcmx_rx_drain();
  EXPECT_EQ(g_blocked_calls.load(), 1);
}

TEST_F(KitRx, AFullQueueDropsAndCounts) {
  open_gate(false);
  g_blocked_calls = 0;
  ASSERT_EQ(bcmx_rx_register("block", blocking, 150, nullptr, 0), BCM_E_NONE);
  BcmRxStats before;
  bcmx_rx_stats_get(&before);
  {
    sim::Endpoint ep(0, 7);
    for (int i = 0; i < 600; ++i) ep.send(bpdu_frame());
  }
  BcmRxStats mid;
  bcmx_rx_stats_get(&mid);
  EXPECT_EQ(mid.received - before.received, 600u);
  EXPECT_GE(mid.queue_drops - before.queue_drops, 600u - 513u);
  open_gate(true);
  bcmx_rx_drain();
  EXPECT_EQ(bcmx_rx_unregister(blocking, 150), BCM_E_NONE);
  BcmRxStats after;
  bcmx_rx_stats_get(&after);
  EXPECT_EQ(after.handled - before.handled + after.queue_drops - before.queue_drops, 600u);
}

int unregisters_itself(int, bcm_pkt_t*, void*) {
  bcmx_rx_unregister(unregisters_itself, 120);
  return BCM_RX_NOT_HANDLED;
}

TEST_F(KitRx, ACallbackMayUnregisterItself) {
  ASSERT_EQ(bcmx_rx_register("self", unregisters_itself, 120, nullptr, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_rx_register("after", record<1>, 100, nullptr, 0), BCM_E_NONE);
  inject(2, bpdu_frame());
  inject(2, bpdu_frame());
  EXPECT_EQ(seen_ids(), (std::vector<int>{1, 1}));
  EXPECT_EQ(bcmx_rx_unregister(unregisters_itself, 120), BCM_E_NOT_FOUND);
}

}  // namespace
