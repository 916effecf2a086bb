// The cost of one login's password derivation: the stored record's PBKDF2
// (HMAC-SHA-256, the record's iteration count) through the generic OpenSSL
// call and through the switch's own derivation.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "core/system/account.h"
#include "core/system/pbkdf2.h"

namespace {

constexpr char kPassword[] = "correct horse";
constexpr std::array<uint8_t, 16> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_GenericDerivation(benchmark::State& state) {
  std::array<uint8_t, 32> out;
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(std::strlen(kPassword)), kSalt.data(), kSalt.size(),
                      kPasswordIterations, EVP_sha256(), out.size(), out.data());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GenericDerivation)->Unit(benchmark::kMillisecond);

void BM_SwitchDerivation(benchmark::State& state) {
  std::array<uint8_t, 32> out;
  for (auto _ : state) {
    pbkdf2_hmac_sha256({reinterpret_cast<const uint8_t*>(kPassword), std::strlen(kPassword)}, kSalt,
                       kPasswordIterations, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SwitchDerivation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
