// The field processor (classification rules). This chip has none: every
// unit-level call answers BCM_E_UNAVAIL, and the logical-port layer turns a
// unit's BCM_E_UNAVAIL into success (handing out ids so that callers can
// keep their own records), so that rules are accepted and match nothing.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

using bcm_field_group_t = int;
using bcm_field_entry_t = int;

// Qualifier set: a bit per qualifier.
struct bcm_field_qset_t {
  uint32_t w[4] = {};
};

// Unit level: always BCM_E_UNAVAIL.
int bcm_field_init(int unit);
int bcm_field_group_create(int unit, bcm_field_qset_t qset, int pri, bcm_field_group_t* group);
int bcm_field_group_destroy(int unit, bcm_field_group_t group);
int bcm_field_entry_create(int unit, bcm_field_group_t group, bcm_field_entry_t* entry);
int bcm_field_entry_destroy(int unit, bcm_field_entry_t entry);
int bcm_field_qualify_ip(int unit, bcm_field_entry_t entry, uint32_t address, uint32_t mask);
int bcm_field_action_add(int unit, bcm_field_entry_t entry, int action, uint32_t param0, uint32_t param1);
int bcm_field_entry_install(int unit, bcm_field_entry_t entry);
int bcm_field_entry_remove(int unit, bcm_field_entry_t entry);

// Logical-port layer: BCM_E_NONE (BCM_E_PARAM for a null out-pointer).
int bcmx_field_init();
int bcmx_field_group_create(bcm_field_qset_t qset, int pri, bcm_field_group_t* group);
int bcmx_field_group_destroy(bcm_field_group_t group);
int bcmx_field_entry_create(bcm_field_group_t group, bcm_field_entry_t* entry);
int bcmx_field_entry_destroy(bcm_field_entry_t entry);
int bcmx_field_qualify_ip(bcm_field_entry_t entry, uint32_t address, uint32_t mask);
int bcmx_field_action_add(bcm_field_entry_t entry, int action, uint32_t param0, uint32_t param1);
int bcmx_field_entry_install(bcm_field_entry_t entry);
int bcmx_field_entry_remove(bcm_field_entry_t entry);
