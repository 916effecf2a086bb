// A small lab of LLDP agents joined by in-process links, without the chip
// model. Each agent is one LLDP engine on its own platform operations: no
// threads (the lab polls the engine), its own timers on the lab's clock, and
// frames that cross the links to the agent at the other end. The engine is
// one record, so the lab swaps the agents' records in and out of it; call
// use() before calling the engine's interface for an agent.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_platform.h"

namespace lldp_lab {

using Bytes = std::vector<uint8_t>;

struct Timer {
  wpTimerCallback callback = nullptr;
  void* arg = nullptr;
  uint64_t due_ms = 0;
  bool running = false;
  bool deleted = false;
};

struct Sent {
  uint16_t port;
  Bytes frame;
  uint64_t at_ms;
};

class Lab;

struct Agent {
  Lab* lab = nullptr;
  int index = 0;
  uint32_t ports = 0;
  uint8_t mac[6]{};
  uint8_t ip[4]{};
  LldpEngine engine{};  // the engine's record while another agent is in use
  std::vector<uint32_t> link;
  std::vector<std::unique_ptr<Timer>> timers;
  std::vector<Sent> sent;
  bool silent = false;  // frames sent are recorded but not delivered

  // The LLDPDUs (after the Ethernet header) sent on a port.
  std::vector<Bytes> lldpdus(uint16_t port) const {
    std::vector<Bytes> out;
    for (const Sent& s : sent) {
      if (s.port == port && s.frame.size() > 14) out.emplace_back(s.frame.begin() + 14, s.frame.end());
    }
    return out;
  }
};

struct Link {
  int a;
  uint16_t pa;
  int b;
  uint16_t pb;
};

struct Frame {
  int agent;  // receiving agent
  uint16_t port;
  Bytes bytes;
};

class Lab {
 public:
  uint64_t now_ms = 0;
  std::vector<std::unique_ptr<Agent>> agents;
  std::vector<Link> links;
  std::deque<Frame> in_flight;

  Lab() { lldp_debug_level_set(-1); }
  ~Lab() {
    for (auto& a : agents) {
      use(*a);
      FE_LLDP_Stop();
      FE_LLDP_UnInit();
      a->engine = g_lldp;
    }
    current_ = nullptr;
    lldp_debug_level_set(1);
  }

  // A started agent with n ports; mac_last is the last byte of its MAC
  // address and of its management address 10.0.0.x.
  Agent& add_agent(uint32_t n, uint8_t mac_last) {
    park();
    auto a = std::make_unique<Agent>();
    a->lab = this;
    a->index = static_cast<int>(agents.size());
    a->ports = n;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, mac_last};
    std::memcpy(a->mac, mac, 6);
    const uint8_t ip[4] = {10, 0, 0, mac_last};
    std::memcpy(a->ip, ip, 4);
    a->link.assign(n, 0);
    agents.push_back(std::move(a));
    Agent& agent = *agents.back();
    lldp_engine_init(ops_for(&agent));
    FE_LLDP_Start();
    current_ = &agent;
    return agent;
  }

  // Swaps the agent's engine record in.
  void use(Agent& a) {
    if (current_ == &a) return;
    park();
    g_lldp = a.engine;
    current_ = &a;
  }
  void use(int i) { use(*agents[static_cast<size_t>(i)]); }

  // Joins two ports and brings both links up.
  void connect(int a, uint16_t pa, int b, uint16_t pb) {
    links.push_back(Link{a, pa, b, pb});
    set_link(a, pa, 1);
    set_link(b, pb, 1);
    settle();
  }

  void set_link(int agent, uint16_t port, uint32_t up) {
    Agent& a = *agents[static_cast<size_t>(agent)];
    a.link[port] = up;
    use(a);
    lldp_port_link_event(port, up);
    lldp_engine_poll();
  }

  // Handles every queued event of every agent and delivers every frame in
  // flight (and what the deliveries send in turn).
  void settle() {
    for (int guard = 0; guard < 1000; ++guard) {
      for (auto& a : agents) {
        use(*a);
        lldp_engine_poll();
      }
      if (in_flight.empty()) return;
      std::deque<Frame> generation;
      generation.swap(in_flight);
      for (const Frame& f : generation) {
        use(f.agent);
        lldp_rx_frame(f.port, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
      }
    }
  }

  // One second of time for every agent: due timers run, then the lab settles.
  void tick() {
    now_ms += 1000;
    for (auto& a : agents) {
      use(*a);
      run_due_timers(*a);
    }
    settle();
  }

  void run(int seconds) {
    for (int i = 0; i < seconds; ++i) tick();
  }

 private:
  Agent* current_ = nullptr;

  void park() {
    if (current_ != nullptr) current_->engine = g_lldp;
  }

  void run_due_timers(Agent& a) {
    for (;;) {
      Timer* next = nullptr;
      for (auto& t : a.timers) {
        if (t->running && !t->deleted && t->due_ms <= now_ms && (next == nullptr || t->due_ms < next->due_ms)) {
          next = t.get();
        }
      }
      if (next == nullptr) break;
      next->running = false;
      next->callback(reinterpret_cast<wpTimer*>(next), next->arg);
    }
    std::erase_if(a.timers, [](const std::unique_ptr<Timer>& t) { return t->deleted; });
  }

  static Agent* self(void* ctx) { return static_cast<Agent*>(ctx); }
  static Timer* timer_of(wpTimer* t) { return reinterpret_cast<Timer*>(t); }

  static LldpPlatformOps ops_for(Agent* a) {
    LldpPlatformOps o{};
    o.ctx = a;
    o.port_count = [](void* ctx) { return self(ctx)->ports; };
    o.rx_start = [](void*) { return 0; };
    o.rx_stop = [](void*) { return 0; };
    o.link_watch = [](void*) { return 0; };
    o.link_unwatch = [](void*) {};
    o.link_up = [](void* ctx, uint16_t port) { return static_cast<int>(self(ctx)->link[port]); };
    o.send_frame = [](void* ctx, uint16_t port, const uint8_t* frame, uint32_t len) {
      Agent* from = self(ctx);
      Lab* lab = from->lab;
      Bytes bytes(frame, frame + len);
      from->sent.push_back(Sent{port, bytes, lab->now_ms});
      if (from->silent || from->link[port] == 0) return 0;
      if (bytes.size() < 60) bytes.resize(60, 0);
      bytes.resize(bytes.size() + 4, 0);  // the CRC
      for (const Link& l : lab->links) {
        if (l.a == from->index && l.pa == port) lab->in_flight.push_back(Frame{l.b, l.pb, bytes});
        if (l.b == from->index && l.pb == port) lab->in_flight.push_back(Frame{l.a, l.pa, bytes});
      }
      return 0;
    };
    o.switch_mac = [](void* ctx, uint8_t mac[6]) { std::memcpy(mac, self(ctx)->mac, 6); };
    o.port_mac = [](void* ctx, uint16_t port, uint8_t mac[6]) {
      std::memcpy(mac, self(ctx)->mac, 6);
      mac[4] = static_cast<uint8_t>(port + 1);
    };
    o.port_phy = [](void*, uint16_t, LldpPortPhy* out) {
      *out = LldpPortPhy{1, 0x0c01, 16, 1518};
      return 0;
    };
    o.mgmt_ipv4 = [](void* ctx, uint8_t addr[4]) {
      std::memcpy(addr, self(ctx)->ip, 4);
      return 0;
    };
    o.now_s = [](void* ctx) { return static_cast<uint32_t>(self(ctx)->lab->now_ms / 1000); };
    o.timer_create = [](void* ctx, wpTimerCallback callback, void* arg) {
      auto t = std::make_unique<Timer>();
      t->callback = callback;
      t->arg = arg;
      auto* handle = reinterpret_cast<wpTimer*>(t.get());
      self(ctx)->timers.push_back(std::move(t));
      return handle;
    };
    o.timer_start = [](void* ctx, wpTimer* timer, uint32_t ms) {
      Timer* t = timer_of(timer);
      t->due_ms = self(ctx)->lab->now_ms + (ms < kWpTimerMinMs ? kWpTimerMinMs : ms);
      t->running = true;
    };
    o.timer_delete = [](void*, wpTimer* timer) {
      Timer* t = timer_of(timer);
      t->running = false;
      t->deleted = true;
    };
    o.start_thread = nullptr;
    return o;
  }
};

}  // namespace lldp_lab
