// Aggregator membership, and the configuration and status interface with
// the item "lacp".
#include "lacp/lam_config.h"

#include <algorithm>
#include <cstdio>

#include "core/config/config_item.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "lacp/lam_pdb.h"
#include "lacp/laminit.h"
#include "lacp/pal.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kInfo = 2, kError = 0;

// An event-log line naming a port: fmt has "%s %s" where the port goes
// (its text: "5" or "G1").
void log_port(uint32_t level, const char* head, uint32_t port, const char* tail) {
  char name[8];
  lam_port_name(port, name, sizeof name);
  event_logf(level, LOGMOD_LACP, "%s %s%s", head, name, tail);
}

bool port_ok(int32_t port) { return port >= 0 && static_cast<uint32_t>(port) < VG_LamPortCount; }

const char* state_name(uint32_t s, std::initializer_list<const char*> names) {
  if (s < names.size()) return names.begin()[s];
  return "Invalid State";
}

}  // namespace

// ---- membership -------------------------------------------------------------------

void FL_LamInitAgg(LamAggRecord* a) {
  uint32_t i = lam_agg_index(a);
  if (LamPortRecord* r = lam_port(i)) {
    std::memcpy(a->agg_mac, r->B_MacAddress, 6);
    a->B_AggActorAdminKey = a->B_AggActorOperKey = r->B_PortActorOperKey;
  }
  std::snprintf(a->name, sizeof a->name, "Aggregator%u", a->B_AggId);
  a->B_AggIsIndividual = 0;
  std::memcpy(a->actor_system, g_lam_sys_mac, 6);
  a->B_AggActorSystemPri = g_lam_sys_pri;
  a->B_CollectorMaxDelay = 10;
  a->B_AggUpDownNotificationEnable = 0;
  std::memset(a->partner_system, 0, 6);
  a->B_AggPartnerSysPriority = 0;
  a->B_AggPartnerOperKey = 0;
  a->B_DesignatedPort = -1;
  a->B_AggTxState = a->B_AggRxState = a->B_AggSpeed = a->B_AggDuplex = a->B_Ready = a->B_TrunkType = 0;
  a->att_count = a->ready_count = a->sel_count = 0;
  std::memset(a->B_AttPortList, 0, 16);
  std::memset(a->B_ReadyToAttPortList, 0, 16);
  std::memset(a->B_SelPortList, 0, 16);
  std::memset(a->B_TrunkName, 0, sizeof a->B_TrunkName);
  std::memset(a->vlan_member, 0, sizeof a->vlan_member);
  std::memset(a->vlan_untagged, 0, sizeof a->vlan_untagged);
  a->B_AggIsFree = 1;
  a->last_change = sal_time();
}

void FG_LamResetAgg(LamAggRecord* a) {
  std::vector<LamMcastEntry>().swap(a->mcast);
  FL_LamInitAgg(a);
  LamPdbAggObject snap{};
  if (FG_LamPdbGetAgg(&snap, a->B_AggId) == 0) {
    std::memcpy(a->name, snap.name, sizeof a->name);
    a->name[sizeof a->name - 1] = 0;
    std::memcpy(a->actor_system, snap.actor_system, 6);
    a->B_AggActorSystemPri = snap.actor_sys_pri;
    a->B_AggActorOperKey = snap.actor_oper_key;
    a->B_AggUpDownNotificationEnable = snap.notification_enable;
    a->B_CollectorMaxDelay = snap.collector_max_delay;
    a->B_AggTxState = a->B_AggRxState = a->B_AggState = snap.up ? 1 : 0;
  }
  a->last_change = sal_time();
}

uint32_t FG_LamAggIsTrunk(const LamAggRecord* a) {
  if (!a) return 0;
  return a->B_TrunkType == TRUNK_INDIVIDUAL ? 0 : 1;
}

void FG_LamAttachPortToAgg(uint32_t port, uint32_t id, uint32_t type, uint8_t* changed) {
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  LamAggRecord* a = lam_agg_by_id(id);
  if (!r || !a) return;
  r->agg = a;
  if (a->att_count == 0) {
    std::memcpy(a->agg_mac, r->B_MacAddress, 6);
    a->B_DesignatedPort = static_cast<int32_t>(port);
    FE_PalGetPortVlans(port, a->vlan_member, a->vlan_untagged);
  }
  if (type == TRUNK_LACP) {
    if (r->trunk_name[0])
      std::snprintf(a->B_TrunkName, sizeof a->B_TrunkName, "%s", r->trunk_name);
    else
      std::snprintf(a->B_TrunkName, sizeof a->B_TrunkName, "Dynamic%u", a->B_AggId);
    a->B_TmmPortSelCriterion = r->sel_criterion;
  }
  r->B_RxTxEnabled = 1;
  if (!lam_bit(a->B_AttPortList, port)) {
    lam_set(a->B_AttPortList, port);
    ++a->att_count;
  }
  if (lam_bit(a->B_SelPortList, port)) {
    lam_clr(a->B_SelPortList, port);
    --a->sel_count;
  }
  if (lam_bit(a->B_ReadyToAttPortList, port)) {
    lam_clr(a->B_ReadyToAttPortList, port);
    --a->ready_count;
  }
  a->B_TrunkType = type;
  lam_set(changed, lam_agg_index(a));
}

void FG_LamDetachPortFromAgg(uint32_t port, uint8_t* changed) {
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  if (!r || !r->agg) return;
  LamAggRecord* a = r->agg;
  auto drop = [&](uint8_t* map, uint32_t* count) {
    if (lam_bit(map, port)) {
      lam_clr(map, port);
      --*count;
    }
  };
  if (lam_runs(r) && r->lacp->B_SelectionState == SEL_STANDBY) {
    drop(a->B_AttPortList, &a->att_count);
    drop(a->B_ReadyToAttPortList, &a->ready_count);
    return;
  }
  r->agg = nullptr;
  drop(a->B_AttPortList, &a->att_count);
  drop(a->B_SelPortList, &a->sel_count);
  drop(a->B_ReadyToAttPortList, &a->ready_count);
  lam_set(changed, lam_agg_index(a));
  if (a->B_TrunkType == TRUNK_INDIVIDUAL && a->att_count == 0) FG_LamResetAgg(a);
}

// ---- enable and disable -------------------------------------------------------------

namespace {

// A board's first start learns its MAC address only when the saved
// configuration loads, after LACP started: the system identity follows it,
// so that no two such switches announce the same placeholder identity.
void refresh_system_mac() {
  uint8_t mac[6];
  if (FE_PdepGetPortMac(0, 0, mac) != 0) return;
  LAM_LOCK();
  if (std::memcmp(mac, g_lam_sys_mac, 6) == 0) return;
  std::memcpy(g_lam_sys_mac, mac, 6);
  for (uint32_t p = 0; p < VG_LamPortCount; ++p)
    if (LamPortRecord* r = lam_port(p)) std::memcpy(r->B_MacAddress, mac, 6);
}

}  // namespace

int FE_LamEnablePorts(uint8_t* ports) {
  if (!ports) return 122;
  uint32_t criterion = 0;
  FE_LamGetSelectionCriterion(&criterion);
  for (uint32_t p = 0; p < kLamMaxPorts; ++p) {
    if (!lam_bit(ports, p)) continue;
    if (p >= VG_LamPortCount) return 252;
    bool trunk = false;
    {
      LAM_LOCK();
      LamPortRecord* r = lam_port(p);
      if (!r) return 252;
      if (r->B_LacpEnabled) {
        lam_clr(ports, p);
        continue;
      }
      uint32_t up = 0;
      FE_PalGetPortLinkStatus(p, &up);
      r->B_PortEnabled = up;
      if (!up) {
        r->duplex = 1;
      } else {
        uint32_t speed = 0, duplex = 0;
        if (FE_PalGetPortSpeedDuplex(p, &speed, &duplex) == 0) {
          r->speed = speed;
          r->duplex = duplex;
        }
        if (r->duplex == 0) r->B_PortEnabled = 0;
      }
      r->sel_criterion = criterion;
      trunk = FG_LamAggIsTrunk(r->agg) != 0;
    }
    if (trunk) {
      log_port(kInfo, "Ativando LACP na porta", p, ": porta ja esta no tronco");
      return 256;
    }
    log_port(kInfo, "LACP esta ativado na porta", p, "");
  }
  refresh_system_mac();
  uint8_t stored[16];
  FG_LamPdbGetEnabledPorts(stored);
  uint8_t changed[16] = {};
  VG_LamDelayTx = 1;
  int result = 0;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(ports, p)) continue;
    if (int rc = FG_LamAllocPortLacp(p); rc != 0) {
      log_port(kError, "Alocando recursos LACP para a porta", p, " Falha");
      result = rc;  // the port stays disabled and its bit set; the others go on
      continue;
    }
    {
      LAM_LOCK();
      LamPortRecord* r = lam_port(p);
      r->B_LacpEnabled = 1;
      // A port that joins a LAG forwards nothing until LACP has made its
      // trunk or left it out: as a port of its own it would close a loop
      // through a partner that still bonds the link. (A port whose link is
      // down waits from its link-up.)
      r->lacp->partner_unknown = r->B_PortEnabled != 0;
      r->restarting = false;
    }
    FG_LamComputeOperKey(p);
    FG_LamDetachPortFromAgg(p, changed);
    FG_LamEventPoster(p, EN_LAM_EV_BEGIN, 0);
    lam_set(stored, p);
    lam_clr(ports, p);
  }
  FG_LamStartTimerIfStopped();
  FG_LaslUpdateAggState(changed);
  FG_LamRunScheduler();
  VG_LamDelayTx = 0;
  FG_LamPdbUpdate(stored, EN_LAM_PDB_ENABLED_PORTS);
  return result;
}

// Ports in both maps keep their gate closed between the two steps, and the
// new LACP record's wait for a partner takes over from there. A port the
// second step did not start LACP on (a refusal) is an ordinary one again.
int FE_LamRestartPorts(uint8_t* off, uint8_t* on, bool* enabling) {
  if (!off || !on) return 122;
  {
    LAM_LOCK();
    for (uint32_t p = 0; p < VG_LamPortCount; ++p)
      if (LamPortRecord* r = lam_port(p); r && lam_bit(off, p) && lam_bit(on, p)) r->restarting = true;
  }
  int rc = FE_LamDisablePorts(off);
  if (enabling) *enabling = rc == 0;
  if (rc == 0) rc = FE_LamEnablePorts(on);
  LAM_LOCK();
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    LamPortRecord* r = lam_port(p);
    if (!r || !r->restarting) continue;
    r->restarting = false;
    if (!lam_runs(r)) FG_TmmSetDistributing(r, true);
  }
  return rc;
}

int FE_LamDisablePorts(uint8_t* ports) {
  if (!ports) return 122;
  uint8_t stored[16];
  FG_LamPdbGetEnabledPorts(stored);
  for (uint32_t p = 0; p < kLamMaxPorts; ++p) {
    if (!lam_bit(ports, p)) continue;
    if (p >= VG_LamPortCount) return 252;
    {
      LAM_LOCK();
      LamPortRecord* r = lam_port(p);
      if (!r) return 252;
      if (!r->B_LacpEnabled) {
        lam_clr(stored, p);
        continue;
      }
      r->B_LacpEnabled = 0;
    }
    FG_LamEventPoster(p, EN_LAM_EV_BEGIN, 0);
    lam_clr(ports, p);
    lam_clr(stored, p);
    log_port(kInfo, "LACP esta desativado na porta", p, "");
  }
  if (!VG_LamDelayTx) FG_LamPdbUpdate(stored, EN_LAM_PDB_ENABLED_PORTS);
  FG_LamRunScheduler();
  return 0;
}

int FE_LamGetEnabledPorts(uint8_t* out) {
  if (!out) return 122;
  std::memset(out, 0, 16);
  LAM_LOCK();
  for (uint32_t p = 0; p < VG_LamPortCount; ++p)
    if (LamPortRecord* r = lam_port(p); r && r->B_LacpEnabled) lam_set(out, p);
  return 0;
}

// ---- status ---------------------------------------------------------------------------

int FE_LamGetPortInfo(int32_t port, LamPortInfo* out) {
  if (!port_ok(port)) return 252;
  LAM_LOCK();
  LamPortRecord* r = lam_port(static_cast<uint32_t>(port));
  if (!lam_runs(r)) return 279;
  if (!out) return 0;
  const LamLacpRecord* l = r->lacp;
  std::memcpy(out->actor_system, l->actor_system, 6);
  out->actor_sys_pri = l->B_ActorSysPri;
  std::memcpy(out->partner_system, l->partner_oper_system, 6);
  out->partner_sys_pri = l->B_PartnerOperSysPri;
  out->port_priority = r->port_priority;
  out->actor_admin_key = r->B_PortActorAdminKey;
  out->actor_oper_key = r->B_PortActorOperKey;
  out->partner_oper_key = r->B_PortPartnerOperKey;
  out->actor_oper_state = l->B_ActorPortOperState;
  out->partner_oper_state = l->B_PartnerPortOperState;
  out->agg_id = r->agg ? static_cast<int32_t>(r->agg->B_AggId) : -1;
  out->trunk_id = (r->agg && l->B_MuxStMcState == MUX_COLDIST) ? r->agg->B_TmmLagHandle : -1;
  out->sel_criterion = r->sel_criterion;
  out->rcv_state = static_cast<uint8_t>(l->B_RecvStMcState);
  out->periodic_state = static_cast<uint8_t>(l->B_PeriodicTxStMcState);
  out->selection_state = static_cast<uint8_t>(l->B_SelectionState);
  out->mux_state = static_cast<uint8_t>(l->B_MuxStMcState);
  out->actor_churn_state = static_cast<uint8_t>(l->B_LocalChurnStMcStates);
  out->partner_churn_state = static_cast<uint8_t>(l->B_RemoteChurnStMcStates);
  return 0;
}

int lam_get_port_stats(int32_t port, LamPortStats* out) {
  if (!port_ok(port)) return 252;
  if (!out) return 122;
  LAM_LOCK();
  LamPortRecord* r = lam_port(static_cast<uint32_t>(port));
  if (!lam_runs(r)) return 279;
  const LamLacpRecord* l = r->lacp;
  *out = LamPortStats{l->B_LacpdusRx, l->B_MarkerPdusRx, l->B_MarkerResponsePdusRx,
                      l->B_IllegalRx, l->B_LacpdusTx,    l->B_MarkerResponsePdusTx};
  return 0;
}

void lam_clear_stats() {
  LAM_LOCK();
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    LamPortRecord* r = lam_port(p);
    if (!lam_runs(r)) continue;
    LamLacpRecord* l = r->lacp;
    l->B_LacpdusRx = l->B_MarkerPdusRx = l->B_MarkerResponsePdusRx = 0;
    l->B_IllegalRx = l->B_LacpdusTx = l->B_MarkerResponsePdusTx = 0;
  }
}

int FE_LaslGetAggregator(uint32_t id, LamAggRecord** out) {
  if (!out) return 122;
  LAM_LOCK();
  if (id < VG_LamPortCount) {
    LamPortRecord* r = lam_port(id);
    *out = r ? r->agg : nullptr;
    return 0;
  }
  if (id >= kLamAggIdBase && id < kLamAggIdBase + VG_LamPortCount && VG_LamAggList) {
    *out = VG_LamAggList[id - kLamAggIdBase];
    return 0;
  }
  return 252;
}

const char* FE_LamRcvStateName(uint32_t s) {
  return state_name(s, {"Initialize", "Port Disabled", "Lacp Enabled", "Expired", "Defaulted", "Current"});
}
const char* FE_LamPeriodicStateName(uint32_t s) {
  return state_name(s, {"No Periodic", "Fast Periodic", "Slow Periodic", "Periodic Transmit"});
}
const char* FE_LamSelectedStateName(uint32_t s) { return state_name(s, {"False", "True", "Standby"}); }
const char* FE_LamMuxStateName(uint32_t s) {
  return state_name(s, {"Detached", "Waiting", "Attached", "Collecting and Distributing"});
}
const char* FE_LamActorChurnStateName(uint32_t s) { return state_name(s, {"Monitor", "No Actor Churn", "Churn"}); }
const char* FE_LamPartnerChurnStateName(uint32_t s) {
  return state_name(s, {"Monitor", "No Partner Churn", "Churn"});
}

// ---- setters and getters ----------------------------------------------------------------

namespace {

uint8_t* one_port(uint8_t* map, uint32_t p) {
  std::memset(map, 0, 16);
  lam_set(map, p);
  return map;
}

int restart_port(uint32_t p) {
  uint8_t a[16], b[16];
  return FE_LamRestartPorts(one_port(a, p), one_port(b, p));
}

void log_value(uint32_t port, const char* head, const char* value, bool restart) {
  char name[8];
  lam_port_name(port, name, sizeof name);
  if (restart)
    event_logf(kInfo, LOGMOD_LACP, "%s %s %s %s; %s", head, name, "definido para", value, "Estado LACP sera recomposto");
  else
    event_logf(kInfo, LOGMOD_LACP, "%s %s %s %s", head, name, "definido para", value);
}

// The common steps of the per-port setters: store the value under the
// module lock (store answers -1 for an unchanged value, else whether a
// restart is due), log it, and restart LACP on the port when asked.
template <typename Store>
int set_port_value(int32_t port, uint32_t apply, const char* head, uint32_t value, Store store) {
  if (!port_ok(port)) return 104;
  auto p = static_cast<uint32_t>(port);
  int restart = 0;
  {
    LAM_LOCK();
    LamPortRecord* r = lam_port(p);
    if (!r) return 104;
    restart = store(r);
    if (restart < 0) return 0;
  }
  char v[12];
  std::snprintf(v, sizeof v, "%u", value);
  log_value(p, head, v, apply && restart);
  return apply && restart ? restart_port(p) : 0;
}

}  // namespace

int FE_LamSetPortAdminKey(int32_t port, uint16_t key, uint32_t apply) {
  return set_port_value(port, apply, "Chave administrativa para a porta", key, [&](LamPortRecord* r) {
    if (r->B_PortActorAdminKey == key) return -1;
    r->B_PortActorAdminKey = key;
    const int restart = r->B_LacpEnabled && r->B_PortEnabled;
    if (apply && !restart) r->B_PortActorOperKey = key;
    return restart;
  });
}

int FE_LamSetPortPriority(int32_t port, uint16_t prio, uint32_t apply) {
  return set_port_value(port, apply, "Prioridade da porta para a porta", prio, [&](LamPortRecord* r) {
    if (r->port_priority == prio) return -1;
    r->port_priority = prio;
    return r->B_LacpEnabled ? 1 : 0;
  });
}

int FE_LamSetPortTimeout(int32_t port, uint32_t timeout, uint32_t apply) {
  if (!port_ok(port)) return 104;
  auto p = static_cast<uint32_t>(port);
  bool restart = false;
  {
    LAM_LOCK();
    LamPortRecord* r = lam_port(p);
    if (!r) return 104;
    if ((r->timeout != 0) == (timeout != 0)) return 0;
    r->timeout = timeout;
    restart = r->B_LacpEnabled;
  }
  char name[8];
  lam_port_name(p, name, sizeof name);
  const char* v = timeout ? "curto" : "longo";
  if (apply && restart) {
    event_logf(kInfo, LOGMOD_LACP, "%s %s %s; %s", "Timeout para a porta", name, v, "Estado LACP sera recomposto");
    return restart_port(p);
  }
  event_logf(kInfo, LOGMOD_LACP, "%s %s %s %s", "Timeout para a porta", name, "definido para", v);
  return 0;
}

int FE_LamSetSystemPriority(uint16_t prio, uint32_t apply) {
  if (prio == g_lam_sys_pri) return 0;
  g_lam_sys_pri = prio;
  if (!apply) {
    event_logf(kInfo, LOGMOD_LACP, "%s %u", "Prioridade do sistema definido como", prio);
    return 0;
  }
  event_logf(kInfo, LOGMOD_LACP, "%s %u; %s", "Prioridade do sistema definido como", prio, "Estado LACP sera recomposto");
  uint8_t a[16], b[16];
  FE_LamGetEnabledPorts(a);
  std::memcpy(b, a, 16);
  return FE_LamRestartPorts(a, b);
}

namespace {

template <typename T, typename F>
int get_port_value(int32_t port, T* out, F field) {
  if (!port_ok(port)) return 104;
  if (!out) return 122;
  LAM_LOCK();
  LamPortRecord* r = lam_port(static_cast<uint32_t>(port));
  if (!r) return 104;
  *out = field(r);
  return 0;
}

}  // namespace

int FE_LamGetPortAdminKey(int32_t port, uint16_t* out) {
  return get_port_value(port, out, [](LamPortRecord* r) { return r->B_PortActorAdminKey; });
}
int FE_LamGetPortPriority(int32_t port, uint16_t* out) {
  return get_port_value(port, out, [](LamPortRecord* r) { return r->port_priority; });
}
int FE_LamGetPortTimeout(int32_t port, uint32_t* out) {
  return get_port_value(port, out, [](LamPortRecord* r) { return r->timeout; });
}
int FE_LamGetSystemPriority(uint16_t* out) {
  if (!out) return 122;
  *out = g_lam_sys_pri;
  return 0;
}
int FE_LamGetSystemId(uint8_t out[6]) {
  if (!out) return 122;
  std::memcpy(out, g_lam_sys_mac, 6);
  return 0;
}

// ---- the item "lacp" ------------------------------------------------------------------

int32_t FE_Lam_Serializer(uint32_t op, const ConfigAccessors* io) {
  // Before the module is up (the factory image) the record follows the board.
  // The port bitmaps below hold 16 bytes: never walk past them.
  const uint32_t n = std::min<uint32_t>(
      VG_LamPortList ? VG_LamPortCount : static_cast<uint32_t>(board_info().uport_count), 16 * 8);
  const uint32_t b = (n + 7) / 8;
  const auto size = static_cast<int32_t>(6 + 4 * n + 2 * b);
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(0x88740003u);
  if (op == SERIALIZE_OP_SAVE) {
    uint32_t crit = 0;
    FE_LamGetSelectionCriterion(&crit);
    io->save_u32(crit);
    io->save_u16(g_lam_sys_pri);
    uint8_t tmo[16] = {}, en[16] = {};
    {
      LAM_LOCK();
      for (uint32_t i = 0; i < n; ++i) {
        LamPortRecord* r = lam_port(i);
        io->save_u16(r ? r->B_PortActorAdminKey : 0);
        io->save_u16(r ? r->port_priority : 0);
        if (r && r->timeout) lam_set(tmo, i);
        if (r && r->B_LacpEnabled) lam_set(en, i);
      }
    }
    for (uint32_t i = 0; i < b; ++i) io->save_bytes(&tmo[i], 1);
    for (uint32_t i = 0; i < b; ++i) io->save_bytes(&en[i], 1);
    return size;
  }
  if (op != SERIALIZE_OP_LOAD) return size;
  uint8_t restart[16] = {}, en[16] = {}, tmo[16] = {};
  uint32_t crit = 0;
  io->load_u32(&crit);
  FE_LamSetSelectionCriterion(crit, 0);
  uint16_t prio = 0;
  io->load_u16(&prio);
  if (prio != g_lam_sys_pri) {
    FE_LamSetSystemPriority(prio, 0);
    std::memset(restart, 0xff, sizeof restart);
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t key = 0, pp = 0;
    io->load_u16(&key);
    uint16_t cur = 0;
    if (FE_LamGetPortAdminKey(static_cast<int32_t>(i), &cur) != 0 || cur != key) {
      FE_LamSetPortAdminKey(static_cast<int32_t>(i), key, 0);
      lam_set(restart, i);
    }
    io->load_u16(&pp);
    if (FE_LamGetPortPriority(static_cast<int32_t>(i), &cur) != 0 || cur != pp) {
      FE_LamSetPortPriority(static_cast<int32_t>(i), pp, 0);
      lam_set(restart, i);
    }
  }
  for (uint32_t i = 0; i < b; ++i) io->load_bytes(&tmo[i], 1);
  for (uint32_t i = 0; i < n; ++i) FE_LamSetPortTimeout(static_cast<int32_t>(i), lam_bit(tmo, i), 0);
  for (uint32_t i = 0; i < b; ++i) io->load_bytes(&en[i], 1);
  // Only the bits of real ports count.
  uint8_t disable[16] = {}, enable[16] = {};
  for (uint32_t i = 0; i < n; ++i) {
    if (lam_bit(restart, i) || !lam_bit(en, i)) lam_set(disable, i);
    if (lam_bit(en, i)) lam_set(enable, i);
  }
  FE_LamRestartPorts(disable, enable);
  return size;
}
