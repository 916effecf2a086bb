// IGMP snooping: per VLAN, which ports want which IPv4 multicast group and
// which ports lead to multicast routers, kept in fixed tables and programmed
// into the chip's multicast entries; the receive hook "IGMPsnooping", the
// one-second ticks (querier, ageing, proxy), the pending-leave timer and the
// "igmpsnoopconf" item.
//
// Table operations return 1 for success and 0 for failure and expect the
// caller to hold "IGMP_SNOOP" (igmp_snoop_lock); the mutex is recursive.
#pragma once

#include <array>
#include <cstdint>

#include "core/config/config_item.h"
#include "core/ports/upbmp.h"
#include "core/proto/igmp_util.h"
#include "igmp/igmp_platform.h"
#include "platform/kit/pkt.h"

inline constexpr uint32_t kIgmpGroupRows = 128;
inline constexpr uint32_t kIgmpVlanRows = 256;
inline constexpr uint32_t kIgmpLeaveRecords = 64;
inline constexpr uint32_t kIgmpItemSize = 26;
inline constexpr uint32_t kIgmpItemVersion = 0x88740001u;
inline constexpr uint32_t kIgmpRouterInterval = 125;  // "Router Port Interval"
inline constexpr uint32_t kIgmpFrameLen = 60;

// Group addresses are handled as host-order words (224.1.2.3 = 0xe0010203).
// A group row's word keeps two flags in its top bits: in use and owner of
// the chip entry shared by the rows whose groups map to the same MAC.
inline constexpr uint32_t kIgmpRowUsed = 0x80000000u;
inline constexpr uint32_t kIgmpRowOwner = 0x40000000u;


struct IgmpGroupEntry {
  uint32_t addr = 0;  // 0 = free row
  uint16_t vid = 0;
};
struct IgmpGroupPorts {
  IgmpPorts seen{};     // reported during the current ageing round
  IgmpPorts members{};  // in force
};
struct IgmpVlanEntry {
  uint16_t vid = 0;  // 0 = free row
  IgmpPorts seenRouters{};
  IgmpPorts routers{};
};
// A port waiting for its last-member time (count x interval) to run out.
// The times are milliseconds of the platform clock (IgmpPlatformOps::now_ms):
// pending leaves run on their own timer, not on the one-second tick, so the
// querier's group-specific queries keep their interval and the port leaves
// exactly when the last one has had its answer time.
struct IgmpLeavePending {
  uint32_t group = 0;  // 0 = free record
  uint16_t vid = 0;
  uint8_t port = 0;
  uint64_t due_ms = 0;    // the port leaves the group
  uint64_t query_ms = 0;  // the next group-specific query (while before due_ms)
  uint8_t next = kIgmpLeaveRecords;
};

// Parameter codes.
enum : uint32_t {
  IGMP_P_ENABLE = 80,
  IGMP_P_ROBUSTNESS = 81,
  IGMP_P_QUERY_INTERVAL = 82,
  IGMP_P_RESPONSE_INTERVAL = 83,
  IGMP_P_LMQ_INTERVAL = 84,
  IGMP_P_LMQ_COUNT = 85,
  IGMP_P_MEMBERSHIP = 86,
  IGMP_P_PROXY = 87,
  IGMP_P_QUERIER = 88,
  IGMP_P_IMMEDIATE_LEAVE = 89,
};

// ---- port sets ------------------------------------------------------------------
bool igmp_ports_test(const IgmpPorts& s, uint32_t port);
void igmp_ports_add(IgmpPorts& s, uint32_t port);
void igmp_ports_remove(IgmpPorts& s, uint32_t port);
bool igmp_ports_empty(const IgmpPorts& s);
void igmp_ports_or(IgmpPorts& dst, const IgmpPorts& src);
uint32_t igmp_port_count();  // the board's user ports
// The shared bitmap operations (igmp_util.h) on port sets.
void igmp_ports_drop_nonforwarding(IgmpPorts& ports);
// ingress: a user port, or kIgmpNoIngressPort.
void igmp_ports_trunk_reduce(uint32_t ingress, IgmpPorts& ports, IgmpPorts& untagged);
void igmp_bmp_trunk_expand(IgmpPorts& ports);

// ---- group table ------------------------------------------------------------------
// The Ethernet address of an IPv4 group: 01:00:5e and the group's low 23 bits.
void igmp_group_mac(uint32_t group, uint8_t mac[6]);
uint32_t igmpDB_group_find(uint32_t vid, uint32_t group);
uint32_t igmpDB_free_row_find();
int igmpDB_group_learn(uint32_t vid, uint32_t group, const IgmpPorts& ports);
void igmpDB_group_remove(uint32_t row);
void igmpDB_port_leave(uint32_t row, uint32_t port);
int igmpDB_l2mc_sync(uint32_t row, const IgmpPorts* ports, uint32_t mode);
void igmpDB_full_resync();
uint32_t igmpDB_group_count();
uint32_t igmpDB_group_count_orphan();
// 1 with the group (host order), its VLAN and its ports (members, static
// and VLAN router ports) of the (n+1)-th used row; 0 past the end.
int igmpDB_group_get_by_index(uint32_t n, uint32_t* group, uint32_t* vid, IgmpPorts* ports);
bool igmpDB_siblings(uint32_t a, uint32_t b);
// Read-only views for the ticks, the tests and diagnostics.
const IgmpGroupEntry& igmpDB_row(uint32_t row);
const IgmpGroupPorts& igmpDB_row_ports(uint32_t row);
void igmpDB_end_round(uint32_t row);
void igmpDB_row_port_remove(uint32_t row, uint32_t port);
void igmpDB_move_row(uint32_t from, uint32_t to);
void igmpDB_clear_row(uint32_t row);

// ---- VLAN table ------------------------------------------------------------------
int igmp_vlan_add(uint32_t vid);
int igmp_vlan_remove(uint32_t vid);
int igmp_vlan_flush(uint32_t vid);
int igmp_vlan_router_port_learn(uint32_t vid, uint32_t port);
void igmp_vlan_router_ports_age();
uint32_t igmp_vlan_count();
int igmp_vlan_get_by_index(uint32_t n, uint32_t* vid, IgmpPorts* ports);
int igmp_vlan_router_ports_get(uint32_t vid, IgmpPorts* out);
void igmp_vlan_table_free_all();
IgmpVlanEntry* igmp_vlan_row_of(uint32_t vid);

// Static router ports (the operator's; router ports of every VLAN).
IgmpPorts& igmp_router_ports();
// Sets them and, while snooping runs, applies them at once: every multicast
// entry and the chip's unknown-multicast ports.
void igmp_router_ports_set(const IgmpPorts& ports);

// ---- pending leaves ------------------------------------------------------------------
int igmp_leave_pending_start(uint32_t vid, uint32_t group, const IgmpPorts& ports);
int igmp_leave_pending_cancel(uint32_t vid, uint32_t group, const IgmpPorts& ports);
void igmp_leave_pending_restart(uint32_t vid, uint32_t group);
uint32_t igmp_leave_pending_count();
// The pending-leave timer ran out: queries and leaves that are due now.
void igmp_leave_timer_fire();
void igmp_tables_reset();

// ---- receive and send ----------------------------------------------------------------
// The receive callback "IGMPsnooping" (priority 164).
int igmp_rx_callback(int unit, bcm_pkt_t* pkt, void* cookie);
// Handles one received frame (tagged, without CRC) from a user port; 1 not
// taken, 2 consumed. The receive callback's body; fuzzing and tests call it.
int igmp_frame_receive(const uint8_t* frame, uint32_t len, uint32_t uport, uint32_t vid_override);
// Builds a 60-byte frame the switch originates.
void igmp_frame_build(uint8_t out[kIgmpFrameLen], const uint8_t dst_mac[6], uint32_t ip_dst, uint8_t type,
                      uint8_t max_resp, uint32_t group);
// Sends a built frame: -1 every VLAN member port, -2 router ports, or a
// user port. vid: the VLAN the frame is sent in.
void igmp_frame_send(const uint8_t* frame, int32_t dest, uint32_t vid);

// ---- timers ------------------------------------------------------------------
int igmp_timers_start();
void igmp_timers_stop();
void igmp_timers_recompute();
void igmp_timer_tick_once();  // one second of the main tick
void igmp_proxy_tick_once();
// Querier state, for the tests and the command line.
struct IgmpQuerierState {
  uint16_t query_countdown;
  uint16_t other_querier_countdown;
  uint32_t active;
  uint16_t router_countdown;
  uint16_t group_countdown;
};
IgmpQuerierState igmp_querier_state();
// A group-specific query for the group to one user port of vid.
void igmp_group_query_send(uint32_t vid, uint32_t group, uint32_t port);
// The switch is the elected querier.
bool igmp_querier_is_active();
// A query from another querier with that IPv4 source (host order) arrived.
void igmp_querier_heard(uint32_t src_ip);
void igmp_proxy_request_raise();
bool igmp_forward_new_group_take();
void igmp_forward_new_group_raise();
uint32_t igmp_local_ip();  // host order, 0 when none

// ---- configuration ------------------------------------------------------------------
void igmp_snoop_lock();
void igmp_snoop_unlock();
uint32_t igmp_param_get(uint32_t code);
void igmp_param_set(uint32_t code, uint32_t value);
int igmp_snooping_enable_set(uint32_t enable);
bool igmp_snooping_enabled();
int32_t igmpsnoop_serializer(uint32_t op, const ConfigAccessors* io);

// ---- inside the subsystem ------------------------------------------------------------
void igmpDB_age_round();
// Handles the pending leaves' queries and expiries due at now_ms and arms
// the timer for the next one.
void igmp_leave_pending_run(uint64_t now_ms);
void igmp_tables_remove_entries();
void igmp_trunk_apply(const IgmpPorts* strip, const IgmpPorts* extend);
