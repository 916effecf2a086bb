#include "stp/mstp_md5.h"

void MD5Init(MD5_CTX* ctx) { md5_init(ctx); }

void MD5Update(MD5_CTX* ctx, const uint8_t* data, uint32_t length) { md5_update(ctx, data, length); }

void MD5Final(uint8_t digest[16], MD5_CTX* ctx) { md5_final(digest, ctx); }

void MD5Hmac(const uint8_t* text, int32_t textLength, const uint8_t* key, int32_t keyLength, uint8_t digest[16]) {
  static const uint8_t kNothing = 0;
  const bool has_text = textLength > 0 && text != nullptr;
  const bool has_key = keyLength > 0 && key != nullptr;
  hmac_md5(has_key ? key : &kNothing, has_key ? static_cast<size_t>(keyLength) : 0,
               has_text ? text : &kNothing, has_text ? static_cast<size_t>(textLength) : 0, digest);
}
