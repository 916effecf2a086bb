#include "core/config/nvram_item_text.h"

int nvram_text_put_byte(NvramTextEncoder& e, uint8_t b, char out[2]) {
  e.acc |= static_cast<uint32_t>(b) << e.bits;
  e.bits += 8;
  int n = 0;
  while (e.bits >= 6) {
    out[n++] = kNvramTextAlphabet[e.acc & 0x3f];
    e.acc >>= 6;
    e.bits -= 6;
  }
  return n;
}

int nvram_text_finish(NvramTextEncoder& e, char out[1]) {
  if (e.bits == 0) return 0;
  uint32_t v = (e.acc | (~0u << e.bits)) & 0x3f;
  out[0] = kNvramTextAlphabet[v];
  e.acc = 0;
  e.bits = 0;
  return 1;
}

int nvram_text_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 36;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int32_t nvram_text_decode(const char* chars, size_t len, std::span<uint8_t> out) {
  uint32_t acc = 0;
  int bits = 0;
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    int v = nvram_text_value(chars[i]);
    if (v < 0) return -1;
    acc |= static_cast<uint32_t>(v) << bits;
    bits += 6;
    if (bits >= 8) {
      if (n >= out.size()) return -1;
      out[n++] = static_cast<uint8_t>(acc & 0xff);
      acc >>= 8;
      bits -= 8;
    }
  }
  return static_cast<int32_t>(n);
}

int32_t nvram_text_encode(std::span<const uint8_t> bytes, std::span<char> out) {
  size_t need = 1 + (bytes.size() * 8 + 5) / 6 + 1;
  if (out.size() < need) return -1;
  size_t n = 0;
  out[n++] = '#';
  NvramTextEncoder e;
  for (uint8_t b : bytes) n += static_cast<size_t>(nvram_text_put_byte(e, b, &out[n]));
  n += static_cast<size_t>(nvram_text_finish(e, &out[n]));
  out[n] = '\0';
  return static_cast<int32_t>(n);
}
