// Mutations for running a fuzz target briefly in the test build: a few
// random edits (a byte replaced, the input cut, its front repeated inside
// it, a bit flipped) by a seeded generator, leaving a prefix alone.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

inline void mutate_bytes(std::vector<uint8_t>& b, std::mt19937& rng, size_t keep = 0) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && b.size() > keep; ++e) {
    const size_t at = keep + rng() % (b.size() - keep);
    switch (rng() % 4) {
      case 0:
        b[at] = static_cast<uint8_t>(rng());
        break;
      case 1:
        b.resize(at);
        break;
      case 2: {
        // A copy: a vector may not insert a range of itself.
        const std::vector<uint8_t> front(b.begin() + static_cast<long>(keep),
                                         b.begin() + static_cast<long>(keep + (at - keep) / 2));
        b.insert(b.begin() + static_cast<long>(at), front.begin(), front.end());
        break;
      }
      default:
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    }
  }
}
