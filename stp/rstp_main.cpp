// RSTP on the switch: the one-time start, switching RSTP on and off through
// the spanning-tree mode word, the engine's tick and information-update
// timers, the receive, link-scan and trunk callbacks, automatic path costs,
// and the engine's platform operations bound to the protocol platform layer.
#include <array>
#include <atomic>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/pdep_lock.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "core/proto/trunk_port.h"
#include "core/proto/wp_timer.h"
#include "core/proto/xbcmx.h"
#include "managers/l2/l2age.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"
#include "platform/kit/diag_shell.h"
#include "stp/rstp_diag.h"
#include "stp/rstp_engine.h"
#include "stp/rstp_intf.h"
#include "stp/rstp_main.h"
#include "stp/stp_trunk.h"

namespace {

constexpr const char* kFile = "rstp_main";
constexpr uint32_t kTickMs = 1000;
constexpr uint8_t kBpduDst[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
constexpr uint32_t kRxPriority = 102;

// Port-record words of the switch-wide record that RSTP uses besides the
// kit's status: port authentication writes the pending port-enable word, the
// information update copies it into the applied one (the participation flag
// the trunk questions read).
constexpr uint32_t kPortWordPendingEnable = 396;
constexpr uint32_t kPortWordAppliedEnable = kPortWordParticipate;

bool g_init_done = false;
wpTimer* g_tick_timer = nullptr;
wpTimer* g_info_timer = nullptr;
std::atomic<bool> g_trunk_changed{false};
sal_mutex_t g_trunk_mutex = nullptr;
bool g_rx_registered = false;
bool g_linkscan_registered = false;
// Automatic path cost of each user port.
std::array<std::atomic<uint32_t>, kRstpPortSlots> g_auto_cost{};
TrunkStandIns g_stand_ins;
// Ports held back by link aggregation at the last information update.
PortSet g_held;

RstpEngine* engine() { return rstp_engine(); }

bool rstp_mode() { return FE_ProtoGetStpMode() == kStpModeRstp; }

uint32_t switch_ports() { return cvar_switch.port_count; }

ProtoPortRecord* port_record(uint32_t uport) {
  if (cvar_switch.ports == nullptr || uport < 1 || uport > cvar_switch.port_count) return nullptr;
  return &cvar_switch.ports[uport - 1];
}

uint32_t port_word(uint32_t uport, uint32_t word) {
  PdepLockGuard g(cvar_switch.device_db, __LINE__, kFile);
  const ProtoPortRecord* r = port_record(uport);
  return r != nullptr ? r->w[word] : 0;
}

int32_t lowest_member(uint32_t uport) {
  const uint32_t first = trunk_port_stand_in(uport);
  return first == 0 ? -1 : static_cast<int32_t>(first);
}

void set_hw_state(uint32_t uport, uint32_t state) { FE_PdepSetStpState(0xFFFFFFFFu, static_cast<int32_t>(uport), state); }

// ---- platform operations of the switch's engine ----------------------------

void op_lock(void*) { wpMutexTake(rstp_bridge(0).B_lockId); }
void op_unlock(void*) { wpMutexGive(rstp_bridge(0).B_lockId); }

int32_t op_tx_port(void*, uint16_t port) {
  const int32_t first = lowest_member(port);
  if (first < 0) return port;
  if (first != port) return -1;  // only the trunk's lowest member sends
  const int32_t active = xbcmx_trunk_first_active_port(&cvar_switch, port - 1u);
  return active < 0 ? -1 : active + 1;
}

void op_send(void*, uint16_t tx_port, const uint8_t* bpdu, uint32_t len) {
  PF_FrameInfo info{};
  bcm_pkt_t* pkt = FE_PdepAllocFrame(&info, tx_port, kRstpRstLen, PF_FRAME_LLC);
  if (pkt == nullptr) return;
  pkt->prio_int = 7;
  std::memcpy(info.dst_mac, kBpduDst, 6);
  FE_PdepGetPortMac(0, 0, info.src_mac);
  std::memcpy(info.payload, bpdu, len);
  info.payload_len = static_cast<uint16_t>(len);
  FE_PdepSendLlcFrame(&info, 0x42, pkt);  // frees the packet, sent or not
}

void op_set_state(void*, uint16_t port, uint32_t state) {
  FE_PdepSetPortStateAll(0, port, state);
  trunk_state_to_stayers(g_stand_ins, port, 0xFFFFFFFFu, state);
}

void op_flush(void*, uint16_t port) { FE_Rstp_FlushPortFdb(0, port); }

uint32_t op_full_duplex(void*, uint16_t port) { return FE_PdepIsPortFullDuplex(0, port) != 0 ? 1 : 0; }

uint32_t op_now(void*) {
  uint32_t t[2] = {0, 0};
  FE_PdepGetTime(t);
  return t[0];
}

void op_mac(void*, uint8_t mac[6]) { FE_PdepGetSwitchMac(0, mac); }

uint32_t op_port_up(void*, uint16_t port) {
  uint32_t up = 0;
  xbcmx_port_flags_test(&cvar_switch, port - 1u, XBCMX_FLAG_LINK | XBCMX_FLAG_ENABLED | XBCMX_FLAG_PARTICIPATE, &up);
  return up;
}

uint16_t op_record_port(void*, uint16_t port) {
  const int32_t first = lowest_member(port);
  return first < 0 ? port : static_cast<uint16_t>(first);
}

uint32_t op_auto_cost(void*, uint16_t port) { return port < kRstpPortSlots ? g_auto_cost[port].load() : 200000; }

void op_refresh(void*) { rstp_refresh_ports(kRstpRefreshAll); }

uint32_t op_link_up(void*, uint16_t port) { return FE_PdepIsPortLinkUp(0, port) != 0 ? 1 : 0; }

void op_rapid_ageing(void*, uint32_t seconds) { l2_age_rapid(static_cast<int>(seconds)); }

RstpPlatformOps switch_ops() {
  RstpPlatformOps o{};
  o.lock = op_lock;
  o.unlock = op_unlock;
  o.tx_port = op_tx_port;
  o.send_bpdu = op_send;
  o.set_port_state = op_set_state;
  o.flush_fdb = op_flush;
  o.full_duplex = op_full_duplex;
  o.now_s = op_now;
  o.switch_mac = op_mac;
  o.port_up = op_port_up;
  o.record_port = op_record_port;
  o.auto_path_cost = op_auto_cost;
  o.refresh_ports = op_refresh;
  o.link_up = op_link_up;
  o.rapid_ageing = op_rapid_ageing;
  return o;
}

// ---- timers -------------------------------------------------------------------

void FL_RstpTick(void*) {
  if (rstp_bridge(0).B_enabled != 0) FE_Rstp_TickAll();
}

void FL_RstpInfoUpdate(void*) {
  if (!rstp_mode()) return;
  sal_mutex_take(g_trunk_mutex, sal_mutex_FOREVER);
  bool changed = g_trunk_changed.exchange(false);
  // A port that link aggregation lets stand alone (or takes back) is looked
  // at again.
  if (trunk_held_update(&g_held, switch_ports())) changed = true;
  for (uint32_t p = 1; p <= switch_ports(); ++p) {
    PdepLockGuard g(cvar_switch.device_db, __LINE__, kFile);
    ProtoPortRecord* r = port_record(p);
    if (r != nullptr && r->w[kPortWordPendingEnable] != r->w[kPortWordAppliedEnable]) {
      r->w[kPortWordAppliedEnable] = r->w[kPortWordPendingEnable];
      changed = true;
    }
  }
  rstp_refresh_ports(changed ? kRstpRefreshAll : (kRstpRefreshCost | kRstpRefreshP2P));
  sal_mutex_give(g_trunk_mutex);
}

uint32_t FL_RstpInfoTimerStart() {
  g_info_timer = wpTimerCreateEx(WP_TIMER_PERIODIC, FL_RstpInfoUpdate);
  if (g_info_timer == nullptr) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao criar temporizador de atualizacao de info");
    return kRstpErrTimerCreate;
  }
  const uint32_t ms = kTickMs;
  if (wpTimerStartEx(g_info_timer, &ms, 0, nullptr) != 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao definir param do temporizador de atualizacao de info");
    wpTimerDeleteEx(g_info_timer);
    g_info_timer = nullptr;
    return kRstpErrTimerStart;
  }
  event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "\"Adicao de registro do temp de atualizacao de info feita ...\"");
  return 0;
}

void FL_RstpInfoTimerStop() {
  if (g_info_timer == nullptr) return;
  wpTimerDeleteEx(g_info_timer);
  g_info_timer = nullptr;
  event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "\"Remocao de registro do temp de atualizacao de info feita ...\"");
}

// ---- callbacks ------------------------------------------------------------------

void FL_RstpLinkUpdate(uint32_t p, uint32_t link) {
  const bool up = link != 0 && port_word(p, kPortWordAppliedEnable) != 0;
  const TrunkLink to = trunk_link(p, up, g_stand_ins.test(p));
  if (to.report) FE_Rstp_PortLinkChange(0, static_cast<uint16_t>(to.port), to.up ? 1 : 0);
}

void FL_RstpLinkScanHandler(bcmx_lport_t lport, bcm_port_info_t* info) {
  uint32_t p = 0;
  if (info == nullptr || ulpm_to_uport(lport, &p) != 0) return;
  FE_ProtoSetPortStatus(p, info);
  if (!rstp_mode()) return;
  const uint32_t link = info->linkstatus != 0 ? 1 : 0;
  if (!rstp_port_member(p)) {
    set_hw_state(p, (info->enable != 0 && link != 0) ? BCM_STG_STP_FORWARD : BCM_STG_STP_DISABLE);
    return;
  }
  // Left the trunk it still stands for: its own cost and duplex would make
  // the trunk dearer or shared in the engine, and a port elsewhere could
  // take the root role and forward while the members left in the trunk
  // forward too (the port's state no longer reaches them). The handler
  // hands over; the next update looks at the new stand-in.
  if (trunk_handing_over(p, g_stand_ins.test(p))) return;
  if (rstp_port_info(static_cast<uint16_t>(p), 7) == 0) {
    FE_Rstp_UpdateAutoPathCost(static_cast<uint16_t>(p));
    FE_Rstp_SetPortPathCost(static_cast<uint16_t>(p), 0);
  }
  if (rstp_port_info(static_cast<uint16_t>(p), 8) == 2) FE_Rstp_SetPortAdminP2P(static_cast<uint16_t>(p), 2);
  FL_RstpLinkUpdate(p, link);
}

// Sets the chip state of an engine port (every member, for a trunk's lowest
// member) to the state the engine holds for it.
void reapply_hw_state(uint16_t port) {
  op_lock(nullptr);
  RstpPortEntry e{};
  if (FE_Rstp_GetPortEntry(0, port, &e) == 0) {
    op_set_state(nullptr, port, e.state == 3 ? kRstpHwForwarding : e.state == 2 ? kRstpHwLearning : kRstpHwDiscarding);
  }
  op_unlock(nullptr);
}

TrunkPortOps trunk_ops() {
  TrunkPortOps o;
  o.take_over = [](void*, uint32_t from, uint32_t to) {
    return FE_Rstp_PortTakeOver(0, static_cast<uint16_t>(from), static_cast<uint16_t>(to));
  };
  o.link = [](void*, uint32_t p, bool up) { FE_Rstp_PortLinkChange(0, static_cast<uint16_t>(p), up ? 1 : 0); };
  o.merge = [](void*, uint32_t p) { FE_Rstp_PortLinkChange(0, static_cast<uint16_t>(p), 0); };
  o.reapply = [](void*, uint32_t p) { reapply_hw_state(static_cast<uint16_t>(p)); };
  o.relink = [](void*, uint32_t p) {
    FL_RstpLinkUpdate(p, 0);
    FL_RstpLinkUpdate(p, 1);
  };
  o.stand_ins = &g_stand_ins;
  return o;
}

// A trunk is one spanning-tree port, as the trunk decision has it.
void FL_RstpTrunkHandler(trunkmgr_cb_record* rec) {
  if (rec == nullptr) return;
  sal_mutex_take(g_trunk_mutex, sal_mutex_FOREVER);
  const TrunkChange change = stp_trunk_change(*rec, switch_ports(), [](uint32_t p) {
    RstpPortEntry e{};
    return FE_Rstp_GetPortEntry(0, static_cast<uint16_t>(p), &e) == 0 && e.linkUp != 0;
  });
  trunk_apply(change, trunk_ops());
  g_trunk_changed = true;
  sal_mutex_give(g_trunk_mutex);
}

void FL_RstpRxPort(uint32_t p, const uint8_t* bpdu, uint32_t len) {
  if (p < 1 || p > switch_ports()) {
    sal_assert("!OUT_OF_RANGE(((zport+1)), (1), (cvar_switch.config.num_ports))", kFile, __LINE__);
  }
  if (!rstp_mode() || !rstp_port_member(p)) return;
  const int32_t lowest = lowest_member(p);
  const uint16_t port = static_cast<uint16_t>(lowest < 0 ? p : static_cast<uint32_t>(lowest));
  FE_Rstp_RcvBpdu(0, port, bpdu, len);
}

int FL_RstpRxHandler(int, bcm_pkt_t* pkt, void*) {
  if (!rstp_mode() || pkt == nullptr) return BCM_RX_NOT_HANDLED;
  const bcm_pkt_blk_t* blk = pkt->pkt_data != nullptr ? &pkt->pkt_data[0] : &pkt->builtin_blk;
  if (blk->data == nullptr || blk->len < 6) return BCM_RX_NOT_HANDLED;
  if (std::memcmp(blk->data, kBpduDst, 6) != 0) return BCM_RX_NOT_HANDLED;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(pkt->rx_unit, pkt->rx_port);
  uint32_t p = 0;
  if (lport == static_cast<bcmx_lport_t>(-1) || ulpm_to_uport(static_cast<uint32_t>(lport), &p) != 0) {
    return BCM_RX_NOT_HANDLED;
  }
  uint32_t frame_len = static_cast<uint32_t>(blk->len);
  if (pkt->pkt_len > 0 && static_cast<uint32_t>(pkt->pkt_len) < frame_len) frame_len = static_cast<uint32_t>(pkt->pkt_len);
  const uint8_t* bpdu = nullptr;
  const int32_t len = FL_RstpFrameToBpdu(blk->data, frame_len, &bpdu);
  if (len >= 0 && p >= 1 && p <= switch_ports()) FL_RstpRxPort(p, bpdu, static_cast<uint32_t>(len));
  return BCM_RX_HANDLED;
}

}  // namespace

// ---- refresh, path costs, flush -------------------------------------------------

void rstp_refresh_ports(uint32_t mask) {
  for (uint32_t p = 1; p <= switch_ports(); ++p) {
    if (!rstp_mode()) {
      set_hw_state(p, BCM_STG_STP_FORWARD);
      continue;
    }
    uint32_t lport = 0;
    bcm_port_info_t info{};
    if (uport_to_ulpm(static_cast<int32_t>(p), &lport) == 0 && bcmx_port_info_get(lport, &info) == 0) {
      FE_ProtoSetPortStatus(p, &info);
    }
    const uint32_t link = port_word(p, kPortWordLink) != 0 ? 1 : 0;
    if (!rstp_port_member(p)) {
      set_hw_state(p, (port_word(p, kPortWordEnable) != 0 && link != 0) ? BCM_STG_STP_FORWARD : BCM_STG_STP_DISABLE);
      continue;
    }
    if ((mask & kRstpRefreshLink) != 0) FL_RstpLinkUpdate(p, link);
    if (trunk_handing_over(p, g_stand_ins.test(p))) continue;
    RstpPortEntry entry{};
    if (FE_Rstp_GetPortEntry(0, static_cast<uint16_t>(p), &entry) != 0) continue;
    if ((mask & kRstpRefreshCost) != 0 && entry.adminPathCost == 0) {
      FE_Rstp_UpdateAutoPathCost(static_cast<uint16_t>(p));
      if (entry.operPathCost != FE_Rstp_GetAutoPathCost(static_cast<uint16_t>(p))) {
        FE_Rstp_SetPortPathCost(static_cast<uint16_t>(p), 0);
      }
    }
    if ((mask & kRstpRefreshP2P) != 0 && entry.adminP2P == 2 && entry.operP2P != port_word(p, kPortWordDuplex)) {
      FE_Rstp_SetPortAdminP2P(static_cast<uint16_t>(p), 2);
    }
  }
}

void FE_Rstp_UpdateAutoPathCost(uint16_t p) {
  if (p < 1 || p >= kRstpPortSlots) return;
  const int32_t trunk = trunkmgr_trunk_of_port(p);
  const uint32_t n = engine()->numPorts != 0 ? engine()->numPorts : switch_ports();
  const uint32_t gig = board_info().gig_count;
  if (trunk < 0) {
    const bool fe = p + gig <= n;
    const uint32_t speed = (port_word(p, kPortWordSpeed) == 100 && fe) ? 100 : 1000;
    g_auto_cost[p] = FE_Rstp_PathCostFromSpeed(speed);
    return;
  }
  uint32_t speed = port_word(p, kPortWordSpeed);
  if (speed == 0) {
    const int32_t v = xbcmx_trunk_active_value(&cvar_switch, p - 1u);
    speed = v > 0 ? static_cast<uint32_t>(v) : 100;
  }
  uint32_t cost = FE_Rstp_PathCostFromSpeed(speed);
  const int32_t active = xbcmx_trunk_active_count(&cvar_switch, p - 1u);
  if (active >= 2) cost /= static_cast<uint32_t>(active);
  UserPortBitmap members{};
  if (trunkmgr_ports_get(trunk, &members) != 0) return;
  for (uint32_t m = 1; m < kRstpPortSlots; ++m) {
    if (upbmp_test(&members, static_cast<int32_t>(m)) == 1) g_auto_cost[m] = cost;
  }
  upbmp_free(&members);
}

uint32_t FE_Rstp_FlushPortFdb(uint8_t, uint16_t port) {
  FE_PdepFlushStpPort(port, nullptr);
  return 0;
}

// ---- start and stop ------------------------------------------------------------------

int FE_RstpInit() {
  if (g_init_done) return 0;
  g_init_done = true;
  rstp_engine_use(nullptr);
  rstp_engine_reset(engine(), switch_ops());
  LockId lock = 0;
  wpMutexCreate(&lock);  // a failure (705) goes no further
  rstp_bridge(0).B_lockId = lock;
  g_trunk_mutex = sal_mutex_create("RSTP_Trunk");
  if (g_trunk_mutex == nullptr) event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao criar Tronco Mutex");
  sh_command_register("rstp", "rstp <subcommand> (rstp alone lists them)", FE_Rstp_DiagCommand);
  config_load_item("rstpconf");
  return 0;
}

int FE_Rstp_IsEnabled() { return rstp_mode() ? 1 : 0; }

int FE_Rstp_RegRxHandler() {
  bcmx_rx_start();
  const int rc = bcmx_rx_register("rstp", FL_RstpRxHandler, static_cast<int>(kRxPriority), nullptr, kPdepRxFlags);
  // The root-guard command registers again: a callback already in place is
  // what was asked for, not a failure.
  if (rc == BCM_E_EXISTS) return 0;
  if (rc < 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao registrar RSTP rx handler");
    return rc;
  }
  g_rx_registered = true;
  event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "Registrando RSTP rx handler");
  return 0;
}

int FE_Rstp_UnregRxHandler() {
  const int rc = bcmx_rx_unregister(FL_RstpRxHandler, static_cast<int>(kRxPriority));
  if (rc < 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao remover registro RSTP rx handler");
    return rc;
  }
  g_rx_registered = false;
  event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "Remover registro RSTP rx handler, Feito");
  return 0;
}

uint32_t FE_Rstp_Start(uint32_t n) {
  {
    RstpLockGuard guard;
    rstp_bridge(0).B_enabled = 0;
    engine()->numPorts = n;
  }
  wpTimer* tick = wpTimerCreateEx(WP_TIMER_PERIODIC, FL_RstpTick);
  if (tick == nullptr) return kRstpErrTimerCreate;
  const uint32_t ms = kTickMs;
  if (wpTimerStartEx(tick, &ms, 0, nullptr) != 0) {
    wpTimerDeleteEx(tick);
    return kRstpErrTimerStart;
  }
  g_tick_timer = tick;
  const uint32_t rc = FL_RstpStartEngine(n);
  if (rc != 0) {
    wpTimerDeleteEx(tick);
    g_tick_timer = nullptr;
  }
  return rc;
}

void FE_Rstp_Stop() {
  wpTimer* tick = nullptr;
  {
    RstpLockGuard guard;
    if (engine()->running == 0) return;
    FL_RstpStopEngine();
    tick = g_tick_timer;
    g_tick_timer = nullptr;
  }
  if (tick != nullptr) wpTimerDeleteEx(tick);
}

namespace {

// Everything forwards again, as while no spanning tree runs.
void forward_all_ports() {
  for (uint32_t p = 1; p <= switch_ports(); ++p) set_hw_state(p, BCM_STG_STP_FORWARD);
}

// Takes back a half-done enable.
int enable_failed() {
  if (g_rx_registered) FE_Rstp_UnregRxHandler();
  FL_RstpInfoTimerStop();
  trunkmgr_handler_unregister(FL_RstpTrunkHandler);
  if (g_linkscan_registered) {
    bcmx_linkscan_unregister(FL_RstpLinkScanHandler);
    g_linkscan_registered = false;
  }
  FE_Rstp_Stop();
  FE_ProtoSetStpMode(kStpModeNone);
  forward_all_ports();
  return -1;
}

}  // namespace

int FE_Rstp_Enable(uint32_t n) {
  if (!g_init_done) return -1;
  if (FE_ProtoGetStpMode() != kStpModeNone) return static_cast<int>(kRstpErrModeBusy);
  if (n > kRstpMaxPorts) n = kRstpMaxPorts;
  FE_ProtoSetStpMode(kStpModeRstp);
  if (FE_Rstp_Start(n) != 0) return enable_failed();
  {
    RstpLockGuard guard;
    for (uint32_t p = 1; p <= n; ++p) engine()->member[p] = 1;
  }
  if (bcmx_linkscan_register(FL_RstpLinkScanHandler) != 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao registrar funcao Link scan callback");
    return enable_failed();
  }
  g_linkscan_registered = true;
  if (trunkmgr_handler_register(FL_RstpTrunkHandler) != 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao registrar trunk manager callback");
  }
  FL_RstpInfoTimerStart();
  if (FE_Rstp_RegRxHandler() != 0) return enable_failed();
  // The trunks as they are now: a member other than the lowest stands for
  // nothing on its own.
  sal_mutex_take(g_trunk_mutex, sal_mutex_FOREVER);
  for (uint32_t p = 1; p <= n && p < kTrunkPortSlots; ++p) {
    const int32_t lowest = lowest_member(p);
    g_stand_ins.set(p, lowest == static_cast<int32_t>(p), trunk_members_of(p));
    if (lowest > 0 && lowest != static_cast<int32_t>(p)) FE_Rstp_PortLinkChange(0, static_cast<uint16_t>(p), 0);
  }
  trunk_held_update(&g_held, n);
  sal_mutex_give(g_trunk_mutex);
  rstp_refresh_ports(kRstpRefreshAll);
  event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "Ativar RSTP feito");
  return 0;
}

int FE_Rstp_Disable() {
  if (!g_init_done) return -1;
  if (FE_ProtoGetStpMode() != kStpModeRstp) return 0;
  FE_ProtoSetStpMode(kStpModeNone);
  forward_all_ports();
  FE_Rstp_Stop();
  FL_RstpInfoTimerStop();
  if (trunkmgr_handler_unregister(FL_RstpTrunkHandler) != 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao remover registro de trunk manager callback");
  }
  FE_Rstp_UnregRxHandler();
  const int rc = bcmx_linkscan_unregister(FL_RstpLinkScanHandler);
  g_linkscan_registered = false;
  if (rc != 0) {
    event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Falha ao remover registro funcao Link scan callback");
    return -1;
  }
  event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "Desativar RSTP feito");
  return 0;
}
