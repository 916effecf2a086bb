// Shared body of the fuzz targets for stored records: any bytes, cut or
// zero-padded to the record's size, are loaded; whatever was loaded must save
// back into a record of the same size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"
#include "tests/support/fake_accessors.h"

inline void fuzz_record_round_trip(ConfigItemCallback cb, uint32_t record, const uint8_t* data, size_t size) {
  fake_medium::reset();
  fake_medium::bytes.assign(data, data + size);
  fake_medium::bytes.resize(record, 0);
  cb(SERIALIZE_OP_LOAD, &fake_medium::io);
  fake_medium::reset();
  cb(SERIALIZE_OP_SAVE, &fake_medium::io);
  if (fake_medium::bytes.size() != record) __builtin_trap();
}
