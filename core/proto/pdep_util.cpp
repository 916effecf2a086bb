#include "core/proto/pdep_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// Reads a decimal number; values beyond the i32 range saturate (they are out
// of every range the engines ask for).
const char* read_number(const char* p, int32_t* out) {
  int64_t v = 0;
  while (is_digit(*p)) {
    if (v <= INT32_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  *out = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  return p;
}

void set_range(uint8_t* bitmap, int32_t from, int32_t to, int32_t min, int32_t max, int32_t base) {
  if (from < min || from > max || to < min || to > max) return;
  for (int64_t v = from; v <= to; ++v) {
    int64_t bit = base + (v - min);
    if (bit >= 0 && bit <= INT32_MAX) wpBitSet(bitmap, static_cast<int32_t>(bit));
  }
}

}  // namespace

int FE_PdepParseRangeList(const char* text, uint8_t* bitmap, int32_t min, int32_t max,
                          int32_t base_bit, PdepRangeValidator validator) {
  if (text == nullptr || bitmap == nullptr || validator == nullptr) return -1;
  const char* p = text;
  bool need_item = true;  // at the start and after a comma an item must come
  for (;;) {
    p = skip_space(p);
    if (*p == '\0') return 0;
    if (*p == ',') {
      if (need_item) return -1;  // an empty item
      need_item = true;
      ++p;
      continue;
    }
    if (!is_digit(*p)) return -1;
    int32_t a = 0;
    p = read_number(p, &a);
    const char* after = skip_space(p);
    if (*after == '-') {
      const char* q = skip_space(after + 1);
      if (!is_digit(*q)) return -1;
      int32_t b = 0;
      p = read_number(q, &b);
      if (b <= a) return -1;
      if (validator(a, b) != 0) return -1;
      set_range(bitmap, a, b, min, max, base_bit);
    } else {
      if (validator(a, a) != 0) return -1;
      set_range(bitmap, a, a, min, max, base_bit);
    }
    // Only a separator or the end may follow an item.
    if (*p != '\0' && *p != ',' && !is_space(*p)) return -1;
    need_item = false;
  }
}

char* FE_PdepMacToStr(char out[18], const uint8_t mac[6]) {
  std::snprintf(out, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return out;
}

void FE_PdepMacAdd(uint8_t mac[6], uint32_t value) {
  uint64_t carry = value;
  for (int i = 5; i >= 0 && carry != 0; --i) {
    uint64_t sum = mac[i] + carry;
    mac[i] = static_cast<uint8_t>(sum & 0xff);
    carry = sum >> 8;
  }
}

void wpBitSet(uint8_t* bytes, int32_t n) { bytes[n >> 3] |= static_cast<uint8_t>(1u << (n & 7)); }
void wpBitClear(uint8_t* bytes, int32_t n) {
  bytes[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7)));
}
int wpBitTest(const uint8_t* bytes, int32_t n) { return (bytes[n >> 3] >> (n & 7)) & 1; }

void wpBitOr(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(a[i] | b[i]);
}

int32_t wpBitCount(const uint8_t* bytes, int32_t count) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) n += __builtin_popcount(bytes[i]);
  return n;
}

int32_t wpBitFindNext(const uint8_t* bytes, int32_t from, int32_t to) {
  for (int32_t n = from < 0 ? 0 : from; n < to; ++n) {
    if (wpBitTest(bytes, n)) return n;
  }
  return -1;
}

int wpBytesDiffer(const uint8_t* a, const uint8_t* b, int32_t count) {
  if (count < 1) return 0;
  return std::memcmp(a, b, static_cast<size_t>(count)) != 0 ? 1 : 0;
}

int wpArrayResize(uint32_t** array, int32_t new_count, int32_t old_count) {
  if (array == nullptr || new_count < 0 || old_count < 0) return -1;
  uint32_t* fresh = nullptr;
  if (new_count > 0) {
    fresh = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(new_count), sizeof(uint32_t)));
    if (fresh == nullptr) return -1;
    int32_t keep = new_count < old_count ? new_count : old_count;
    if (keep > 0 && *array != nullptr)
      std::memcpy(fresh, *array, static_cast<size_t>(keep) * sizeof(uint32_t));
  }
  if (old_count != 0) {
    std::free(*array);
    *array = nullptr;  // a resize to 0 must not leave the caller a dangling pointer
  }
  if (new_count > 0) *array = fresh;
  return 0;
}

int FE_PdepLogOpen(const char*, PdepLogHandle* handle) {
  if (handle != nullptr) *handle = nullptr;
  return 0;
}
void FE_PdepLogPrintf(PdepLogHandle, uint32_t, const char*, ...) {}
void FE_PdepLogClose(PdepLogHandle) {}
void FE_PdepLogEnable(PdepLogHandle) {}
