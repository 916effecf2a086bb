#include "core/kit/kit_unit.h"

#include "platform/kit/bcm_unit.h"

int kit_attached_unit_count() { return bcm_attached_count(); }

int kit_unit_chip_flags(int unit, uint32_t* flags) {
  if (flags == nullptr) return BCM_E_PARAM;
  bcm_unit_info_t info;
  int rc = bcm_unit_info_get(unit, &info);
  if (rc != BCM_E_NONE) return rc;
  *flags = info.chip_flags;
  return 0;
}
