#include "platform/net/net_if.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/net/linux_netlink.h"
#include "platform/net/net_device.h"
#include "platform/net/netmode.h"
#include "platform/os/printf.h"

namespace {

constexpr const char* kBoardIf = "eth0";

struct Interfaces {
  std::mutex mu;
  std::map<std::string, NetIfState> state;
};

Interfaces& ifs() {
  static Interfaces* i = new Interfaces;
  return *i;
}

bool known(const char* ifname) {
  if (ifname == nullptr) return false;
  return std::strcmp(ifname, kBoardIf) == 0 || net_device_find(ifname) != nullptr;
}

// Requests on an attached device reach its TAP in lab mode.
bool real(const char* ifname) {
  return net_mode().lab && std::strcmp(ifname, kBoardIf) != 0 && net_device_find(ifname) != nullptr;
}

// -1 for a mask that is not a run of leading ones.
int prefix_of(uint32_t mask_net) {
  const uint32_t m = ntohl(mask_net);
  const int ones = std::popcount(m);
  if (ones != 0 && (m << ones) != 0) return -1;
  if (ones == 0 && m != 0) return -1;
  return ones;
}

// Failures carry the error the socket call they stand for would give.
int fail(int err) {
  errno = err;
  return -1;
}

void report(const char* ifname, const char* what, const std::string& why) {
  con_printf("%s: %s: %s\n", ifname, what, why.c_str());
}

// Lock held.
NetIfState& rec(Interfaces& i, const char* ifname) { return i.state[ifname]; }

}  // namespace

int net_if_conf(NetIfConfEntry* out, int max) {
  if (out == nullptr) return fail(EFAULT);
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  int n = 0;
  for (const auto& [name, st] : i.state) {
    for (const NetIfAddress& a : st.addrs) {
      if (n >= max) return n;
      std::snprintf(out[n].name, sizeof out[n].name, "%s", name.c_str());
      out[n].addr = a.addr;
      ++n;
    }
  }
  return n;
}

int net_if_flags_set(const char* ifname, bool up) {
  if (!known(ifname)) return fail(ENODEV);
  Interfaces& i = ifs();
  {
    std::lock_guard<std::mutex> lk(i.mu);
    if (real(ifname)) {
      std::string why;
      if (linux_net::link_updown(ifname, up, why) != 0) {
        const int err = errno != 0 ? errno : EIO;
        report(ifname, "link", why);
        return fail(err);
      }
    }
    NetIfState& st = rec(i, ifname);
    st.up = up;
    if (!up) st.gateway = 0;  // the stack drops routes through a downed interface
  }
  net_device_updown(ifname, up);
  return 0;
}

int net_if_addr_add(const char* ifname, uint32_t addr, uint32_t mask, uint32_t broadcast) {
  if (!known(ifname) || addr == 0) return -1;
  const int prefix = prefix_of(mask);
  if (prefix < 0) return -1;
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  if (real(ifname)) {
    std::string why;
    if (linux_net::addr_add(ifname, addr, prefix, broadcast, why) != 0) {
      report(ifname, "address", why);
      return -1;
    }
  }
  NetIfState& st = rec(i, ifname);
  auto it = std::find_if(st.addrs.begin(), st.addrs.end(), [&](const NetIfAddress& a) { return a.addr == addr; });
  if (it == st.addrs.end()) {
    st.addrs.push_back(NetIfAddress{addr, mask, broadcast});
  } else {
    *it = NetIfAddress{addr, mask, broadcast};
  }
  return 0;
}

int net_if_addr_delete(const char* ifname, uint32_t addr) {
  if (!known(ifname)) return fail(ENODEV);
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  NetIfState& st = rec(i, ifname);
  auto it = std::find_if(st.addrs.begin(), st.addrs.end(), [&](const NetIfAddress& a) { return a.addr == addr; });
  if (it == st.addrs.end()) return fail(EADDRNOTAVAIL);
  if (real(ifname)) {
    std::string why;
    if (linux_net::addr_delete(ifname, addr, prefix_of(it->mask), why) != 0) report(ifname, "address", why);
  }
  st.addrs.erase(it);
  return 0;
}

int net_if_hwaddr_set(const char* ifname, const uint8_t mac[6]) {
  if (!known(ifname) || mac == nullptr) return -1;
  if (net_device_find(ifname) != nullptr && net_device_set_enaddr(ifname, mac) != 0) return -1;
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  std::memcpy(rec(i, ifname).hwaddr, mac, 6);
  return 0;
}

int net_route_default_set(const char* ifname, uint32_t gateway) {
  if (!known(ifname)) return -1;
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  if (gateway != 0 && real(ifname)) {
    std::string why;
    if (linux_net::default_route_set(ifname, gateway, why) != 0) {
      report(ifname, "default route", why);
      return -1;
    }
  }
  rec(i, ifname).gateway = gateway;
  return 0;
}

void cyg_route_reinit() {
  // The stack keeps no route of its own beyond the default route of each
  // interface, which goes with the interface's flags; the kernel prunes its
  // routes itself when an address goes.
}

bool init_net(const char* ifname, const bootp* bp) {
  if (bp == nullptr || !known(ifname) || bp->bp_yiaddr == 0) return false;
  uint32_t mask = htonl(0xffffff00u);
  size_t len = 0;
  const uint8_t* p = bootp_option_find(bp, TAG_SUBNET_MASK, &len);
  if (p != nullptr && len == 4) std::memcpy(&mask, p, 4);
  uint32_t broadcast = bp->bp_yiaddr | ~mask;
  p = bootp_option_find(bp, TAG_IP_BROADCAST, &len);
  if (p != nullptr && len == 4) std::memcpy(&broadcast, p, 4);
  uint32_t gateway = 0;
  p = bootp_option_find(bp, TAG_GATEWAY, &len);
  if (p != nullptr && len >= 4) std::memcpy(&gateway, p, 4);

  if (net_if_flags_set(ifname, true) != 0) return false;
  if (net_if_addr_add(ifname, bp->bp_yiaddr, mask, broadcast) != 0) return false;
  // An unreachable gateway leaves the interface configured without a route.
  if (gateway != 0) net_route_default_set(ifname, gateway);
  return true;
}

bool net_if_state_get(const char* ifname, NetIfState* out) {
  if (out == nullptr || !known(ifname)) return false;
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  *out = rec(i, ifname);
  return true;
}

void net_if_reset() {
  Interfaces& i = ifs();
  std::lock_guard<std::mutex> lk(i.mu);
  i.state.clear();
}
