// The switch's own IP interfaces: "eth0" (internal) and "eth1" (management).
#pragma once

#include <cstdint>

struct NetIfConfig {
  const char* name = nullptr;
  // -2 DHCP failed, -1 idle, 0 DHCP requested, 1 DHCP running, 2 DHCP bound,
  // 3 static address configured.
  int32_t state = -1;
  char address[16] = {};
  char netmask[16] = {};
  char gateway[16] = {};
};

using NetIfObserver = void (*)(const char* ifname, uint32_t arg);

void netif_init();
// 1 accepted, 0 refused.
int netif_configure(const char* ifname, uint32_t mode, const char* address, const char* netmask, const char* gateway);
// Copies the current (which = 0) or the other record; for an unknown name
// only out->state is written, as -1.
void netif_get_config(const char* ifname, NetIfConfig* out, int32_t which);
// The configured mode 0..4, or -1 for an unknown name.
int netif_get_state(const char* ifname);
int netif_observer_add(NetIfObserver fn, uint32_t arg);
void netif_observer_remove(NetIfObserver fn);
void netif_observers_notify(const char* ifname);

// Address texts. 0 ok, -1 bad; with a null out the text is only checked.
// MAC: six groups of one or two hexadecimal digits, all separated by '-' or
// all by ':'.
int mac_from_string(const char* text, uint8_t out[6]);
// Four decimal fields below 256; the first and last between 1 and 254.
int ip_from_string(const char* text, uint8_t out[4]);
// Four decimal fields below 256; a field of two or more digits may not start
// with '0'.
int ip_from_string_strict(const char* text, uint8_t out[4]);
