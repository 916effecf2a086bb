// MD5 and HMAC-MD5, written from RFC 1321 and RFC 2104.
#include "stp/mstp_md5.h"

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
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void transform_bytes(uint32_t state[4], const uint8_t* bytes) {
  uint32_t block[16];
  for (int i = 0; i < 16; ++i) {
    block[i] = static_cast<uint32_t>(bytes[4 * i]) | (static_cast<uint32_t>(bytes[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(bytes[4 * i + 2]) << 16) | (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
  }
  MD5Transform(state, block);
}

}  // namespace

void MD5Init(MD5_CTX* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count[0] = ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void MD5Transform(uint32_t state[4], const uint32_t block[16]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t round = i / 16;
    uint32_t f = 0;
    uint32_t g = 0;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t next = b + rotl(a + f + kSine[i] + block[g], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Update(MD5_CTX* ctx, const uint8_t* data, uint32_t length) {
  uint32_t used = (ctx->count[0] >> 3) & 0x3f;
  const uint32_t low = ctx->count[0] + (length << 3);
  if (low < ctx->count[0]) ++ctx->count[1];
  ctx->count[0] = low;
  ctx->count[1] += length >> 29;
  uint32_t i = 0;
  if (used != 0) {
    const uint32_t room = 64 - used;
    if (length < room) {
      std::memcpy(ctx->buffer + used, data, length);
      return;
    }
    std::memcpy(ctx->buffer + used, data, room);
    transform_bytes(ctx->state, ctx->buffer);
    i = room;
    used = 0;
  }
  for (; i + 64 <= length; i += 64) transform_bytes(ctx->state, data + i);
  if (i < length) std::memcpy(ctx->buffer, data + i, length - i);
}

void MD5Final(uint8_t digest[16], MD5_CTX* ctx) {
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<uint8_t>(ctx->count[0] >> (8 * i));
    bits[4 + i] = static_cast<uint8_t>(ctx->count[1] >> (8 * i));
  }
  const uint32_t used = (ctx->count[0] >> 3) & 0x3f;
  const uint32_t pad = used < 56 ? 56 - used : 120 - used;
  static const uint8_t kPadding[64] = {0x80};
  MD5Update(ctx, kPadding, pad);
  MD5Update(ctx, bits, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (8 * j));
  }
  std::memset(ctx, 0, sizeof *ctx);
}

void MD5Hmac(const uint8_t* text, int32_t textLength, const uint8_t* key, int32_t keyLength, uint8_t digest[16]) {
  const uint32_t text_len = textLength > 0 && text != nullptr ? static_cast<uint32_t>(textLength) : 0;
  uint32_t key_len = keyLength > 0 && key != nullptr ? static_cast<uint32_t>(keyLength) : 0;
  uint8_t short_key[16];
  if (key_len > 64) {
    MD5_CTX k;
    MD5Init(&k);
    MD5Update(&k, key, key_len);
    MD5Final(short_key, &k);
    key = short_key;
    key_len = 16;
  }
  uint8_t ipad[64] = {};
  uint8_t opad[64] = {};
  if (key_len != 0) {
    std::memcpy(ipad, key, key_len);
    std::memcpy(opad, key, key_len);
  }
  for (int i = 0; i < 64; ++i) {
    ipad[i] ^= 0x36;
    opad[i] ^= 0x5c;
  }
  uint8_t inner[16];
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, ipad, 64);
  if (text_len != 0) MD5Update(&ctx, text, text_len);
  MD5Final(inner, &ctx);
  MD5Init(&ctx);
  MD5Update(&ctx, opad, 64);
  MD5Update(&ctx, inner, 16);
  MD5Final(digest, &ctx);
}
