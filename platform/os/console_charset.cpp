#include "platform/os/console_charset.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

constexpr uint8_t kUnknown = '?';

bool names_utf8(std::string_view locale) {
  // "C.UTF-8", "pt_BR.utf8", "en_US.UTF-8@euro": the part after the dot.
  const size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = locale.substr(dot + 1);
  charset = charset.substr(0, charset.find('@'));
  std::string_view want = "utf8";
  size_t j = 0;
  for (char c : charset) {
    if (c == '-') continue;
    if (j >= want.size() || std::tolower(static_cast<unsigned char>(c)) != want[j]) return false;
    ++j;
  }
  return j == want.size();
}

}  // namespace

bool console_locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '\0') return names_utf8(v);
  }
  return false;
}

size_t console_latin1_to_utf8(const uint8_t* in, size_t len, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t b = in[i];
    if (b < 0x80) {
      out[n++] = b;
    } else {
      out[n++] = static_cast<uint8_t>(0xC0 | (b >> 6));
      out[n++] = static_cast<uint8_t>(0x80 | (b & 0x3F));
    }
  }
  return n;
}

size_t Utf8ToLatin1::feed(uint8_t byte, uint8_t out[2]) {
  size_t n = 0;
  if (need_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      value_ = (value_ << 6) | (byte & 0x3F);
      if (--need_ > 0) return 0;
      // Only two-byte characters can be Latin-1 (three and four bytes are
      // U+0800 and above, or overlong forms).
      out[0] = !wide_ && value_ <= 0xFF ? static_cast<uint8_t>(value_) : kUnknown;
      return 1;
    }
    // The sequence was cut short: it stands for one unknown character, and
    // this byte starts anew.
    need_ = 0;
    out[n++] = kUnknown;
  }
  if (byte < 0x80) {
    out[n++] = byte;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    value_ = byte & 0x1F;
    need_ = 1;
    wide_ = false;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    value_ = byte & 0x0F;
    need_ = 2;
    wide_ = true;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    value_ = byte & 0x07;
    need_ = 3;
    wide_ = true;
  } else {
    out[n++] = kUnknown;  // a stray continuation byte, or no UTF-8 lead byte
  }
  return n;
}
