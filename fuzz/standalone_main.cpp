// Runs a libFuzzer target without libFuzzer, for builds with another
// compiler: every file of the corpus directories given, then random
// mutations of them until -max_total_time=SECONDS (default 5) has passed.
// Sanitizers catch what the inputs break; the exit code is 0 when nothing
// did.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

void run(const Input& in) {
  // A copy of exactly the input's size, so that reads past it are caught.
  std::vector<uint8_t> copy(in);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

Input mutate(const Input& base, std::mt19937_64& rng) {
  Input out = base;
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 5) {
      case 0:  // flip a bit
        if (!out.empty()) out[rng() % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // a random byte
        if (!out.empty()) out[rng() % out.size()] = static_cast<uint8_t>(rng());
        break;
      case 2:  // cut
        if (!out.empty()) out.resize(rng() % out.size());
        break;
      case 3:  // grow
        out.insert(out.begin() + static_cast<long>(out.empty() ? 0 : rng() % out.size()), 1 + rng() % 16,
                   static_cast<uint8_t>(rng()));
        break;
      default:  // copy a byte from elsewhere
        if (out.size() > 1) out[rng() % out.size()] = out[rng() % out.size()];
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::vector<Input> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-max_total_time=", 16) == 0) {
      seconds = std::atof(argv[i] + 16);
      continue;
    }
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& e : std::filesystem::directory_iterator(argv[i]))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& c : corpus) run(c);
  std::mt19937_64 rng(std::random_device{}());
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 256; ++i) run(mutate(corpus[rng() % corpus.size()], rng));
    runs += 256;
  }
  std::printf("%llu inputs, no failure\n", static_cast<unsigned long long>(runs));
  return 0;
}
