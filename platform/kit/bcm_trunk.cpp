// Trunks.
#include "platform/kit/bcm_trunk.h"

#include <algorithm>
#include <atomic>

#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;

bool id_ok(int tid) { return tid >= 0 && tid < BCM_TRUNK_MAX; }

std::atomic<int> g_create_failures{0};

// True when a failure was asked for this creation (and counts it).
bool creation_fails() {
  int left = g_create_failures.load();
  while (left > 0) {
    if (g_create_failures.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

int members_set(ChipAccess& a, int tid, const std::vector<int>& ports, int psc) {
  sim::Trunk& t = a.chip.trunks[static_cast<size_t>(tid)];
  if (!t.valid) return BCM_E_NOT_FOUND;
  for (int t2 = 0; t2 < BCM_TRUNK_MAX; ++t2) {
    if (t2 == tid) continue;
    auto& m = a.chip.trunks[static_cast<size_t>(t2)].members;
    m.erase(std::remove_if(m.begin(), m.end(),
                           [&](int p) { return std::find(ports.begin(), ports.end(), p) != ports.end(); }),
            m.end());
  }
  t.members = ports;
  t.psc = psc;
  return BCM_E_NONE;
}

int check_members(const std::vector<int>& ports, int psc) {
  if (static_cast<int>(ports.size()) > BCM_TRUNK_MAX_PORTS || psc < 0) return BCM_E_PARAM;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (!sim::is_front_port(ports[i])) return BCM_E_PORT;
    if (std::find(ports.begin(), ports.begin() + static_cast<long>(i), ports[i]) != ports.begin() + static_cast<long>(i)) {
      return BCM_E_PARAM;
    }
  }
  return BCM_E_NONE;
}

}  // namespace

int bcm_trunk_init(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    a.chip.trunks.fill(sim::Trunk{});
    for (sim::Port& p : a.chip.ports) p.distribute = true;
    return BCM_E_NONE;
  });
}

void bcm_trunk_fail_next_create(int count) { g_create_failures = count > 0 ? count : 0; }

int bcm_trunk_create_failures_left() { return g_create_failures.load(); }

int bcm_trunk_create_id(int unit, int tid) {
  if (!id_ok(tid)) return BCM_E_BADID;
  if (creation_fails()) return BCM_E_RESOURCE;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Trunk& t = a.chip.trunks[static_cast<size_t>(tid)];
    if (t.valid) return BCM_E_EXISTS;
    t = sim::Trunk{};
    t.valid = true;
    return BCM_E_NONE;
  });
}

int bcm_trunk_create(int unit, int* tid) {
  if (tid == nullptr) return BCM_E_PARAM;
  if (creation_fails()) return BCM_E_RESOURCE;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    for (int i = 0; i < BCM_TRUNK_MAX; ++i) {
      sim::Trunk& t = a.chip.trunks[static_cast<size_t>(i)];
      if (!t.valid) {
        t = sim::Trunk{};
        t.valid = true;
        *tid = i;
        return BCM_E_NONE;
      }
    }
    return BCM_E_FULL;
  });
}

int bcm_trunk_destroy(int unit, int tid) {
  if (!id_ok(tid)) return BCM_E_BADID;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Trunk& t = a.chip.trunks[static_cast<size_t>(tid)];
    if (!t.valid) return BCM_E_NOT_FOUND;
    t = sim::Trunk{};
    return BCM_E_NONE;
  });
}

int bcm_trunk_set(int unit, int tid, bcm_pbmp_t members, int psc) {
  if (!id_ok(tid)) return BCM_E_BADID;
  std::vector<int> ports;
  for (int p = 0; p < 64; ++p) {
    if (BCM_PBMP_MEMBER(members, p)) ports.push_back(p);
  }
  if (int rv = check_members(ports, psc); rv != BCM_E_NONE) return rv;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int { return members_set(a, tid, ports, psc); });
}

int bcm_trunk_get(int unit, int tid, bcm_pbmp_t* members, int* psc) {
  if (!id_ok(tid)) return BCM_E_BADID;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    const sim::Trunk& t = a.chip.trunks[static_cast<size_t>(tid)];
    if (!t.valid) return BCM_E_NOT_FOUND;
    if (members != nullptr) {
      *members = bcm_pbmp_t{};
      for (int p : t.members) BCM_PBMP_PORT_ADD(*members, p);
    }
    if (psc != nullptr) *psc = t.psc;
    return BCM_E_NONE;
  });
}

int bcm_trunk_psc_get(int unit, int tid, int* psc) {
  if (psc == nullptr) return BCM_E_PARAM;
  return bcm_trunk_get(unit, tid, nullptr, psc);
}

int bcm_trunk_find(int unit, bcm_port_t port) {
  if (kit::check_port(unit, port) != BCM_E_NONE) return BCM_TRUNK_INVALID;
  return sim::chip_read(unit, [&](const sim::Chip& c) {
    for (int t = 0; t < BCM_TRUNK_MAX; ++t) {
      const sim::Trunk& tr = c.trunks[static_cast<size_t>(t)];
      if (tr.valid && std::find(tr.members.begin(), tr.members.end(), port) != tr.members.end()) return t;
    }
    return static_cast<int>(BCM_TRUNK_INVALID);
  });
}

int bcm_trunk_distribute_set(int unit, bcm_port_t port, int enable) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  if (!sim::is_front_port(port)) return BCM_E_PORT;
  return kit::with_port(unit, port, [&](ChipAccess&, sim::Port& p) -> int {
    p.distribute = enable != 0;
    return BCM_E_NONE;
  });
}

int bcm_trunk_distribute_get(int unit, bcm_port_t port, int* enable) {
  if (enable == nullptr) return BCM_E_PARAM;
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  if (!sim::is_front_port(port)) return BCM_E_PORT;
  return kit::with_port(unit, port, [&](ChipAccess&, sim::Port& p) -> int {
    *enable = p.distribute ? 1 : 0;
    return BCM_E_NONE;
  });
}

// ---- logical-port layer --------------------------------------------------------

int bcmx_trunk_create(int* tid) { return bcm_trunk_create(kit::kBcmxUnit, tid); }
int bcmx_trunk_create_id(int tid) { return bcm_trunk_create_id(kit::kBcmxUnit, tid); }
int bcmx_trunk_destroy(int tid) { return bcm_trunk_destroy(kit::kBcmxUnit, tid); }

int bcmx_trunk_set(int tid, bcmx_trunk_add_info_t* info) {
  if (info == nullptr) return BCM_E_PARAM;
  if (!id_ok(tid)) return BCM_E_BADID;
  const int n = bcmx_lplist_count(&info->ports);
  if (n > BCM_TRUNK_MAX_PORTS) return BCM_E_PARAM;
  std::vector<int> ports;
  for (int i = 0; i < n; ++i) {
    int unit = 0;
    bcm_port_t port = 0;
    if (bcmx_lport_to_unit_port(info->ports.lp_ports[i], &unit, &port) != BCM_E_NONE) return BCM_E_PORT;
    ports.push_back(port);
  }
  if (int rv = check_members(ports, info->psc); rv != BCM_E_NONE) return rv;
  return kit::with_chip(kit::kBcmxUnit, [&](ChipAccess& a) -> int { return members_set(a, tid, ports, info->psc); });
}

int bcmx_trunk_get(int tid, bcmx_trunk_add_info_t* info) {
  if (info == nullptr) return BCM_E_PARAM;
  if (!id_ok(tid)) return BCM_E_BADID;
  std::vector<int> ports;
  int psc = 0;
  const int rv = kit::with_chip(kit::kBcmxUnit, [&](ChipAccess& a) -> int {
    const sim::Trunk& t = a.chip.trunks[static_cast<size_t>(tid)];
    if (!t.valid) return BCM_E_NOT_FOUND;
    ports = t.members;
    psc = t.psc;
    return BCM_E_NONE;
  });
  if (rv != BCM_E_NONE) return rv;
  info->psc = psc;
  bcmx_lplist_clear(&info->ports);
  for (int p : ports) {
    if (int r = bcmx_lplist_add(&info->ports, bcmx_unit_port_to_lport(kit::kBcmxUnit, p)); r != BCM_E_NONE) return r;
  }
  return BCM_E_NONE;
}

int bcmx_trunk_psc_get(int tid, int* psc) { return bcm_trunk_psc_get(kit::kBcmxUnit, tid, psc); }

int bcmx_trunk_distribute_set(bcmx_lport_t port, int enable) {
  return kit::with_lport(port, [&](int unit, bcm_port_t p) { return bcm_trunk_distribute_set(unit, p, enable); });
}

int bcmx_trunk_distribute_get(bcmx_lport_t port, int* enable) {
  return kit::with_lport(port, [&](int unit, bcm_port_t p) { return bcm_trunk_distribute_get(unit, p, enable); });
}

int bcmx_trunk_add_info_init(bcmx_trunk_add_info_t* info) {
  if (info == nullptr) return BCM_E_PARAM;
  *info = bcmx_trunk_add_info_t{};
  return bcmx_lplist_init(&info->ports, BCM_TRUNK_MAX_PORTS, 0);
}

int bcmx_trunk_add_info_free(bcmx_trunk_add_info_t* info) {
  if (info == nullptr) return BCM_E_PARAM;
  return bcmx_lplist_free(&info->ports);
}
