// The multicast table: groups keyed by (MAC, VLAN) with their member ports.
// Frames to a group leave its members that are members of the VLAN (tagged or
// not per the VLAN); a group without members keeps its frames in.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

inline constexpr int BCM_MCAST_TABLE_SIZE = 512;

// Results of join and leave (positive: done).
enum : int {
  BCM_MCAST_JOIN_ADDED = 1,     // the group was created with the port
  BCM_MCAST_JOIN_UPDATED = 2,   // the port was added to the group
  BCM_MCAST_LEAVE_NOTFOUND = 1, // no such group, or the port was no member
  BCM_MCAST_LEAVE_UPDATED = 3,  // the port left the group (the group stays)
};

// A group record of the logical-port layer.
struct bcmx_mcast_addr_t {
  bcm_mac_t mac = {};
  bcm_vlan_t vid = 0;
  int cos_dst = 0;
  bcmx_lplist_t ports;        // members
  bcmx_lplist_t untag_ports;  // kept with the group; tagging follows the VLAN
  uint32_t l2mc_index = 0;
};

// Unit level.
int bcm_mcast_init(int unit);  // empties the table
int bcm_mcast_addr_add(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp);
int bcm_mcast_addr_remove(int unit, const bcm_mac_t mac, bcm_vlan_t vid);
int bcm_mcast_port_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t* pbmp, bcm_pbmp_t* ubmp);
int bcm_mcast_port_add(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t pbmp, bcm_pbmp_t ubmp);
int bcm_mcast_port_remove(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_pbmp_t pbmp);

// Logical-port layer (unit 0).
//
// Fills the record with mac and vid and two empty lists (storage allocated;
// release it with bcmx_mcast_addr_free). BCM_E_PARAM, BCM_E_MEMORY.
int bcmx_mcast_addr_init(bcmx_mcast_addr_t* mcaddr, const bcm_mac_t mac, bcm_vlan_t vid);
int bcmx_mcast_addr_free(bcmx_mcast_addr_t* mcaddr);
// Creates the group with the record's ports: BCM_E_EXISTS, BCM_E_FULL,
// BCM_E_PARAM (a MAC without the group bit, a vid outside 1..4094).
int bcmx_mcast_addr_add(bcmx_mcast_addr_t* mcaddr);
// Deletes the group: BCM_E_NOT_FOUND.
int bcmx_mcast_addr_remove(const bcm_mac_t mac, bcm_vlan_t vid);
// Replaces the record's lists with the group's present ports and sets its mac
// and vid: BCM_E_NOT_FOUND.
int bcmx_mcast_port_get(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_mcast_addr_t* mcaddr);
// Add or remove the record's ports to or from the existing group.
int bcmx_mcast_port_add(bcmx_mcast_addr_t* mcaddr);
int bcmx_mcast_port_remove(bcmx_mcast_addr_t* mcaddr);
// One port joins (creating the group when absent) or leaves: positive result
// BCM_MCAST_*, or a negative code.
int bcmx_mcast_join(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_lport_t lport);
int bcmx_mcast_leave(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_lport_t lport);
