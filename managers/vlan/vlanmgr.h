// The VLAN manager: the switch's VLANs (802.1Q mode) or port groups
// (port-based mode), their members and untagged members, names, the default
// VLAN, and three per-port VLAN settings (protected ports, dropping frames
// that are not 802.1Q, the VLAN ingress filter). Changes are checked against
// the membership rules and programmed into the chip by difference.
//
// Results are 0 or a negative code of the kit's set unless a line says
// otherwise. Bitmaps handed out are created with upbmp_alloc; the caller
// frees them with upbmp_free.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"
#include "platform/kit/bcm_types.h"

inline constexpr uint32_t kVlanRows = 256;
inline constexpr uint32_t kVlanFreeVid = 4095;
inline constexpr uint32_t kVlanNameMax = 8;
inline constexpr uint32_t kVlanGroups = 8;

enum : uint32_t { kVlanMode8021q = 0, kVlanModePortBased = 1 };

// The argument of wss_vlanmgr_entry_set; name null clears the name.
struct wss_vlan_entry {
  uint32_t vid = 0;
  UserPortBitmap* member = nullptr;
  UserPortBitmap* untagged = nullptr;
  const char* name = nullptr;
};

// One change notification: event 1 first membership of a VLAN the set made,
// 2 VLAN destroyed (its last maps), 3 membership changed (old maps too).
struct vlanmgr_cb_record {
  uint32_t event;
  uint32_t vid;
  UserPortBitmap member;
  UserPortBitmap untagged;
  UserPortBitmap old_member;
  UserPortBitmap old_untagged;
  uint32_t arg;
};
using vlanmgr_handler_t = void (*)(vlanmgr_cb_record* record);

int wss_vlanmgr_init();
uint16_t wss_vlanmgr_count();
int wss_vlanmgr_exists(uint32_t vid);
uint32_t wss_vlanmgr_vid_get(uint32_t row);
uint32_t wss_vlanmgr_vid_get_by_slot(uint32_t row);
uint32_t wss_vlanmgr_get_by_slot(uint32_t row, UserPortBitmap* member, UserPortBitmap* untagged);
uint32_t wss_vlanmgr_get_by_index(uint32_t row, UserPortBitmap* member, UserPortBitmap* untagged);
int wss_vlanmgr_get(uint32_t vid, UserPortBitmap* member, UserPortBitmap* untagged);
int wss_vlanmgr_port_is_member(uint32_t vid, uint32_t uport);
int wss_vlanmgr_port_in_any_vlan(uint32_t uport);
int wss_vlanmgr_name_set(uint32_t vid, const char* name);
int wss_vlanmgr_name_get(uint32_t vid, char* out);
int wss_vlanmgr_create(uint32_t vid);
// On -13 from the PVID rule, member is rewritten to hold the offending port.
int wss_vlanmgr_set(uint32_t vid, UserPortBitmap* member, UserPortBitmap* untagged);
int wss_vlanmgr_entry_set(const wss_vlan_entry* e, uint32_t no_checks);
int wss_vlanmgr_destroy(uint32_t vid);
int wss_vlanmgr_destroy_all();
int wss_vlanmgr_static_get(uint32_t vid);
int wss_vlanmgr_static_set(uint32_t vid, uint32_t flag);
uint32_t wss_vlanmgr_num_deletes_get();
int wss_vlanmgr_lplist_to_bmp(const bcmx_lplist_t* list, UserPortBitmap* out);
int wss_vlanmgr_trunk_check(uint32_t vid, UserPortBitmap* member, UserPortBitmap* untagged);

// Change handlers, called in the kit's deferred-call thread oldest
// registration first, under the callback lock (a handler may register or
// unregister handlers). 0; -4 null; -2 when the table of 16 is full; a
// handler already registered is not added again.
int wss_vlanmgr_handler_register(vlanmgr_handler_t handler);
int wss_vlanmgr_handler_unregister(vlanmgr_handler_t handler);

// ---- modes, groups and per-port settings ---------------------------------------

int wss_vlanmgr_mode_get(uint32_t* out);
// With save, kVlanErrNotSaved when the mode is set but its save failed.
int wss_vlanmgr_mode_set(uint32_t mode, uint32_t save);
uint16_t wss_vlanmgr_default_vid_get();
int wss_vlanmgr_group_add(uint32_t id, const char* description, UserPortBitmap* ports);
int wss_vlanmgr_group_delete(uint32_t id);
int wss_vlanmgr_name_get_by_index(uint32_t row, char* out);
int wss_vlanmgr_member_get_by_index(uint32_t row, UserPortBitmap* out);
int wss_vlanmgr_protected_port_set(int32_t lport, uint32_t enable);
int wss_vlanmgr_protected_port_get(int32_t lport, uint32_t* out);
int wss_vlanmgr_drop_non1q_set(int32_t lport, uint32_t enable);
int wss_vlanmgr_drop_non1q_get(int32_t lport, uint32_t* out);
int wss_vlanmgr_ingress_filter_set(int32_t lport, uint32_t flags);
int wss_vlanmgr_ingress_filter_get(int32_t lport, uint32_t* flags);

// ---- membership, delete and PVID workflows ---------------------------------------------
// What every front end changes VLAN membership, VLANs and PVIDs with. Each
// holds the manager's lock for the whole change and reads membership from
// the manager's own record. A refusal changes nothing and, when detail is
// not null, names what caused it there (a user port, a trunk or a LAG).

// Membership modes of a port in a VLAN.
enum : uint32_t { kVlanPortExclude = 0, kVlanPortUntagged = 1, kVlanPortTagged = 2 };

// Flags of wss_vlanmgr_ports_join.
enum : uint32_t {
  kVlanJoinStaticOnly = 1,  // VLANs learned by GVRP are refused
};

// Refusals (kit codes).
inline constexpr int kVlanErrAbsent = -7;       // no such VLAN
inline constexpr int kVlanErrDynamic = -16;     // learned by GVRP, not made by management
inline constexpr int kVlanErrLagPort = -10;     // the port (detail) belongs to a LAG
inline constexpr int kVlanErrNoLag = -13;       // the LAG (detail) has no member port
inline constexpr int kVlanErrLastVlan = -15;    // the port (detail) would be in no VLAN
inline constexpr int kVlanErrStaticGroup = -18;  // a leaving port holds a static multicast group of the VLAN
// The manager's own code, beyond the kit's: never taken for a kit refusal.
inline constexpr int kVlanErrTrunkSplit = -19;  // the trunk (detail, 1..T) would be split
inline constexpr int kVlanErrNotSaved = -20;    // made, but the NVRAM did not take its save
inline constexpr int kVlanErrNotMember = -5;    // the port (detail) is no member of the VLAN
inline constexpr int kVlanErrMgmtCpu = -14;     // the CPU port cannot join VLAN 1
inline constexpr int kVlanErrMgmtVlan = -11;    // the management VLAN cannot move to VLAN 1


// The ports (null: every port) take mode in vid: excluded, untagged or
// tagged members. Refused: kVlanErrAbsent, kVlanErrDynamic (with
// kVlanJoinStaticOnly), kVlanErrLagPort, kVlanErrLastVlan (excluding a port
// that is in no other VLAN), kVlanErrTrunkSplit. Ports that leave vid while
// it is their PVID move to the highest other VLAN holding them (else 1).
// Unless vid is 1, VLAN 1 gives up the ports that join vid and takes back,
// untagged, the ports that leave vid and are in no other VLAN. A port that
// holds a static multicast group of vid may not leave it
// (kVlanErrStaticGroup, detail: the port), checked before anything changes;
// when setting vid's membership is refused all the same, the PVIDs and VLAN
// 1 get back what they had. Otherwise the result of setting vid's
// membership.
int wss_vlanmgr_ports_join(uint32_t vid, const UserPortBitmap* ports, uint32_t mode, uint32_t flags, int32_t* detail);
// As wss_vlanmgr_ports_join for every port of the LAG (kVlanErrNoLag when it
// has none); excluding it needs its highest port in another VLAN.
int wss_vlanmgr_lag_join(uint32_t vid, int32_t lag, uint32_t mode, int32_t* detail);
// kVlanErrTrunkSplit with the trunk (1..T) in detail when member holds some
// but not all ports of a configured trunk; else 0.
int wss_vlanmgr_trunk_split(const UserPortBitmap* member, int32_t* detail);
// The membership of vid becomes member/untagged as a whole (the web's VLAN
// editors; untagged counts only for members). Refused: kVlanErrAbsent,
// kVlanErrTrunkSplit (detail: the trunk, 1..T), kVlanErrLastVlan (detail: a
// leaving port in no other VLAN). Leaving ports whose PVID is vid move to the
// highest other VLAN holding them (else 1) first and get it back when the
// set refuses. Otherwise the result of wss_vlanmgr_set (detail 0).
int wss_vlanmgr_members_replace(uint32_t vid, const UserPortBitmap* member, const UserPortBitmap* untagged,
                                int32_t* detail);
// Deletes a VLAN made by management (kVlanErrAbsent, kVlanErrDynamic; VLAN 1
// stays: -4). When
// it is the management VLAN, that moves to VLAN 1 first (kVlanErrMgmtCpu,
// kVlanErrMgmtVlan when it cannot). Ports in no other VLAN return to VLAN 1
// untagged; ports whose PVID it was move as when leaving it.
int wss_vlanmgr_delete(uint32_t vid);
// Ports about to leave vid outside the membership workflows (GVRP): each
// of the ports (null: every port) whose PVID is vid moves to the highest
// other VLAN holding it, else 1, as when vid is deleted.
void wss_vlanmgr_pvids_leave(uint32_t vid, const UserPortBitmap* ports);
// Sets the PVID of the ports (null: every port) in the chip and the port
// manager; all of them must be members of pvid first (kVlanErrAbsent,
// kVlanErrNotMember). The chip and the port manager stay in step: a port
// the chip refuses ends the change with the chip's code, one the port
// manager refuses gets its old PVID back in the chip and ends it with -11.
int wss_vlanmgr_pvid_set(const UserPortBitmap* ports, uint32_t pvid, int32_t* detail);

// For tests: back to the state before wss_vlanmgr_init (table freed).
void wss_vlanmgr_reset();
