// Packet receive: frames the chip traps to the CPU are queued here and handed
// to the registered callbacks by the one thread "bcmRX".
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/kit/fcs.h"
#include "platform/kit/pkt.h"
#include "platform/os/os.h"
#include "platform/os/con_frame.h"
#include "platform/sim/sim_io.h"

namespace {

constexpr size_t kRxQueueMax = 512;
constexpr size_t kMaxCallbacks = 32;
constexpr size_t kNameMax = 31;
constexpr int kRxThreadPriority = 7;
constexpr size_t kRxStack = 65536;

struct Registration {
  uint64_t id = 0;
  std::string name;
  bcm_rx_cb_f fn = nullptr;
  int priority = 0;
  void* cookie = nullptr;
  uint32_t flags = 0;
};

struct RxState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<SimCpuFrame> queue;
  std::vector<Registration> regs;  // descending priority, stable
  uint64_t next_id = 1;
  uint64_t running_id = 0;         // registration inside its callback now
  bool dispatching = false;        // a frame is out of the queue, not done
  bool started = false;
  OsThread* thread = nullptr;
  BcmRxStats stats;
};

// Never destroyed: the receive thread may still wait on it at exit.
RxState& rx() {
  static RxState* s = new RxState;
  return *s;
}

void rx_from_chip(void* /*ctx*/, SimCpuFrame&& frame) {
  RxState& s = rx();
  {
    std::lock_guard<std::mutex> lk(s.mu);
    ++s.stats.received;
    if (s.queue.size() >= kRxQueueMax) {
      ++s.stats.queue_drops;
      return;
    }
    s.queue.push_back(std::move(frame));
    // Counted as running at once, so a manual-clock advance waits for it.
    clk_notify_all(s.cv);
  }
}

// Builds the receive packet: the tagged frame plus its CRC, as the chip's
// DMA delivers it.
void build_packet(const SimCpuFrame& f, std::vector<uint8_t>& buf, bcm_pkt_t& pkt) {
  buf.assign(f.data.begin(), f.data.end());
  fcs_append(buf);
  pkt = bcm_pkt_t{};
  bcm_pkt_one_buf_setup(&pkt, buf.data(), static_cast<int>(buf.size()));
  pkt.unit = f.unit;
  pkt.rx_unit = f.unit;
  pkt.rx_port = f.port;  // one unit: the logical port is the chip port
  pkt.rx_reason = f.reason;
  pkt.vlan = f.vlan;
  pkt.prio_int = f.prio;
  if (f.data.size() >= 16 && f.data[12] == 0x81 && f.data[13] == 0x00) {
    const uint16_t tci = static_cast<uint16_t>((f.data[14] << 8) | f.data[15]);
    pkt.vlan = tci & 0x0fff;
    pkt.prio_int = static_cast<uint8_t>(tci >> 13);
  }
}

// Offers one frame to the callbacks, highest priority first. The lock is
// not held during a callback, so callbacks may register, unregister and
// transmit; a registration removed meanwhile is skipped. Each callback gets
// the packet as the chip delivered it, whatever the one before did to it.
void dispatch(RxState& s, const SimCpuFrame& frame, std::vector<uint8_t>& buf, bcm_pkt_t& pkt) {
  std::unique_lock<std::mutex> lk(s.mu);
  bool handled = false;
  uint64_t last_id = 0;
  int last_prio = 0;
  bool first = true;
  for (;;) {
    // The order is (priority descending, id ascending), so the next one is
    // the first that sorts after the last called, even if that was removed.
    const Registration* next = nullptr;
    for (const Registration& r : s.regs) {
      if (first || r.priority < last_prio || (r.priority == last_prio && r.id > last_id)) {
        next = &r;
        break;
      }
    }
    if (next == nullptr) break;
    first = false;
    last_id = next->id;
    last_prio = next->priority;
    const bcm_rx_cb_f fn = next->fn;
    void* cookie = next->cookie;
    s.running_id = next->id;
    lk.unlock();
    build_packet(frame, buf, pkt);
    int answer;
    {
      ConFrameScope from_network;
      answer = fn(pkt.unit, &pkt, cookie);
    }
    lk.lock();
    s.running_id = 0;
    clk_notify_all(s.cv);
    if (answer == BCM_RX_HANDLED) {
      handled = true;
      break;
    }
  }
  if (handled) {
    ++s.stats.handled;
  } else {
    ++s.stats.not_handled;
  }
}

void rx_thread(void* /*arg*/) {
  RxState& s = rx();
  std::vector<uint8_t> buf;
  bcm_pkt_t pkt;
  for (;;) {
    SimCpuFrame frame;
    {
      std::unique_lock<std::mutex> lk(s.mu);
      clk_wait_until(lk, s.cv, kClkForever, [&] { return !s.queue.empty(); });
      frame = std::move(s.queue.front());
      s.queue.pop_front();
      s.dispatching = true;
    }
    dispatch(s, frame, buf, pkt);
    {
      std::lock_guard<std::mutex> lk(s.mu);
      s.dispatching = false;
      clk_notify_all(s.cv);
    }
  }
}

}  // namespace

int bcmx_rx_start() {
  RxState& s = rx();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.started) return BCM_E_NONE;
  s.thread = os_thread_create("bcmRX", kRxThreadPriority, kRxStack, rx_thread, nullptr);
  if (s.thread == nullptr) return BCM_E_MEMORY;
  s.started = true;
  sim_cpu_output_set(rx_from_chip, nullptr);
  os_thread_resume(s.thread);
  return BCM_E_NONE;
}

int bcmx_rx_register(const char* name, bcm_rx_cb_f callback, int priority, void* cookie,
                     uint32_t flags) {
  if (callback == nullptr) return BCM_E_PARAM;
  RxState& s = rx();
  std::lock_guard<std::mutex> lk(s.mu);
  for (const Registration& r : s.regs) {
    if (r.fn == callback) return BCM_E_EXISTS;
  }
  if (s.regs.size() >= kMaxCallbacks) return BCM_E_RESOURCE;
  Registration reg;
  reg.id = s.next_id++;
  reg.name = name != nullptr ? std::string(name).substr(0, kNameMax) : std::string();
  reg.fn = callback;
  reg.priority = priority;
  reg.cookie = cookie;
  reg.flags = flags;
  auto pos = std::find_if(s.regs.begin(), s.regs.end(),
                          [&](const Registration& r) { return r.priority < priority; });
  s.regs.insert(pos, std::move(reg));
  return BCM_E_NONE;
}

int bcmx_rx_unregister(bcm_rx_cb_f callback, int priority) {
  RxState& s = rx();
  std::unique_lock<std::mutex> lk(s.mu);
  auto it = std::find_if(s.regs.begin(), s.regs.end(), [&](const Registration& r) {
    return r.fn == callback && r.priority == priority;
  });
  if (it == s.regs.end()) return BCM_E_NOT_FOUND;
  const uint64_t id = it->id;
  s.regs.erase(it);
  // From another thread, wait for a call in progress to end; from the
  // receive thread itself (the callback unregistering) that cannot be.
  if (s.thread == nullptr || os_thread_self() != s.thread) {
    clk_wait_until(lk, s.cv, kClkForever, [&] { return s.running_id != id; });
  }
  return BCM_E_NONE;
}

void bcmx_rx_stats_get(BcmRxStats* out) {
  if (out == nullptr) return;
  RxState& s = rx();
  std::lock_guard<std::mutex> lk(s.mu);
  *out = s.stats;
}

std::vector<BcmRxRegistration> bcmx_rx_registrations() {
  RxState& s = rx();
  std::lock_guard<std::mutex> lk(s.mu);
  std::vector<BcmRxRegistration> out;
  for (const Registration& r : s.regs) out.push_back(BcmRxRegistration{r.name, r.priority, r.flags});
  return out;
}

void bcmx_rx_drain() {
  RxState& s = rx();
  std::unique_lock<std::mutex> lk(s.mu);
  if (!s.started) return;
  clk_wait_until(lk, s.cv, kClkForever, [&] { return s.queue.empty() && !s.dispatching; });
}
