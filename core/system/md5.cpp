#include "core/system/md5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f;
    uint32_t g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5_init(Md5Context* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count[0] = ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void md5_update(Md5Context* ctx, const uint8_t* data, size_t length) {
  size_t index = (ctx->count[0] >> 3) & 0x3f;
  const uint64_t bits = (static_cast<uint64_t>(ctx->count[1]) << 32 | ctx->count[0]) + (static_cast<uint64_t>(length) << 3);
  ctx->count[0] = static_cast<uint32_t>(bits);
  ctx->count[1] = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    const size_t n = length < 64 - index ? length : 64 - index;
    std::memcpy(ctx->buffer + index, data, n);
    index += n;
    data += n;
    length -= n;
    if (index == 64) {
      transform(ctx->state, ctx->buffer);
      index = 0;
    }
  }
}

void md5_final(uint8_t digest[16], Md5Context* ctx) {
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(ctx->count[0] >> (8 * i));
    bits[i + 4] = static_cast<uint8_t>(ctx->count[1] >> (8 * i));
  }
  static const uint8_t kPad[64] = {0x80};
  const size_t index = (ctx->count[0] >> 3) & 0x3f;
  md5_update(ctx, kPad, index < 56 ? 56 - index : 120 - index);
  md5_update(ctx, bits, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
  }
  std::memset(ctx, 0, sizeof *ctx);
}

void md5_digest(uint8_t digest[16], const uint8_t* data, size_t length) {
  Md5Context ctx;
  md5_init(&ctx);
  md5_update(&ctx, data, length);
  md5_final(digest, &ctx);
}

void md5_vector(size_t count, const uint8_t* const* pieces, const size_t* lengths, uint8_t digest[16]) {
  Md5Context ctx;
  md5_init(&ctx);
  for (size_t i = 0; i < count; ++i) md5_update(&ctx, pieces[i], lengths[i]);
  md5_final(digest, &ctx);
}

void hmac_md5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length, uint8_t digest[16]) {
  uint8_t k[64] = {};
  if (key_length > 64) {
    md5_digest(k, key, key_length);
  } else if (key_length > 0) {
    std::memcpy(k, key, key_length);
  }
  uint8_t ipad[64];
  uint8_t opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  uint8_t inner[16];
  const uint8_t* in_pieces[] = {ipad, data};
  const size_t in_lengths[] = {64, length};
  md5_vector(2, in_pieces, in_lengths, inner);
  const uint8_t* out_pieces[] = {opad, inner};
  const size_t out_lengths[] = {64, 16};
  md5_vector(2, out_pieces, out_lengths, digest);
  std::memset(k, 0, sizeof k);
  std::memset(ipad, 0, sizeof ipad);
  std::memset(opad, 0, sizeof opad);
}
