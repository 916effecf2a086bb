// A configuration medium in memory for item callbacks: SAVE appends to a
// byte buffer (or sets the text), LOAD reads the buffer from the start.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/config/config_item.h"

namespace fake_medium {

inline std::vector<uint8_t> bytes;
inline size_t pos = 0;
// A text or none. (Not std::optional<std::string>: GCC 12 reports it as
// maybe uninitialised in optimised builds of the tests that reset it.)
class MaybeText {
 public:
  MaybeText& operator=(std::string t) {
    text_ = std::move(t);
    set_ = true;
    return *this;
  }
  void reset() {
    text_.clear();
    set_ = false;
  }
  explicit operator bool() const { return set_; }
  const std::string* operator->() const { return &text_; }
  friend bool operator==(const MaybeText& a, const char* b) { return a.set_ && b != nullptr && a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& os, const MaybeText& t) {
    return t.set_ ? os << '"' << t.text_ << '"' : os << "(none)";
  }

 private:
  std::string text_;
  bool set_ = false;
};

inline MaybeText text;
inline bool fail = false;  // every accessor fails

inline void reset() {
  bytes.clear();
  pos = 0;
  text.reset();
  fail = false;
}
inline void rewind() { pos = 0; }

inline const char* load_string() { return fail || !text ? nullptr : text->c_str(); }
inline int32_t save_string(const char* t) {
  if (fail) return -1;
  text = t;
  return 0;
}
inline int32_t load_bytes(uint8_t* b, uint32_t n) {
  if (fail || pos + n > bytes.size()) return -1;
  std::memcpy(b, bytes.data() + pos, n);
  pos += n;
  return static_cast<int32_t>(n);
}
inline int32_t save_bytes(const uint8_t* b, uint32_t n) {
  if (fail) return -1;
  bytes.insert(bytes.end(), b, b + n);
  return static_cast<int32_t>(n);
}
inline int32_t load_u32(uint32_t* v) {
  uint8_t b[4];
  if (load_bytes(b, 4) < 0) return -1;
  *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
       static_cast<uint32_t>(b[3]) << 24;
  return 4;
}
inline int32_t save_u32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  return save_bytes(b, 4);
}
inline int32_t load_u16(uint16_t* v) {
  uint8_t b[2];
  if (load_bytes(b, 2) < 0) return -1;
  *v = static_cast<uint16_t>(b[0] | b[1] << 8);
  return 2;
}
inline int32_t save_u16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return save_bytes(b, 2);
}

inline const ConfigAccessors io{load_string, save_string, load_bytes, save_bytes,
                                load_u32,    save_u32,    load_u16,   save_u16};

}  // namespace fake_medium
