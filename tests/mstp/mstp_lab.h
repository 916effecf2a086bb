// MSTP engines joined by in-process links. A BPDU one bridge sends is queued
// and delivered by pump() to the port at the other end of its link; tick()
// is one second of every engine's timers, so no test sleeps.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "stp/mstp_engine.h"

namespace mstp_lab {

struct Frame {
  int bridge;
  uint16_t port;
  std::vector<uint8_t> bpdu;
};

class Lab;

struct Bridge {
  Lab* lab = nullptr;
  int index = 0;
  std::unique_ptr<MstpEngine> engine = std::make_unique<MstpEngine>();
  std::map<std::pair<uint16_t, uint32_t>, uint32_t> hw;  // (port, stg) -> kit state
  std::vector<Frame> sent;                                // what it sent (bridge = sender)
  std::map<std::pair<uint16_t, uint16_t>, int> flushes;   // (port, slot) -> flushes asked for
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
  std::vector<std::unique_ptr<Bridge>> bridges;
  std::vector<Link> links;
  std::deque<Frame> in_flight;

  ~Lab() { mstp_engine_use(nullptr); }

  void use(int i) { mstp_engine_use(bridges[i]->engine.get()); }

  // A bridge with n ports and MAC 02:00:00:00:00:<mac_last>, defaults set;
  // setup runs on it before the engine starts (mapping, priorities).
  template <typename Setup>
  Bridge& add_bridge(uint32_t n, uint8_t mac_last, Setup setup) {
    auto b = std::make_unique<Bridge>();
    b->lab = this;
    b->index = static_cast<int>(bridges.size());
    b->engine->ops = MstpPlatformOps{b.get(), &tx_port, &send, &set_state, &flush, nullptr};
    bridges.push_back(std::move(b));
    use(static_cast<int>(bridges.size() - 1));
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, mac_last};
    FL_SetDefaults();
    setup();
    FL_MstpStartEngine(n, mac);
    return *bridges.back();
  }

  int connect(int a, uint16_t pa, int b, uint16_t pb) {
    links.push_back(Link{a, pa, b, pb, true});
    use(a);
    FL_MstpPortStateChange(pa, 1);
    use(b);
    FL_MstpPortStateChange(pb, 1);
    pump();
    return static_cast<int>(links.size() - 1);
  }

  void cut(int link) {
    Link& l = links[link];
    l.up = false;
    use(l.a);
    FL_MstpPortStateChange(l.pa, 0);
    use(l.b);
    FL_MstpPortStateChange(l.pb, 0);
    pump();
  }

  void pump() {
    for (int guard = 0; guard < 100000 && !in_flight.empty(); ++guard) {
      Frame f = std::move(in_flight.front());
      in_flight.pop_front();
      use(f.bridge);
      FL_MstpRcvBpdu(f.port, f.bpdu.data(), static_cast<uint16_t>(f.bpdu.size()));
    }
  }

  void tick() {
    for (size_t i = 0; i < bridges.size(); ++i) {
      use(static_cast<int>(i));
      FL_MstpTimerTick();
    }
    pump();
  }

  void run(int seconds) {
    for (int i = 0; i < seconds; ++i) tick();
  }

  MstpPortTree& tree(int bridge, uint16_t port, uint16_t slot) { return bridges[bridge]->engine->PortXstParam[port][slot]; }
  MstpTree& bridge_tree(int bridge, uint16_t slot) { return bridges[bridge]->engine->trees[slot]; }

 private:
  static int32_t tx_port(void*, uint16_t port) { return port; }
  static uint32_t send(void* ctx, uint16_t port, const uint8_t* bpdu, uint32_t len, uint32_t) {
    auto* b = static_cast<Bridge*>(ctx);
    b->sent.push_back(Frame{b->index, port, std::vector<uint8_t>(bpdu, bpdu + len)});
    for (const Link& l : b->lab->links) {
      if (!l.up) continue;
      if (l.a == b->index && l.pa == port) b->lab->in_flight.push_back(Frame{l.b, l.pb, {bpdu, bpdu + len}});
      if (l.b == b->index && l.pb == port) b->lab->in_flight.push_back(Frame{l.a, l.pa, {bpdu, bpdu + len}});
    }
    return 0;
  }
  static void set_state(void* ctx, uint16_t port, uint32_t stg, uint32_t state) {
    static_cast<Bridge*>(ctx)->hw[{port, stg}] = state;
  }
  static void flush(void* ctx, uint16_t port, uint16_t slot) { static_cast<Bridge*>(ctx)->flushes[{port, slot}]++; }
};

}  // namespace mstp_lab
