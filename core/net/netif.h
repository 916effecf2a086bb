// The switch's own IP interfaces, "eth0" (the board's CPU port, internal
// address only) and "eth1" (the management device), and how each is
// configured: off, a static address, or an address from the DHCP/BOOTP
// client with a fall-back to a static one. Only one of the two is configured
// at a time.
#pragma once

#include <cstdint>

#include "core/net/addr_parse.h"
#include "platform/kit/sal.h"
#include "platform/net/bootp.h"
#include "platform/net/dhcp_client.h"

struct NetIfConfig;
using NetIfDoneFn = void (*)(const char* ifname, uint32_t arg);

// Record states.
enum : int32_t {
  NETIF_DHCP_FAILED = -2,
  NETIF_IDLE = -1,
  NETIF_DHCP_REQUESTED = 0,
  NETIF_DHCP_RUNNING = 1,
  NETIF_DHCP_BOUND = 2,
  NETIF_STATIC = 3,
};

// Interface modes (netif_configure, netif_get_state).
enum : uint32_t {
  NETIF_MODE_OFF = 0,
  NETIF_MODE_STATIC = 1,
  NETIF_MODE_DHCP = 2,
  NETIF_MODE_DHCP_FALLBACK = 3,        // DHCP without first taking the interface down
  NETIF_MODE_DHCP_FALLBACK_RETRY = 4,  // DHCP; the previous configuration goes once bound
};

// One configuration of an interface. Each interface has two: the current one
// and the other, in which a new configuration is prepared.
struct NetIfConfig {
  const char* name = nullptr;
  // -2 DHCP failed, -1 idle, 0 DHCP requested, 1 DHCP running, 2 DHCP bound,
  // 3 static address configured.
  int32_t state = -1;
  char address[16] = {};
  char netmask[16] = {};
  char gateway[16] = {};
  uint8_t dhcp_state = 0;  // the DHCP client's state byte
  dhcp_lease lease;
  bootp bootp_msg;  // the message that configured the interface
  sal_mutex_t lock = nullptr;  // "net_util_if", guards state
  NetIfConfig* sibling = nullptr;
  NetIfDoneFn done = nullptr;  // called when a DHCP run ends
  uint32_t done_arg = 0;
};

using NetIfObserver = void (*)(const char* ifname, uint32_t arg);

inline constexpr const char* kNetIfFallbackAddress = "10.0.0.26";
inline constexpr const char* kNetIfFallbackNetmask = "255.255.255.0";
inline constexpr const char* kNetIfFallbackGateway = "0.0.0.0";
inline constexpr int kNetIfObservers = 16;

void netif_init();
// 1 accepted, 0 refused.
int netif_configure(const char* ifname, uint32_t mode, const char* address, const char* netmask, const char* gateway);
// Copies the current (which = 0) or the other record; for an unknown name
// only out->state is written, as -1.
void netif_get_config(const char* ifname, NetIfConfig* out, int32_t which);
// The configured mode 0..4, or -1 for an unknown name.
int netif_get_state(const char* ifname);
// Takes down the other (non-current) record when it holds an address.
void netif_shutdown(const char* ifname);
int netif_observer_add(NetIfObserver fn, uint32_t arg);
void netif_observer_remove(NetIfObserver fn);
void netif_observers_notify(const char* ifname);
// The BOOTP auto-configuration flag, read by the DHCP client at each run.
uint32_t netif_bootp_options_flag();

// Internal operations (exposed for the system's own callers and tests).
int netif_start(const char* ifname, uint32_t use_dhcp, const char* address, const char* netmask,
                const char* gateway, NetIfDoneFn done, uint32_t arg);
void netif_stop(const char* ifname, uint32_t take_stop_lock);
void netif_apply(NetIfConfig* record, uint32_t take_start_lock);
int netif_deconfigure(NetIfConfig* record);
int netif_set_mac(const char* ifname, const uint8_t mac[6]);
void netif_dhcp_done(const char* ifname, uint32_t arg);

// The lease of the last successful DHCP run: its time in seconds and its
// start in ticks of 10 ms. The renewal poller reads both and clears the time
// when it asks for a renewal.
uint32_t netif_lease_time();
uint32_t netif_lease_start();
void netif_lease_time_clear();
