// Spanning-tree groups.
#include "platform/kit/bcm_stg.h"

#include "platform/kit/bcm_vlan.h"
#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;

bool id_ok(bcm_stg_t stg) { return stg >= 1 && stg <= BCM_STG_MAX; }

sim::Stg* find(ChipAccess& a, bcm_stg_t stg) {
  if (!id_ok(stg) || !a.chip.stgs[stg].valid) return nullptr;
  return &a.chip.stgs[stg];
}

int missing(bcm_stg_t stg) { return id_ok(stg) ? BCM_E_NOT_FOUND : BCM_E_BADID; }

void release_vlans(ChipAccess& a, bcm_stg_t stg) {
  for (auto& v : a.chip.vlans) {
    if (v.valid && v.stg == stg) v.stg = a.chip.default_stg;
  }
}

}  // namespace

int bcm_stg_init(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    for (int s = 1; s <= BCM_STG_MAX; ++s) {
      if (s != a.chip.default_stg) a.chip.stgs[s] = sim::Stg{};
    }
    for (auto& v : a.chip.vlans) {
      if (v.valid) v.stg = a.chip.default_stg;
    }
    return BCM_E_NONE;
  });
}

int bcm_stg_create_id(int unit, bcm_stg_t stg) {
  if (!id_ok(stg)) return BCM_E_BADID;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Stg& s = a.chip.stgs[stg];
    if (s.valid) return BCM_E_EXISTS;
    s = sim::Stg{};
    s.valid = true;
    s.state.fill(BCM_STG_STP_DISABLE);
    return BCM_E_NONE;
  });
}

int bcm_stg_create(int unit, bcm_stg_t* stg) {
  if (stg == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    for (int s = 1; s <= BCM_STG_MAX; ++s) {
      if (!a.chip.stgs[s].valid) {
        a.chip.stgs[s] = sim::Stg{};
        a.chip.stgs[s].valid = true;
        a.chip.stgs[s].state.fill(BCM_STG_STP_DISABLE);
        *stg = s;
        return BCM_E_NONE;
      }
    }
    return BCM_E_FULL;
  });
}

int bcm_stg_destroy(int unit, bcm_stg_t stg) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    if (find(a, stg) == nullptr) return missing(stg);
    if (stg == a.chip.default_stg) return BCM_E_BADID;
    release_vlans(a, stg);
    a.chip.stgs[stg] = sim::Stg{};
    return BCM_E_NONE;
  });
}

int bcm_stg_vlan_add(int unit, bcm_stg_t stg, bcm_vlan_t vid) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    if (find(a, stg) == nullptr) return missing(stg);
    if (vid < BCM_VLAN_MIN || vid > BCM_VLAN_MAX) return BCM_E_PARAM;
    if (!a.chip.vlans[vid].valid) return BCM_E_NOT_FOUND;
    a.chip.vlans[vid].stg = stg;
    return BCM_E_NONE;
  });
}

int bcm_stg_vlan_remove(int unit, bcm_stg_t stg, bcm_vlan_t vid) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    if (find(a, stg) == nullptr) return missing(stg);
    if (vid < BCM_VLAN_MIN || vid > BCM_VLAN_MAX) return BCM_E_PARAM;
    sim::Vlan& v = a.chip.vlans[vid];
    if (!v.valid || v.stg != stg) return BCM_E_NOT_FOUND;
    v.stg = a.chip.default_stg;
    return BCM_E_NONE;
  });
}

int bcm_stg_stp_set(int unit, bcm_stg_t stg, bcm_port_t port, int state) {
  if (state < BCM_STG_STP_DISABLE || state > BCM_STG_STP_FORWARD) return BCM_E_PARAM;
  if (int rv = kit::check_port(unit, port); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Stg* s = find(a, stg);
    if (s == nullptr) return missing(stg);
    s->state[port] = static_cast<uint8_t>(state);
    return BCM_E_NONE;
  });
}

int bcm_stg_stp_get(int unit, bcm_stg_t stg, bcm_port_t port, int* state) {
  if (state == nullptr) return BCM_E_PARAM;
  if (int rv = kit::check_port(unit, port); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Stg* s = find(a, stg);
    if (s == nullptr) return missing(stg);
    *state = s->state[port];
    return BCM_E_NONE;
  });
}

int bcm_stg_default_get(int unit, bcm_stg_t* stg) {
  if (stg == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *stg = a.chip.default_stg;
    return BCM_E_NONE;
  });
}

int bcm_stg_default_set(int unit, bcm_stg_t stg) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    if (find(a, stg) == nullptr) return missing(stg);
    a.chip.default_stg = stg;
    return BCM_E_NONE;
  });
}

int bcm_stg_count_get(int unit, int* count) {
  if (count == nullptr) return BCM_E_PARAM;
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  *count = BCM_STG_MAX;
  return BCM_E_NONE;
}

int bcmx_stg_init() { return bcm_stg_init(kit::kBcmxUnit); }
int bcmx_stg_create(bcm_stg_t* stg) { return bcm_stg_create(kit::kBcmxUnit, stg); }
int bcmx_stg_create_id(bcm_stg_t stg) { return bcm_stg_create_id(kit::kBcmxUnit, stg); }
int bcmx_stg_destroy(bcm_stg_t stg) { return bcm_stg_destroy(kit::kBcmxUnit, stg); }
int bcmx_stg_vlan_add(bcm_stg_t stg, bcm_vlan_t vid) { return bcm_stg_vlan_add(kit::kBcmxUnit, stg, vid); }
int bcmx_stg_vlan_remove(bcm_stg_t stg, bcm_vlan_t vid) { return bcm_stg_vlan_remove(kit::kBcmxUnit, stg, vid); }
int bcmx_stg_stp_set(bcm_stg_t stg, bcmx_lport_t lport, int state) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return bcm_stg_stp_set(unit, stg, port, state); });
}
int bcmx_stg_stp_get(bcm_stg_t stg, bcmx_lport_t lport, int* state) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return bcm_stg_stp_get(unit, stg, port, state); });
}
int bcmx_stg_default_get(bcm_stg_t* stg) { return bcm_stg_default_get(kit::kBcmxUnit, stg); }
int bcmx_stg_default_set(bcm_stg_t stg) { return bcm_stg_default_set(kit::kBcmxUnit, stg); }
int bcmx_stg_count_get(int* count) { return bcm_stg_count_get(kit::kBcmxUnit, count); }
