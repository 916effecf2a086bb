// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104). The MST configuration digest is
// built on them, and other protocol code (the TACACS+ client) calls the MD5
// routines directly.
#pragma once

#include <cstdint>

struct MD5_CTX {
  uint32_t state[4];  // A, B, C, D
  uint32_t count[2];  // message bits so far, low word first
  uint8_t buffer[64];  // partial input block
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const uint8_t* data, uint32_t length);
// Writes the digest; the context must be initialised again before reuse.
void MD5Final(uint8_t digest[16], MD5_CTX* ctx);
void MD5Transform(uint32_t state[4], const uint32_t block[16]);
// HMAC-MD5 of text under key. Negative lengths count as 0.
void MD5Hmac(const uint8_t* text, int32_t textLength, const uint8_t* key, int32_t keyLength, uint8_t digest[16]);
