#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/system/pbkdf2.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kBlock = SHA256_CBLOCK;         // 64
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;  // 32

using Digest = std::array<uint8_t, kDigest>;
using Block = std::array<uint8_t, kBlock>;

// The state after one key block, ready for the message.
struct HmacKey {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

HmacKey make_key(std::span<const uint8_t> password) {
  Block key{};
  if (password.size() > kBlock) {
    SHA256(password.data(), password.size(), key.data());
  } else if (!password.empty()) {
    std::memcpy(key.data(), password.data(), password.size());
  }
  Block pad;
  HmacKey k;
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Init(&k.inner);
  SHA256_Update(&k.inner, pad.data(), pad.size());
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&k.outer);
  SHA256_Update(&k.outer, pad.data(), pad.size());
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  return k;
}

// A block holding a 32-byte digest after one key block: the digest, the
// padding bit and the bit length of 64 + 32 bytes.
Block digest_block() {
  Block b{};
  b[kDigest] = 0x80;
  constexpr uint32_t bits = (kBlock + kDigest) * 8;
  b[kBlock - 2] = static_cast<uint8_t>(bits >> 8);
  b[kBlock - 1] = static_cast<uint8_t>(bits);
  return b;
}

void put_state(const SHA256_CTX& c, uint8_t* out) {
  for (size_t i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(c.h[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(c.h[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(c.h[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(c.h[i]);
  }
}

// HMAC of a 32-byte message held in `block` (laid out by digest_block), the
// result written back into the block's first 32 bytes.
void hmac_digest_in_place(const HmacKey& k, Block& block) {
  SHA256_CTX c = k.inner;
  SHA256_Transform(&c, block.data());
  put_state(c, block.data());
  c = k.outer;
  SHA256_Transform(&c, block.data());
  put_state(c, block.data());
}

}  // namespace

int pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                       int iterations, std::span<uint8_t> out) {
  if (iterations < 1) return -1;
  const HmacKey key = make_key(password);
  Block u = digest_block();
  Digest t;
  uint32_t index = 1;
  for (size_t done = 0; done < out.size(); done += kDigest, ++index) {
    // U1 = HMAC(P, S || INT(i)), salt of any length.
    const uint8_t be_index[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                                 static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    SHA256_CTX c = key.inner;
    SHA256_Update(&c, salt.data(), salt.size());
    SHA256_Update(&c, be_index, sizeof be_index);
    SHA256_Final(u.data(), &c);
    c = key.outer;
    SHA256_Update(&c, u.data(), kDigest);
    SHA256_Final(u.data(), &c);
    std::memcpy(t.data(), u.data(), kDigest);
    for (int j = 1; j < iterations; ++j) {
      hmac_digest_in_place(key, u);
      for (size_t b = 0; b < kDigest; ++b) t[b] ^= u[b];
    }
    const size_t n = std::min(kDigest, out.size() - done);
    std::memcpy(out.data() + done, t.data(), n);
  }
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(t.data(), t.size());
  return 0;
}
