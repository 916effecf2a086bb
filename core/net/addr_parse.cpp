#include "core/net/addr_parse.h"

#include <cstring>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads four dot-separated decimal fields. strict refuses leading zeros.
bool parse_dotted(const char* text, bool strict, uint8_t fields[4]) {
  if (text == nullptr) return false;
  const char* p = text;
  for (int f = 0; f < 4; ++f) {
    if (!is_digit(*p)) return false;  // an empty field, or not a number
    const char* start = p;
    unsigned value = 0;
    while (is_digit(*p)) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      if (value > 255) return false;
      ++p;
    }
    if (strict && p - start > 1 && *start == '0') return false;
    fields[f] = static_cast<uint8_t>(value);
    if (f < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  return *p == '\0';
}

}  // namespace

int mac_from_string(const char* text, uint8_t out[6]) {
  if (text == nullptr || *text == '\0' || out == nullptr) return -1;
  char sep;
  if (std::strchr(text, '-') != nullptr) {
    sep = '-';
  } else if (std::strchr(text, ':') != nullptr) {
    sep = ':';
  } else {
    return -1;
  }
  uint8_t mac[6];
  const char* p = text;
  for (int g = 0; g < 6; ++g) {
    int hi = hex_digit(*p);
    if (hi < 0) return -1;
    ++p;
    int value = hi;
    int lo = hex_digit(*p);
    if (lo >= 0) {
      value = hi * 16 + lo;
      ++p;
    }
    mac[g] = static_cast<uint8_t>(value);
    if (g < 5) {
      if (*p != sep) return -1;
      ++p;
    }
  }
  if (*p != '\0') return -1;
  std::memcpy(out, mac, 6);
  return 0;
}

int ip_from_string(const char* text, uint8_t out[4]) {
  uint8_t f[4];
  if (!parse_dotted(text, false, f)) return -1;
  if (f[0] < 1 || f[0] > 254 || f[3] < 1 || f[3] > 254) return -1;
  if (out != nullptr) std::memcpy(out, f, 4);
  return 0;
}

int ip_from_string_strict(const char* text, uint8_t out[4]) {
  uint8_t f[4];
  if (!parse_dotted(text, true, f)) return -1;
  if (out != nullptr) std::memcpy(out, f, 4);
  return 0;
}
