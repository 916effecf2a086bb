#include "platform/kit/linkscan.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/os/os.h"

namespace {

constexpr size_t kMaxCallbacks = 16;
constexpr int kLinkThreadPriority = 8;
constexpr size_t kLinkStack = 65536;

struct PortSeen {
  bool up = false;
  int speed = 0;
  int duplex = 0;
};

struct LinkscanState {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<bcmx_linkscan_cb_t> callbacks;
  bcmx_linkscan_cb_t running = nullptr;  // inside its call now
  OsThread* thread = nullptr;
  std::array<PortSeen, BCM_UNIT_PORTS> seen{};
};

// Never destroyed: the link-scan thread may still wait on it at exit.
LinkscanState& ls() {
  static LinkscanState* s = new LinkscanState;
  return *s;
}

void report(LinkscanState& s, bcmx_lport_t lport, const bcm_port_info_t& info) {
  std::unique_lock<std::mutex> lk(s.mu);
  const std::vector<bcmx_linkscan_cb_t> snapshot = s.callbacks;
  for (const bcmx_linkscan_cb_t cb : snapshot) {
    // Skip one removed while an earlier callback ran.
    if (std::find(s.callbacks.begin(), s.callbacks.end(), cb) == s.callbacks.end()) continue;
    s.running = cb;
    lk.unlock();
    bcm_port_info_t copy = info;  // a callback must not spoil the next one's view
    cb(lport, &copy);
    lk.lock();
    s.running = nullptr;
    clk_notify_all(s.cv);
  }
}

void scan_once(LinkscanState& s) {
  for (bcm_port_t port = 0; port < BCM_UNIT_PORTS; ++port) {
    if (port == BCM_CPU_PORT) continue;
    bcm_port_info_t info;
    if (bcm_port_info_get(0, port, &info) != BCM_E_NONE) continue;
    const bool up = info.linkstatus == BCM_PORT_LINK_STATUS_UP;
    PortSeen& seen = s.seen[static_cast<size_t>(port)];
    const bool changed =
        up != seen.up || (up && (info.speed != seen.speed || info.duplex != seen.duplex));
    if (!changed) continue;
    seen.up = up;
    seen.speed = info.speed;
    seen.duplex = info.duplex;
    report(s, bcmx_unit_port_to_lport(0, port), info);
  }
}

void link_thread(void* /*arg*/) {
  LinkscanState& s = ls();
  std::mutex sleep_mu;
  std::condition_variable sleep_cv;
  for (;;) {
    scan_once(s);
    std::unique_lock<std::mutex> lk(sleep_mu);
    clk_wait_until(lk, sleep_cv, clk_deadline_after_us(kLinkscanIntervalUs), [] { return false; });
  }
}

}  // namespace

int bcmx_linkscan_register(bcmx_linkscan_cb_t callback) {
  if (callback == nullptr) return BCM_E_PARAM;
  LinkscanState& s = ls();
  std::lock_guard<std::mutex> lk(s.mu);
  if (std::find(s.callbacks.begin(), s.callbacks.end(), callback) != s.callbacks.end()) {
    return BCM_E_EXISTS;
  }
  if (s.callbacks.size() >= kMaxCallbacks) return BCM_E_RESOURCE;
  if (s.thread == nullptr) {
    s.thread = os_thread_create("bcmLINK", kLinkThreadPriority, kLinkStack, link_thread, nullptr);
    if (s.thread == nullptr) return BCM_E_MEMORY;
    os_thread_resume(s.thread);
  }
  s.callbacks.push_back(callback);
  return BCM_E_NONE;
}

int bcmx_linkscan_unregister(bcmx_linkscan_cb_t callback) {
  LinkscanState& s = ls();
  std::unique_lock<std::mutex> lk(s.mu);
  auto it = std::find(s.callbacks.begin(), s.callbacks.end(), callback);
  if (it == s.callbacks.end()) return BCM_E_NOT_FOUND;
  s.callbacks.erase(it);
  if (os_thread_self() != s.thread) {
    clk_wait_until(lk, s.cv, kClkForever, [&] { return s.running != callback; });
  }
  return BCM_E_NONE;
}
