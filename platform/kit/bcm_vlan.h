// VLANs: the VLAN table (members and untagged members), the default VLAN,
// VLAN lists and the unit's VLAN controls.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_types.h"

// VLAN ids 1..4094 can be created.
inline constexpr bcm_vlan_t BCM_VLAN_MIN = 1;
inline constexpr bcm_vlan_t BCM_VLAN_MAX = 4094;
inline constexpr bcm_vlan_t BCM_VLAN_DEFAULT = 1;

// One VLAN of a VLAN list.
struct bcm_vlan_data_t {
  bcm_vlan_t vlan_tag = 0;
  bcm_pbmp_t port_bitmap;
  bcm_pbmp_t ut_port_bitmap;
};

// VLAN controls of a unit.
enum bcm_vlan_control_t : int {
  BCM_VLAN_CONTROL_DROP_UNKNOWN = 0,
  BCM_VLAN_CONTROL_PREFER_IP4 = 1,
  BCM_VLAN_CONTROL_PREFER_MAC = 2,
  // Port-based VLAN mode (the driver's VLAN property 2): while on, frames are
  // classified into the default VLAN whatever their tag, leave as they came
  // (tagged or not) and follow only the port-based member maps.
  BCM_VLAN_CONTROL_PORT_BASED = 3,
  // Shared learning: accepted and ignored on this chip.
  BCM_VLAN_CONTROL_SHARED_LEARNING = 4,
};

// Unit level.
int bcm_vlan_create(int unit, bcm_vlan_t vid);
int bcm_vlan_destroy(int unit, bcm_vlan_t vid);
int bcm_vlan_port_add(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp);
int bcm_vlan_port_remove(int unit, bcm_vlan_t vid, bcm_pbmp_t pbmp);
int bcm_vlan_port_get(int unit, bcm_vlan_t vid, bcm_pbmp_t* pbmp, bcm_pbmp_t* ubmp);
int bcm_vlan_default_get(int unit, bcm_vlan_t* vid);
int bcm_vlan_default_set(int unit, bcm_vlan_t vid);
int bcm_vlan_stg_get(int unit, bcm_vlan_t vid, bcm_stg_t* stg);
int bcm_vlan_stg_set(int unit, bcm_vlan_t vid, bcm_stg_t stg);
int bcm_vlan_control_set(int unit, bcm_vlan_control_t type, int arg);
int bcm_vlan_control_get(int unit, bcm_vlan_control_t type, int* arg);
// Every existing VLAN in ascending order. The list is allocated for the
// caller (null when count is 0) and released with bcm_vlan_list_destroy.
int bcm_vlan_list(int unit, bcm_vlan_data_t** list, int* count);
// The VLANs that have at least one port of pbmp as a member.
int bcm_vlan_list_by_pbmp(int unit, bcm_pbmp_t pbmp, bcm_vlan_data_t** list, int* count);
int bcm_vlan_list_destroy(int unit, bcm_vlan_data_t* list, int count);

// Logical-port layer (unit 0).
//
// Create: BCM_E_PARAM for an id outside 1..4094, BCM_E_EXISTS. A new VLAN has
// no members and belongs to the default STG.
int bcmx_vlan_create(bcm_vlan_t vid);
// BCM_E_NOT_FOUND; the default VLAN cannot be destroyed (BCM_E_BADID).
int bcmx_vlan_destroy(bcm_vlan_t vid);
// Destroys every VLAN but the default one.
int bcmx_vlan_destroy_all();
// Adds the listed ports as members; those also in untagged send untagged,
// the others tagged (a port already a member takes its new tagging).
int bcmx_vlan_port_add(bcm_vlan_t vid, const bcmx_lplist_t* members, const bcmx_lplist_t* untagged);
int bcmx_vlan_port_remove(bcm_vlan_t vid, const bcmx_lplist_t* ports);
// Replaces the lists' contents with the VLAN's members and untagged members;
// BCM_E_NOT_FOUND for an absent VLAN (the lists are then left as they were).
int bcmx_vlan_port_get(bcm_vlan_t vid, bcmx_lplist_t* members, bcmx_lplist_t* untagged);
int bcmx_vlan_default_get(bcm_vlan_t* vid);
// BCM_E_NOT_FOUND when the VLAN does not exist.
int bcmx_vlan_default_set(bcm_vlan_t vid);
int bcmx_vlan_stg_get(bcm_vlan_t vid, bcm_stg_t* stg);
int bcmx_vlan_stg_set(bcm_vlan_t vid, bcm_stg_t stg);
// Controls 3 and 4 as above; the others are unavailable (BCM_E_UNAVAIL).
int bcmx_vlan_control_set(bcm_vlan_control_t type, int arg);
int bcmx_vlan_control_get(bcm_vlan_control_t type, int* arg);
