// The "rmon" item's record as NVRAM brings it back. A random 40 KB record
// would stop at its magic every time, so the input patches a sound record
// that holds rows in every table: each 3-byte group is (u16 offset, value).
// Whatever is left after a load saves back into a sound record of the same
// size, which loads again to the same tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/config/config_item.h"
#include "fuzz/fuzz_chip.h"
#include "managers/rmon/rmon_probe.h"
#include "managers/rmon/rmon_record.h"
#include "tests/support/fake_accessors.h"

namespace {

void status(uint32_t g, uint32_t t, uint32_t index, uint32_t v) {
  oid_val val{kRmonAsnInteger, 4, &v};
  int32_t st = 0;
  rmon_intf_status_set(g, t, index, &val, &st);
}

void text(uint32_t g, uint32_t t, uint32_t col, uint32_t index, const char* s, uint16_t len) {
  char buf[128] = {};
  for (uint16_t i = 0; i < len; ++i) buf[i] = s[i];
  oid_val val{kRmonAsnOctetStr, len, buf};
  int32_t st = 0;
  rmon_intf_set(g, t, col, index, &val, 3, &st);
}

std::vector<uint8_t> seed_record() {
  status(9, 1, 3, 2);
  text(9, 1, 1, 3, "descr", 5);
  status(9, 1, 3, 1);
  status(3, 1, 7, 2);
  text(3, 1, 10, 7, "owner", 5);
  status(1, 1, 2, 1);
  std::vector<uint8_t> rec;
  rmon_record_build(rec);
  rmon_tables_reset();
  return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> seed = [] {
    fuzz_quiet_chip();
    rmon_probe_init(false);
    return seed_record();
  }();
  std::vector<uint8_t> rec = seed;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    size_t at = (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) * rec.size() / 65536;
    rec[at] = data[i + 2];
  }
  const auto bytes = static_cast<uint32_t>(rmon_item_cb(SERIALIZE_OP_COUNT, nullptr));
  if (bytes != rec.size()) __builtin_trap();
  fake_medium::reset();
  fake_medium::bytes = rec;
  rmon_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io);
  fake_medium::reset();
  if (rmon_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io) != static_cast<int32_t>(bytes)) __builtin_trap();
  const std::vector<uint8_t> saved = fake_medium::bytes;
  if (saved.size() != bytes || rmon_record_check(saved) != 0) __builtin_trap();
  if (rmon_record_apply(saved) != 0) __builtin_trap();
  std::vector<uint8_t> again;
  rmon_record_build(again);
  if (again != saved) __builtin_trap();
  return 0;
}
