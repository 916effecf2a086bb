// The field processor, which this chip does not have.
#include "platform/kit/bcm_field.h"

#include <atomic>

#include "platform/kit/kit_internal.h"

namespace {

int unavailable(int unit) { return kit::check_unit(unit) == BCM_E_NONE ? BCM_E_UNAVAIL : BCM_E_UNIT; }

// The multi-unit layer answers success where every unit answered "not
// available".
int bcmx_result(int unit_rv) { return unit_rv == BCM_E_UNAVAIL ? BCM_E_NONE : unit_rv; }

std::atomic<int> next_group{1};
std::atomic<int> next_entry{1};

}  // namespace

int bcm_field_init(int unit) { return unavailable(unit); }
int bcm_field_group_create(int unit, bcm_field_qset_t, int, bcm_field_group_t*) { return unavailable(unit); }
int bcm_field_group_destroy(int unit, bcm_field_group_t) { return unavailable(unit); }
int bcm_field_entry_create(int unit, bcm_field_group_t, bcm_field_entry_t*) { return unavailable(unit); }
int bcm_field_entry_destroy(int unit, bcm_field_entry_t) { return unavailable(unit); }
int bcm_field_qualify_ip(int unit, bcm_field_entry_t, uint32_t, uint32_t) { return unavailable(unit); }
int bcm_field_action_add(int unit, bcm_field_entry_t, int, uint32_t, uint32_t) { return unavailable(unit); }
int bcm_field_entry_install(int unit, bcm_field_entry_t) { return unavailable(unit); }
int bcm_field_entry_remove(int unit, bcm_field_entry_t) { return unavailable(unit); }

int bcmx_field_init() { return bcmx_result(bcm_field_init(kit::kBcmxUnit)); }

int bcmx_field_group_create(bcm_field_qset_t qset, int pri, bcm_field_group_t* group) {
  if (group == nullptr) return BCM_E_PARAM;
  bcm_field_group_t unused = 0;
  const int rv = bcmx_result(bcm_field_group_create(kit::kBcmxUnit, qset, pri, &unused));
  if (rv == BCM_E_NONE) *group = next_group.fetch_add(1);
  return rv;
}

int bcmx_field_group_destroy(bcm_field_group_t group) {
  return bcmx_result(bcm_field_group_destroy(kit::kBcmxUnit, group));
}

int bcmx_field_entry_create(bcm_field_group_t group, bcm_field_entry_t* entry) {
  if (entry == nullptr) return BCM_E_PARAM;
  bcm_field_entry_t unused = 0;
  const int rv = bcmx_result(bcm_field_entry_create(kit::kBcmxUnit, group, &unused));
  if (rv == BCM_E_NONE) *entry = next_entry.fetch_add(1);
  return rv;
}

int bcmx_field_entry_destroy(bcm_field_entry_t entry) {
  return bcmx_result(bcm_field_entry_destroy(kit::kBcmxUnit, entry));
}

int bcmx_field_qualify_ip(bcm_field_entry_t entry, uint32_t address, uint32_t mask) {
  return bcmx_result(bcm_field_qualify_ip(kit::kBcmxUnit, entry, address, mask));
}

int bcmx_field_action_add(bcm_field_entry_t entry, int action, uint32_t param0, uint32_t param1) {
  return bcmx_result(bcm_field_action_add(kit::kBcmxUnit, entry, action, param0, param1));
}

int bcmx_field_entry_install(bcm_field_entry_t entry) {
  return bcmx_result(bcm_field_entry_install(kit::kBcmxUnit, entry));
}

int bcmx_field_entry_remove(bcm_field_entry_t entry) {
  return bcmx_result(bcm_field_entry_remove(kit::kBcmxUnit, entry));
}
