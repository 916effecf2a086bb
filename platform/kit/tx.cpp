// Packet transmit: the packet's blocks become one frame for the chip; the
// completion callback runs later on the kit's transmit thread "bcmTX".
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/kit/pkt.h"
#include "platform/os/os.h"
#include "platform/sim/sim_io.h"

namespace {

constexpr int kMaxBlocks = 16;
constexpr size_t kMaxFrame = 1536;     // what the chip's CPU path takes, tags included
constexpr size_t kMinFrame = 60;       // shorter frames are padded, as the MAC does
constexpr size_t kEtherHeader = 14;
constexpr size_t kCrcLen = 4;
constexpr int kTxThreadPriority = 7;
constexpr size_t kTxStack = 65536;

struct Completion {
  bcm_pkt_cb_f fn = nullptr;
  int unit = 0;
  bcm_pkt_t* pkt = nullptr;
  void* cookie = nullptr;
};

struct TxState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Completion> queue;
  bool busy = false;
  OsThread* thread = nullptr;
  BcmTxStats stats;
};

// Never destroyed: the transmit thread may still wait on it at exit.
TxState& tx_state() {
  static TxState* s = new TxState;
  return *s;
}

void tx_thread(void* /*arg*/) {
  TxState& s = tx_state();
  for (;;) {
    Completion c;
    {
      std::unique_lock<std::mutex> lk(s.mu);
      clk_wait_until(lk, s.cv, kClkForever, [&] { return !s.queue.empty(); });
      c = s.queue.front();
      s.queue.pop_front();
      s.busy = true;
    }
    c.fn(c.unit, c.pkt, c.cookie);
    {
      std::lock_guard<std::mutex> lk(s.mu);
      s.busy = false;
      ++s.stats.completions;
      clk_notify_all(s.cv);
    }
  }
}

int ensure_tx_thread(TxState& s) {
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.thread != nullptr) return BCM_E_NONE;
  s.thread = os_thread_create("bcmTX", kTxThreadPriority, kTxStack, tx_thread, nullptr);
  if (s.thread == nullptr) return BCM_E_MEMORY;
  os_thread_resume(s.thread);
  return BCM_E_NONE;
}

// Gathers the packet's blocks into one frame as it leaves the chip.
int gather(const bcm_pkt_t* pkt, std::vector<uint8_t>& out) {
  const bcm_pkt_blk_t* blocks = pkt->pkt_data != nullptr ? pkt->pkt_data : &pkt->builtin_blk;
  if (pkt->blk_count < 1 || pkt->blk_count > kMaxBlocks) return BCM_E_PARAM;
  if (pkt->pkt_data == nullptr && pkt->blk_count != 1) return BCM_E_PARAM;
  size_t total = 0;
  for (int i = 0; i < pkt->blk_count; ++i) {
    const bcm_pkt_blk_t& b = blocks[i];
    if (b.len < 0 || (b.len > 0 && b.data == nullptr)) return BCM_E_PARAM;
    total += static_cast<size_t>(b.len);
    if (total > kMaxFrame + kCrcLen) return BCM_E_PARAM;
  }
  // The frame is the packet's pkt_len bytes (the CRC's place included),
  // not the room its blocks hold: a sender may allocate more than it fills.
  // A descriptor without a length (0) sends its blocks whole.
  if (pkt->pkt_len < 0 || static_cast<size_t>(pkt->pkt_len) > total) return BCM_E_PARAM;
  if (pkt->pkt_len > 0) total = static_cast<size_t>(pkt->pkt_len);
  out.clear();
  out.reserve(total < kMinFrame ? kMinFrame : total);
  for (int i = 0; i < pkt->blk_count && out.size() < total; ++i) {
    const size_t take = std::min(static_cast<size_t>(blocks[i].len), total - out.size());
    out.insert(out.end(), blocks[i].data, blocks[i].data + take);
  }
  const uint32_t crc = pkt->flags & BCM_PKT_F_CRC_MASK;
  if ((crc & BCM_PKT_F_CRC_REGEN) != 0 && (crc & BCM_PKT_F_CRC_APPEND) == 0) {
    // The caller left room for the CRC; our wires carry none.
    if (out.size() < kCrcLen) return BCM_E_PARAM;
    out.resize(out.size() - kCrcLen);
  }
  if (out.size() < kEtherHeader || out.size() > kMaxFrame) return BCM_E_PARAM;
  if (out.size() < kMinFrame) out.resize(kMinFrame, 0);
  return BCM_E_NONE;
}

int count_result(int rv) {
  TxState& s = tx_state();
  std::lock_guard<std::mutex> lk(s.mu);
  if (rv < 0) {
    ++s.stats.refused;
  } else {
    ++s.stats.sent;
  }
  return rv;
}

int transmit_once(int unit, bcm_pkt_t* pkt, const bcm_pbmp_t& pbmp, const bcm_pbmp_t& upbmp,
                  void* cookie) {
  if (pkt == nullptr) return BCM_E_PARAM;
  if (unit < 0) return BCM_E_UNIT;  // the chip refuses units it does not have
  std::vector<uint8_t> frame;
  int rv = gather(pkt, frame);
  if (rv != BCM_E_NONE) return rv;
  const bcm_pkt_cb_f done = pkt->call_back;
  TxState& s = tx_state();
  if (done != nullptr) {
    // Before sending: a completion owed must never be lost for want of a thread.
    rv = ensure_tx_thread(s);
    if (rv != BCM_E_NONE) return rv;
  }
  SimTxRequest req;
  req.unit = unit;
  req.data = frame.data();
  req.len = frame.size();
  req.tx_pbmp = pbmp;
  req.untagged_pbmp = upbmp;
  req.vlan = (pkt->vlan >= 1 && pkt->vlan <= 4094) ? pkt->vlan : 1;
  req.prio = static_cast<uint8_t>(pkt->prio_int & 7U);
  req.flags = pkt->flags;
  rv = sim_cpu_transmit(req);
  if (rv < 0) return rv;
  if (done != nullptr) {
    {
      std::lock_guard<std::mutex> lk(s.mu);
      s.queue.push_back(Completion{done, unit, pkt, cookie});
      clk_notify_all(s.cv);
    }
  }
  return BCM_E_NONE;
}

int transmit(int unit, bcm_pkt_t* pkt, const bcm_pbmp_t& pbmp, const bcm_pbmp_t& upbmp,
             void* cookie) {
  return count_result(transmit_once(unit, pkt, pbmp, upbmp, cookie));
}

}  // namespace

int bcm_tx(int unit, bcm_pkt_t* pkt, void* cookie) {
  if (pkt == nullptr) return count_result(BCM_E_PARAM);
  return transmit(unit, pkt, pkt->tx_pbmp, pkt->tx_upbmp, cookie);
}

int bcmx_tx(bcm_pkt_t* pkt, void* cookie) {
  if (pkt == nullptr) return count_result(BCM_E_PARAM);
  return transmit(pkt->unit, pkt, pkt->tx_pbmp, pkt->tx_upbmp, cookie);
}

int bcmx_tx_uc(bcm_pkt_t* pkt, bcmx_lport_t lport, uint32_t /*flags*/) {
  if (pkt == nullptr) return count_result(BCM_E_PARAM);
  // One unit: the logical port is the chip port.
  if (lport < 0 || lport >= BCM_UNIT_PORTS || lport == BCM_CPU_PORT) {
    return count_result(BCM_E_PORT);
  }
  bcm_pbmp_t pbmp;
  bcm_pbmp_t upbmp;
  BCM_PBMP_PORT_ADD(pbmp, lport);
  if ((pkt->flags & BCM_PKT_F_TX_UNTAG) != 0) BCM_PBMP_PORT_ADD(upbmp, lport);
  return transmit(0, pkt, pbmp, upbmp, nullptr);
}

int bcmx_pkt_untagged_set(bcm_pkt_t* pkt, int untagged) {
  if (pkt == nullptr) return BCM_E_PARAM;
  if (untagged != 0) {
    pkt->flags |= BCM_PKT_F_TX_UNTAG;
  } else {
    pkt->flags &= ~static_cast<uint32_t>(BCM_PKT_F_TX_UNTAG);
  }
  return BCM_E_NONE;
}

void bcm_tx_drain() {
  TxState& s = tx_state();
  std::unique_lock<std::mutex> lk(s.mu);
  clk_wait_until(lk, s.cv, kClkForever, [&] { return s.queue.empty() && !s.busy; });
}

void bcm_tx_stats_get(BcmTxStats* out) {
  if (out == nullptr) return;
  TxState& s = tx_state();
  std::lock_guard<std::mutex> lk(s.mu);
  *out = s.stats;
}
