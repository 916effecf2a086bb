// What a feature that keeps settings sees of the configuration store: the
// item callback and the accessor table through which it reads and writes its
// fields, in a fixed order, whatever the medium.
#pragma once

#include <cstdint>

using ConfigGroupMask = uint32_t;

enum : uint32_t {
  SERIALIZE_OP_COUNT = 0,
  SERIALIZE_OP_LOAD = 1,
  SERIALIZE_OP_SAVE = 2,
  SERIALIZE_OP_VERSION = 3,
  SERIALIZE_OP_LOAD_DEFAULTS = 4,
  SERIALIZE_OP_SAVE_DEFAULTS = 5,
  SERIALIZE_OP_VALIDATE = 6,
  SERIALIZE_OP_VALIDATE_DEFAULTS = 7,
};

inline constexpr uint32_t SERIALIZE_VERSION_MAGIC = 0x88740000u;
inline constexpr uint32_t SERIALIZE_VERSION_MASK = 0x0000ffffu;
inline constexpr int MAX_NUMBER_SERIALIZERS = 64;

// Slot order is fixed: callbacks call them by name, the store fills them.
struct ConfigAccessors {
  const char* (*load_string)();
  int32_t (*save_string)(const char* text);
  int32_t (*load_bytes)(uint8_t* buffer, uint32_t length);
  int32_t (*save_bytes)(const uint8_t* buffer, uint32_t length);
  int32_t (*load_u32)(uint32_t* out);
  int32_t (*save_u32)(uint32_t value);
  int32_t (*load_u16)(uint16_t* out);
  int32_t (*save_u16)(uint16_t value);
};

// op 3: SERIALIZE_VERSION_MAGIC | version; op 0: record size (binary) or
// longest text (string); op 1 / 2: load / save through io, returning the
// size or a negative value; op 4 (own-defaults items only): apply the
// item's factory defaults, returning 0.
using ConfigItemCallback = int32_t (*)(uint32_t op, const ConfigAccessors* io);
