// Address texts typed by operators and read from NVRAM.
#include <cstring>

#include "core/net/netif.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four dot-separated decimal fields below 256.
int ip_fields(const char* text, uint8_t out[4], bool strict) {
  if (text == nullptr) return -1;
  uint8_t bytes[4];
  const char* p = text;
  for (int f = 0; f < 4; ++f) {
    if (f > 0) {
      if (*p != '.') return -1;
      ++p;
    }
    const char* start = p;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (value > 255) return -1;
      ++p;
    }
    if (p == start) return -1;
    if (strict && p - start > 1 && *start == '0') return -1;
    bytes[f] = static_cast<uint8_t>(value);
  }
  if (*p != '\0') return -1;
  if (out != nullptr) std::memcpy(out, bytes, 4);
  return 0;
}

}  // namespace

int mac_from_string(const char* text, uint8_t out[6]) {
  if (text == nullptr || *text == '\0' || out == nullptr) return -1;
  char sep;
  if (std::strchr(text, '-') != nullptr)
    sep = '-';
  else if (std::strchr(text, ':') != nullptr)
    sep = ':';
  else
    return -1;
  uint8_t bytes[6];
  const char* p = text;
  for (int g = 0; g < 6; ++g) {
    int hi = hex_digit(p[0]);
    if (hi < 0) return -1;
    int lo = hex_digit(p[1]);
    if (lo >= 0) {
      bytes[g] = static_cast<uint8_t>(hi * 16 + lo);
      p += 2;
    } else {
      bytes[g] = static_cast<uint8_t>(hi);
      p += 1;
    }
    if (g < 5) {
      if (*p != sep) return -1;
      ++p;
    }
  }
  if (*p != '\0') return -1;
  std::memcpy(out, bytes, 6);
  return 0;
}

int ip_from_string(const char* text, uint8_t out[4]) {
  uint8_t b[4];
  if (ip_fields(text, b, false) != 0) return -1;
  if (b[0] < 1 || b[0] > 254 || b[3] < 1 || b[3] > 254) return -1;
  if (out != nullptr) std::memcpy(out, b, 4);
  return 0;
}

int ip_from_string_strict(const char* text, uint8_t out[4]) { return ip_fields(text, out, true); }
