// The multicast table.
#include "platform/kit/bcm_mcast.h"

#include <algorithm>

#include "platform/kit/bcm_vlan.h"
#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;

int check_key(const uint8_t* mac, bcm_vlan_t vid) {
  if (mac == nullptr || (mac[0] & 1) == 0 || vid < BCM_VLAN_MIN || vid > BCM_VLAN_MAX) return BCM_E_PARAM;
  return BCM_E_NONE;
}

int check_ports(bcm_pbmp_t pbmp) {
  bcm_pbmp_t all;
  for (int p = 0; p < sim::kPorts; ++p) BCM_PBMP_PORT_ADD(all, p);
  return (pbmp.bits & ~all.bits) == 0 ? BCM_E_NONE : BCM_E_PORT;
}

sim::L2Key key_of(const uint8_t* mac, bcm_vlan_t vid) { return sim::L2Key{vid, kit::to_mac(mac)}; }

}  // namespace

int bcm_mcast_init(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    a.chip.mcast.clear();
    return BCM_E_NONE;
  });
}

int bcm_mcast_addr_add(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  if (int rv = check_ports(pbmp); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    const sim::L2Key k = key_of(mac, vid);
    if (a.chip.mcast.count(k) != 0) return BCM_E_EXISTS;
    if (static_cast<int>(a.chip.mcast.size()) >= BCM_MCAST_TABLE_SIZE) return BCM_E_FULL;
    sim::McastGroup g;
    g.members = pbmp;
    g.untagged = ubmp;
    BCM_PBMP_AND(g.untagged, pbmp);
    g.index = a.chip.next_mcast_index++;
    a.chip.mcast[k] = g;
    return BCM_E_NONE;
  });
}

int bcm_mcast_addr_remove(int unit, const bcm_mac_t mac, bcm_vlan_t vid) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    return a.chip.mcast.erase(key_of(mac, vid)) != 0 ? BCM_E_NONE : BCM_E_NOT_FOUND;
  });
}

int bcm_mcast_port_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t* pbmp, bcm_pbmp_t* ubmp) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    auto it = a.chip.mcast.find(key_of(mac, vid));
    if (it == a.chip.mcast.end()) return BCM_E_NOT_FOUND;
    if (pbmp != nullptr) *pbmp = it->second.members;
    if (ubmp != nullptr) *ubmp = it->second.untagged;
    return BCM_E_NONE;
  });
}

int bcm_mcast_port_add(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  if (int rv = check_ports(pbmp); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    auto it = a.chip.mcast.find(key_of(mac, vid));
    if (it == a.chip.mcast.end()) return BCM_E_NOT_FOUND;
    BCM_PBMP_AND(ubmp, pbmp);
    BCM_PBMP_OR(it->second.members, pbmp);
    it->second.untagged.bits = (it->second.untagged.bits & ~pbmp.bits) | ubmp.bits;
    return BCM_E_NONE;
  });
}

int bcm_mcast_port_remove(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t pbmp) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    auto it = a.chip.mcast.find(key_of(mac, vid));
    if (it == a.chip.mcast.end()) return BCM_E_NOT_FOUND;
    BCM_PBMP_REMOVE(it->second.members, pbmp);
    BCM_PBMP_REMOVE(it->second.untagged, pbmp);
    return BCM_E_NONE;
  });
}

// ---- logical-port layer --------------------------------------------------------

using kit::list_pbmp;

int bcmx_mcast_addr_init(bcmx_mcast_addr_t* mcaddr, const bcm_mac_t mac, bcm_vlan_t vid) {
  if (mcaddr == nullptr) return BCM_E_PARAM;
  *mcaddr = bcmx_mcast_addr_t{};
  if (mac != nullptr) std::copy(mac, mac + 6, mcaddr->mac);
  mcaddr->vid = vid;
  if (int rv = bcmx_lplist_init(&mcaddr->ports, sim::kPorts, 0); rv != BCM_E_NONE) return rv;
  if (int rv = bcmx_lplist_init(&mcaddr->untag_ports, sim::kPorts, 0); rv != BCM_E_NONE) {
    bcmx_lplist_free(&mcaddr->ports);
    return rv;
  }
  return BCM_E_NONE;
}

int bcmx_mcast_addr_free(bcmx_mcast_addr_t* mcaddr) {
  if (mcaddr == nullptr) return BCM_E_PARAM;
  bcmx_lplist_free(&mcaddr->ports);
  bcmx_lplist_free(&mcaddr->untag_ports);
  return BCM_E_NONE;
}

int bcmx_mcast_addr_add(bcmx_mcast_addr_t* mcaddr) {
  if (mcaddr == nullptr) return BCM_E_PARAM;
  bcm_pbmp_t pbmp;
  bcm_pbmp_t ubmp;
  if (int rv = list_pbmp(&mcaddr->ports, &pbmp); rv != BCM_E_NONE) return rv;
  if (int rv = list_pbmp(&mcaddr->untag_ports, &ubmp); rv != BCM_E_NONE) return rv;
  return bcm_mcast_addr_add(kit::kBcmxUnit, mcaddr->mac, mcaddr->vid, pbmp, ubmp);
}

int bcmx_mcast_addr_remove(const bcm_mac_t mac, bcm_vlan_t vid) {
  return bcm_mcast_addr_remove(kit::kBcmxUnit, mac, vid);
}

int bcmx_mcast_port_get(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_mcast_addr_t* mcaddr) {
  if (mcaddr == nullptr || mac == nullptr) return BCM_E_PARAM;
  bcm_pbmp_t pbmp;
  bcm_pbmp_t ubmp;
  if (int rv = bcm_mcast_port_get(kit::kBcmxUnit, mac, vid, &pbmp, &ubmp); rv != BCM_E_NONE) return rv;
  std::copy(mac, mac + 6, mcaddr->mac);
  mcaddr->vid = vid;
  bcmx_lplist_clear(&mcaddr->ports);
  bcmx_lplist_clear(&mcaddr->untag_ports);
  if (int rv = bcmx_lplist_add_pbmp(&mcaddr->ports, kit::kBcmxUnit, pbmp); rv != BCM_E_NONE) return rv;
  return bcmx_lplist_add_pbmp(&mcaddr->untag_ports, kit::kBcmxUnit, ubmp);
}

int bcmx_mcast_port_add(bcmx_mcast_addr_t* mcaddr) {
  if (mcaddr == nullptr) return BCM_E_PARAM;
  bcm_pbmp_t pbmp;
  bcm_pbmp_t ubmp;
  if (int rv = list_pbmp(&mcaddr->ports, &pbmp); rv != BCM_E_NONE) return rv;
  if (int rv = list_pbmp(&mcaddr->untag_ports, &ubmp); rv != BCM_E_NONE) return rv;
  return bcm_mcast_port_add(kit::kBcmxUnit, mcaddr->mac, mcaddr->vid, pbmp, ubmp);
}

int bcmx_mcast_port_remove(bcmx_mcast_addr_t* mcaddr) {
  if (mcaddr == nullptr) return BCM_E_PARAM;
  bcm_pbmp_t pbmp;
  if (int rv = list_pbmp(&mcaddr->ports, &pbmp); rv != BCM_E_NONE) return rv;
  return bcm_mcast_port_remove(kit::kBcmxUnit, mcaddr->mac, mcaddr->vid, pbmp);
}

int bcmx_mcast_join(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_lport_t lport) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    return kit::with_chip(unit, [&](ChipAccess& a) -> int {
      const sim::L2Key k = key_of(mac, vid);
      auto it = a.chip.mcast.find(k);
      if (it != a.chip.mcast.end()) {
        BCM_PBMP_PORT_ADD(it->second.members, port);
        return BCM_MCAST_JOIN_UPDATED;
      }
      if (static_cast<int>(a.chip.mcast.size()) >= BCM_MCAST_TABLE_SIZE) return BCM_E_FULL;
      sim::McastGroup g;
      BCM_PBMP_PORT_ADD(g.members, port);
      g.index = a.chip.next_mcast_index++;
      a.chip.mcast[k] = g;
      return BCM_MCAST_JOIN_ADDED;
    });
  });
}

int bcmx_mcast_leave(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_lport_t lport) {
  if (int rv = check_key(mac, vid); rv != BCM_E_NONE) return rv;
  return kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int {
    return kit::with_chip(unit, [&](ChipAccess& a) -> int {
      auto it = a.chip.mcast.find(key_of(mac, vid));
      if (it == a.chip.mcast.end() || !BCM_PBMP_MEMBER(it->second.members, port)) return BCM_MCAST_LEAVE_NOTFOUND;
      BCM_PBMP_PORT_REMOVE(it->second.members, port);
      BCM_PBMP_PORT_REMOVE(it->second.untagged, port);
      return BCM_MCAST_LEAVE_UPDATED;
    });
  });
}
