// What IGMP snooping asks of the switch underneath it: the chip's multicast
// entries, frames out, the ports' forwarding state, VLAN membership, the
// chip's snooping switch, the receive hook, the one-second ticks, the
// pending-leave timer and the switch's addresses. The switch binds these to
// the kit (igmp_switch_ops); tests bind them to records of what was
// programmed and sent.
//
// Ports are user ports; port sets are IgmpPorts.
#pragma once

#include <array>
#include <cstdint>

// A user-port set: bit p % 8 of byte p / 8 is user port p (as the item stores it).
using IgmpPorts = std::array<uint8_t, 16>;

struct IgmpPlatformOps {
  void* ctx;
  uint32_t (*port_count)(void* ctx);
  // The multicast entry of (mac, vid): created with the ports (all untagged),
  // removed, or one port joined (1 when joined) or left (1 when done).
  void (*mcast_create)(void* ctx, const uint8_t mac[6], uint32_t vid, const IgmpPorts& ports);
  void (*mcast_remove)(void* ctx, const uint8_t mac[6], uint32_t vid);
  int (*mcast_join)(void* ctx, const uint8_t mac[6], uint32_t vid, uint32_t port);
  int (*mcast_leave)(void* ctx, const uint8_t mac[6], uint32_t vid, uint32_t port);
  // The number the log gives a port whose join failed (the chip's port).
  int32_t (*log_port)(void* ctx, uint32_t port);
  // 0 with the entry's ports; negative when there is no entry.
  int (*mcast_ports)(void* ctx, const uint8_t mac[6], uint32_t vid, IgmpPorts* out);
  // 1 when the port forwards (spanning tree), 0 when not, negative when unknown.
  int (*port_forwarding)(void* ctx, uint32_t port);
  // Sends one frame (without CRC) out of a port in vid, tagged or not.
  void (*send_frame)(void* ctx, uint32_t port, uint32_t vid, bool untagged, const uint8_t* frame, uint32_t len);
  // The VLANs (ascending rows of the VLAN table), at most max of them; how many.
  uint32_t (*vlan_list)(void* ctx, uint16_t* vids, uint32_t max);
  // Member and untagged ports of a VLAN; false when it does not exist.
  bool (*vlan_ports)(void* ctx, uint32_t vid, IgmpPorts* members, IgmpPorts* untagged);
  // The chip's own snooping on or off; unknown multicast goes to the given
  // ports, or floods when null.
  void (*chip_snooping)(void* ctx, bool on, const IgmpPorts* unknown_to);
  // Starts / stops handing received frames to igmp_frame_receive(); 0 when started.
  int (*rx_start)(void* ctx);
  void (*rx_stop)(void* ctx);
  // Starts / stops calling igmp_timer_tick_once() and igmp_proxy_tick_once()
  // every second; 0 when started.
  int (*ticks_start)(void* ctx);
  void (*ticks_stop)(void* ctx);
  // The platform clock in milliseconds; (re)arms the one-shot timer that
  // calls igmp_leave_timer_fire() ms from now (it exists while the ticks run).
  uint64_t (*now_ms)(void* ctx);
  void (*leave_timer_arm)(void* ctx, uint32_t ms);
  void (*switch_mac)(void* ctx, uint8_t mac[6]);
  // The switch's IPv4 address (host order), 0 when none.
  uint32_t (*local_ip)(void* ctx);
};

// The switch's operations (the kit, the VLAN manager, the management interface).
IgmpPlatformOps igmp_switch_ops();
// Snooping works on these operations from now on; null goes back to the
// switch's. Call while snooping is off.
void igmp_platform_use(const IgmpPlatformOps* ops);
const IgmpPlatformOps& igmp_platform();
