// VLANs.
#include "platform/kit/bcm_vlan.h"

#include <cstdlib>

#include "platform/kit/bcm_drv.h"
#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;

bool vid_ok(bcm_vlan_t vid) { return vid >= BCM_VLAN_MIN && vid <= BCM_VLAN_MAX; }

bcm_pbmp_t unit_ports() {
  bcm_pbmp_t p;
  for (int i = 0; i < sim::kPorts; ++i) BCM_PBMP_PORT_ADD(p, i);
  return p;
}

// The existing VLAN, or null.
sim::Vlan* find(ChipAccess& a, bcm_vlan_t vid) {
  if (!vid_ok(vid) || !a.chip.vlans[vid].valid) return nullptr;
  return &a.chip.vlans[vid];
}

int make_list(int unit, bcm_pbmp_t filter, bool use_filter, bcm_vlan_data_t** list, int* count) {
  if (list == nullptr || count == nullptr) return BCM_E_PARAM;
  *list = nullptr;
  *count = 0;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    int n = 0;
    for (int v = BCM_VLAN_MIN; v <= BCM_VLAN_MAX; ++v) {
      const sim::Vlan& vl = a.chip.vlans[v];
      if (vl.valid && (!use_filter || (vl.members.bits & filter.bits) != 0)) ++n;
    }
    if (n == 0) return BCM_E_NONE;
    auto* out = static_cast<bcm_vlan_data_t*>(std::calloc(static_cast<size_t>(n), sizeof(bcm_vlan_data_t)));
    if (out == nullptr) return BCM_E_MEMORY;
    int i = 0;
    for (int v = BCM_VLAN_MIN; v <= BCM_VLAN_MAX; ++v) {
      const sim::Vlan& vl = a.chip.vlans[v];
      if (vl.valid && (!use_filter || (vl.members.bits & filter.bits) != 0)) {
        out[i].vlan_tag = static_cast<bcm_vlan_t>(v);
        out[i].port_bitmap = vl.members;
        out[i].ut_port_bitmap = vl.untagged;
        ++i;
      }
    }
    *list = out;
    *count = n;
    return BCM_E_NONE;
  });
}

}  // namespace

int bcm_vlan_create(int unit, bcm_vlan_t vid) {
  if (!vid_ok(vid)) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Vlan& v = a.chip.vlans[vid];
    if (v.valid) return BCM_E_EXISTS;
    v = sim::Vlan{};
    v.valid = true;
    v.stg = a.chip.default_stg;
    return BCM_E_NONE;
  });
}

int bcm_vlan_destroy(int unit, bcm_vlan_t vid) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Vlan* v = find(a, vid);
    if (v == nullptr) return vid_ok(vid) ? BCM_E_NOT_FOUND : BCM_E_PARAM;
    if (vid == a.chip.default_vid) return BCM_E_BADID;
    *v = sim::Vlan{};
    return BCM_E_NONE;
  });
}

int bcm_vlan_port_add(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Vlan* v = find(a, vid);
    if (v == nullptr) return vid_ok(vid) ? BCM_E_NOT_FOUND : BCM_E_PARAM;
    const bcm_pbmp_t all = unit_ports();
    if ((pbmp.bits & ~all.bits) != 0) return BCM_E_PORT;
    BCM_PBMP_AND(ubmp, pbmp);
    BCM_PBMP_OR(v->members, pbmp);
    v->untagged.bits = (v->untagged.bits & ~pbmp.bits) | ubmp.bits;
    return BCM_E_NONE;
  });
}

int bcm_vlan_port_remove(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Vlan* v = find(a, vid);
    if (v == nullptr) return vid_ok(vid) ? BCM_E_NOT_FOUND : BCM_E_PARAM;
    BCM_PBMP_REMOVE(v->members, pbmp);
    BCM_PBMP_REMOVE(v->untagged, pbmp);
    return BCM_E_NONE;
  });
}

int bcm_vlan_port_get(int unit, bcm_vlan_t vid, bcm_pbmp_t* pbmp, bcm_pbmp_t* ubmp) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Vlan* v = find(a, vid);
    if (v == nullptr) return vid_ok(vid) ? BCM_E_NOT_FOUND : BCM_E_PARAM;
    if (pbmp != nullptr) *pbmp = v->members;
    if (ubmp != nullptr) *ubmp = v->untagged;
    return BCM_E_NONE;
  });
}

int bcm_vlan_default_get(int unit, bcm_vlan_t* vid) {
  if (vid == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *vid = a.chip.default_vid;
    return BCM_E_NONE;
  });
}

int bcm_vlan_default_set(int unit, bcm_vlan_t vid) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    if (find(a, vid) == nullptr) return vid_ok(vid) ? BCM_E_NOT_FOUND : BCM_E_PARAM;
    a.chip.default_vid = vid;
    return BCM_E_NONE;
  });
}

int bcm_vlan_stg_get(int unit, bcm_vlan_t vid, bcm_stg_t* stg) {
  if (stg == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Vlan* v = find(a, vid);
    if (v == nullptr) return vid_ok(vid) ? BCM_E_NOT_FOUND : BCM_E_PARAM;
    *stg = v->stg;
    return BCM_E_NONE;
  });
}

int bcm_vlan_stg_set(int unit, bcm_vlan_t vid, bcm_stg_t stg) { return bcm_stg_vlan_add(unit, stg, vid); }

int bcm_vlan_control_set(int unit, bcm_vlan_control_t type, int arg) {
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    switch (type) {
      case BCM_VLAN_CONTROL_PORT_BASED:
        a.chip.vlan_props[DRV_VLAN_PROP_PORT_BASED] = arg != 0 ? 1 : 0;
        return BCM_E_NONE;
      case BCM_VLAN_CONTROL_SHARED_LEARNING:
        return BCM_E_NONE;
      default:
        return BCM_E_UNAVAIL;
    }
  });
}

int bcm_vlan_control_get(int unit, bcm_vlan_control_t type, int* arg) {
  if (arg == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    switch (type) {
      case BCM_VLAN_CONTROL_PORT_BASED:
        *arg = static_cast<int>(a.chip.vlan_props[DRV_VLAN_PROP_PORT_BASED]);
        return BCM_E_NONE;
      case BCM_VLAN_CONTROL_SHARED_LEARNING:
        *arg = 0;
        return BCM_E_NONE;
      default:
        return BCM_E_UNAVAIL;
    }
  });
}

int bcm_vlan_list(int unit, bcm_vlan_data_t** list, int* count) {
  return make_list(unit, bcm_pbmp_t{}, false, list, count);
}

int bcm_vlan_list_by_pbmp(int unit, bcm_pbmp_t pbmp, bcm_vlan_data_t** list, int* count) {
  return make_list(unit, pbmp, true, list, count);
}

int bcm_vlan_list_destroy(int unit, bcm_vlan_data_t* list, int) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  std::free(list);
  return BCM_E_NONE;
}

// ---- logical-port layer --------------------------------------------------------

int bcmx_vlan_create(bcm_vlan_t vid) { return bcm_vlan_create(kit::kBcmxUnit, vid); }
int bcmx_vlan_destroy(bcm_vlan_t vid) { return bcm_vlan_destroy(kit::kBcmxUnit, vid); }

int bcmx_vlan_destroy_all() {
  return kit::with_chip(kit::kBcmxUnit, [](ChipAccess& a) -> int {
    for (int v = BCM_VLAN_MIN; v <= BCM_VLAN_MAX; ++v) {
      if (v != a.chip.default_vid) a.chip.vlans[v] = sim::Vlan{};
    }
    return BCM_E_NONE;
  });
}

using kit::list_pbmp;

int bcmx_vlan_port_add(bcm_vlan_t vid, const bcmx_lplist_t* members, const bcmx_lplist_t* untagged) {
  bcm_pbmp_t pbmp;
  bcm_pbmp_t ubmp;
  if (int rv = list_pbmp(members, &pbmp); rv != BCM_E_NONE) return rv;
  if (int rv = list_pbmp(untagged, &ubmp); rv != BCM_E_NONE) return rv;
  return bcm_vlan_port_add(kit::kBcmxUnit, vid, pbmp, ubmp);
}

int bcmx_vlan_port_remove(bcm_vlan_t vid, const bcmx_lplist_t* ports) {
  bcm_pbmp_t pbmp;
  if (int rv = list_pbmp(ports, &pbmp); rv != BCM_E_NONE) return rv;
  return bcm_vlan_port_remove(kit::kBcmxUnit, vid, pbmp);
}

int bcmx_vlan_port_get(bcm_vlan_t vid, bcmx_lplist_t* members, bcmx_lplist_t* untagged) {
  bcm_pbmp_t pbmp;
  bcm_pbmp_t ubmp;
  if (int rv = bcm_vlan_port_get(kit::kBcmxUnit, vid, &pbmp, &ubmp); rv != BCM_E_NONE) return rv;
  if (members != nullptr) {
    bcmx_lplist_clear(members);
    if (int rv = bcmx_lplist_add_pbmp(members, kit::kBcmxUnit, pbmp); rv != BCM_E_NONE) return rv;
  }
  if (untagged != nullptr) {
    bcmx_lplist_clear(untagged);
    if (int rv = bcmx_lplist_add_pbmp(untagged, kit::kBcmxUnit, ubmp); rv != BCM_E_NONE) return rv;
  }
  return BCM_E_NONE;
}

int bcmx_vlan_default_get(bcm_vlan_t* vid) { return bcm_vlan_default_get(kit::kBcmxUnit, vid); }
int bcmx_vlan_default_set(bcm_vlan_t vid) { return bcm_vlan_default_set(kit::kBcmxUnit, vid); }
int bcmx_vlan_stg_get(bcm_vlan_t vid, bcm_stg_t* stg) { return bcm_vlan_stg_get(kit::kBcmxUnit, vid, stg); }
int bcmx_vlan_stg_set(bcm_vlan_t vid, bcm_stg_t stg) { return bcm_vlan_stg_set(kit::kBcmxUnit, vid, stg); }
int bcmx_vlan_control_set(bcm_vlan_control_t type, int arg) {
  return bcm_vlan_control_set(kit::kBcmxUnit, type, arg);
}
int bcmx_vlan_control_get(bcm_vlan_control_t type, int* arg) {
  return bcm_vlan_control_get(kit::kBcmxUnit, type, arg);
}
