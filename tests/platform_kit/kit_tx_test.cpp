#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kit/pkt.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_endpoint.h"

namespace {

struct Done {
  int unit = -1;
  bcm_pkt_t* pkt = nullptr;
  void* cookie = nullptr;
  std::thread::id thread;
};

std::mutex g_mu;
std::vector<Done> g_done;

void on_done(int unit, bcm_pkt_t* pkt, void* cookie) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_done.push_back(Done{unit, pkt, cookie, std::this_thread::get_id()});
}

std::vector<uint8_t> frame(size_t len, uint8_t fill = 0x5a) {
  std::vector<uint8_t> f(len, fill);
  const uint8_t hdr[14] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x09, 0x00, 0x10,
                           0x18, 0x58, 0x36, 0x01, 0x88, 0xb5};
  std::copy(hdr, hdr + 14, f.begin());
  for (size_t i = 14; i < len; ++i) f[i] = static_cast<uint8_t>(i);
  return f;
}

class KitTx : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::chip_reset(0);
    std::lock_guard<std::mutex> lk(g_mu);
    g_done.clear();
  }
  std::vector<Done> done() {
    bcm_tx_drain();
    std::lock_guard<std::mutex> lk(g_mu);
    return g_done;
  }
};

TEST_F(KitTx, CompletionComesOnceFromTheKitThread) {
  sim::Endpoint ep(0, 7);
  auto data = frame(64);
  bcm_pkt_t pkt;
  bcm_pkt_one_buf_setup(&pkt, data.data(), static_cast<int>(data.size()));
  BCM_PBMP_PORT_ADD(pkt.tx_pbmp, 7);
  BCM_PBMP_PORT_ADD(pkt.tx_upbmp, 7);
  pkt.flags = 0x2c;  // CRC room at the end, regenerated
  pkt.call_back = on_done;
  int cookie = 0;
  ASSERT_EQ(bcmx_tx(&pkt, &cookie), BCM_E_NONE);
  const auto d = done();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].pkt, &pkt);
  EXPECT_EQ(d[0].cookie, &cookie);
  EXPECT_EQ(d[0].unit, 0);
  EXPECT_NE(d[0].thread, std::this_thread::get_id());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done().size(), 1u);

  // The 4 CRC bytes the caller reserved never reach the wire.
  const auto out = ep.take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], std::vector<uint8_t>(data.begin(), data.end() - 4));
}

TEST_F(KitTx, CrcFlagsDecideWhatLeaves) {
  sim::Endpoint ep(0, 9);
  struct Case {
    uint32_t flags;
    size_t len;
    size_t on_wire;
  };
  const Case cases[] = {
      {BCM_PKT_F_CRC_REGEN, 100, 96},                          // room for the CRC at the end
      {0x2c, 64, 60},                                           // as the protocol layer sends
      {0x3c, 124, 124},                                         // CRC appended by the kit
      {0x34, 80, 80},                                           // likewise
      {0x00100030, 90, 90},                                     // likewise, with other bits
      {0, 70, 70},                                              // the data is sent as it is
      {BCM_PKT_F_CRC_REGEN, 28, 60},                            // short: padded after the trim
  };
  for (const Case& c : cases) {
    auto data = frame(c.len);
    bcm_pkt_t pkt;
    bcm_pkt_one_buf_setup(&pkt, data.data(), static_cast<int>(data.size()));
    pkt.flags = c.flags;
    ASSERT_EQ(bcmx_pkt_untagged_set(&pkt, 1), BCM_E_NONE);
    ASSERT_EQ(bcmx_tx_uc(&pkt, 9, 0), BCM_E_NONE) << std::hex << c.flags;
    const auto out = ep.take();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), c.on_wire) << std::hex << c.flags;
    const size_t kept = std::min(c.on_wire, c.len - ((c.flags & 0x30) == 0x20 ? 4 : 0));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + kept, out[0].begin()));
  }
  EXPECT_TRUE(done().empty());  // no completion was asked for
}

// A sender that allocates room beyond its frame (4 bytes for a CRC the kit
// appends) sends pkt_len bytes, not the room: the frame leaves with its own
// length, padded only to the minimum. A length beyond the data is refused.
TEST_F(KitTx, TheFrameIsPktLenLongNotTheRoomAllocated) {
  sim::Endpoint ep(0, 9);
  struct Case {
    uint32_t flags;
    int room, pkt_len;
    size_t on_wire;
  };
  const Case cases[] = {
      {0x34, 82, 78, 78},                  // as 802.1X sends: room + 4, CRC appended
      {0x34, 62, 58, 60},                  // short: padded, the room's zeros not sent as data
      {BCM_PKT_F_CRC_REGEN, 104, 100, 96}, // the CRC's place inside pkt_len
      {0, 200, 0, 200},                    // no length: the blocks whole
  };
  for (const Case& c : cases) {
    bcm_pkt_t* pkt = nullptr;
    ASSERT_EQ(bcm_pkt_alloc(0, c.room, 0, &pkt), BCM_E_NONE);
    auto data = frame(static_cast<size_t>(c.room));
    std::copy(data.begin(), data.end(), pkt->pkt_data[0].data);
    pkt->pkt_len = c.pkt_len;
    pkt->flags = c.flags;
    ASSERT_EQ(bcmx_pkt_untagged_set(pkt, 1), BCM_E_NONE);
    ASSERT_EQ(bcmx_tx_uc(pkt, 9, 0), BCM_E_NONE) << c.room;
    const auto out = ep.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), c.on_wire) << c.room;
    const size_t data_len = std::min(c.on_wire, c.pkt_len == 0 ? static_cast<size_t>(c.room)
                                                               : static_cast<size_t>(c.pkt_len));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(std::min(data_len, c.on_wire)),
                           out[0].begin()));
    for (size_t i = data_len; i < out[0].size(); ++i) EXPECT_EQ(out[0][i], 0) << c.room << " byte " << i;
    pkt->pkt_len = c.room + 1;
    EXPECT_EQ(bcmx_tx_uc(pkt, 9, 0), BCM_E_PARAM);
    bcm_pkt_free(0, pkt);
  }
  EXPECT_TRUE(done().empty());
}

TEST_F(KitTx, BlocksAreGatheredAndTheUntaggedIndicationChoosesTheTag) {
  sim::Endpoint ep(0, 11);
  auto data = frame(60);
  bcm_pkt_blk_t blocks[3] = {{data.data(), 14}, {nullptr, 0}, {data.data() + 14, 46}};
  bcm_pkt_t pkt;
  pkt.pkt_data = blocks;
  pkt.blk_count = 3;
  pkt.flags = BCM_PKT_F_CRC_APPEND;
  ASSERT_EQ(bcmx_pkt_untagged_set(&pkt, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_tx_uc(&pkt, 11, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_pkt_untagged_set(&pkt, 1), BCM_E_NONE);
  ASSERT_EQ(bcmx_tx_uc(&pkt, 11, 0), BCM_E_NONE);
  const auto out = ep.take();
  ASSERT_EQ(out.size(), 2u);
  // Tagged pass: VLAN 1 tag after the addresses.
  ASSERT_EQ(out[0].size(), 64u);
  EXPECT_EQ(out[0][12], 0x81);
  EXPECT_EQ(out[0][13], 0x00);
  EXPECT_EQ(((out[0][14] << 8) | out[0][15]) & 0xfff, 1);
  EXPECT_TRUE(std::equal(data.begin() + 12, data.end(), out[0].begin() + 16));
  EXPECT_EQ(out[1], data);
}

TEST_F(KitTx, RefusedPacketsGetNoCompletion) {
  auto data = frame(64);
  bcm_pkt_t good;
  bcm_pkt_one_buf_setup(&good, data.data(), 64);
  good.call_back = on_done;
  BCM_PBMP_PORT_ADD(good.tx_pbmp, 3);

  bcm_pkt_t no_blocks = good;
  no_blocks.blk_count = 0;
  bcm_pkt_t null_data = good;
  null_data.builtin_blk.data = nullptr;
  null_data.pkt_data = nullptr;  // built-in block, now without data
  bcm_pkt_t runt = good;
  runt.builtin_blk.len = 10;
  runt.pkt_data = nullptr;
  bcm_pkt_t huge = good;
  std::vector<uint8_t> big(4000, 0);
  huge.builtin_blk.data = big.data();
  huge.builtin_blk.len = 4000;
  huge.pkt_data = nullptr;
  bcm_pkt_t bad_unit = good;
  bad_unit.unit = 3;  // refused by the chip itself

  EXPECT_EQ(bcmx_tx(nullptr, nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_tx(&no_blocks, nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_tx(&null_data, nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_tx(&runt, nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_tx(&huge, nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_tx(&bad_unit, nullptr), BCM_E_UNIT);
  EXPECT_EQ(bcm_tx(-1, &good, nullptr), BCM_E_UNIT);
  EXPECT_EQ(bcmx_tx_uc(&good, 24, 0), BCM_E_PORT);  // the CPU port itself
  EXPECT_EQ(bcmx_tx_uc(&good, 27, 0), BCM_E_PORT);
  EXPECT_EQ(bcmx_tx_uc(&good, -1, 0), BCM_E_PORT);
  EXPECT_EQ(bcmx_pkt_untagged_set(nullptr, 1), BCM_E_PARAM);
  EXPECT_TRUE(done().empty());

  // The same packet, once right, completes once.
  EXPECT_EQ(bcmx_tx(&good, nullptr), BCM_E_NONE);
  EXPECT_EQ(done().size(), 1u);
}

TEST_F(KitTx, AnEmptyPortMapIsSwitchedInTheVlan) {
  sim::Endpoint a(0, 4);
  sim::Endpoint b(0, 6);
  auto data = frame(60);
  data[0] = 0xff;  // broadcast: flooded in VLAN 1
  std::fill(data.begin(), data.begin() + 6, 0xff);
  bcm_pkt_t pkt;
  bcm_pkt_one_buf_setup(&pkt, data.data(), 60);
  pkt.flags = BCM_PKT_F_CRC_APPEND;
  pkt.vlan = 1;
  ASSERT_EQ(bcmx_tx(&pkt, nullptr), BCM_E_NONE);
  EXPECT_EQ(a.take().size(), 1u);
  EXPECT_EQ(b.take().size(), 1u);
}

}  // namespace
