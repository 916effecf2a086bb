// The common shape of a fixed-size binary configuration item: the whole
// record is read before anything is applied, and written in one piece.
#pragma once

#include <cstdint>
#include <span>

#include "core/config/config_item.h"

using RecordSaveFn = void (*)(std::span<uint8_t> rec);
using RecordLoadFn = void (*)(std::span<const uint8_t> rec);

// Serves every operation of an item of `size` bytes at `version`.
int32_t config_record_item(uint32_t op, const ConfigAccessors* io, uint32_t version, uint32_t size, RecordSaveFn save,
                           RecordLoadFn load);
