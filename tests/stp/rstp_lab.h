// A small lab of RSTP engines joined by in-process links. Each bridge is one
// engine with its own platform operations; a BPDU one bridge sends is framed
// as on the wire, queued, and delivered to the bridge at the other end of the
// link by pump(). Time is simulated: tick() is one second of the engines'
// port timers, so no test sleeps for protocol time.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "stp/rstp_engine.h"
#include "stp/rstp_intf.h"

namespace rstp_lab {

struct Frame {
  int bridge;  // receiving bridge
  uint16_t port;
  std::vector<uint8_t> bytes;
};

struct Sent {
  uint16_t port;
  std::vector<uint8_t> bpdu;
  uint64_t at_ms;
};

class Lab;

struct Ageing {
  uint32_t seconds;  // 0: rapid ageing ended
  uint64_t at_ms;
};

struct Bridge {
  Lab* lab = nullptr;
  int index = 0;
  RstpEngine engine{};
  uint8_t mac[6]{};
  std::array<uint32_t, kRstpPortSlots> hw_state{};
  std::array<uint32_t, kRstpPortSlots> link{};
  std::array<uint32_t, kRstpPortSlots> flushes{};
  std::array<uint32_t, kRstpPortSlots> auto_cost{};
  uint32_t full_duplex = 1;
  std::vector<Sent> sent;
  std::vector<Ageing> ageing;
  bool rapid_ageing() const { return !ageing.empty() && ageing.back().seconds != 0; }
};

struct Link {
  int a;
  uint16_t pa;
  int b;
  uint16_t pb;
  bool up;
};

class Lab {
 public:
  uint64_t now_ms = 0;
  std::vector<std::unique_ptr<Bridge>> bridges;
  std::vector<Link> links;
  std::deque<Frame> in_flight;
  bool drop_all = false;  // frames sent are recorded but not delivered
  uint64_t hop_ms = 0;    // time one frame takes across a link

  ~Lab() { rstp_engine_use(nullptr); }

  // A bridge with n ports; mac_last is the last byte of its MAC address.
  Bridge& add_bridge(uint32_t n, uint8_t mac_last, uint32_t priority = 32768) {
    auto b = std::make_unique<Bridge>();
    b->lab = this;
    b->index = static_cast<int>(bridges.size());
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, mac_last};
    std::memcpy(b->mac, mac, 6);
    b->auto_cost.fill(200000);
    b->hw_state.fill(kRstpHwForwarding);  // the chip forwards while no spanning tree runs
    rstp_engine_reset(&b->engine, ops_for(b.get()));
    bridges.push_back(std::move(b));
    Bridge& br = *bridges.back();
    use(br);
    FL_RstpStartEngine(n);
    for (uint32_t p = 1; p <= n; ++p) br.engine.member[p] = 1;
    if (priority != 32768) FE_Rstp_SetBridgePriority(priority);
    return br;
  }

  void use(Bridge& b) { rstp_engine_use(&b.engine); }
  void use(int i) { use(*bridges[i]); }

  // Joins two ports and brings both links up; returns the link index.
  int connect(int a, uint16_t pa, int b, uint16_t pb) {
    links.push_back(Link{a, pa, b, pb, true});
    set_link(a, pa, 1);
    set_link(b, pb, 1);
    pump();
    return static_cast<int>(links.size() - 1);
  }

  void cut(int link) { set_wire(link, false); }
  void restore(int link) { set_wire(link, true); }

  void set_link(int bridge, uint16_t port, uint32_t up) {
    bridges[bridge]->link[port] = up;
    use(bridge);
    FE_Rstp_PortLinkChange(0, port, up);
  }

  // Delivers every queued frame (and what the deliveries send in turn).
  // Frames cross their links in generations: those sent by one round of
  // deliveries arrive hop_ms after it.
  void pump() {
    for (int guard = 0; guard < 10000 && !in_flight.empty(); ++guard) {
      std::deque<Frame> generation;
      generation.swap(in_flight);
      now_ms += hop_ms;
      for (const Frame& f : generation) deliver(f);
    }
  }

  void deliver(const Frame& f) {
    use(f.bridge);
    const uint8_t* bpdu = nullptr;
    const int32_t len = FL_RstpFrameToBpdu(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), &bpdu);
    if (len >= 0) FE_Rstp_RcvBpdu(0, f.port, bpdu, static_cast<uint32_t>(len));
  }

  // One second of protocol time for every bridge.
  void tick() {
    now_ms += 1000;
    for (auto& b : bridges) {
      use(*b);
      FE_Rstp_TickAll();
    }
    pump();
  }

  void run(int seconds) {
    for (int i = 0; i < seconds; ++i) tick();
  }

  // Hands a raw BPDU to a bridge's port as if it came from the wire.
  uint32_t inject(int bridge, uint16_t port, const std::vector<uint8_t>& bpdu) {
    use(bridge);
    return FE_Rstp_RcvBpdu(0, port, bpdu.data(), static_cast<uint32_t>(bpdu.size()));
  }

  RstpPort& port(int bridge, uint16_t p) { return bridges[bridge]->engine.VG_RstpBridge[0].ports[p]; }
  RstpBridge& bridge_rec(int bridge) { return bridges[bridge]->engine.VG_RstpBridge[0]; }

 private:
  static Bridge* self(void* ctx) { return static_cast<Bridge*>(ctx); }

  void set_wire(int link, bool up) {
    Link& l = links[link];
    l.up = up;
    set_link(l.a, l.pa, up ? 1 : 0);
    set_link(l.b, l.pb, up ? 1 : 0);
    pump();
  }

  static std::vector<uint8_t> frame_of(const Bridge& from, const uint8_t* bpdu, uint32_t len) {
    std::vector<uint8_t> f(14 + 3 + len);
    const uint8_t dst[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
    std::memcpy(f.data(), dst, 6);
    std::memcpy(f.data() + 6, from.mac, 6);
    const uint32_t l = len + 3;
    f[12] = static_cast<uint8_t>(l >> 8);
    f[13] = static_cast<uint8_t>(l);
    f[14] = 0x42;
    f[15] = 0x42;
    f[16] = 0x03;
    std::memcpy(f.data() + 17, bpdu, len);
    if (f.size() < 60) f.resize(60, 0);
    return f;
  }

  RstpPlatformOps ops_for(Bridge* b) {
    RstpPlatformOps o{};
    o.ctx = b;
    o.tx_port = [](void*, uint16_t port) { return static_cast<int32_t>(port); };
    o.send_bpdu = [](void* ctx, uint16_t tx, const uint8_t* bpdu, uint32_t len) {
      Bridge* br = self(ctx);
      Lab* lab = br->lab;
      br->sent.push_back(Sent{tx, std::vector<uint8_t>(bpdu, bpdu + len), lab->now_ms});
      if (lab->drop_all) return;
      for (const Link& l : lab->links) {
        if (!l.up) continue;
        if (l.a == br->index && l.pa == tx) lab->in_flight.push_back(Frame{l.b, l.pb, frame_of(*br, bpdu, len)});
        if (l.b == br->index && l.pb == tx) lab->in_flight.push_back(Frame{l.a, l.pa, frame_of(*br, bpdu, len)});
      }
    };
    o.set_port_state = [](void* ctx, uint16_t port, uint32_t state) { self(ctx)->hw_state[port] = state; };
    o.flush_fdb = [](void* ctx, uint16_t port) { self(ctx)->flushes[port]++; };
    o.full_duplex = [](void* ctx, uint16_t) { return self(ctx)->full_duplex; };
    o.now_s = [](void* ctx) { return static_cast<uint32_t>(self(ctx)->lab->now_ms / 1000); };
    o.switch_mac = [](void* ctx, uint8_t mac[6]) { std::memcpy(mac, self(ctx)->mac, 6); };
    o.port_up = [](void* ctx, uint16_t port) { return self(ctx)->link[port]; };
    o.record_port = [](void*, uint16_t port) { return port; };
    o.auto_path_cost = [](void* ctx, uint16_t port) { return self(ctx)->auto_cost[port]; };
    o.link_up = [](void* ctx, uint16_t port) { return self(ctx)->link[port]; };
    o.rapid_ageing = [](void* ctx, uint32_t seconds) {
      self(ctx)->ageing.push_back(Ageing{seconds, self(ctx)->lab->now_ms});
    };
    return o;
  }
};

// Builders of raw BPDUs for injection.
struct BpduSpec {
  uint8_t version = 2;
  uint8_t type = 0x02;
  uint8_t flags = 0x0C;
  uint16_t root_prio = 32768;
  uint8_t root_mac = 0x01;
  uint32_t cost = 0;
  uint16_t bridge_prio = 32768;
  uint8_t bridge_mac = 0x01;
  uint16_t port_id = 0x8001;
  uint16_t msg_age = 0;
  uint16_t max_age = 20 * 256;
  uint16_t hello = 2 * 256;
  uint16_t fwd_delay = 15 * 256;
  uint32_t len = 36;
};

inline std::vector<uint8_t> make_bpdu(const BpduSpec& s) {
  std::vector<uint8_t> b(36, 0);
  b[2] = s.version;
  b[3] = s.type;
  b[4] = s.flags;
  b[5] = static_cast<uint8_t>(s.root_prio >> 8);
  b[6] = static_cast<uint8_t>(s.root_prio);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, s.root_mac};
  std::memcpy(&b[7], mac, 6);
  b[13] = static_cast<uint8_t>(s.cost >> 24);
  b[14] = static_cast<uint8_t>(s.cost >> 16);
  b[15] = static_cast<uint8_t>(s.cost >> 8);
  b[16] = static_cast<uint8_t>(s.cost);
  b[17] = static_cast<uint8_t>(s.bridge_prio >> 8);
  b[18] = static_cast<uint8_t>(s.bridge_prio);
  const uint8_t bmac[6] = {0x02, 0, 0, 0, 0, s.bridge_mac};
  std::memcpy(&b[19], bmac, 6);
  b[25] = static_cast<uint8_t>(s.port_id >> 8);
  b[26] = static_cast<uint8_t>(s.port_id);
  auto put = [&](int off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v >> 8);
    b[off + 1] = static_cast<uint8_t>(v);
  };
  put(27, s.msg_age);
  put(29, s.max_age);
  put(31, s.hello);
  put(33, s.fwd_delay);
  b.resize(s.len);
  return b;
}

}  // namespace rstp_lab
