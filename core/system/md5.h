// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104): the system's one digest, used by the
// RADIUS client, the management logins and the MST configuration digest.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bit count, low and high word
  uint8_t buffer[64];
};

void md5_init(Md5Context* ctx);
void md5_update(Md5Context* ctx, const uint8_t* data, size_t length);
// Writes the digest and clears the context.
void md5_final(uint8_t digest[16], Md5Context* ctx);
void md5_digest(uint8_t digest[16], const uint8_t* data, size_t length);
// One digest over several pieces.
void md5_vector(size_t count, const uint8_t* const* pieces, const size_t* lengths, uint8_t digest[16]);
// HMAC-MD5; a key longer than 64 bytes is replaced by its MD5 digest.
void hmac_md5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length, uint8_t digest[16]);
