// Thin wrappers of the switch kit for the protocol engines, which number
// ports from 0 (user port - 1): port translation, statistics, trunks (with
// the trunk manager's bookkeeping), address flushes, multicast and transmit.
#pragma once

#include <cstdint>

#include "core/proto/proto_sup.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/pkt.h"

// ---- ports and statistics ----------------------------------------------------------

// Logical port of port index p, or 0xFFFFFFFF.
uint32_t xbcmx_port_to_lport(uint32_t p);
// The kit's 64-bit counter as {low, high}; -11 with out zeroed for a bad port.
int xbcmx_stat_get(uint32_t p, uint32_t type, uint32_t out[2]);
int xbcmx_port_selective_get(uint32_t p, bcm_port_info_t* info);

// ---- trunks (indexes of the trunk manager) ---------------------------------------------

int xbcmx_trunk_count_get(uint32_t* out);
int xbcmx_trunk_max_ports_get(uint32_t* out);
// ports: port indexes, 0xFFFFFFFF entries skipped. The kit's result; on
// success the trunk manager records the members.
int xbcmx_trunk_set(uint32_t trunk, uint32_t criterion, const uint32_t* ports, int32_t count);
// create 0: reprogram *trunk; otherwise choose a free trunk (2 for Gigabit
// ports, else 0 or 1) into *trunk. 0 or a negative code (-4, -13).
int xbcmx_trunk_create(const uint32_t* ports, int32_t count, uint32_t criterion, uint32_t* trunk,
                       uint32_t create);
int xbcmx_trunk_destroy(uint32_t trunk);
// Opens (enable 1) or closes (0) the distribution gate of port p: closed,
// the port carries no data, only frames to and from the CPU.
int xbcmx_port_distribute_set(uint32_t p, uint32_t enable);
int xbcmx_l2_flush_port(uint32_t p);
int xbcmx_l2_flush_trunk(uint32_t trunk);

// ---- trunk questions on the switch-wide record -----------------------------------------

int32_t xbcmx_trunk_first_port(uint32_t ignored, uint32_t p);
int32_t xbcmx_trunk_first_active_port(ProtoSwitchRecord* sw, uint32_t p);
int32_t xbcmx_trunk_active_count(ProtoSwitchRecord* sw, uint32_t p);
int32_t xbcmx_trunk_active_value(ProtoSwitchRecord* sw, uint32_t p);
enum : uint32_t {
  XBCMX_FLAG_LINK = 0x1,
  XBCMX_FLAG_ENABLED = 0x2,
  XBCMX_FLAG_PARTICIPATE = 0x4,
};
int xbcmx_port_flags_test(ProtoSwitchRecord* sw, uint32_t p, uint32_t mask, uint32_t* result);

// ---- multicast ------------------------------------------------------------------------

int xbcmx_mcast_addr_add(int32_t vlan, const uint8_t* mac);
int xbcmx_mcast_join(const uint8_t* mac, uint32_t vlan, uint32_t p);
int xbcmx_mcast_leave(const uint8_t* mac, uint32_t vlan, uint32_t p);

// ---- transmit -------------------------------------------------------------------------

// Called when the frame has gone, with the caller's frame and the packet.
using xbcmx_send_done_t = void (*)(uint8_t* frame, bcm_pkt_t* pkt);
// Sends frame out of port p, untagged unless keep_tag. Without a callback
// the frame must be the kit's DMA memory and is freed once sent. 0 or the
// kit's error (the frame then stays the caller's); -2 when no descriptor can
// be allocated.
int xbcmx_packet_send_port(uint32_t p, uint8_t* frame, uint32_t length, uint32_t keep_tag,
                           xbcmx_send_done_t callback);
