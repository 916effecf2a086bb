// IGMP snooping on a switch of records, without the chip model: the lab's
// platform operations keep the multicast entries snooping programs and the
// frames it sends, hold the VLAN membership, and move time (the one-second
// ticks and the pending-leave timer) only when the test calls tick() or
// advance_ms(). Snooping itself is the one subsystem of the program;
// a lab switches it on and, when it ends, off and back to the switch's
// operations.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "igmp/igmp.h"
#include "igmp/igmp_lock.h"
#include "igmp/igmp_platform.h"
#include "tests/igmp/igmp_frames.h"

namespace igmp_lab {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

using igmp_frames::ip;

struct Sent {
  uint32_t port;
  uint32_t vid;
  bool untagged;
  Bytes frame;

  uint8_t type() const { return frame.size() > 34 ? frame[34] : 0; }
  uint32_t ip_at(size_t at) const {
    return (uint32_t{frame[at]} << 24) | (uint32_t{frame[at + 1]} << 16) | (uint32_t{frame[at + 2]} << 8) |
           frame[at + 3];
  }
  uint32_t ip_src() const { return ip_at(26); }
  uint32_t ip_dst() const { return ip_at(30); }
};

class Lab {
 public:
  static constexpr uint32_t kPorts = 8;
  static constexpr uint32_t kOwnIp = ip(10, 0, 0, 5);

  std::map<std::pair<Mac, uint32_t>, std::set<uint32_t>> entries;  // (MAC, VLAN) -> ports
  std::vector<Sent> sent;
  std::map<uint32_t, std::pair<IgmpPorts, IgmpPorts>> vlans;  // VLAN -> members, untagged
  bool chip_on = false;
  uint64_t now_ms = 1'000'000;      // the lab's clock
  uint64_t leave_at = UINT64_MAX;  // when the pending-leave timer goes off

  Lab() {
    igmp_lock_create();
    IgmpPorts all{};
    for (uint32_t p = 1; p <= kPorts; ++p) igmp_ports_add(all, p);
    vlans[1] = {all, all};
    ops_ = ops_for(this);
    igmp_platform_use(&ops_);
    for (uint32_t c : {IGMP_P_PROXY, IGMP_P_QUERIER, IGMP_P_IMMEDIATE_LEAVE}) igmp_param_set(c, 0);
    igmp_param_set(IGMP_P_ROBUSTNESS, 2);
    igmp_param_set(IGMP_P_QUERY_INTERVAL, 125);
    igmp_param_set(IGMP_P_RESPONSE_INTERVAL, 10);
    igmp_param_set(IGMP_P_LMQ_INTERVAL, 1);
    igmp_param_set(IGMP_P_LMQ_COUNT, 2);
    igmp_router_ports() = IgmpPorts{};
    // Router ports an earlier lab learned are not this one's.
    igmp_vlan_table_free_all();
    igmp_snooping_enable_set(1);
  }
  ~Lab() {
    igmp_snooping_enable_set(0);
    igmp_platform_use(nullptr);
  }
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // n seconds: the pending-leave timer goes off at its time, the
  // one-second ticks at the end of each second.
  void tick(uint32_t n = 1) {
    for (uint32_t i = 0; i < n; ++i) advance_ms(1000);
  }
  void advance_ms(uint64_t ms) {
    const uint64_t end = now_ms + ms;
    while (now_ms < end) {
      const uint64_t second = (now_ms / 1000 + 1) * 1000;
      const uint64_t next = std::min({end, second, leave_at});
      now_ms = next;
      if (now_ms == leave_at) {
        leave_at = UINT64_MAX;
        igmp_leave_timer_fire();
      }
      if (now_ms == second) {
        igmp_timer_tick_once();
        igmp_proxy_tick_once();
      }
    }
  }

  // A frame from a port; an untagged one belongs to vid (the port's PVID).
  int receive(uint32_t port, const Bytes& frame, uint32_t vid = 1) {
    return igmp_frame_receive(frame.data(), static_cast<uint32_t>(frame.size()), port, vid);
  }

  // The ports of the group's multicast entry in VLAN 1; empty when there is none.
  std::vector<uint32_t> entry_ports(uint32_t group) const {
    uint8_t mac[6];
    igmp_group_mac(group, mac);
    Mac key{};
    std::memcpy(key.data(), mac, 6);
    auto it = entries.find({key, 1});
    if (it == entries.end()) return {};
    return {it->second.begin(), it->second.end()};
  }

  // The frames the switch itself sent (its own IPv4 source), taken.
  std::vector<Sent> take_own() {
    std::vector<Sent> out;
    for (Sent& s : sent) {
      if (s.ip_src() == kOwnIp) out.push_back(std::move(s));
    }
    sent.clear();
    return out;
  }

  // An untagged IGMP frame from a host: type, group, IPv4 destination and source.
  static Bytes frame(uint8_t type, uint32_t group, uint32_t dst, uint32_t src) {
    return igmp_frames::frame(static_cast<uint8_t>(src), type, group, dst, src);
  }
  static Bytes report(uint32_t group, uint8_t host) { return frame(0x16, group, group, ip(10, 0, 1, host)); }
  static Bytes leave(uint32_t group, uint8_t host) { return frame(0x17, group, ip(224, 0, 0, 2), ip(10, 0, 1, host)); }
  static Bytes general_query(uint32_t src) { return frame(0x11, 0, ip(224, 0, 0, 1), src); }

 private:
  IgmpPlatformOps ops_{};

  static Lab* self(void* ctx) { return static_cast<Lab*>(ctx); }
  static std::pair<Mac, uint32_t> key(const uint8_t mac[6], uint32_t vid) {
    Mac m{};
    std::memcpy(m.data(), mac, 6);
    return {m, vid};
  }

  static IgmpPlatformOps ops_for(Lab* lab) {
    IgmpPlatformOps o{};
    o.ctx = lab;
    o.port_count = [](void*) { return kPorts; };
    o.mcast_create = [](void* ctx, const uint8_t mac[6], uint32_t vid, const IgmpPorts& ports) {
      std::set<uint32_t>& e = self(ctx)->entries[key(mac, vid)];
      e.clear();
      for (uint32_t p = 1; p <= kPorts; ++p) {
        if (igmp_ports_test(ports, p)) e.insert(p);
      }
    };
    o.mcast_remove = [](void* ctx, const uint8_t mac[6], uint32_t vid) { self(ctx)->entries.erase(key(mac, vid)); };
    o.mcast_join = [](void* ctx, const uint8_t mac[6], uint32_t vid, uint32_t port) {
      self(ctx)->entries[key(mac, vid)].insert(port);
      return 1;
    };
    o.mcast_leave = [](void* ctx, const uint8_t mac[6], uint32_t vid, uint32_t port) {
      auto it = self(ctx)->entries.find(key(mac, vid));
      if (it != self(ctx)->entries.end()) it->second.erase(port);
      return 1;
    };
    o.log_port = [](void*, uint32_t port) { return static_cast<int32_t>(port); };
    o.mcast_ports = [](void* ctx, const uint8_t mac[6], uint32_t vid, IgmpPorts* out) {
      auto it = self(ctx)->entries.find(key(mac, vid));
      if (it == self(ctx)->entries.end()) return -1;
      *out = IgmpPorts{};
      for (uint32_t p : it->second) igmp_ports_add(*out, p);
      return 0;
    };
    o.port_forwarding = [](void*, uint32_t) { return 1; };
    o.send_frame = [](void* ctx, uint32_t port, uint32_t vid, bool untagged, const uint8_t* f, uint32_t len) {
      self(ctx)->sent.push_back(Sent{port, vid, untagged, Bytes(f, f + len)});
    };
    o.vlan_list = [](void* ctx, uint16_t* vids, uint32_t max) {
      uint32_t n = 0;
      for (const auto& [vid, ports] : self(ctx)->vlans) {
        if (n < max) vids[n] = static_cast<uint16_t>(vid);
        ++n;
      }
      return n;
    };
    o.vlan_ports = [](void* ctx, uint32_t vid, IgmpPorts* m, IgmpPorts* u) {
      auto it = self(ctx)->vlans.find(vid);
      if (it == self(ctx)->vlans.end()) return false;
      *m = it->second.first;
      *u = it->second.second;
      return true;
    };
    o.chip_snooping = [](void* ctx, bool on, const IgmpPorts*) { self(ctx)->chip_on = on; };
    o.rx_start = [](void*) { return 0; };
    o.rx_stop = [](void*) {};
    o.ticks_start = [](void*) { return 0; };
    o.ticks_stop = [](void* ctx) { self(ctx)->leave_at = UINT64_MAX; };
    o.now_ms = [](void* ctx) { return self(ctx)->now_ms; };
    o.leave_timer_arm = [](void* ctx, uint32_t ms) {
      self(ctx)->leave_at = self(ctx)->now_ms + std::max<uint32_t>(ms, 10);
    };
    o.switch_mac = [](void*, uint8_t mac[6]) {
      const uint8_t own[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
      std::memcpy(mac, own, 6);
    };
    o.local_ip = [](void*) { return kOwnIp; };
    return o;
  }
};

}  // namespace igmp_lab
