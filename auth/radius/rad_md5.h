// MD5 and HMAC-MD5 under the names the RADIUS library uses; the digest is the
// system's one MD5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/system/md5.h"

using RadMd5Context = Md5Context;

inline void rad_md5_init(RadMd5Context* ctx) { md5_init(ctx); }
inline void rad_md5_update(RadMd5Context* ctx, const uint8_t* data, size_t length) { md5_update(ctx, data, length); }
// Writes the digest and clears the context.
inline void rad_md5_final(uint8_t digest[16], RadMd5Context* ctx) { md5_final(digest, ctx); }
inline void rad_md5(uint8_t digest[16], const uint8_t* data, size_t length) { md5_digest(digest, data, length); }
// One digest over several pieces.
inline void rad_md5_vector(size_t count, const uint8_t* const* pieces, const size_t* lengths, uint8_t digest[16]) {
  md5_vector(count, pieces, lengths, digest);
}
// HMAC-MD5; a key longer than 64 bytes is replaced by its MD5 digest.
inline void rad_hmac_md5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                         uint8_t digest[16]) {
  hmac_md5(key, key_length, data, length, digest);
}
