// The registers that the system reaches through the chip driver.
#include "platform/sim/sim_regs.h"

#include <array>

#include "platform/kit/bcm_drv.h"

namespace sim {
namespace {

constexpr RegField kProtectedFields[] = {{DRV_FLD_PROTECTED_MAP, "PROTECTED_MAP", 0, kPorts}};
constexpr RegField kPriFields[] = {{DRV_FLD_PORT_PRI_MAP, "PORT_PRI_MAP", 0, kPorts}};
constexpr RegField kMngFields[] = {
    {DRV_FLD_MNG_RX_BPDU_EN, "RX_BPDU_EN", 0, 1},
    {DRV_FLD_MNG_TRAP_EN, "TRAP_EN", 4, 1},
};
constexpr RegField kMlfFields[] = {{DRV_FLD_MLF_FWD_MAP, "MLF_FWD_MAP", 0, kPorts}};
constexpr RegField kNewControlFields[] = {{DRV_FLD_MLF_FM_EN, "MLF_FM_EN", 0, 1}};

constexpr std::array<RegInfo, 5> kRegs = {{
    {DRV_REG_PROTECTED_PORT, "PROTECTED_PORT", 4, kProtectedFields, 1},
    {DRV_REG_PORT_PRI_OVERRIDE, "PORT_PRI_OVERRIDE", 4, kPriFields, 1},
    {DRV_REG_MNG_CONTROL, "MNG_CONTROL", 1, kMngFields, 2},
    {DRV_REG_MLF_DROP_MAP, "MLF_DROP_MAP", 8, kMlfFields, 1},
    {DRV_REG_NEW_CONTROL, "NEW_CONTROL", 4, kNewControlFields, 1},
}};

uint64_t mask_of(int width) { return width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1); }

}  // namespace

const RegInfo* reg_find(uint32_t id) {
  for (const auto& r : kRegs) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const RegInfo* reg_find(std::string_view name) {
  for (const auto& r : kRegs) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

const RegField* reg_field_find(const RegInfo& reg, uint32_t field) {
  for (int i = 0; i < reg.field_count; ++i) {
    if (reg.fields[i].id == field) return &reg.fields[i];
  }
  return nullptr;
}

const RegField* reg_field_find(const RegInfo& reg, std::string_view name) {
  for (int i = 0; i < reg.field_count; ++i) {
    if (name == reg.fields[i].name) return &reg.fields[i];
  }
  return nullptr;
}

int reg_count() { return static_cast<int>(kRegs.size()); }
const RegInfo& reg_at(int index) { return kRegs[static_cast<size_t>(index)]; }

uint64_t reg_value(const Chip& c, uint32_t reg) {
  auto it = c.regs.find(reg);
  if (it == c.regs.end()) return 0;
  return uint64_t{it->second[0]} | (uint64_t{it->second[1]} << 32);
}

void reg_store(Chip& c, uint32_t reg, uint64_t value) {
  const RegInfo* r = reg_find(reg);
  if (r == nullptr) return;
  value &= mask_of(r->length * 8);
  c.regs[reg] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

uint64_t field_extract(const RegField& f, uint64_t reg_value) {
  return (reg_value >> f.shift) & mask_of(f.width);
}

uint64_t field_insert(const RegField& f, uint64_t reg_value, uint64_t field_value) {
  const uint64_t m = mask_of(f.width) << f.shift;
  return (reg_value & ~m) | ((field_value << f.shift) & m);
}

uint64_t reg_field_value(const Chip& c, uint32_t reg, uint32_t field) {
  const RegInfo* r = reg_find(reg);
  if (r == nullptr) return 0;
  const RegField* f = reg_field_find(*r, field);
  if (f == nullptr) return 0;
  return field_extract(*f, reg_value(c, reg));
}

}  // namespace sim
