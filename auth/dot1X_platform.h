// What the 802.1X authenticator asks of the switch underneath it: EAPOL
// frames in and out, link state, the port's authorisation, traffic
// counters, addresses, time and its one-shot timers. The switch binds these
// to the kit (dot1X_SwitchOps); tests bind them to records of what was sent
// and set, and a clock of their own.
//
// Ports are authenticator ports (user port - 1).
#pragma once

#include <cstdint>

#include "core/proto/wp_timer.h"

struct Dot1xPlatformOps {
  void* ctx;
  uint32_t (*port_count)(void* ctx);
  // 0 with the port's link (1 up, 0 down); negative when it cannot be read.
  int (*link)(void* ctx, uint8_t port, uint32_t* up);
  // Sends one whole Ethernet frame (without CRC) on the port; 0 when sent.
  int (*send_frame)(void* ctx, uint8_t port, const uint8_t* frame, uint32_t len);
  // The MAC address at offset k from the switch's (k = user port).
  void (*port_mac)(void* ctx, uint8_t k, uint8_t mac[6]);
  // The port's authorisation mode (kDot1xChip*) in the chip and in the
  // switch-wide port record spanning tree reads.
  void (*set_auth_mode)(void* ctx, uint8_t port, uint32_t mode);
  // The port's octet counter, received or sent.
  uint32_t (*octets)(void* ctx, uint8_t port, bool received);
  uint32_t (*now_s)(void* ctx);
  // One-shot timers that call back with the cookie given at start.
  wpTimer* (*timer_create)(void* ctx, wpTimerExCallback callback);
  void (*timer_start)(void* ctx, wpTimer* timer, uint32_t ms, void* cookie);
  void (*timer_stop)(void* ctx, wpTimer* timer);
  void (*timer_delete)(void* ctx, wpTimer* timer);
  // Starts handing received frames to dot1X_RxFrame(); 0 when started.
  int (*rx_start)(void* ctx);
  // Starts reporting port changes to dot1X_PortStatusChange(); 0 when started.
  int (*link_watch)(void* ctx);
  // The NAS IPv4 address (host order as dot1X_ParseIpText gives it), 0 when none.
  uint32_t (*nas_address)(void* ctx);
};

// The switch's operations (the kit, the board, the management interface).
Dot1xPlatformOps dot1X_SwitchOps();
// The authenticator works on these operations from now on; null goes back
// to the switch's. Call while it is not running.
void dot1X_PlatformUse(const Dot1xPlatformOps* ops);
const Dot1xPlatformOps& dot1X_Platform();
