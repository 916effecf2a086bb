#include "platform/net/ip_stack.h"

#include <atomic>
#include <cstdio>

#include "platform/net/linux_netlink.h"
#include "platform/net/netmode.h"

namespace {
// The stack's start values.
std::atomic<uint32_t> g_ttl{64};
std::atomic<uint32_t> g_forwarding{0};
}  // namespace

uint32_t ip_stack_default_ttl() { return g_ttl.load(); }

void ip_stack_default_ttl_set(uint32_t ttl) {
  g_ttl.store(ttl);
  // The kernel takes 1-255 only; other values stay recorded.
  if (net_mode().lab && ttl >= 1 && ttl <= 255) {
    char text[8];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(ttl));
    linux_net::sysctl_net_write("ipv4/ip_default_ttl", text);
  }
}

uint32_t ip_stack_forwarding() { return g_forwarding.load(); }

void ip_stack_forwarding_set(uint32_t on) {
  g_forwarding.store(on);
  if (net_mode().lab) linux_net::sysctl_net_write("ipv4/ip_forward", on != 0 ? "1" : "0");
}
