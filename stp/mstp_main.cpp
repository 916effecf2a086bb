// MSTP on the switch: the one-time start, switching MSTP on and off through
// the spanning-tree mode word, the protocol timer, the receive and link-scan
// callbacks, and the engine's platform operations.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "core/proto/trunk_port.h"
#include "core/proto/wp_timer.h"
#include "core/ports/upbmp.h"
#include "core/proto/xbcmx.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/diag_shell.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"
#include "stp/mstp_engine.h"
#include "stp/mstp_intf.h"
#include "stp/mstp_main.h"
#include "stp/stp_trunk.h"

namespace {

constexpr const char* kFile = "mstp_main";
constexpr uint8_t kBpduDst[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
constexpr int kRxPriority = 102;
constexpr uint32_t kTickMs = 1000;

// Port words of the switch-wide record: port authentication writes the
// requested port-enable word, the information update copies it into the
// one in use.
constexpr uint32_t kPortWordRequestedEnable = 396;
constexpr uint32_t kPortWordEnableInUse = kPortWordParticipate;

bool g_init_done = false;
wpTimer* g_info_timer = nullptr;
sal_mutex_t g_trunk_mutex = nullptr;  // "MSTP_Trunk", guards g_trunk_changed
bool g_trunk_changed = false;
bool g_trunk_registered = false;
LockId g_lock = 0;
wpTimer* g_tick_timer = nullptr;
bool g_rx_registered = false;
bool g_linkscan_registered = false;
TrunkStandIns g_stand_ins;
// Ports held back by link aggregation at the last information update.
PortSet g_held;

MstpEngine& E() { return *mstp_engine(); }
bool mstp_mode() { return FE_ProtoGetStpMode() == kStpModeMstp; }
uint32_t switch_ports() { return cvar_switch.port_count; }

int32_t first_member(uint32_t index) { return xbcmx_trunk_first_port(0, index); }

// ---- platform operations ----

int32_t op_tx_port(void*, uint16_t port) {
  const int32_t first = first_member(port);
  if (first < 0) return port;
  if (first != port) return -1;  // only the trunk's first member sends
  return xbcmx_trunk_first_active_port(&cvar_switch, port);
}

uint32_t op_send(void*, uint16_t port, const uint8_t* bpdu, uint32_t len, uint32_t src_offset) {
  PF_FrameInfo info{};
  bcm_pkt_t* pkt = FE_PdepAllocFrame(&info, port + 1, len, PF_FRAME_LLC);
  if (pkt == nullptr) return kMstpErrNoFrame;
  pkt->prio_int = 7;
  std::memcpy(info.dst_mac, kBpduDst, 6);
  FE_PdepGetPortMac(0, src_offset, info.src_mac);
  std::memcpy(info.payload, bpdu, len);
  info.payload_len = static_cast<uint16_t>(len);
  FE_PdepSendLlcFrame(&info, 0x42, pkt);  // frees the packet, sent or not
  return 0;
}

void op_set_state(void*, uint16_t port, uint32_t stg, uint32_t state) {
  FE_PdepSetPortState(port + 1u, stg, state);
  trunk_state_to_stayers(g_stand_ins, port + 1u, stg, state);
}

// Per tree: the addresses of the tree's VLANs.
void op_flush(void*, uint16_t port, uint16_t slot) {
  const MstpEngine& e = E();
  FE_PdepFlushStpPort(port + 1u, slot < kMstpSlots ? e.VG_MstpVlanMap[slot].data() : nullptr);
}

void op_stg_vlan(void*, uint32_t stg, uint16_t vid, bool add) {
  uint8_t exists[512] = {};
  FE_PdepGetVlanBitmap(exists);
  if ((exists[vid / 8] & (1u << (vid % 8))) == 0) return;
  if (add) {
    FE_PdepStgVlanAdd(stg, vid);
  } else {
    FE_PdepStgVlanRemove(stg, vid);
  }
}

// ---- timer, link and receive ----

void tick(void*) {
  PdepLockGuard g(g_lock, __LINE__, kFile);
  if (E().VG_MstpRunState == 2) FL_MstpTimerTick();
}

void port_state_change(uint32_t index, uint32_t up) {
  PdepLockGuard g(g_lock, __LINE__, kFile);
  if (E().VG_MstpRunState == 2) FL_MstpPortStateChange(static_cast<uint16_t>(index), up);
}

void port_duplex_change(uint32_t index, uint32_t duplex) {
  PdepLockGuard g(g_lock, __LINE__, kFile);
  MstpEngine& e = E();
  if (e.VG_MstpRunState != 2 || index >= e.VG_MstpPortCount || e.VE_PPState[index] != 2) return;
  if (e.PortMstp[index].operPointToPointMAC == duplex) return;
  uint32_t value = duplex;
  MstpEvent ev{};
  ev.type = kMstpEvPointToPoint;
  ev.port = static_cast<uint16_t>(index);
  ev.data = &value;
  FL_StateMachine(&ev);
}

uint32_t port_up(uint32_t index) {
  uint32_t up = 0;
  xbcmx_port_flags_test(&cvar_switch, index, XBCMX_FLAG_LINK | XBCMX_FLAG_ENABLED | XBCMX_FLAG_PARTICIPATE, &up);
  return up;
}

// A trunk is one port for MSTP, as the trunk decision has it.
void link_dispatch(uint32_t index, uint32_t up) {
  const TrunkLink to = trunk_link(index + 1, up != 0, g_stand_ins.test(index + 1));
  if (to.report) port_state_change(to.port - 1, to.up ? 1 : 0);
}

void refresh_ports() {
  const uint32_t n = std::min<uint32_t>(switch_ports(), E().VG_MstpPortCount);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t lport = 0;
    bcm_port_info_t info{};
    if (uport_to_ulpm(static_cast<int32_t>(i + 1), &lport) == 0 && bcmx_port_info_get(lport, &info) == 0) {
      FE_ProtoSetPortStatus(i + 1, &info);
    }
    link_dispatch(i, port_up(i));
    port_duplex_change(i, FE_PdepIsPortFullDuplex(0, static_cast<int32_t>(i + 1)) != 0 ? 1 : 0);
  }
}

void link_scan(bcmx_lport_t lport, bcm_port_info_t* info) {
  uint32_t u = 0;
  if (info == nullptr || ulpm_to_uport(lport, &u) != 0 || u < 1) return;
  if (u - 1 >= E().VG_MstpPortCount) return;
  FE_ProtoSetPortStatus(u, info);
  if (!mstp_mode()) return;
  link_dispatch(u - 1, port_up(u - 1));
  port_duplex_change(u - 1, info->duplex != 0 ? 1 : 0);
}

// Every frame to the bridge group address is the spanning tree's while MSTP
// runs: one it cannot use is dropped here, never handed on to another
// handler.
int rx_handler(int, bcm_pkt_t* pkt, void*) {
  if (!mstp_mode() || pkt == nullptr) return BCM_RX_NOT_HANDLED;
  const bcm_pkt_blk_t* blk = pkt->pkt_data != nullptr ? &pkt->pkt_data[0] : &pkt->builtin_blk;
  if (blk->data == nullptr || blk->len < 6) return BCM_RX_NOT_HANDLED;
  if (std::memcmp(blk->data, kBpduDst, 6) != 0) return BCM_RX_NOT_HANDLED;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(pkt->rx_unit, pkt->rx_port);
  uint32_t u = 0;
  if (lport == static_cast<bcmx_lport_t>(-1) || ulpm_to_uport(static_cast<uint32_t>(lport), &u) != 0 || u < 1) {
    return BCM_RX_NOT_HANDLED;
  }
  uint32_t frame_len = static_cast<uint32_t>(blk->len);
  if (pkt->pkt_len > 0 && static_cast<uint32_t>(pkt->pkt_len) < frame_len) frame_len = static_cast<uint32_t>(pkt->pkt_len);
  const uint8_t* bpdu = nullptr;
  const int32_t len = FL_MstpFrameToBpdu(blk->data, frame_len, &bpdu);
  if (len < 0) return BCM_RX_HANDLED;
  uint32_t index = u - 1;
  const int32_t first = first_member(index);
  if (first >= 0) index = static_cast<uint32_t>(first);
  PdepLockGuard g(g_lock, __LINE__, kFile);
  if (E().VG_MstpRunState != 2 || !mstp_mode()) return BCM_RX_HANDLED;
  FL_MstpRcvBpdu(static_cast<uint16_t>(index), bpdu, static_cast<uint16_t>(len));
  return BCM_RX_HANDLED;
}

// Every second: a changed requested port-enable word takes effect, and the
// ports are looked at again.
void info_update(void*) {
  if (!mstp_mode()) return;
  bool changed = false;
  if (g_trunk_mutex != nullptr) {
    sal_mutex_take(g_trunk_mutex, sal_mutex_FOREVER);
    changed = g_trunk_changed;
    g_trunk_changed = false;
    // A port that link aggregation lets stand alone (or takes back) is
    // looked at again.
    if (trunk_held_update(&g_held, switch_ports())) changed = true;
    sal_mutex_give(g_trunk_mutex);
  }
  for (uint32_t u = 1; u <= switch_ports() && cvar_switch.ports != nullptr; ++u) {
    PdepLockGuard g(cvar_switch.device_db, __LINE__, kFile);
    ProtoPortRecord& r = cvar_switch.ports[u - 1];
    if (r.w[kPortWordRequestedEnable] != r.w[kPortWordEnableInUse]) {
      r.w[kPortWordEnableInUse] = r.w[kPortWordRequestedEnable];
      changed = true;
    }
  }
  if (changed) refresh_ports();
}

bool engine_running() { return E().VG_MstpRunState == 2; }

TrunkPortOps trunk_ops() {
  TrunkPortOps o;
  o.take_over = [](void*, uint32_t from, uint32_t to) {
    PdepLockGuard g(g_lock, __LINE__, kFile);
    return FL_MstpPortTakeOver(static_cast<uint16_t>(from - 1), static_cast<uint16_t>(to - 1));
  };
  o.link = [](void*, uint32_t u, bool up) { port_state_change(u - 1, up ? 1 : 0); };
  o.merge = [](void*, uint32_t u) {
    PdepLockGuard g(g_lock, __LINE__, kFile);
    if (engine_running()) FL_MstpPortMerged(static_cast<uint16_t>(u - 1));
  };
  o.reapply = [](void*, uint32_t u) {
    PdepLockGuard g(g_lock, __LINE__, kFile);
    if (engine_running()) FL_MstpReapplyPortState(static_cast<uint16_t>(u - 1));
  };
  o.relink = [](void*, uint32_t u) {
    link_dispatch(u - 1, 0);
    link_dispatch(u - 1, 1);
  };
  o.stand_ins = &g_stand_ins;
  return o;
}

// A trunk is one MSTP port, as the trunk decision has it.
void trunk_handler(trunkmgr_cb_record* rec) {
  if (rec == nullptr || g_trunk_mutex == nullptr) return;
  sal_mutex_take(g_trunk_mutex, sal_mutex_FOREVER);
  const TrunkChange change = stp_trunk_change(*rec, switch_ports(), [](uint32_t u) {
    PdepLockGuard g(g_lock, __LINE__, kFile);
    const MstpEngine& e = E();
    return engine_running() && u <= e.VG_MstpPortCount && e.PortMstp[u - 1].portEnabled != 0;
  });
  trunk_apply(change, trunk_ops());
  g_trunk_changed = true;
  sal_mutex_give(g_trunk_mutex);
}

int start_engine() {
  if (g_lock == 0) return -1;
  uint32_t stg = 1;
  if (FE_PdepStgDefaultGet(&stg) != 0) stg = 1;
  uint8_t mac[6];
  FE_PdepGetSwitchMac(0, mac);
  {
    PdepLockGuard g(g_lock, __LINE__, kFile);
    MstpEngine& e = E();
    e = MstpEngine{};
    e.ops = MstpPlatformOps{nullptr, op_tx_port, op_send, op_set_state, op_flush, op_stg_vlan};
    e.VG_MstpDefaultStg = e.VG_MstpNextStg = stg;
    e.VG_MstpPortCount = std::min<uint32_t>(switch_ports(), kMstpMaxPorts);
    FL_SetDefaults();
    FL_MstpStartEngine(e.VG_MstpPortCount, mac);
    for (uint32_t i = 0; i < e.VG_MstpPortCount; ++i) {
      uint32_t up = 0;
      if (FE_PdepGetPortLink(static_cast<int32_t>(i + 1), &up) != 0) up = 0;
      if (up != 0) FL_MstpPortStateChange(static_cast<uint16_t>(i), 1);
    }
  }
  g_tick_timer = wpTimerCreateEx(WP_TIMER_PERIODIC, tick);
  const uint32_t ms = kTickMs;
  if (g_tick_timer == nullptr || wpTimerStartEx(g_tick_timer, &ms, 0, nullptr) != 0) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s, %s %d:timerCreate %s", "FE_MstpCreateTimerid", "Linha", 5912, "falhou");
  }
  return 0;
}

void stop_engine() {
  wpTimer* t = nullptr;
  {
    PdepLockGuard g(g_lock, __LINE__, kFile);
    MstpEngine& e = E();
    if (e.VG_MstpRunState != 2) return;
    t = g_tick_timer;
    g_tick_timer = nullptr;
    for (uint32_t s = 1; s <= e.VG_MstiCount; ++s) FE_PdepStgDestroy(static_cast<int32_t>(e.VG_MstpInstanceTable[s].stgId));
    for (uint32_t u = 1; u <= e.VG_MstpPortCount; ++u) FE_PdepSetPortState(u, e.VG_MstpDefaultStg, 4);
    e.VG_MstpRunState = 0;
  }
  if (t != nullptr) wpTimerDeleteEx(t);
}

}  // namespace

LockId mstp_lock_id() { return g_lock; }

int FE_MstpBootInit() {
  if (g_init_done) return 0;
  g_trunk_mutex = sal_mutex_create("MSTP_Trunk");
  if (g_trunk_mutex == nullptr) event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao criar Tronco Mutex");
  g_lock = FE_PdepLockCreate("MSTPLOCK");
  bcm_stg_init(0);
  sh_command_register("mstp", "mstp <subcommand> (mstp alone lists them)", FE_Mstp_DiagCommand);
  g_init_done = true;
  // The store loaded the items before the engine could take them.
  config_load_item("mstp");
  config_load_item("mstp_extend");
  return 0;
}

int FE_Mstp_IsEnabled() { return mstp_mode() ? 1 : 0; }

int FE_Mstp_Enable() {
  if (!g_init_done) return -1;
  if (FE_ProtoGetStpMode() != kStpModeNone) return kMstpErrMode;
  if (start_engine() != 0) return -1;
  if (bcmx_linkscan_register(link_scan) != 0) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao registrar funcao Link scan callback");
    stop_engine();
    return -1;
  }
  g_linkscan_registered = true;
  if (trunkmgr_handler_register(trunk_handler) != 0) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao registrar funcao Link scan callback");
  } else {
    g_trunk_registered = true;
  }
  bcmx_rx_start();
  const int rc = bcmx_rx_register("mstp", rx_handler, kRxPriority, nullptr, kPdepRxFlags);
  if (rc < 0 && rc != BCM_E_EXISTS) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao registrar MSTP rx handler");
    bcmx_linkscan_unregister(link_scan);
    g_linkscan_registered = false;
    stop_engine();
    return -1;
  }
  g_rx_registered = true;
  event_logf(LOG_INFO, LOGMOD_MSTP, "%s, Done", "registrando MSTP rx handler");
  g_info_timer = wpTimerCreateEx(WP_TIMER_PERIODIC, info_update);
  const uint32_t ms = kTickMs;
  if (g_info_timer == nullptr) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao criar temporizador de atualizacao de info");
  } else if (wpTimerStartEx(g_info_timer, &ms, 0, nullptr) != 0) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao definir param do temporizador de atualizacao de info");
  } else {
    event_logf(LOG_INFO, LOGMOD_MSTP, "Add registration of Info update timer done...%d", 1);
  }
  FE_ProtoSetStpMode(kStpModeMstp);
  // The trunks as they are now: a member other than the first stands for
  // nothing on its own.
  if (g_trunk_mutex != nullptr) sal_mutex_take(g_trunk_mutex, sal_mutex_FOREVER);
  for (uint32_t i = 0; i < switch_ports() && i < kMstpMaxPorts && i + 1 < kTrunkPortSlots; ++i) {
    const int32_t first = first_member(i);
    g_stand_ins.set(i + 1, first == static_cast<int32_t>(i), trunk_members_of(i + 1));
    if (first >= 0 && first != static_cast<int32_t>(i)) {
      PdepLockGuard g(g_lock, __LINE__, kFile);
      FL_MstpPortMerged(static_cast<uint16_t>(i));
    }
  }
  trunk_held_update(&g_held, switch_ports());
  if (g_trunk_mutex != nullptr) sal_mutex_give(g_trunk_mutex);
  refresh_ports();
  return 0;
}

int FE_Mstp_Disable() {
  if (!g_init_done) return 0;
  if (!mstp_mode()) {
    event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao desativar MSTP. Modo STP nao e MSTP");
    return -1;
  }
  FE_ProtoSetStpMode(kStpModeNone);
  stop_engine();
  if (g_info_timer != nullptr) {
    wpTimerDeleteEx(g_info_timer);
    g_info_timer = nullptr;
  }
  if (g_trunk_registered) {
    if (trunkmgr_handler_unregister(trunk_handler) != 0) {
      event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao remover registro de trunk manager callback");
    }
    g_trunk_registered = false;
  }
  if (g_rx_registered) {
    if (bcmx_rx_unregister(rx_handler, kRxPriority) < 0) {
      event_logf(LOG_ERROR, LOGMOD_MSTP, "%s", "Falha ao remover registro MSTP rx handler");
    } else {
      event_logf(LOG_INFO, LOGMOD_MSTP, "%s, Done", "removendo registro MSTP rx handler");
    }
    g_rx_registered = false;
  }
  if (g_linkscan_registered) {
    bcmx_linkscan_unregister(link_scan);
    g_linkscan_registered = false;
  }
  for (uint32_t u = 1; u <= switch_ports(); ++u) FE_PdepSetStpState(0, static_cast<int32_t>(u), 4);
  return 0;
}

int FE_Mstp_ResetToDefaults() {
  if (g_lock == 0) return 0;
  PdepLockGuard g(g_lock, __LINE__, kFile);
  MstpEngine& e = E();
  if (e.VG_MstpRunState == 2) return 0;
  e.VG_MstiCount = 0;
  FL_SetDefaults();
  return 0;
}

int32_t FE_Mstp_SyncVlanStg(void*) {
  if (g_lock == 0) return 0;
  PdepLockGuard g(g_lock, __LINE__, kFile);
  MstpEngine& e = E();
  if (e.VG_MstpRunState != 2) return 0;
  for (uint16_t p = 0; p < e.VG_MstpPortCount; ++p) {
    if (e.PortMstp[p].portEnabled == 0) continue;
    FL_MstpPortStateChange(p, 0);
    FL_MstpPortStateChange(p, 1);
  }
  return 0;
}
