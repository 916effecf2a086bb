// Unit probing, attaching and initialisation, and the unit record.
#include "platform/kit/bcm_unit.h"

#include "platform/kit/kit_internal.h"

namespace {
// The board has one switch unit; the model's second unit exists for tests.
constexpr int kProbedUnits = 1;
}  // namespace

int sysconf_init() { return BCM_E_NONE; }

int sysconf_probe() { return kProbedUnits; }

int sysconf_attach(int unit) {
  if (unit < 0 || unit >= kProbedUnits) return BCM_E_UNIT;
  return kit::with_chip(unit, [](sim::ChipAccess& a) -> int {
    a.chip.attached = true;
    return BCM_E_NONE;
  });
}

int system_init(int unit) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  sim::chip_init(unit);
  return BCM_E_NONE;
}

int bcmx_device_attach(int unit) {
  if (unit != kit::kBcmxUnit) return BCM_E_UNIT;
  return kit::with_chip(unit, [](sim::ChipAccess& a) -> int {
    a.chip.bcmx_attached = true;
    return BCM_E_NONE;
  });
}

int bcm_attached_count() {
  int n = 0;
  for (int u = 0; u < sim::kUnits; ++u) {
    if (bcm_unit_attached(u)) ++n;
  }
  return n;
}

bool bcm_unit_attached(int unit) {
  if (!sim::unit_valid(unit)) return false;
  return sim::chip_read(unit, [](const sim::Chip& c) { return c.attached; });
}

int bcm_unit_info_get(int unit, bcm_unit_info_t* info) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  if (info == nullptr) return BCM_E_PARAM;
  *info = bcm_unit_info_t{};
  info->chip_flags = sim::chip_read(unit, [](const sim::Chip& c) { return c.chip_flags; });
  info->port_count = sim::kPorts;
  info->cpu_port = sim::kCpuPort;
  for (int p = 0; p < sim::kPorts; ++p) {
    BCM_PBMP_PORT_ADD(info->port_pbmp, p);
    if (p == sim::kCpuPort) {
      BCM_PBMP_PORT_ADD(info->cpu_pbmp, p);
    } else if (sim::is_gig_port(p)) {
      BCM_PBMP_PORT_ADD(info->ge_pbmp, p);
      info->port_type[p] = BCM_PORT_TYPE_GE;
    } else {
      BCM_PBMP_PORT_ADD(info->fe_pbmp, p);
      info->port_type[p] = BCM_PORT_TYPE_FE;
    }
  }
  return BCM_E_NONE;
}

int bcm_stk_my_modid_set(int unit, int) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  return BCM_E_UNAVAIL;
}

int bcm_stk_my_modid_get(int unit, int*) {
  if (int rv = kit::check_unit(unit); rv != BCM_E_NONE) return rv;
  return BCM_E_UNAVAIL;
}

int et_soc_rx_threshold_set(int unit, int low, int mid, int high) {
  if (low < 0 || low > mid || mid > high) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](sim::ChipAccess& a) -> int {
    a.chip.rx_thresholds = {low, mid, high};
    return BCM_E_NONE;
  });
}

int et_soc_rx_threshold_get(int unit, int* low, int* mid, int* high) {
  if (low == nullptr || mid == nullptr || high == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](sim::ChipAccess& a) -> int {
    *low = a.chip.rx_thresholds[0];
    *mid = a.chip.rx_thresholds[1];
    *high = a.chip.rx_thresholds[2];
    return BCM_E_NONE;
  });
}
