// 802.1X port authorisation and authorised MACs.
#include "platform/kit/bcm_auth.h"

#include <algorithm>

#include "platform/kit/kit_internal.h"

using sim::ChipAccess;
using sim::Port;

namespace {
constexpr uint32_t kModeBits = BCM_AUTH_MODE_UNCONTROLLED | BCM_AUTH_MODE_UNAUTH | BCM_AUTH_MODE_AUTH;
constexpr uint32_t kKnownBits =
    kModeBits | BCM_AUTH_LEARN | BCM_AUTH_IGNORE_LINK | BCM_AUTH_IGNORE_VIOLATION | BCM_AUTH_SEC_STATIC_ACCEPT;
}  // namespace

int bcm_auth_mode_set(int unit, bcm_port_t port, uint32_t mode) {
  const uint32_t m = mode & kModeBits;
  if ((mode & ~kKnownBits) != 0 || (m != BCM_AUTH_MODE_UNCONTROLLED && m != BCM_AUTH_MODE_UNAUTH && m != BCM_AUTH_MODE_AUTH)) {
    return BCM_E_PARAM;
  }
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.auth_mode = mode;
    return BCM_E_NONE;
  });
}

int bcm_auth_mode_get(int unit, bcm_port_t port, uint32_t* mode) {
  if (mode == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *mode = p.auth_mode;
    return BCM_E_NONE;
  });
}

int bcm_auth_mac_add(int unit, bcm_port_t port, const bcm_mac_t mac) {
  if (mac == nullptr || (mac[0] & 1) != 0) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port& p) -> int {
    const sim::Mac m = kit::to_mac(mac);
    if (std::find(p.auth_macs.begin(), p.auth_macs.end(), m) != p.auth_macs.end()) return BCM_E_EXISTS;
    if (static_cast<int>(p.auth_macs.size()) >= BCM_AUTH_MAC_MAX) return BCM_E_FULL;
    if (int rv = sim::l2_secure_add(a, port, m); rv != BCM_E_NONE) return rv;
    p.auth_macs.push_back(m);
    return BCM_E_NONE;
  });
}

int bcm_auth_mac_delete(int unit, bcm_port_t port, const bcm_mac_t mac) {
  if (mac == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port& p) -> int {
    auto it = std::find(p.auth_macs.begin(), p.auth_macs.end(), kit::to_mac(mac));
    if (it == p.auth_macs.end()) return BCM_E_NOT_FOUND;
    sim::l2_secure_remove(a, port, *it);
    p.auth_macs.erase(it);
    return BCM_E_NONE;
  });
}

int bcm_auth_mac_delete_all(int unit, bcm_port_t port) {
  return kit::with_port(unit, port, [&](ChipAccess& a, Port& p) -> int {
    for (const sim::Mac& m : p.auth_macs) sim::l2_secure_remove(a, port, m);
    p.auth_macs.clear();
    return BCM_E_NONE;
  });
}

#define BCMX_AUTH_CALL(call) kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return call; })

int bcmx_auth_mode_set(bcmx_lport_t lport, uint32_t mode) { return BCMX_AUTH_CALL(bcm_auth_mode_set(unit, port, mode)); }
int bcmx_auth_mode_get(bcmx_lport_t lport, uint32_t* mode) { return BCMX_AUTH_CALL(bcm_auth_mode_get(unit, port, mode)); }
int bcmx_auth_mac_add(bcmx_lport_t lport, const bcm_mac_t mac) { return BCMX_AUTH_CALL(bcm_auth_mac_add(unit, port, mac)); }
int bcmx_auth_mac_delete(bcmx_lport_t lport, const bcm_mac_t mac) {
  return BCMX_AUTH_CALL(bcm_auth_mac_delete(unit, port, mac));
}
int bcmx_auth_mac_delete_all(bcmx_lport_t lport) { return BCMX_AUTH_CALL(bcm_auth_mac_delete_all(unit, port)); }
