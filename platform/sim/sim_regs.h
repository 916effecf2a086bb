// The chip's register map: which registers exist, their lengths and fields.
// Register values live in Chip::regs (absent = all zero).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sim/sim.h"

namespace sim {

struct RegField {
  uint32_t id;
  const char* name;
  int shift;
  int width;
};

struct RegInfo {
  uint32_t id;
  const char* name;
  int length;  // bytes (1..8)
  const RegField* fields;
  int field_count;
};

const RegInfo* reg_find(uint32_t id);
const RegInfo* reg_find(std::string_view name);
const RegField* reg_field_find(const RegInfo& reg, uint32_t field);
const RegField* reg_field_find(const RegInfo& reg, std::string_view name);
// Every register, for dumps.
int reg_count();
const RegInfo& reg_at(int index);

// The register's value as one 64-bit word.
uint64_t reg_value(const Chip& c, uint32_t reg);
void reg_store(Chip& c, uint32_t reg, uint64_t value);
uint64_t field_extract(const RegField& f, uint64_t reg_value);
uint64_t field_insert(const RegField& f, uint64_t reg_value, uint64_t field_value);
// A field's current value (0 for unknown registers or fields).
uint64_t reg_field_value(const Chip& c, uint32_t reg, uint32_t field);

}  // namespace sim
