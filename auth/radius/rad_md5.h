// The system's own MD5 (RFC 1321) and HMAC-MD5 (RFC 2104), used by the RADIUS
// library and the management logins.
#pragma once

#include <cstddef>
#include <cstdint>

struct RadMd5Context {
  uint32_t state[4];
  uint32_t count[2];  // bit count, low and high word
  uint8_t buffer[64];
};

void rad_md5_init(RadMd5Context* ctx);
void rad_md5_update(RadMd5Context* ctx, const uint8_t* data, size_t length);
// Writes the digest and clears the context.
void rad_md5_final(uint8_t digest[16], RadMd5Context* ctx);
void rad_md5(uint8_t digest[16], const uint8_t* data, size_t length);
// One digest over several pieces.
void rad_md5_vector(size_t count, const uint8_t* const* pieces, const size_t* lengths, uint8_t digest[16]);
// HMAC-MD5; a key longer than 64 bytes is replaced by its MD5 digest.
void rad_hmac_md5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length, uint8_t digest[16]);
