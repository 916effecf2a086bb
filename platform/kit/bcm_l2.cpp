// The L2 address table.
#include "platform/kit/bcm_l2.h"

#include <algorithm>
#include <vector>

#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;

bool vid_ok(bcm_vlan_t vid) { return vid >= BCM_VLAN_MIN && vid <= BCM_VLAN_MAX; }

sim::L2Key key_of(const uint8_t* mac, bcm_vlan_t vid) { return sim::L2Key{vid, kit::to_mac(mac)}; }

uint32_t stored_flags(uint32_t flags) {
  return flags & (BCM_L2_DISCARD_SRC | BCM_L2_DISCARD_DST | BCM_L2_COPY_TO_CPU | BCM_L2_STATIC |
                  BCM_L2_TRUNK_MEMBER | BCM_L2_SETPRI);
}

}  // namespace

int bcm_l2_init(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    for (const auto& [k, e] : a.chip.l2) a.l2_event(k, e, false);
    a.chip.l2.clear();
    a.chip.age_seconds = BCM_L2_AGE_DEFAULT;
    a.chip.age_due_us = 0;
    return BCM_E_NONE;
  });
}

int bcm_robo_l2_clear(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    sim::l2_erase_if(a, [](const sim::L2Key&, const sim::L2Entry& e) { return (e.flags & BCM_L2_STATIC) == 0; });
    return BCM_E_NONE;
  });
}

int bcm_l2_addr_add(int unit, const bcm_l2_addr_t* l2addr) {
  if (l2addr == nullptr || !vid_ok(l2addr->vid)) return BCM_E_PARAM;
  sim::L2Entry e;
  e.flags = stored_flags(l2addr->flags);
  e.rtag = l2addr->rtag;
  e.cos_dst = l2addr->cos_dst;
  e.cos_src = l2addr->cos_src;
  if ((e.flags & BCM_L2_TRUNK_MEMBER) != 0) {
    if (l2addr->tgid < 0 || l2addr->tgid >= BCM_TRUNK_MAX) return BCM_E_PARAM;
    e.tgid = l2addr->tgid;
    // The port a trunk's address was seen on, as a read of the entry gave it.
    if (kit::check_port(unit, l2addr->port) == BCM_E_NONE) e.port = l2addr->port;
  } else {
    if (int rv = kit::check_port(unit, l2addr->port); rv != BCM_E_NONE) return rv;
    e.port = l2addr->port;
  }
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    return sim::l2_insert(a, key_of(l2addr->mac, l2addr->vid), e);
  });
}

int bcm_l2_addr_delete(int unit, const bcm_mac_t mac, bcm_vlan_t vid) {
  if (mac == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    return sim::l2_erase(a, key_of(mac, vid)) ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

int bcm_l2_addr_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_l2_addr_t* l2addr) {
  if (mac == nullptr || l2addr == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_age_locked(a);
    const sim::L2Key k = key_of(mac, vid);
    auto it = a.chip.l2.find(k);
    if (it == a.chip.l2.end()) return BCM_E_NOT_FOUND;
    *l2addr = sim::l2_to_bcm(k, it->second);
    return BCM_E_NONE;
  });
}

namespace {
bool deletable(const sim::L2Entry& e, uint32_t flags) {
  return (e.flags & BCM_L2_STATIC) == 0 || (flags & BCM_L2_DELETE_STATIC) != 0;
}
}  // namespace

int bcm_l2_addr_delete_by_port(int unit, int, bcm_port_t port, uint32_t flags) {
  if (int rv = kit::check_port(unit, port); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_erase_if(a, [&](const sim::L2Key&, const sim::L2Entry& e) {
      return (e.flags & BCM_L2_TRUNK_MEMBER) == 0 && e.port == port && deletable(e, flags);
    });
    return BCM_E_NONE;
  });
}

int bcm_l2_addr_delete_by_trunk(int unit, int tgid, uint32_t flags) {
  if (tgid < 0 || tgid >= BCM_TRUNK_MAX) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_erase_if(a, [&](const sim::L2Key&, const sim::L2Entry& e) {
      return (e.flags & BCM_L2_TRUNK_MEMBER) != 0 && e.tgid == tgid && deletable(e, flags);
    });
    return BCM_E_NONE;
  });
}

int bcm_l2_addr_delete_by_vlan(int unit, bcm_vlan_t vid, uint32_t flags) {
  if (!vid_ok(vid)) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_erase_if(a, [&](const sim::L2Key& k, const sim::L2Entry& e) { return k.vid == vid && deletable(e, flags); });
    return BCM_E_NONE;
  });
}

int bcm_l2_addr_delete_by_vlan_port(int unit, bcm_vlan_t vid, int, bcm_port_t port, uint32_t flags) {
  if (!vid_ok(vid)) return BCM_E_PARAM;
  if (int rv = kit::check_port(unit, port); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_erase_if(a, [&](const sim::L2Key& k, const sim::L2Entry& e) {
      return k.vid == vid && (e.flags & BCM_L2_TRUNK_MEMBER) == 0 && e.port == port && deletable(e, flags);
    });
    return BCM_E_NONE;
  });
}

int bcm_l2_addr_delete_by_vlan_trunk(int unit, bcm_vlan_t vid, int tgid, uint32_t flags) {
  if (!vid_ok(vid) || tgid < 0 || tgid >= BCM_TRUNK_MAX) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_erase_if(a, [&](const sim::L2Key& k, const sim::L2Entry& e) {
      return k.vid == vid && (e.flags & BCM_L2_TRUNK_MEMBER) != 0 && e.tgid == tgid && deletable(e, flags);
    });
    return BCM_E_NONE;
  });
}

int bcm_l2_age_timer_set(int unit, int seconds) {
  if (seconds < 0 || seconds > BCM_L2_AGE_MAX) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    a.chip.age_seconds = seconds;
    a.chip.age_due_us = 0;
    sim::l2_age_locked(a);
    return BCM_E_NONE;
  });
}

int bcm_l2_age_timer_get(int unit, int* seconds) {
  if (seconds == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *seconds = a.chip.age_seconds;
    return BCM_E_NONE;
  });
}

int bcm_l2_addr_register(int unit, bcm_l2_addr_callback_t cb, void* userdata) {
  return sim::l2_callback_add(unit, cb, userdata);
}

int bcm_l2_addr_unregister(int unit, bcm_l2_addr_callback_t cb, void* userdata) {
  return sim::l2_callback_remove(unit, cb, userdata);
}

int bcm_l2_traverse(int unit, bcm_l2_traverse_cb cb, void* user_data) {
  if (cb == nullptr) return BCM_E_PARAM;
  std::vector<bcm_l2_addr_t> entries;
  const int rv = kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_age_locked(a);
    entries.reserve(a.chip.l2.size() + a.chip.mcast.size());
    for (const auto& [k, e] : a.chip.l2) entries.push_back(sim::l2_to_bcm(k, e));
    for (const auto& [k, g] : a.chip.mcast) {
      bcm_l2_addr_t m;
      m.flags = BCM_L2_MCAST | BCM_L2_STATIC;
      std::copy(k.mac.begin(), k.mac.end(), m.mac);
      m.vid = k.vid;
      m.cos_dst = g.cos_dst;
      m.l2mc_index = g.index;
      m.pbmp = g.members;
      entries.push_back(m);
    }
    return BCM_E_NONE;
  });
  if (rv != BCM_E_NONE) return rv;
  for (auto& e : entries) {
    if (int r = cb(unit, &e, user_data); r != 0) return r;
  }
  return BCM_E_NONE;
}

int bcm_l2_count_get(int unit, int* count) {
  if (count == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::l2_age_locked(a);
    *count = static_cast<int>(a.chip.l2.size());
    return BCM_E_NONE;
  });
}

int bcm_l2_bpdu_count(int unit) { return sim::unit_valid(unit) ? sim::kBpduSlots : 0; }

int bcm_l2_bpdu_set(int unit, int index, const bcm_mac_t mac) {
  if (mac == nullptr || index < 0 || index >= sim::kBpduSlots) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    a.chip.bpdu_slots[static_cast<size_t>(index)] = kit::to_mac(mac);
    return BCM_E_NONE;
  });
}

int bcm_l2_bpdu_get(int unit, int index, bcm_mac_t mac) {
  if (mac == nullptr || index < 0 || index >= sim::kBpduSlots) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    const sim::Mac& m = a.chip.bpdu_slots[static_cast<size_t>(index)];
    std::copy(m.begin(), m.end(), mac);
    return BCM_E_NONE;
  });
}

// ---- logical-port layer --------------------------------------------------------

void bcmx_l2_addr_init(bcmx_l2_addr_t* l2addr, const bcm_mac_t mac, bcm_vlan_t vid) {
  if (l2addr == nullptr) return;
  *l2addr = bcmx_l2_addr_t{};
  if (mac != nullptr) std::copy(mac, mac + 6, l2addr->mac);
  l2addr->vid = vid;
}

int bcmx_l2_addr_add(bcmx_l2_addr_t* l2addr, bcmx_lplist_t*) {
  if (l2addr == nullptr) return BCM_E_PARAM;
  bcm_l2_addr_t a;
  a.flags = l2addr->flags;
  std::copy(l2addr->mac, l2addr->mac + 6, a.mac);
  a.vid = l2addr->vid;
  a.tgid = l2addr->tgid;
  a.rtag = l2addr->rtag;
  a.cos_dst = l2addr->cos_dst;
  a.cos_src = l2addr->cos_src;
  if ((l2addr->flags & BCM_L2_TRUNK_MEMBER) == 0) {
    int unit = 0;
    if (bcmx_lport_to_unit_port(l2addr->lport, &unit, &a.port) != BCM_E_NONE) return BCM_E_PORT;
  }
  return bcm_l2_addr_add(kit::kBcmxUnit, &a);
}

int bcmx_l2_addr_delete(const bcm_mac_t mac, bcm_vlan_t vid) { return bcm_l2_addr_delete(kit::kBcmxUnit, mac, vid); }

int bcmx_l2_addr_get(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_l2_addr_t* l2addr) {
  if (l2addr == nullptr) return BCM_E_PARAM;
  bcm_l2_addr_t a;
  if (int rv = bcm_l2_addr_get(kit::kBcmxUnit, mac, vid, &a); rv != BCM_E_NONE) return rv;
  *l2addr = bcmx_l2_addr_t{};
  l2addr->flags = a.flags;
  std::copy(a.mac, a.mac + 6, l2addr->mac);
  l2addr->vid = a.vid;
  l2addr->lport = (a.flags & BCM_L2_TRUNK_MEMBER) != 0 ? BCMX_LPORT_INVALID
                                                        : bcmx_unit_port_to_lport(kit::kBcmxUnit, a.port);
  l2addr->tgid = a.tgid;
  l2addr->rtag = a.rtag;
  l2addr->cos_dst = a.cos_dst;
  l2addr->cos_src = a.cos_src;
  return BCM_E_NONE;
}

int bcmx_l2_addr_delete_by_port(bcmx_lport_t lport, uint32_t flags) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    return bcm_l2_addr_delete_by_port(unit, 0, port, flags);
  });
}

int bcmx_l2_addr_delete_by_trunk(int tgid, uint32_t flags) {
  return bcm_l2_addr_delete_by_trunk(kit::kBcmxUnit, tgid, flags);
}

int bcmx_l2_addr_delete_by_vlan(bcm_vlan_t vid, uint32_t flags) {
  return bcm_l2_addr_delete_by_vlan(kit::kBcmxUnit, vid, flags);
}

int bcmx_l2_addr_delete_by_vlan_port(bcm_vlan_t vid, bcmx_lport_t lport, uint32_t flags) {
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    return bcm_l2_addr_delete_by_vlan_port(unit, vid, 0, port, flags);
  });
}

int bcmx_l2_addr_delete_by_vlan_trunk(bcm_vlan_t vid, int tgid, uint32_t flags) {
  return bcm_l2_addr_delete_by_vlan_trunk(kit::kBcmxUnit, vid, tgid, flags);
}

int bcmx_l2_age_timer_set(int seconds) { return bcm_l2_age_timer_set(kit::kBcmxUnit, seconds); }
int bcmx_l2_age_timer_get(int* seconds) { return bcm_l2_age_timer_get(kit::kBcmxUnit, seconds); }
int bcmx_l2_bpdu_count() { return bcm_l2_bpdu_count(kit::kBcmxUnit); }
int bcmx_l2_bpdu_set(int index, const bcm_mac_t mac) { return bcm_l2_bpdu_set(kit::kBcmxUnit, index, mac); }
int bcmx_l2_bpdu_get(int index, bcm_mac_t mac) { return bcm_l2_bpdu_get(kit::kBcmxUnit, index, mac); }
