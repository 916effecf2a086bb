#include "core/config/record_item.h"

#include <vector>

int32_t config_record_item(uint32_t op, const ConfigAccessors* io, uint32_t version, uint32_t size, RecordSaveFn save,
                           RecordLoadFn load) {
  const auto sz = static_cast<int32_t>(size);
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | version);
    case SERIALIZE_OP_LOAD: {
      std::vector<uint8_t> rec(size);
      if (size == 0 || io->load_bytes(rec.data(), size) != sz) return -1;
      load(rec);
      return sz;
    }
    case SERIALIZE_OP_SAVE: {
      std::vector<uint8_t> rec(size, 0);
      if (size == 0) return -1;
      save(rec);
      return io->save_bytes(rec.data(), size) == sz ? sz : -1;
    }
    case SERIALIZE_OP_LOAD_DEFAULTS:
      return 0;
    default:
      return sz;
  }
}
