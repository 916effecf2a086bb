// The chip driver's register, port-property and VLAN-property services.
#include "platform/kit/bcm_drv.h"

#include "platform/kit/kit_internal.h"
#include "platform/sim/sim_regs.h"

using sim::ChipAccess;

namespace {

int words_of(int bytes) { return bytes > 4 ? 2 : 1; }

uint64_t load_words(const uint32_t* w, int count) {
  uint64_t v = w[0];
  if (count > 1) v |= uint64_t{w[1]} << 32;
  return v;
}

void store_words(uint32_t* w, int count, uint64_t v) {
  w[0] = static_cast<uint32_t>(v);
  if (count > 1) w[1] = static_cast<uint32_t>(v >> 32);
}

bool all_ports(bcm_pbmp_t pbmp) {
  for (int p = sim::kPorts; p < 64; ++p) {
    if (BCM_PBMP_MEMBER(pbmp, p)) return false;
  }
  return true;
}

bool is_sec_prop(uint32_t prop) {
  return prop >= DRV_PORT_PROP_SEC_MAC_MODE_NONE && prop <= DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_MATCH;
}

}  // namespace

int drv_reg_by_name(const char* name) {
  if (name == nullptr) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(std::string_view(name));
  return r != nullptr ? static_cast<int>(r->id) : BCM_E_NOT_FOUND;
}

int drv_field_by_name(uint32_t reg, const char* name) {
  if (name == nullptr) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(reg);
  if (r == nullptr) return BCM_E_NOT_FOUND;
  const sim::RegField* f = sim::reg_field_find(*r, std::string_view(name));
  return f != nullptr ? static_cast<int>(f->id) : BCM_E_NOT_FOUND;
}

const char* drv_reg_name(uint32_t reg) {
  const sim::RegInfo* r = sim::reg_find(reg);
  return r != nullptr ? r->name : nullptr;
}

const char* drv_field_name(uint32_t reg, uint32_t field) {
  const sim::RegInfo* r = sim::reg_find(reg);
  if (r == nullptr) return nullptr;
  const sim::RegField* f = sim::reg_field_find(*r, field);
  return f != nullptr ? f->name : nullptr;
}

uint32_t drv_reg_addr(int unit, uint32_t reg, int, int) {
  if (!sim::unit_valid(unit) || sim::reg_find(reg) == nullptr) return 0;
  return reg;
}

int drv_reg_length_get(int unit, uint32_t reg) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  const sim::RegInfo* r = sim::reg_find(reg);
  return r != nullptr ? r->length : BCM_E_NOT_FOUND;
}

int drv_reg_read(int unit, uint32_t addr, uint32_t* data, int len) {
  if (data == nullptr || len < 1 || len > 8) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(addr);
  if (r == nullptr) return BCM_E_NOT_FOUND;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    store_words(data, words_of(len), sim::reg_value(a.chip, addr));
    return BCM_E_NONE;
  });
}

int drv_reg_write(int unit, uint32_t addr, const uint32_t* data, int len) {
  if (data == nullptr || len < 1 || len > 8) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(addr);
  if (r == nullptr) return BCM_E_NOT_FOUND;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::reg_store(a.chip, addr, load_words(data, words_of(len)));
    return BCM_E_NONE;
  });
}

int drv_reg_field_set(int unit, uint32_t reg, uint32_t* regbuf, uint32_t field, const uint32_t* fldbuf) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  if (regbuf == nullptr || fldbuf == nullptr) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(reg);
  if (r == nullptr) return BCM_E_NOT_FOUND;
  const sim::RegField* f = sim::reg_field_find(*r, field);
  if (f == nullptr) return BCM_E_NOT_FOUND;
  const int rw = words_of(r->length);
  const uint64_t v = sim::field_insert(*f, load_words(regbuf, rw), load_words(fldbuf, words_of((f->width + 7) / 8)));
  store_words(regbuf, rw, v);
  return BCM_E_NONE;
}

int drv_reg_field_get(int unit, uint32_t reg, const uint32_t* regbuf, uint32_t field, uint32_t* fldbuf) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  if (regbuf == nullptr || fldbuf == nullptr) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(reg);
  if (r == nullptr) return BCM_E_NOT_FOUND;
  const sim::RegField* f = sim::reg_field_find(*r, field);
  if (f == nullptr) return BCM_E_NOT_FOUND;
  store_words(fldbuf, words_of((f->width + 7) / 8), sim::field_extract(*f, load_words(regbuf, words_of(r->length))));
  return BCM_E_NONE;
}

int drv_reg_field_write_by_name(int unit, const char* reg, const char* field, uint64_t value) {
  if (reg == nullptr || field == nullptr) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(std::string_view(reg));
  if (r == nullptr) return BCM_E_NOT_FOUND;
  const sim::RegField* f = sim::reg_field_find(*r, std::string_view(field));
  if (f == nullptr) return BCM_E_NOT_FOUND;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::reg_store(a.chip, r->id, sim::field_insert(*f, sim::reg_value(a.chip, r->id), value));
    return BCM_E_NONE;
  });
}

int drv_reg_field_read_by_name(int unit, const char* reg, const char* field, uint64_t* value) {
  if (reg == nullptr || field == nullptr || value == nullptr) return BCM_E_PARAM;
  const sim::RegInfo* r = sim::reg_find(std::string_view(reg));
  if (r == nullptr) return BCM_E_NOT_FOUND;
  const sim::RegField* f = sim::reg_field_find(*r, std::string_view(field));
  if (f == nullptr) return BCM_E_NOT_FOUND;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *value = sim::field_extract(*f, sim::reg_value(a.chip, r->id));
    return BCM_E_NONE;
  });
}

int drv_port_set(int unit, bcm_pbmp_t pbmp, uint32_t prop, uint32_t value) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  if (!all_ports(pbmp)) return BCM_E_PORT;
  if (prop != DRV_PORT_PROP_DROP_NON1Q && !is_sec_prop(prop)) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    for (int p = 0; p < sim::kPorts; ++p) {
      if (!BCM_PBMP_MEMBER(pbmp, p)) continue;
      sim::Port& port = a.chip.ports[static_cast<size_t>(p)];
      if (prop == DRV_PORT_PROP_DROP_NON1Q) {
        port.drop_non1q = value != 0;
      } else {
        port.sec_mode = prop;
        port.sec_limit = prop == DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM ? value : 0;
      }
    }
    return BCM_E_NONE;
  });
}

int drv_port_get(int unit, bcm_port_t port, uint32_t prop, uint32_t* value) {
  if (value == nullptr) return BCM_E_PARAM;
  if (prop != DRV_PORT_PROP_DROP_NON1Q && !is_sec_prop(prop)) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, sim::Port& p) -> int {
    if (prop == DRV_PORT_PROP_DROP_NON1Q) {
      *value = p.drop_non1q ? 1 : 0;
    } else if (prop == DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM) {
      *value = p.sec_mode == prop ? p.sec_limit : 0;
    } else {
      *value = p.sec_mode == prop ? 1 : 0;
    }
    return BCM_E_NONE;
  });
}

int drv_port_vlan_set(int unit, bcm_port_t port, bcm_pbmp_t pbmp) {
  if (!all_ports(pbmp)) return BCM_E_PORT;
  return kit::with_port(unit, port, [&](ChipAccess&, sim::Port& p) -> int {
    p.pbvlan = pbmp;
    return BCM_E_NONE;
  });
}

int drv_port_vlan_get(int unit, bcm_port_t port, bcm_pbmp_t* pbmp) {
  if (pbmp == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, sim::Port& p) -> int {
    *pbmp = p.pbvlan;
    return BCM_E_NONE;
  });
}

int drv_vlan_prop_set(int unit, uint32_t prop, uint32_t value) {
  if (prop >= 8) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    a.chip.vlan_props[prop] = value;
    return BCM_E_NONE;
  });
}

int drv_vlan_prop_get(int unit, uint32_t prop, uint32_t* value) {
  if (prop >= 8 || value == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *value = a.chip.vlan_props[prop];
    return BCM_E_NONE;
  });
}

int drv_trap_set(int unit, int enable) {
  return drv_reg_field_write_by_name(unit, "MNG_CONTROL", "TRAP_EN", enable != 0 ? 1 : 0);
}
