// The operational state of each aggregator, derived from its attached
// ports, and the registries through which other modules hear of it.
#include "lacp/lasl_intf.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "core/proto/handler_list.h"
#include "lacp/lam_types.h"
#include "lacp/pal.h"

struct LaslHandler {
  bool used = false;
  uint64_t seq = 0;
  LaslStateCb state_cb = nullptr;
  LaslSpeedCb speed_cb = nullptr;
  LaslRecvCb recv_cb = nullptr;
  uint32_t type = 0;
  void* cookie = nullptr;
};

std::atomic<bool> g_lasl_pending{false};

namespace {

constexpr size_t kEntries = 8;

LockId g_state_lock = 0;  // "LaslPortStHndlrListLock": state and speed callbacks
LockId g_recv_lock = 0;   // "LaslRecvHndlrListLock"
std::array<LaslHandler, kEntries> g_state_cbs;
std::array<LaslHandler, kEntries> g_speed_cbs;
std::array<LaslHandler, kEntries> g_recv_cbs;

// A change noted under the module lock, told to the callbacks once the
// thread holds no module lock any more.
struct Notice {
  bool speed = false;
  uint32_t agg_id = 0;
  uint32_t value = 0;   // state, or speed
  uint32_t duplex = 0;
};
std::mutex g_pending_mu;
std::deque<Notice> g_pending;

void note(const Notice& n) {
  std::lock_guard<std::mutex> g(g_pending_mu);
  g_pending.push_back(n);
  g_lasl_pending = true;
}

LaslHandler* reg(std::array<LaslHandler, kEntries>& table, LockId lock, const LaslHandler& h) {
  if (!lock) return nullptr;
  PdepLockGuard g(lock, __LINE__, "lasl");
  return g.held() ? handler_list::add(table, h) : nullptr;
}

// A null handle is ignored.
void unreg(LockId lock, LaslHandler* h) {
  if (!h) return;
  PdepLockGuard g(lock, __LINE__, "lasl");
  if (g.held()) *h = LaslHandler{};
}

void drop_all(LockId* lock, std::initializer_list<std::array<LaslHandler, kEntries>*> tables) {
  if (!*lock) return;
  {
    PdepLockGuard g(*lock, __LINE__, "lasl");
    for (auto* t : tables) t->fill(LaslHandler{});
  }
  FE_PdepLockDelete(*lock);
  *lock = 0;
}

// Link state, speed sum and duplex of an aggregator's attached ports.
void compute_tx_rx(LamAggRecord* a, uint32_t* speed, uint32_t* duplex) {
  uint32_t tx = 0;
  *speed = *duplex = 0;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(a->B_AttPortList, p)) continue;
    LamPortRecord* r = lam_port(p);
    if (!r) continue;
    bool dist = r->B_PortEnabled && r->B_RxTxEnabled;
    if (dist && lam_runs(r)) dist = r->lacp->B_ActorPortOperState & LACP_ST_DISTRIBUTING;
    if (dist) tx = 1;
    *speed += r->speed;
    *duplex |= r->duplex;
  }
  a->B_AggTxState = a->B_AggRxState = tx;
}

}  // namespace

int FG_LaslInit() {
  if (g_state_lock) return 0;
  g_state_lock = FE_PdepLockCreate("LaslPortStHndlrListLock");
  if (!g_state_lock) return 705;
  g_recv_lock = FE_PdepLockCreate("LaslRecvHndlrListLock");
  if (!g_recv_lock) {
    FE_PdepLockDelete(g_state_lock);
    g_state_lock = 0;
    return 705;
  }
  g_state_cbs.fill(LaslHandler{});
  g_speed_cbs.fill(LaslHandler{});
  g_recv_cbs.fill(LaslHandler{});
  return 0;
}

void FG_LaslUninit() {
  drop_all(&g_state_lock, {&g_state_cbs, &g_speed_cbs});
  drop_all(&g_recv_lock, {&g_recv_cbs});
  std::lock_guard<std::mutex> g(g_pending_mu);
  g_pending.clear();
  g_lasl_pending = false;
}

LaslHandler* FE_LaslRegPortStateCallback(LaslStateCb cb, void* cookie) {
  if (!cb) return nullptr;
  LaslHandler h;
  h.state_cb = cb;
  h.cookie = cookie;
  return reg(g_state_cbs, g_state_lock, h);
}

LaslHandler* FE_LaslRegPortSpeedChangeCallback(LaslSpeedCb cb, void* cookie) {
  if (!cb) return nullptr;
  LaslHandler h;
  h.speed_cb = cb;
  h.cookie = cookie;
  return reg(g_speed_cbs, g_state_lock, h);
}

LaslHandler* FE_LaslRegRcvHandler(LaslRecvCb cb, void* cookie, uint32_t type) {
  if (!cb || type < 1 || type > 8 || !g_recv_lock) return nullptr;
  PdepLockGuard g(g_recv_lock, __LINE__, "lasl");
  if (!g.held()) return nullptr;
  for (const auto& e : g_recv_cbs)
    if (e.used && e.type == type) return nullptr;
  LaslHandler h;
  h.recv_cb = cb;
  h.cookie = cookie;
  h.type = type;
  return handler_list::add(g_recv_cbs, h);
}

void FE_LaslUnRegPortStateCallback(LaslHandler* h) { unreg(g_state_lock, h); }
void FE_LaslUnRegPortSpeedChangeCallback(LaslHandler* h) { unreg(g_state_lock, h); }
void FE_LaslUnRegRcvHandler(LaslHandler* h) { unreg(g_recv_lock, h); }

void FG_LaslUpdateAggState(const uint8_t* aggs) {
  // The callbacks run when this thread gives the module lock for the last
  // time (LamGuard), never under it.
  LAM_LOCK();
  if (!VG_LamAggList) return;
  for (uint32_t i = 0; i < VG_LamPortCount; ++i) {
    if (!lam_bit(aggs, i) || !VG_LamAggList[i]) continue;
    LamAggRecord* a = VG_LamAggList[i];
    uint32_t speed = 0, duplex = 0;
    compute_tx_rx(a, &speed, &duplex);
    const uint32_t state = (a->B_AggTxState && a->B_AggRxState) ? 1 : 0;
    if (state != a->B_AggState) {
      a->B_AggState = state;
      note({false, a->B_AggId, state, 0});
    }
    // While down an aggregator keeps its last speed and duplex.
    if (a->B_AggState == 1 && (speed != a->B_AggSpeed || duplex != a->B_AggDuplex)) {
      a->B_AggSpeed = speed;
      a->B_AggDuplex = duplex;
      note({true, a->B_AggId, speed, duplex});
    }
  }
}

void FL_LaslDeliverPending() {
  for (;;) {
    Notice n;
    {
      std::lock_guard<std::mutex> g(g_pending_mu);
      if (g_pending.empty()) {
        g_lasl_pending = false;
        return;
      }
      n = g_pending.front();
      g_pending.pop_front();
    }
    if (n.speed)
      handler_list::walk(g_speed_cbs, g_state_lock, [&](const LaslHandler& h) {
        h.speed_cb(n.agg_id, n.value, n.duplex, h.cookie);
        return false;
      });
    else
      handler_list::walk(g_state_cbs, g_state_lock, [&](const LaslHandler& h) {
        h.state_cb(n.agg_id, n.value, h.cookie, 0);
        return false;
      });
  }
}

void FG_LaslRcvFrame(uint32_t port, PalFrameInfo* info) {
  if (!info) return;
  uint32_t agg_id = 0;
  {
    LAM_LOCK();
    LamPortRecord* r = lam_port(port);
    const LamAggRecord* a = r ? r->agg : nullptr;
    if (!a || a->B_AggState != 1 || a->B_DesignatedPort == -1) return;
    agg_id = a->B_AggId;
  }
  handler_list::walk(g_recv_cbs, g_recv_lock, [&](const LaslHandler& h) {
    if (!(h.type & info->type)) return false;
    h.recv_cb(agg_id, info, h.cookie);
    return true;
  });
}
