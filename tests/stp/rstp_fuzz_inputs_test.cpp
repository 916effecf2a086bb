// The BPDU fuzz target's entry, run in the test build over its corpus and
// seeded mutations of it: truncated, oversize and bit-flipped frames must
// neither crash nor read past their buffers (the sanitizers watch).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/rstp_bpdu_fuzz.cpp"

TEST(RstpFuzzInputs, CorpusAndMutationsRunClean) {
  // The seeds of fuzz/corpus/rstp_bpdu: a control byte, then RST,
  // configuration, TCN and tagged RST frames.
  auto frame = [](uint8_t control, std::vector<uint8_t> bpdu, bool tagged) {
    std::vector<uint8_t> f = {control, 0x01, 0x80, 0xC2, 0, 0, 0, 2, 0, 0, 0, 0, 9};
    if (tagged) f.insert(f.end(), {0x81, 0x00, 0x00, 0x01});
    const size_t len = bpdu.size() + 3;
    f.insert(f.end(), {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0x42, 0x42, 0x03});
    f.insert(f.end(), bpdu.begin(), bpdu.end());
    if (f.size() < 61) f.resize(61, 0);
    return f;
  };
  rstp_lab::BpduSpec rst;
  rst.flags = 0x7e;
  rstp_lab::BpduSpec config;
  config.version = 0;
  config.type = 0;
  config.flags = 0x81;
  config.len = 35;
  const std::vector<std::vector<uint8_t>> corpus = {
      frame(0x00, rstp_lab::make_bpdu(rst), false),
      frame(0x04, rstp_lab::make_bpdu(config), false),
      frame(0x10, {0, 0, 0, 0x80}, false),
      frame(0x08, rstp_lab::make_bpdu(rst), true),
  };
  std::mt19937_64 rng(20);
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint8_t> in = corpus[static_cast<size_t>(i) % corpus.size()];
    if (i >= static_cast<int>(corpus.size())) {
      for (int s = 1 + static_cast<int>(rng() % 4); s > 0; --s) {
        switch (rng() % 4) {
          case 0:
            if (!in.empty()) in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>(rng());
            break;
          case 2:
            if (!in.empty()) in.resize(rng() % in.size());
            break;
          default:
            in.insert(in.end(), 1 + rng() % 32, static_cast<uint8_t>(rng()));
            break;
        }
      }
    }
    std::vector<uint8_t> exact(in);
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  }
}
