// The event list, its poster and scheduler, the one-second tick and the
// start of a port's LACP resources.
#include <new>

#include "core/proto/wp_timer.h"
#include "lacp/lam_pdb.h"
#include "lacp/lam_types.h"
#include "platform/clock/clock.h"

namespace {

struct LamEvent {
  LamEvent* next = nullptr;
  uint32_t event = 0;
  uint32_t port = 0;
  bool has_pdu = false;
  LamEventData data;
};

LamEvent* g_head = nullptr;
LamEvent* g_tail = nullptr;
bool g_busy = false;
wpTimer* g_tick_timer = nullptr;

void append(LamEvent* e) {
  PdepLockGuard g(g_lam_evq_lock, __LINE__, "lacp_main");
  if (g_tail)
    g_tail->next = e;
  else
    g_head = e;
  g_tail = e;
}

void tick_cb(wpTimer*, void*) { lam_tick(); }

void wait_while_cb(wpTimer*, void* arg) {
  lam_wait_while_expired(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)));
}

void tx_delay_cb(wpTimer*, void* arg) {
  lam_tx_delay_expired(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)));
}

// Creates the tick on first use and starts it when idle; 701 on failure.
int start_timer(bool create) {
  LAM_LOCK();
  if (!g_tick_timer && create) g_tick_timer = wpTimerCreate(tick_cb, nullptr);
  if (!g_tick_timer) return create ? 701 : 0;
  if (!wpTimerIsRunning(g_tick_timer)) wpTimerStart(g_tick_timer, VG_LamDelayTx ? 2000 : 1000);
  return 0;
}

// The fast periodic time is one tick; a timer started since the last tick
// expires at the first tick at least 900 ms later, not at the next one
// (which may follow the start within a few milliseconds, and would repeat
// the LACPDU just sent). The margin is the tick's lateness.
void periodic_tick(LamPortRecord* r, bool* posted) {
  LamLacpRecord* l = r->lacp;
  if (l->B_PeriodicTxStMcState == PER_NONE) return;
  if (l->B_PartnerPortOperState & LACP_ST_TIMEOUT) {
    if (clk_now_us() - l->periodic_since_us >= 900 * 1000) {
      FG_LamEventPoster(r->port, EN_LAM_EV_PERIODIC_EXPIRED, 0);
      *posted = true;
    }
  } else if (++l->B_PeridicTransmitTime >= 30) {
    l->B_PeridicTransmitTime = 0;
    FG_LamEventPoster(r->port, EN_LAM_EV_PERIODIC_EXPIRED, 0);
    *posted = true;
  }
  if (l->B_RecvStMcState == RX_EXPIRED || l->B_RecvStMcState == RX_CURRENT) {
    // A port that has heard no partner since it joined or its link came
    // up is closed meanwhile: it waits the short timeout, as 802.1AX's
    // Expired does, not 90 s, before it defaults and stands alone.
    const bool short_wait = (l->B_ActorPortOperState & LACP_ST_TIMEOUT) ||
                            (l->B_RecvStMcState == RX_EXPIRED && l->partner_unknown);
    int limit = short_wait ? 3 : 90;
    if (++l->B_CurrentWhileTime >= limit) {
      l->B_CurrentWhileTime = 0;
      FG_LamEventPoster(r->port, EN_LAM_EV_CURRENT_WHILE_EXPIRED, 0);
      *posted = true;
    }
  }
}

void churn_tick(LamPortRecord* r, bool* posted) {
  LamLacpRecord* l = r->lacp;
  l->B_ActorChurnTime = static_cast<int8_t>(static_cast<uint8_t>(l->B_ActorChurnTime) + 1);
  l->B_PartnerChurnTime = static_cast<int8_t>(static_cast<uint8_t>(l->B_PartnerChurnTime) + 1);
  if (l->B_ActorChurnTime == 60 && l->B_LocalChurnStMcStates == 0) {
    FG_LamEventPoster(r->port, EN_LAM_EV_ACTOR_CHURN_EXPIRED, 0);
    l->B_ActorChurnTime = 0;
    *posted = true;
  }
  if (l->B_PartnerChurnTime == 60 && l->B_RemoteChurnStMcStates == 0) {
    FG_LamEventPoster(r->port, EN_LAM_EV_PARTNER_CHURN_EXPIRED, 0);
    l->B_PartnerChurnTime = 0;
    *posted = true;
  }
}

}  // namespace

void FG_LamEventPoster(uint32_t port, uint32_t event, uint32_t) {
  if (!g_lam_evq_lock) return;
  auto* e = new (std::nothrow) LamEvent;
  if (!e) return;
  e->port = port;
  e->event = event;
  append(e);
}

void lam_post_lacpdu(uint32_t port, const uint8_t* frame, uint32_t len) {
  if (!g_lam_evq_lock) return;
  auto* e = new (std::nothrow) LamEvent;
  if (!e) return;
  e->port = port;
  e->event = EN_LAM_EV_LACPDU_RCVD;
  e->has_pdu = true;
  e->data.len = len < kLacpduLen ? len : static_cast<uint32_t>(kLacpduLen);
  std::memcpy(e->data.pdu, frame, e->data.len);
  append(e);
}

// The busy test and the claim of the list are one hold of the lock, so only
// one pass runs at a time; a thread that finds a pass running leaves its
// events to it.
void FG_LamRunScheduler() {
  if (!g_lam_evq_lock) return;
  FE_PdepLockTake(g_lam_evq_lock, __LINE__, "lacp_main");
  if (g_busy) {
    FE_PdepLockGive(g_lam_evq_lock, __LINE__, "lacp_main");
    return;
  }
  g_busy = true;
  while (g_head) {
    LamEvent* batch = g_head;
    g_head = g_tail = nullptr;
    FE_PdepLockGive(g_lam_evq_lock, __LINE__, "lacp_main");
    while (batch) {
      LamEvent* e = batch;
      batch = e->next;
      FG_LacpDispatchEvent(e->port, e->event, e->has_pdu ? &e->data : nullptr);
      delete e;
    }
    FE_PdepLockTake(g_lam_evq_lock, __LINE__, "lacp_main");
  }
  g_busy = false;
  FE_PdepLockGive(g_lam_evq_lock, __LINE__, "lacp_main");
  lam_transmit_due();
}

void FG_LamStopScheduler() {
  wpTimer* t = nullptr;
  {
    LAM_LOCK();
    t = g_tick_timer;
    g_tick_timer = nullptr;
  }
  if (t) wpTimerDelete(t);
  if (!g_lam_evq_lock) return;
  PdepLockGuard g(g_lam_evq_lock, __LINE__, "lacp_main");
  while (g_head) {
    LamEvent* e = g_head;
    g_head = e->next;
    delete e;
  }
  g_tail = nullptr;
}

void FG_LamStartTimerIfStopped() { start_timer(false); }

void lam_tick() {
  bool served = false, posted = false;
  {
    LAM_LOCK();
    if (!g_tick_timer) return;
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      LamPortRecord* r = lam_port(p);
      if (!lam_runs(r)) continue;
      periodic_tick(r, &posted);
      churn_tick(r, &posted);
      served = true;
    }
    if (served) wpTimerStart(g_tick_timer, 1000);
  }
  if (posted) FG_LamRunScheduler();
}

static void init_lacp_record(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  wpTimer* ww = l->B_WaitWhileTimer;
  wpTimer* td = l->B_TxDelayTimer;
  *l = LamLacpRecord{};
  l->B_WaitWhileTimer = ww;
  l->B_TxDelayTimer = td;
  l->B_ActorSysPri = g_lam_sys_pri;
  std::memcpy(l->actor_system, g_lam_sys_mac, 6);
  uint16_t num = static_cast<uint16_t>(r->port + 1);
  l->B_PartnerAdminSysPri = num;
  l->B_PartnerAdminPort = num;
  l->B_PartnerAdminPortPri = num;
  r->B_PortPartnerAdminKey = num;
  l->B_ActorPortPri = r->port_priority;
  l->B_ActorPortAdminState = r->timeout ? 0x7f : 0x7d;
  l->B_ActorPortOperState = l->B_ActorPortAdminState;
  l->B_PortCanAggregate = 1;
}

int FG_LamAllocPortLacp(uint32_t port) {
  {
    LAM_LOCK();
    LamPortRecord* r = lam_port(port);
    if (!r) return 104;
    if (!r->lacp) {
      r->lacp = new (std::nothrow) LamLacpRecord;
      if (!r->lacp) return 707;
      void* arg = reinterpret_cast<void*>(static_cast<uintptr_t>(port));
      r->lacp->B_WaitWhileTimer = wpTimerCreate(wait_while_cb, arg);
      r->lacp->B_TxDelayTimer = wpTimerCreate(tx_delay_cb, arg);
      if (!r->lacp->B_WaitWhileTimer || !r->lacp->B_TxDelayTimer) {
        FG_LamFreeLacpRecord(r);
        return 701;
      }
    }
  }
  if (int rc = start_timer(true); rc != 0) {
    LAM_LOCK();
    if (LamPortRecord* r = lam_port(port)) FG_LamFreeLacpRecord(r);
    return rc;
  }
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  if (!r || !r->lacp) return 707;
  init_lacp_record(r);
  FG_LamLoadPortAdminInfo(r);
  return 0;
}

// The port's stored LACP admin values, when the object store holds them;
// without an entry the initial values stand.
void FG_LamLoadPortAdminInfo(LamPortRecord* r) {
  LamPdbPortLacp e{};
  if (!r || !r->lacp || FG_LamPdbGetPortLacp(&e, r->port) != 0) return;
  LamLacpRecord* l = r->lacp;
  l->B_ActorSysPri = e.actor_sys_pri;
  r->B_PortActorAdminKey = e.actor_admin_key;
  l->B_PartnerAdminSysPri = e.partner_admin_sys_pri;
  std::memcpy(l->partner_admin_system, e.partner_admin_system, 6);
  r->B_PortPartnerAdminKey = e.partner_admin_key;
  l->B_ActorPortPri = e.actor_port_pri;
  l->B_PartnerAdminPort = e.partner_admin_port;
  l->B_PartnerAdminPortPri = e.partner_admin_port_pri;
  l->B_ActorPortAdminState = e.actor_admin_state;
  l->B_PartnerPortAdminState = e.partner_admin_state;
}
