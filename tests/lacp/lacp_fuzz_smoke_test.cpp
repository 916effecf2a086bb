// The slow-protocol receive fuzz target, run briefly in the test build: a
// tagged LACPDU, a marker and a marker response, mutated (bytes flipped,
// cut, repeated) by a seeded generator.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/lacp_rx_fuzz.cpp"
#include "tests/support/byte_mutator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Selector byte, then the frame with an 802.1Q tag and a CRC.
Bytes input(uint8_t sel, const Bytes& untagged) {
  Bytes b{sel};
  b.reserve(1 + untagged.size() + 4);
  b.insert(b.end(), untagged.begin(), untagged.begin() + 12);
  for (uint8_t t : {0x81, 0x00, 0x00, 0x01}) b.push_back(t);
  b.insert(b.end(), untagged.begin() + 12, untagged.end());
  for (int i = 0; i < 4; ++i) b.push_back(0);
  return b;
}

TEST(LacpRxFuzz, MutatedSlowProtocolFramesNeverCrash) {
  Bytes pdu(kLacpduLen);
  LacpPduSide a, p;
  a.port = 7;
  a.state = 0x3f;
  const uint8_t src[6] = {0x52, 0x54, 0, 0, 0, 9};
  std::memcpy(a.sys, src, 6);
  lacp_build_pdu(std::span<uint8_t, kLacpduLen>(pdu.data(), kLacpduLen), src, a, p);
  Bytes marker(pdu);
  marker[14] = 2;
  marker[16] = 1;
  Bytes response(marker);
  response[16] = 2;
  const std::vector<Bytes> seeds = {input(0, pdu), input(1, pdu), input(2, marker), input(1, response)};
  std::mt19937 rng(22);
  for (int i = 0; i < 20000; ++i) {
    Bytes b = seeds[rng() % seeds.size()];
    mutate_bytes(b, rng, 1);  // the selector byte stays
    ASSERT_EQ(LLVMFuzzerTestOneInput(b.data(), b.size()), 0);
  }
  // The frames reached the receive machine.
  LamPortStats st{};
  ASSERT_EQ(lam_get_port_stats(0, &st), 0);
  EXPECT_GT(st.lacpdus_rx, 0u);
  EXPECT_GT(st.illegal_rx, 0u);
  FL_LamUnInit();
  pal_set_tx_hook({});
  FE_PalUninit();
  g_lacp_rx_fuzz_ready = false;
}

}  // namespace
