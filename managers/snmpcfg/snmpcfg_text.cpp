#include "managers/snmpcfg/snmpcfg_text.h"

#include <cctype>
#include <cstring>

char hex_nibble_to_char(uint32_t v) { return "0123456789abcdef"[v & 0xf]; }

uint32_t hex_char_to_nibble(uint32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void hex_bytes_to_text(char* out, const uint8_t* in, uint32_t n) {
  if (out == nullptr) return;
  for (uint32_t i = 0; i < n && in != nullptr; ++i) {
    out[2 * i] = hex_nibble_to_char(in[i] >> 4);
    out[2 * i + 1] = hex_nibble_to_char(in[i]);
  }
  out[in != nullptr ? 2 * n : 0] = 0;
}

int hex_text_check(const char* text) {
  if (text == nullptr || text[0] == 0) return -1;
  for (const char* p = text; *p; ++p)
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return -1;
  return 0;
}

int hex_text_to_mac(const char* text, uint8_t out[6]) {
  if (text == nullptr || out == nullptr) return -1;
  size_t n = strnlen(text, 13);
  if (n == 0 || n >= 13 || hex_text_check(text) != 0) return -1;
  uint8_t mac[6] = {};
  // From the right, two digits a byte.
  int b = 5;
  size_t i = n;
  while (i > 0 && b >= 0) {
    uint32_t lo = hex_char_to_nibble(static_cast<unsigned char>(text[i - 1]));
    uint32_t hi = i >= 2 ? hex_char_to_nibble(static_cast<unsigned char>(text[i - 2])) : 0;
    mac[b--] = static_cast<uint8_t>(hi << 4 | lo);
    i = i >= 2 ? i - 2 : 0;
  }
  std::memcpy(out, mac, 6);
  return 0;
}

int mac_text_parse(const char* text, uint8_t out[6]) {
  if (text == nullptr || out == nullptr) return -1;
  if (std::strchr(text, '-') == nullptr && std::strchr(text, ':') == nullptr) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
    return hex_text_to_mac(text + 2, out);
  }
  uint8_t mac[6] = {};
  const char* p = text;
  for (int g = 0; g < 6; ++g) {
    int digits = 0;
    uint32_t v = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p)) && digits < 3) {
      v = v << 4 | hex_char_to_nibble(static_cast<unsigned char>(*p));
      ++p;
      ++digits;
    }
    if (digits < 1 || digits > 2) return -1;
    mac[g] = static_cast<uint8_t>(v);
    if (g < 5) {
      if (*p != '-' && *p != ':') return -1;
      ++p;
    }
  }
  if (*p != 0) return -1;
  std::memcpy(out, mac, 6);
  return 0;
}
