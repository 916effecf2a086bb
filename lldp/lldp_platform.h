// What the LLDP engine asks of the switch underneath it: frames in and out,
// link state, addresses, the 802.3 facts of a port, time, timers and
// threads. The switch binds these to the kit (lldp_switch_ops); tests bind
// them to in-process links and a simulated clock.
//
// Ports are engine ports (user port - 1).
#pragma once

#include <cstdint>

#include "core/proto/wp_timer.h"

// The 802.3 MAC/PHY facts of a port, in the encodings the TLVs carry.
struct LldpPortPhy {
  uint8_t autoneg_enabled;   // auto-negotiation on
  uint16_t pmd_advertised;   // ifMauAutoNegCapAdvertisedBits
  uint16_t mau_type;         // operational MAU type; 0 without link
  uint16_t max_frame_size;   // 0 when unknown
};

struct LldpPlatformOps {
  void* ctx;
  uint32_t (*port_count)(void* ctx);
  // Starts / stops handing received LLDP frames to lldp_rx_frame().
  int (*rx_start)(void* ctx);
  int (*rx_stop)(void* ctx);
  // Starts / stops reporting link changes to lldp_port_link_event().
  int (*link_watch)(void* ctx);
  void (*link_unwatch)(void* ctx);
  // 1 when the port has link (asked when the engine starts); -1 when the
  // port's state cannot be read, -2 when the port is unknown (reported).
  int (*link_up)(void* ctx, uint16_t port);
  // Sends one whole Ethernet frame on the port; 0 when sent.
  int (*send_frame)(void* ctx, uint16_t port, const uint8_t* frame, uint32_t len);
  void (*switch_mac)(void* ctx, uint8_t mac[6]);
  void (*port_mac)(void* ctx, uint16_t port, uint8_t mac[6]);
  // 0 with the port's 802.3 facts; negative when the port is unknown.
  int (*port_phy)(void* ctx, uint16_t port, LldpPortPhy* out);
  // 0 with the IPv4 address the switch is managed at; -7 when it has none.
  int (*mgmt_ipv4)(void* ctx, uint8_t addr[4]);
  uint32_t (*now_s)(void* ctx);
  wpTimer* (*timer_create)(void* ctx, wpTimerCallback callback, void* arg);
  void (*timer_start)(void* ctx, wpTimer* timer, uint32_t ms);
  void (*timer_delete)(void* ctx, wpTimer* timer);
  // Starts one of the engine's two threads; 0 when started. When null the
  // engine runs no threads and its owner calls lldp_engine_poll().
  int (*start_thread)(void* ctx, const char* name, void (*entry)(void*));
};

// The switch's operations (the kit, the board, the management interface).
LldpPlatformOps lldp_switch_ops();

// Initialises the engine on the given operations (FE_LLDP_Init uses the
// switch's). 1 when done, 0 otherwise.
int lldp_engine_init(const LldpPlatformOps& ops);

// Entry points of the platform into the engine.
void lldp_port_link_event(uint16_t port, uint32_t up);
// A received Ethernet frame (with its CRC) on the port: 2 when taken, 1 when
// it is no LLDP frame.
int lldp_rx_frame(uint16_t port, const uint8_t* frame, uint32_t size);

// An engine without threads: handles every queued event and notification
// (and what they queue in turn). Returns how many were handled.
uint32_t lldp_engine_poll();
