#include "platform/net/net_device.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/netmode.h"
#include "platform/net/tap.h"
#include "platform/os/printf.h"

namespace {

constexpr size_t kMaxDevices = 4;

struct Entry {
  NetDevice* dev = nullptr;
  uint8_t enaddr[6] = {};
  bool attached = false;
  bool up = false;
  unsigned long next_key = 1;
  TapInterface* tap = nullptr;  // lab mode; never freed (its reader runs for ever)
  NetDeviceStats stats;
};

struct Stack {
  // The driver lock: every call into a driver, and the table.
  std::recursive_mutex mu;
  std::array<Entry, kMaxDevices> devices;
  NetStackRxSink sink = nullptr;
  void* sink_ctx = nullptr;
};

Stack& stack() {
  static Stack* s = new Stack;
  return *s;
}

// Lock held.
Entry* entry_of(Stack& s, const NetDevice* dev) {
  for (auto& e : s.devices)
    if (e.dev != nullptr && e.dev == dev) return &e;
  return nullptr;
}

// Lock held.
Entry* entry_named(Stack& s, const char* ifname) {
  if (ifname == nullptr) return nullptr;
  for (auto& e : s.devices)
    if (e.dev != nullptr && e.attached && std::strcmp(e.dev->if_name, ifname) == 0) return &e;
  return nullptr;
}

void tap_frame(const char* ifname, const uint8_t* frame, size_t len) { net_stack_output(ifname, frame, len); }

}  // namespace

int net_device_add(NetDevice* dev) {
  if (dev == nullptr || dev->init == nullptr || dev->if_name == nullptr) return -2;
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  if (entry_of(s, dev) != nullptr) return 0;
  Entry* slot = nullptr;
  for (auto& e : s.devices) {
    if (e.dev == nullptr) {
      slot = &e;
      break;
    }
  }
  if (slot == nullptr) return -2;
  *slot = Entry{};
  slot->dev = dev;
  if (!dev->init(dev) || !slot->attached) {
    *slot = Entry{};
    return -1;
  }
  if (net_mode().lab) {
    auto* tap = new TapInterface;
    std::string why;
    if (tap->open(dev->if_name, slot->enaddr, tap_frame, why) != 0) {
      con_printf("%s: no TAP interface (%s)\n", dev->if_name, why.c_str());
    } else if (!why.empty()) {
      con_printf("%s: %s\n", dev->if_name, why.c_str());
    }
    slot->tap = tap;
  }
  return 0;
}

NetDevice* net_device_find(const char* ifname) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_named(s, ifname);
  return e != nullptr ? e->dev : nullptr;
}

void net_stack_attach(NetDevice* dev, const uint8_t enaddr[6]) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_of(s, dev);
  if (e == nullptr || enaddr == nullptr) return;
  std::memcpy(e->enaddr, enaddr, 6);
  e->attached = true;
}

void net_stack_recv(NetDevice* dev, int total_len) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_of(s, dev);
  if (e == nullptr || dev->ops.recv == nullptr || total_len < 0) return;
  std::vector<uint8_t> frame(static_cast<size_t>(total_len));
  NetSg sg{frame.data(), total_len};
  dev->ops.recv(dev, &sg, 1);
  // Frames an interface that is down receives are lost, as on the stack.
  if (!e->up || total_len == 0) return;
  ++e->stats.rx_frames;
  if (s.sink != nullptr) s.sink(s.sink_ctx, dev->if_name, frame.data(), frame.size());
  if (e->tap != nullptr) e->tap->write(frame.data(), frame.size());
}

void net_stack_tx_done(NetDevice* dev, unsigned long, int) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_of(s, dev);
  if (e != nullptr) ++e->stats.tx_done;
}

int net_stack_output(const char* ifname, const uint8_t* frame, size_t len) {
  if (frame == nullptr || len == 0 || len > 65535) return -1;
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_named(s, ifname);
  if (e == nullptr || !e->up || e->dev->ops.send == nullptr) return -1;
  NetDevice* dev = e->dev;
  if (dev->ops.can_send != nullptr && dev->ops.can_send(dev) <= 0) return -1;
  // The driver gathers the pieces into its own buffer; it never writes them.
  NetSg sg{const_cast<uint8_t*>(frame), static_cast<int>(len)};
  ++e->stats.tx_frames;
  dev->ops.send(dev, &sg, 1, static_cast<int>(len), e->next_key++);
  return 0;
}

void net_device_updown(const char* ifname, bool up) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_named(s, ifname);
  if (e == nullptr || e->up == up) return;
  NetDevice* dev = e->dev;
  e->up = up;
  if (up) {
    if (dev->ops.start != nullptr) dev->ops.start(dev, e->enaddr, 0);
  } else {
    if (dev->ops.stop != nullptr) dev->ops.stop(dev);
  }
}

bool net_device_enaddr(const char* ifname, uint8_t out[6]) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_named(s, ifname);
  if (e == nullptr || out == nullptr) return false;
  std::memcpy(out, e->enaddr, 6);
  return true;
}

int net_device_set_enaddr(const char* ifname, const uint8_t mac[6]) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_named(s, ifname);
  if (e == nullptr || mac == nullptr) return -1;
  NetDevice* dev = e->dev;
  if (dev->ops.control != nullptr &&
      dev->ops.control(dev, ETH_DRV_SET_MAC_ADDRESS, const_cast<uint8_t*>(mac), 6) != 0) {
    return -1;
  }
  std::memcpy(e->enaddr, mac, 6);
  if (e->tap != nullptr && e->tap->set_mac(mac) != 0) return -1;
  return 0;
}

void net_stack_rx_sink_set(NetStackRxSink fn, void* ctx) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  s.sink = fn;
  s.sink_ctx = ctx;
}

NetDeviceStats net_device_stats(const char* ifname) {
  Stack& s = stack();
  std::lock_guard<std::recursive_mutex> lk(s.mu);
  Entry* e = entry_named(s, ifname);
  return e != nullptr ? e->stats : NetDeviceStats{};
}
