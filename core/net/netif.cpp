// Interface records as configured; no address is applied to a host
// interface here.
#include "core/net/netif.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct Iface {
  const char* name;
  int mode = 0;
  NetIfConfig current;
};

std::mutex g_lock;
std::array<Iface, 2> g_ifaces{{{"eth0"}, {"eth1"}}};
std::array<std::pair<NetIfObserver, uint32_t>, 16> g_observers{};

Iface* find(const char* name) {
  if (name == nullptr) return nullptr;
  for (auto& i : g_ifaces)
    if (std::strcmp(i.name, name) == 0) return &i;
  return nullptr;
}

void copy_text(char (&dst)[16], const char* src) {
  std::snprintf(dst, sizeof dst, "%s", src != nullptr ? src : "");
}

}  // namespace

void netif_init() {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& i : g_ifaces) {
    i.current = NetIfConfig{};
    i.current.name = i.name;
  }
}

int netif_configure(const char* ifname, uint32_t mode, const char* address, const char* netmask,
                    const char* gateway) {
  if (mode > 4) return 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    Iface* i = find(ifname);
    if (i == nullptr) return 0;
    i->mode = static_cast<int>(mode);
    i->current.name = i->name;
    if (mode == 1) {
      i->current.state = 3;
      copy_text(i->current.address, address);
      copy_text(i->current.netmask, netmask);
      copy_text(i->current.gateway, gateway);
    } else {
      i->current.state = mode == 0 ? -1 : 0;
    }
  }
  netif_observers_notify(ifname);
  return 1;
}

void netif_get_config(const char* ifname, NetIfConfig* out, int32_t which) {
  if (out == nullptr) return;
  std::lock_guard<std::mutex> g(g_lock);
  Iface* i = find(ifname);
  if (i == nullptr) {
    out->state = -1;
    return;
  }
  if (which == 0) {
    *out = i->current;
  } else {
    *out = NetIfConfig{};
    out->name = i->name;
  }
}

int netif_get_state(const char* ifname) {
  std::lock_guard<std::mutex> g(g_lock);
  Iface* i = find(ifname);
  return i == nullptr ? -1 : i->mode;
}

int netif_observer_add(NetIfObserver fn, uint32_t arg) {
  if (fn == nullptr) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& o : g_observers) {
    if (o.first == nullptr) {
      o = {fn, arg};
      return 1;
    }
  }
  return 0;
}

void netif_observer_remove(NetIfObserver fn) {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& o : g_observers)
    if (o.first == fn) o = {nullptr, 0};
}

void netif_observers_notify(const char* ifname) {
  std::array<std::pair<NetIfObserver, uint32_t>, 16> copy;
  {
    std::lock_guard<std::mutex> g(g_lock);
    copy = g_observers;
  }
  for (auto& o : copy)
    if (o.first != nullptr) o.first(ifname, o.second);
}
