// The LLDPDU fuzz target, run briefly in the test build: lldpd's LLDPDU and
// a few hand-made ones, mutated (bytes flipped, cut, repeated) by a seeded
// generator.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fuzz/lldpdu_fuzz.cpp"
#include "tests/lldp/lldpdu_builder.h"
#include "tests/support/byte_mutator.h"

namespace {

TEST(LldpduFuzz, MutatedLldpdusNeverCrash) {
  // The target quiets the engine's diagnostics for its whole process; the
  // other tests of this program, in any order, expect them back after it.
  lldp_debug_level_set(-1);
  struct Restore {
    ~Restore() { lldp_debug_level_set(1); }
  } restore;
  const std::vector<Bytes> seeds = {
      lldpd_med_lldpdu(),
      lldpdu({}),
      lldpdu({tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 3, 0x2b, 6, 1}), org(kOui8021, 3, {0, 5, 1, 'v'}),
              org(kOui8021, 4, {1, 'x'}), org(kOuiMed, 3, {2, 5, 0, 'B', 'R', 0, 0}), org(kOuiMed, 2, {1, 0, 0, 0})}),
  };
  std::mt19937 rng(23);
  for (int i = 0; i < 20000; ++i) {
    Bytes b = seeds[rng() % seeds.size()];
    mutate_bytes(b, rng);
    ASSERT_EQ(LLVMFuzzerTestOneInput(b.data(), b.size()), 0);
  }
}

}  // namespace
