// Logical ports and logical-port lists.
#include "platform/kit/bcmx_lport.h"

#include <cstdlib>

#include "platform/kit/kit_internal.h"

namespace {

bool lport_exists(bcmx_lport_t lport) { return lport >= 0 && lport < sim::kPorts; }

}  // namespace

int bcmx_lport_count() { return sim::kPorts; }

uint32_t bcmx_lport_flags(bcmx_lport_t lport) {
  if (!lport_exists(lport)) return 0;
  if (lport == sim::kCpuPort) return BCMX_PORT_F_VALID | BCMX_PORT_F_CPU;
  return BCMX_PORT_F_VALID | (sim::is_gig_port(lport) ? BCMX_PORT_F_GE : BCMX_PORT_F_FE);
}

bcmx_lport_t bcmx_lport_first() { return 0; }

bcmx_lport_t bcmx_lport_next(bcmx_lport_t lport) {
  if (lport < 0 || lport + 1 >= sim::kPorts) return BCMX_LPORT_INVALID;
  return lport + 1;
}

int bcmx_lport_to_unit_port(bcmx_lport_t lport, int* unit, bcm_port_t* port) {
  if (!lport_exists(lport)) return BCM_E_PORT;
  if (unit != nullptr) *unit = kit::kBcmxUnit;
  if (port != nullptr) *port = lport;
  return BCM_E_NONE;
}

bcmx_lport_t bcmx_unit_port_to_lport(int unit, bcm_port_t port) {
  if (unit != kit::kBcmxUnit || !lport_exists(port)) return BCMX_LPORT_INVALID;
  return port;
}

bcmx_lport_t bcmx_lport_local_cpu_get(int unit) {
  return unit == kit::kBcmxUnit ? sim::kCpuPort : BCMX_LPORT_INVALID;
}

int bcmx_lplist_init(bcmx_lplist_t* list, int count, uint32_t) {
  if (list == nullptr || count < 0) return BCM_E_PARAM;
  list->lp_ports = nullptr;
  list->lp_last = -1;
  list->lp_alloc = 0;
  if (count > 0) {
    auto* p = static_cast<bcmx_lport_t*>(std::calloc(static_cast<size_t>(count), sizeof(bcmx_lport_t)));
    if (p == nullptr) return BCM_E_MEMORY;
    list->lp_ports = p;
    list->lp_alloc = count;
  }
  return BCM_E_NONE;
}

int bcmx_lplist_free(bcmx_lplist_t* list) {
  if (list == nullptr) return BCM_E_PARAM;
  std::free(list->lp_ports);
  list->lp_ports = nullptr;
  list->lp_last = -1;
  list->lp_alloc = 0;
  return BCM_E_NONE;
}

int bcmx_lplist_clear(bcmx_lplist_t* list) {
  if (list == nullptr) return BCM_E_PARAM;
  list->lp_last = -1;
  return BCM_E_NONE;
}

int bcmx_lplist_add(bcmx_lplist_t* list, bcmx_lport_t lport) {
  if (list == nullptr) return BCM_E_PARAM;
  if (list->lp_alloc < 0 || list->lp_last < -1 || list->lp_last >= list->lp_alloc ||
      (list->lp_ports == nullptr && list->lp_alloc != 0)) {
    return BCM_E_PARAM;
  }
  if (list->lp_last + 1 >= list->lp_alloc) {
    const int grown = list->lp_alloc < 8 ? 8 : list->lp_alloc * 2;
    auto* p = static_cast<bcmx_lport_t*>(
        std::realloc(list->lp_ports, static_cast<size_t>(grown) * sizeof(bcmx_lport_t)));
    if (p == nullptr) return BCM_E_MEMORY;
    list->lp_ports = p;
    list->lp_alloc = grown;
  }
  list->lp_ports[++list->lp_last] = lport;
  return BCM_E_NONE;
}

int bcmx_lplist_populate(bcmx_lplist_t* list, uint32_t flags) {
  if (list == nullptr) return BCM_E_PARAM;
  for (bcmx_lport_t lp = bcmx_lport_first(); lp != BCMX_LPORT_INVALID; lp = bcmx_lport_next(lp)) {
    if ((bcmx_lport_flags(lp) & flags) != 0) {
      if (int rv = bcmx_lplist_add(list, lp); rv != BCM_E_NONE) return rv;
    }
  }
  return BCM_E_NONE;
}

int bcmx_lplist_count(const bcmx_lplist_t* list) {
  if (list == nullptr || list->lp_ports == nullptr || list->lp_last < 0) return 0;
  return list->lp_last < list->lp_alloc ? list->lp_last + 1 : list->lp_alloc;
}

bool bcmx_lplist_member(const bcmx_lplist_t* list, bcmx_lport_t lport) {
  const int n = bcmx_lplist_count(list);
  for (int i = 0; i < n; ++i) {
    if (list->lp_ports[i] == lport) return true;
  }
  return false;
}

int kit::list_pbmp(const bcmx_lplist_t* list, bcm_pbmp_t* out) {
  *out = bcm_pbmp_t{};
  const int n = bcmx_lplist_count(list);
  for (int i = 0; i < n; ++i) {
    int unit = 0;
    bcm_port_t port = 0;
    if (bcmx_lport_to_unit_port(list->lp_ports[i], &unit, &port) != BCM_E_NONE) return BCM_E_PORT;
    BCM_PBMP_PORT_ADD(*out, port);
  }
  return BCM_E_NONE;
}

bcm_pbmp_t bcmx_lplist_to_pbmp(const bcmx_lplist_t* list, int unit) {
  bcm_pbmp_t pbmp;
  const int n = bcmx_lplist_count(list);
  for (int i = 0; i < n; ++i) {
    int u = 0;
    bcm_port_t p = 0;
    if (bcmx_lport_to_unit_port(list->lp_ports[i], &u, &p) == BCM_E_NONE && u == unit) {
      BCM_PBMP_PORT_ADD(pbmp, p);
    }
  }
  return pbmp;
}

int bcmx_lplist_add_pbmp(bcmx_lplist_t* list, int unit, bcm_pbmp_t pbmp) {
  for (int p = 0; p < 64; ++p) {
    if (!BCM_PBMP_MEMBER(pbmp, p)) continue;
    const bcmx_lport_t lp = bcmx_unit_port_to_lport(unit, p);
    if (lp == BCMX_LPORT_INVALID) continue;
    if (int rv = bcmx_lplist_add(list, lp); rv != BCM_E_NONE) return rv;
  }
  return BCM_E_NONE;
}
