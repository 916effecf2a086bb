// The operator range-list parser on any bytes. First byte: bit 0 makes the
// validator refuse ranges that end above 100; the rest is the text, in a
// buffer of exactly its size plus the NUL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/proto/pdep_util.h"

namespace {

int accept_all(int32_t, int32_t) { return 0; }
int refuse_high(int32_t, int32_t to) { return to > 100 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool refuse = (data[0] & 1) != 0;
  auto text = std::make_unique<char[]>(size);
  std::memcpy(text.get(), data + 1, size - 1);
  text[size - 1] = '\0';
  uint8_t map[512] = {};
  FE_PdepParseRangeList(text.get(), map, 1, 4094, 1, refuse ? refuse_high : accept_all);
  return 0;
}
