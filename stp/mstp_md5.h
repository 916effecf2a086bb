// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104) under the names the MST
// configuration digest and other protocol code use; the digest is the
// system's one MD5.
#pragma once

#include <cstdint>

#include "core/system/md5.h"

using MD5_CTX = Md5Context;

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const uint8_t* data, uint32_t length);
// Writes the digest; the context must be initialised again before reuse.
void MD5Final(uint8_t digest[16], MD5_CTX* ctx);
// HMAC-MD5 of text under key. Negative lengths count as 0.
void MD5Hmac(const uint8_t* text, int32_t textLength, const uint8_t* key, int32_t keyLength, uint8_t digest[16]);
