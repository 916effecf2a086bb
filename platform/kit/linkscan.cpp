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

using PortView = std::array<PortSeen, BCM_UNIT_PORTS>;

// A callback and what it was last told of each port. A new one starts with
// every port down, so it hears of the links already up and never misses the
// first change after them.
struct Subscriber {
  bcmx_linkscan_cb_t cb = nullptr;
  PortView told{};
};

struct LinkscanState {
  std::mutex mu;
  std::condition_variable cv;       // a callback finished
  std::condition_variable wake_cv;  // scan now
  bool wake = false;
  std::vector<Subscriber> subscribers;
  bcmx_linkscan_cb_t running = nullptr;  // inside its call now
  OsThread* thread = nullptr;
};

// Never destroyed: the link-scan thread may still wait on it at exit.
LinkscanState& ls() {
  static LinkscanState* s = new LinkscanState;
  return *s;
}

std::vector<Subscriber>::iterator find_subscriber(LinkscanState& s, bcmx_linkscan_cb_t cb) {
  return std::find_if(s.subscribers.begin(), s.subscribers.end(), [cb](const Subscriber& sub) { return sub.cb == cb; });
}

bool differs(const PortSeen& a, const PortSeen& b) {
  return a.up != b.up || (a.up && (a.speed != b.speed || a.duplex != b.duplex));
}

// Tells each callback whose view of the port differs from info. Called and
// returns with lk held; released around each call.
void report(LinkscanState& s, std::unique_lock<std::mutex>& lk, bcm_port_t port, const bcm_port_info_t& info) {
  const PortSeen now{info.linkstatus == BCM_PORT_LINK_STATUS_UP, info.speed, info.duplex};
  std::vector<bcmx_linkscan_cb_t> due;
  for (Subscriber& sub : s.subscribers) {
    PortSeen& told = sub.told[static_cast<size_t>(port)];
    if (!differs(now, told)) continue;
    told = now;
    due.push_back(sub.cb);
  }
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(0, port);
  for (const bcmx_linkscan_cb_t cb : due) {
    // Skip one removed while an earlier callback ran.
    if (find_subscriber(s, cb) == s.subscribers.end()) continue;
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
  std::unique_lock<std::mutex> lk(s.mu);
  s.wake = false;
  for (bcm_port_t port = 0; port < BCM_UNIT_PORTS; ++port) {
    if (port == BCM_CPU_PORT) continue;
    bcm_port_info_t info;
    lk.unlock();
    const int rv = bcm_port_info_get(0, port, &info);
    lk.lock();
    if (rv != BCM_E_NONE) continue;
    report(s, lk, port, info);
  }
}

void link_thread(void* /*arg*/) {
  LinkscanState& s = ls();
  for (;;) {
    scan_once(s);
    // The poll is the fallback: a wire that reports its change wakes the
    // scan at once.
    std::unique_lock<std::mutex> lk(s.mu);
    clk_wait_until(lk, s.wake_cv, clk_deadline_after_us(kLinkscanIntervalUs), [&s] { return s.wake; });
  }
}

void wake_locked(LinkscanState& s) {
  s.wake = true;
  clk_notify_all(s.wake_cv);
}

}  // namespace

int bcmx_linkscan_register(bcmx_linkscan_cb_t callback) {
  if (callback == nullptr) return BCM_E_PARAM;
  LinkscanState& s = ls();
  std::lock_guard<std::mutex> lk(s.mu);
  if (find_subscriber(s, callback) != s.subscribers.end()) return BCM_E_EXISTS;
  if (s.subscribers.size() >= kMaxCallbacks) return BCM_E_RESOURCE;
  if (s.thread == nullptr) {
    s.thread = os_thread_create("bcmLINK", kLinkThreadPriority, kLinkStack, link_thread, nullptr);
    if (s.thread == nullptr) return BCM_E_MEMORY;
    os_thread_resume(s.thread);
  }
  s.subscribers.push_back(Subscriber{callback, {}});
  // Tell it of the links already up without waiting for the next poll.
  wake_locked(s);
  return BCM_E_NONE;
}

int bcmx_linkscan_unregister(bcmx_linkscan_cb_t callback) {
  LinkscanState& s = ls();
  std::unique_lock<std::mutex> lk(s.mu);
  auto it = find_subscriber(s, callback);
  if (it == s.subscribers.end()) return BCM_E_NOT_FOUND;
  s.subscribers.erase(it);
  if (os_thread_self() != s.thread) {
    clk_wait_until(lk, s.cv, kClkForever, [&] { return s.running != callback; });
  }
  return BCM_E_NONE;
}

void linkscan_link_changed() {
  LinkscanState& s = ls();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.thread != nullptr) wake_locked(s);
}
