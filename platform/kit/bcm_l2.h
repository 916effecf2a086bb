// The L2 address table: learned and static unicast entries, entries that
// deliver to the CPU port, ageing, the change callback, and the addresses the
// chip traps as protocol frames (BPDU address slots).
//
// Learned entries age out on the platform clock once they have not been seen
// as a source for the age time. Static entries never age.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

// Entry flags.
enum : uint32_t {
  BCM_L2_DISCARD_SRC = 0x0002,   // drop frames from this address
  BCM_L2_DISCARD_DST = 0x0004,   // drop frames to this address
  BCM_L2_COPY_TO_CPU = 0x0008,   // also copy frames to this address to the CPU
  BCM_L2_STATIC = 0x0020,        // never aged, never moved by learning
  BCM_L2_TRUNK_MEMBER = 0x0080,  // destination is the trunk tgid
  BCM_L2_MCAST = 0x0100,         // a multicast entry (reported by traversals)
  BCM_L2_SETPRI = 0x4000,        // frames to this address take cos_dst
};

// Flags of the delete-by calls.
enum : uint32_t {
  BCM_L2_DELETE_STATIC = 0x1,  // also delete static entries
};

// Address table size (entries).
inline constexpr int BCM_L2_TABLE_SIZE = 8192;
// Age time limits in seconds (0 turns ageing off).
inline constexpr int BCM_L2_AGE_MAX = 1000000;
inline constexpr int BCM_L2_AGE_DEFAULT = 300;

// An entry at unit level.
struct bcm_l2_addr_t {
  uint32_t flags = 0;
  bcm_mac_t mac = {};
  bcm_vlan_t vid = 0;
  bcm_port_t port = 0;
  int modid = 0;
  int tgid = BCM_TRUNK_INVALID;
  int rtag = 0;
  int cos_dst = 0;
  int cos_src = 0;
  uint32_t l2mc_index = 0;
  bcm_pbmp_t pbmp;  // members of a multicast entry
};

// An entry of the logical-port layer (48 bytes).
struct bcmx_l2_addr_t {
  uint32_t flags = 0;
  bcm_mac_t mac = {};
  bcm_vlan_t vid = 0;
  bcmx_lport_t lport = 0;
  int tgid = BCM_TRUNK_INVALID;
  int rtag = 0;
  int cos_dst = 0;  // priority of frames to this address (with BCM_L2_SETPRI)
  int cos_src = 0;
  uint32_t l2mc_index = 0;
  uint32_t auth = 0;
  int modid = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(bcmx_l2_addr_t) == 48);

// Change callback: insert 1 for a new or changed entry, 0 for a removed one
// (deleted, flushed or aged). Called outside the chip's lock, on the thread
// that caused the change.
using bcm_l2_addr_callback_t = void (*)(int unit, bcm_l2_addr_t* l2addr, int insert, void* userdata);
// Traversal callback; a non-zero return stops the walk and is returned.
using bcm_l2_traverse_cb = int (*)(int unit, bcm_l2_addr_t* l2addr, void* user_data);

// ---- unit level -----------------------------------------------------------
// Empties the table (static entries too) and restores the default age time.
int bcm_l2_init(int unit);
// Deletes every learned (non-static) entry.
int bcm_robo_l2_clear(int unit);
int bcm_l2_addr_add(int unit, const bcm_l2_addr_t* l2addr);
int bcm_l2_addr_delete(int unit, const bcm_mac_t mac, bcm_vlan_t vid);
int bcm_l2_addr_get(int unit, const bcm_mac_t mac, bcm_vlan_t vid, bcm_l2_addr_t* l2addr);
int bcm_l2_addr_delete_by_port(int unit, int modid, bcm_port_t port, uint32_t flags);
int bcm_l2_addr_delete_by_trunk(int unit, int tgid, uint32_t flags);
int bcm_l2_addr_delete_by_vlan(int unit, bcm_vlan_t vid, uint32_t flags);
int bcm_l2_addr_delete_by_vlan_port(int unit, bcm_vlan_t vid, int modid, bcm_port_t port, uint32_t flags);
int bcm_l2_addr_delete_by_vlan_trunk(int unit, bcm_vlan_t vid, int tgid, uint32_t flags);
int bcm_l2_age_timer_set(int unit, int seconds);
int bcm_l2_age_timer_get(int unit, int* seconds);
// At most 4 callbacks per unit: BCM_E_FULL; BCM_E_PARAM for a null callback.
int bcm_l2_addr_register(int unit, bcm_l2_addr_callback_t cb, void* userdata);
int bcm_l2_addr_unregister(int unit, bcm_l2_addr_callback_t cb, void* userdata);
// Every valid entry in table order (unicast entries, then multicast entries
// with BCM_L2_MCAST). The callback runs on a copy, outside the chip's lock.
int bcm_l2_traverse(int unit, bcm_l2_traverse_cb cb, void* user_data);
// Number of entries (unicast only).
int bcm_l2_count_get(int unit, int* count);
// Protocol address slots: frames to these addresses are trapped to the CPU
// like the reserved multicast range. Slot 0 is 01-80-C2-00-00-00.
int bcm_l2_bpdu_count(int unit);
int bcm_l2_bpdu_set(int unit, int index, const bcm_mac_t mac);
int bcm_l2_bpdu_get(int unit, int index, bcm_mac_t mac);

// ---- logical-port layer (unit 0) -------------------------------------------
// Zeroes the record and sets mac and vid (tgid BCM_TRUNK_INVALID).
void bcmx_l2_addr_init(bcmx_l2_addr_t* l2addr, const bcm_mac_t mac, bcm_vlan_t vid);
// Adds or replaces the entry (vid, mac). BCM_E_PARAM (null, vid outside
// 1..4094, bad trunk id), BCM_E_PORT, BCM_E_FULL. port_block is not used.
int bcmx_l2_addr_add(bcmx_l2_addr_t* l2addr, bcmx_lplist_t* port_block);
// BCM_E_NOT_FOUND.
int bcmx_l2_addr_delete(const bcm_mac_t mac, bcm_vlan_t vid);
int bcmx_l2_addr_get(const bcm_mac_t mac, bcm_vlan_t vid, bcmx_l2_addr_t* l2addr);
// Delete the learned entries of a port / trunk / VLAN; with
// BCM_L2_DELETE_STATIC the static ones too. Trunk entries are not port entries.
int bcmx_l2_addr_delete_by_port(bcmx_lport_t lport, uint32_t flags);
int bcmx_l2_addr_delete_by_trunk(int tgid, uint32_t flags);
int bcmx_l2_addr_delete_by_vlan(bcm_vlan_t vid, uint32_t flags);
// The same, in one VLAN only.
int bcmx_l2_addr_delete_by_vlan_port(bcm_vlan_t vid, bcmx_lport_t lport, uint32_t flags);
int bcmx_l2_addr_delete_by_vlan_trunk(bcm_vlan_t vid, int tgid, uint32_t flags);
// 0 turns ageing off; BCM_E_PARAM outside 0..BCM_L2_AGE_MAX.
int bcmx_l2_age_timer_set(int seconds);
int bcmx_l2_age_timer_get(int* seconds);
int bcmx_l2_bpdu_count();
int bcmx_l2_bpdu_set(int index, const bcm_mac_t mac);
int bcmx_l2_bpdu_get(int index, bcm_mac_t mac);
