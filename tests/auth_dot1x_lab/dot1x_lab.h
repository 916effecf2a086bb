// The 802.1X authenticator on a switch of records, without the chip model:
// the lab's platform operations keep the frames sent per port and each
// port's authorisation mode, hold the links, and run the authenticator's
// one-shot timers on the lab's own clock, moved by advance(). The
// authenticator is one subsystem of the program: the first lab starts it,
// later ones bring it back to its defaults.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "auth/dot1X_platform.h"

namespace dot1x_lab {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint8_t port;
  Bytes frame;
  uint8_t eap_code() const { return frame.size() > 18 ? frame[18] : 0; }
  uint8_t eap_id() const { return frame.size() > 19 ? frame[19] : 0; }
  uint8_t eap_type() const { return frame.size() > 22 ? frame[22] : 0; }
};

struct Timer {
  wpTimerExCallback callback = nullptr;
  void* cookie = nullptr;
  uint64_t due_ms = 0;
  bool running = false;
};

class Lab {
 public:
  static constexpr uint32_t kPorts = 8;

  uint64_t now_ms = 0;
  std::array<uint32_t, kPorts> link{};
  std::array<uint32_t, kPorts> auth_mode{};  // 0 until the authenticator sets one
  std::vector<Sent> sent;
  std::vector<std::unique_ptr<Timer>> timers;

  Lab() {
    ops_ = ops_for(this);
    dot1X_PlatformUse(&ops_);
    dot1X_SetTxHook(nullptr);
    static const bool started = dot1X_EventInit(static_cast<uint8_t>(kPorts + 2)) == 0;
    started_ = started;
    uint8_t all[kDot1xBitmapMax];
    std::fill(std::begin(all), std::end(all), 0xff);
    dot1X_SetGlobalState(0);
    dot1X_DisablePorts(all);
    for (uint8_t p = 0; p < kPorts; ++p) dot1X_PortStatusChange(p, 1, 0);
    dot1X_ResetStaticConfig();
    sent.clear();
    auth_mode.fill(0);
  }
  ~Lab() {
    uint8_t all[kDot1xBitmapMax];
    std::fill(std::begin(all), std::end(all), 0xff);
    dot1X_SetGlobalState(0);
    dot1X_DisablePorts(all);
    dot1X_PlatformUse(nullptr);
  }
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  bool started() const { return started_; }

  void set_link(uint8_t port, uint32_t up) {
    link[port] = up;
    dot1X_PortStatusChange(port, 1, static_cast<uint8_t>(up));
  }

  // 802.1X on, the port with link and enabled, under the given control.
  void start_port(uint8_t port, uint32_t control) {
    dot1X_SetGlobalState(1);
    set_link(port, 1);
    uint8_t ports[kDot1xBitmapMax] = {};
    ports[port / 8] = static_cast<uint8_t>(1u << (port % 8));
    dot1X_EnablePorts(ports);
    dot1X_SetPortControl(port, control);
  }

  // Runs the timers due within the next ms, in expiry order.
  void advance(uint64_t ms) {
    const uint64_t end = now_ms + ms;
    for (;;) {
      Timer* next = nullptr;
      for (auto& t : timers) {
        if (t->running && t->due_ms <= end && (next == nullptr || t->due_ms < next->due_ms)) next = t.get();
      }
      if (next == nullptr) break;
      now_ms = next->due_ms;
      next->running = false;
      next->callback(next->cookie);
    }
    now_ms = end;
  }

  // An EAPOL frame from the supplicant on the port.
  void receive(uint8_t port, uint8_t type, const Bytes& body = {}) {
    Bytes f = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x88, 0x8e, 0x02, type,
               static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    while (f.size() < 60) f.push_back(0);
    dot1X_RxFrame(port + 1u, std::span<const uint8_t>(f.data(), f.size()));
  }

  std::vector<Sent> take() {
    std::vector<Sent> out;
    out.swap(sent);
    return out;
  }

 private:
  Dot1xPlatformOps ops_{};
  bool started_ = false;

  static Lab* self(void* ctx) { return static_cast<Lab*>(ctx); }
  static Timer* timer_of(wpTimer* t) { return reinterpret_cast<Timer*>(t); }

  static Dot1xPlatformOps ops_for(Lab* lab) {
    Dot1xPlatformOps o{};
    o.ctx = lab;
    o.port_count = [](void*) { return kPorts; };
    o.link = [](void* ctx, uint8_t port, uint32_t* up) {
      if (port >= kPorts) return -1;
      *up = self(ctx)->link[port];
      return 0;
    };
    o.send_frame = [](void* ctx, uint8_t port, const uint8_t* frame, uint32_t len) {
      self(ctx)->sent.push_back(Sent{port, Bytes(frame, frame + len)});
      return 0;
    };
    o.port_mac = [](void*, uint8_t k, uint8_t mac[6]) {
      const uint8_t base[6] = {0x02, 0x00, 0x00, 0x00, 0x01, k};
      std::copy(base, base + 6, mac);
    };
    o.set_auth_mode = [](void* ctx, uint8_t port, uint32_t mode) {
      if (port < kPorts) self(ctx)->auth_mode[port] = mode;
    };
    o.octets = [](void*, uint8_t, bool) { return 0u; };
    o.now_s = [](void* ctx) { return static_cast<uint32_t>(self(ctx)->now_ms / 1000); };
    o.timer_create = [](void* ctx, wpTimerExCallback callback) {
      auto t = std::make_unique<Timer>();
      t->callback = callback;
      auto* handle = reinterpret_cast<wpTimer*>(t.get());
      self(ctx)->timers.push_back(std::move(t));
      return handle;
    };
    o.timer_start = [](void* ctx, wpTimer* timer, uint32_t ms, void* cookie) {
      Timer* t = timer_of(timer);
      t->cookie = cookie;
      t->due_ms = self(ctx)->now_ms + (ms < kWpTimerMinMs ? kWpTimerMinMs : ms);
      t->running = true;
    };
    o.timer_stop = [](void*, wpTimer* timer) { timer_of(timer)->running = false; };
    o.timer_delete = [](void* ctx, wpTimer* timer) {
      std::erase_if(self(ctx)->timers, [timer](const std::unique_ptr<Timer>& t) { return t.get() == timer_of(timer); });
    };
    o.rx_start = [](void*) { return 0; };
    o.link_watch = [](void*) { return 0; };
    o.nas_address = [](void*) { return 0x0a000005u; };
    return o;
  }
};

}  // namespace dot1x_lab
