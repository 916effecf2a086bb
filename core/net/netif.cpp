#include "core/net/netif.h"

#include <cstring>

namespace {
int g_eth0_mode = 0;
int g_eth1_mode = 0;
}  // namespace

void netif_init() {}

int netif_configure(const char* ifname, uint32_t mode, const char*, const char*, const char*) {
  if (ifname == nullptr || mode > 4) return 0;
  if (std::strcmp(ifname, "eth0") == 0) {
    g_eth0_mode = static_cast<int>(mode);
  } else if (std::strcmp(ifname, "eth1") == 0) {
    g_eth1_mode = static_cast<int>(mode);
  } else {
    return 0;
  }
  return 1;
}

int netif_get_state(const char* ifname) {
  if (ifname == nullptr) return -1;
  if (std::strcmp(ifname, "eth0") == 0) return g_eth0_mode;
  if (std::strcmp(ifname, "eth1") == 0) return g_eth1_mode;
  return -1;
}
