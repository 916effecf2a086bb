// The trunk member manager: aggregators as hardware trunks of the switch
// chip, through the system core's trunk wrappers (which keep the trunk
// manager informed).
#include <cstdio>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "core/proto/xbcmx.h"
#include "lacp/lam_config.h"
#include "lacp/lam_types.h"
#include "lacp/pal.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcmx_lport.h"

namespace {

uint32_t g_criterion = 1;  // VG_LamSelectionCriterion

bool trunk_configured(int32_t t) {
  UserPortBitmap b{};
  if (trunkmgr_ports_get(t, &b) != 0) return false;
  upbmp_free(&b);
  return true;
}

bool port_is_gig(uint32_t port) {
  uint32_t lport = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport) != 0) return false;
  uint32_t f = bcmx_lport_flags(static_cast<bcmx_lport_t>(lport));
  return (f & BCMX_PORT_F_VALID) && (f & BCMX_PORT_F_GE);
}

// Members in ascending order (at most 8).
int32_t member_list(const uint8_t* map, uint32_t list[8]) {
  int32_t n = 0;
  for (uint32_t p = 0; p < VG_LamPortCount && n < 8; ++p)
    if (lam_bit(map, p)) list[n++] = p;
  return n;
}

int32_t lowest(const uint8_t* map) {
  for (uint32_t p = 0; p < VG_LamPortCount; ++p)
    if (lam_bit(map, p)) return static_cast<int32_t>(p);
  return -1;
}

void post_rxtx(uint32_t p, LamPortRecord* r, uint32_t on) {
  r->B_RxTxEnabled = on;
  if (lam_runs(r)) FG_LamEventPoster(p, on ? EN_LAM_EV_RXTX_ENABLED : EN_LAM_EV_RXTX_DISABLED, 0);
}

void pause_members(LamAggRecord* a) {
  uint8_t changed[16] = {};
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(a->B_TmmTrunkPortList, p)) continue;
    if (LamPortRecord* r = lam_port(p)) {
      lam_set(a->B_TmmPausedPorts, p);
      post_rxtx(p, r, 0);
    }
  }
  lam_set(changed, lam_agg_index(a));
  FG_LaslUpdateAggState(changed);
}

// Releases the members and every port paused since, whether or not the
// trunk still holds it: a port left paused never collects again. A port
// that another aggregator paused in the meantime waits for that one.
void release_members(LamAggRecord* a) {
  uint8_t changed[16] = {};
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(a->B_TmmTrunkPortList, p) && !lam_bit(a->B_TmmPausedPorts, p)) continue;
    lam_clr(a->B_TmmPausedPorts, p);
    LamPortRecord* r = lam_port(p);
    if (!r) continue;
    if (r->agg && r->agg != a && lam_bit(r->agg->B_TmmPausedPorts, p)) continue;
    post_rxtx(p, r, 1);
    if (r->agg) lam_set(changed, lam_agg_index(r->agg));
  }
  lam_set(changed, lam_agg_index(a));
  FG_LaslUpdateAggState(changed);
}

// The argument is the aggregator's index: a callback that was already due
// when the aggregators were deleted finds nothing.
void enable_timer_cb(wpTimer*, void* arg) {
  bool run = false;
  {
    LAM_LOCK();
    const auto i = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    LamAggRecord* a = (VG_LamAggList && i < VG_LamPortCount) ? VG_LamAggList[i] : nullptr;
    if (!a || !a->B_TmmEnableTimer) return;
    release_members(a);
    run = true;
  }
  if (run) FG_LamRunScheduler();
}

void disable_and_rearm(LamAggRecord* a) {
  pause_members(a);
  if (a->B_TmmEnableTimer) wpTimerStart(a->B_TmmEnableTimer, 10);
}

void list_text(const uint8_t* ports, char* out, size_t size) {
  size_t used = 0;
  out[0] = 0;
  uint32_t n = VG_LamPortCount;
  for (uint32_t p = 0; p < n; ++p) {
    if (!lam_bit(ports, p)) continue;
    char name[8];
    lam_port_name(p, name, sizeof name);
    int w = std::snprintf(out + used, size - used, "%s%s", used ? "," : "", name);
    if (w < 0 || static_cast<size_t>(w) >= size - used) break;
    used += static_cast<size_t>(w);
  }
}

// A port that found no hardware trunk free selects again now that one is:
// its partner, already in agreement, may not speak again for 30 s.
void offer_freed_trunk() {
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    const LamPortRecord* r = lam_port(p);
    if (lam_runs(r) && r->lacp->waits_for_trunk && r->lacp->B_SelectionState == SEL_FALSE)
      FG_LamEventPoster(p, EN_LAM_EV_TRUNK_FREED, 0);
  }
}

}  // namespace

int FG_TmmCreateTrunk(LamAggRecord* a, const uint8_t* ports, uint32_t count, uint32_t criterion) {
  if (count >= 9) return 263;
  uint32_t list[8];
  int32_t n = member_list(ports, list);
  for (int32_t i = 0; i < n; ++i) xbcmx_l2_flush_port(list[i]);
  uint32_t id = 0;
  if (xbcmx_trunk_create(list, n, criterion, &id, 1) != 0) return 269;
  a->B_DesignatedPort = lowest(ports);
  a->B_TmmLagHandle = static_cast<int32_t>(id);
  a->B_TmmPortSelCriterion = criterion;
  std::memcpy(a->B_TmmTrunkPortList, ports, sizeof a->B_TmmTrunkPortList);
  a->B_TmmNumTrunkPorts = static_cast<uint32_t>(n);
  return 0;
}

namespace {

// Re-joins the aggregator's multicast memberships on its designated port;
// failures are only traced.
void FL_TmmRestoreMcastEntries(LamAggRecord* a) {
  if (a->B_DesignatedPort < 0) return;
  for (const LamMcastEntry& m : a->mcast) {
    FE_PdepAddNewGroup(m.vlan, m.mac);
    FE_PalMcastJoin(m.mac, m.vlan, static_cast<uint32_t>(a->B_DesignatedPort));
  }
}

int reprogram(LamAggRecord* a) {
  uint32_t list[8];
  int32_t n = member_list(a->B_TmmTrunkPortList, list);
  uint32_t id = static_cast<uint32_t>(a->B_TmmLagHandle);
  return xbcmx_trunk_create(list, n, a->B_TmmPortSelCriterion, &id, 0);
}

}  // namespace

int FG_TmmConstraintCheck(uint32_t port, uint32_t members) {
  uint32_t max_ports = 0, trunks = 0;
  xbcmx_trunk_max_ports_get(&max_ports);
  xbcmx_trunk_count_get(&trunks);
  if (members > 0) return max_ports < members + 1 ? 263 : 0;
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  if (!r || !lam_runs(r) || !r->B_PortEnabled || r->lacp->B_RecvStMcState != RX_CURRENT) return 0;
  if (trunkmgr_count() >= trunks) return 290;
  if (port_is_gig(port)) return trunk_configured(2) ? 290 : 0;
  return (trunk_configured(0) && trunk_configured(1)) ? 290 : 0;
}

int FG_TmmDestroyTrunk(LamAggRecord* a) {
  if (a->B_TmmLagHandle == -1) return 270;
  int32_t id = a->B_TmmLagHandle;
  bool had = a->B_TmmNumTrunkPorts != 0;
  if (had && xbcmx_trunk_destroy(static_cast<uint32_t>(id)) != 0) {
    event_logf(1, LOGMOD_LACP, "%s %d %s %u", "Grupo de Troncos", id + 1, "remocao falhou para o agregador",
               a->B_AggId);
    return 271;
  }
  event_logf(2, LOGMOD_LACP, "%s %d %s %u", "Grupo de Troncos", id + 1, "removido do agregador", a->B_AggId);
  if (had) xbcmx_l2_flush_trunk(static_cast<uint32_t>(id));
  std::memset(a->B_TmmTrunkPortList, 0, sizeof a->B_TmmTrunkPortList);
  a->B_DesignatedPort = -1;
  a->B_TmmLagHandle = -1;
  a->B_TmmNumTrunkPorts = 0;
  if (had) offer_freed_trunk();
  return 0;
}

int FG_TmmAddPortToTrunk(uint32_t port, LamAggRecord* a) {
  if (a->B_TmmNumTrunkPorts == 0) {
    uint8_t one[16] = {};
    lam_set(one, port);
    return FG_TmmCreateTrunk(a, one, 1, a->B_TmmPortSelCriterion);
  }
  if (lam_bit(a->B_TmmTrunkPortList, port)) return 0;
  if (a->B_TmmEnableTimer) wpTimerStop(a->B_TmmEnableTimer);
  xbcmx_l2_flush_port(port);
  lam_set(a->B_TmmTrunkPortList, port);
  ++a->B_TmmNumTrunkPorts;
  if (reprogram(a) == 0) {
    a->B_DesignatedPort = lowest(a->B_TmmTrunkPortList);
    disable_and_rearm(a);
    return 0;
  }
  release_members(a);
  lam_clr(a->B_TmmTrunkPortList, port);
  --a->B_TmmNumTrunkPorts;
  return 272;
}

int FG_TmmRemovePortFromTrunk(uint32_t port, LamAggRecord* a) {
  if (!lam_bit(a->B_TmmTrunkPortList, port)) return 274;
  if (a->B_TmmNumTrunkPorts == 1) {
    int32_t id = a->B_TmmLagHandle;
    int rc = FG_TmmDestroyTrunk(a);
    a->B_TmmLagHandle = id;
    return rc;
  }
  if (a->B_TmmEnableTimer) wpTimerStop(a->B_TmmEnableTimer);
  int32_t designated = a->B_DesignatedPort;
  lam_clr(a->B_TmmTrunkPortList, port);
  --a->B_TmmNumTrunkPorts;
  if (designated == static_cast<int32_t>(port)) a->B_DesignatedPort = lowest(a->B_TmmTrunkPortList);
  if (reprogram(a) == 0) {
    if (a->B_DesignatedPort != designated) FL_TmmRestoreMcastEntries(a);
    disable_and_rearm(a);
    return 0;
  }
  lam_set(a->B_TmmTrunkPortList, port);
  ++a->B_TmmNumTrunkPorts;
  a->B_DesignatedPort = designated;
  release_members(a);
  return 273;
}

int FE_TmmUpdateTrunk(uint8_t* ports, LamAggRecord* a) {
  uint8_t fresh[16] = {};
  uint32_t count = 0;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(ports, p)) continue;
    ++count;
    if (!lam_bit(a->B_TmmTrunkPortList, p)) lam_set(fresh, p);
  }
  char text[kLamMaxPorts * 5];
  list_text(ports, text, sizeof text);
  const uint8_t* ps = a->partner_system;
  if (a->B_TmmLagHandle == -1 || a->B_TmmNumTrunkPorts == 0) {
    if (count == 0) return 0;
    int rc = FG_TmmCreateTrunk(a, ports, count, a->B_TmmPortSelCriterion);
    if (rc == 0)
      event_logf(2, LOGMOD_LACP, "%s %d %s %s, %s %u, %s %u,%02X:%02X:%02X:%02X:%02X:%02X, %s  %u, %s  %u",
                 "Grupo de Troncos", a->B_TmmLagHandle + 1, "criar com as portas", text, "id do agregador",
                 a->B_AggId, "sistema parceiro", a->B_AggPartnerSysPriority, ps[0], ps[1], ps[2], ps[3], ps[4], ps[5],
                 "chave de operacao do ator", a->B_AggActorOperKey, "chave de operacao do parceiro",
                 a->B_AggPartnerOperKey);
    else
      event_logf(0, LOGMOD_LACP, "%s (%s %d) %s %s %s, %s %u, %s %u,%02X:%02X:%02X:%02X:%02X:%02X, %s %u, %s  %u",
                 "Criacao de grupo de troncos falhou", "erro", rc, "com", "portas", text, "id do agregador",
                 a->B_AggId, "sistema parceiro", a->B_AggPartnerSysPriority, ps[0], ps[1], ps[2], ps[3], ps[4], ps[5],
                 "chave de operacao do ator", a->B_AggActorOperKey, "chave de operacao do parceiro",
                 a->B_AggPartnerOperKey);
    if (rc != 0) std::memset(ports, 0, 16);
    return rc;
  }
  event_logf(2, LOGMOD_LACP, "%s %d %s %s %s %u", "Grupo de Troncos", a->B_TmmLagHandle + 1,
             "atualizado com as portas", text, "para o agregador", a->B_AggId);
  int result = 0;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(fresh, p)) continue;
    if (FG_TmmAddPortToTrunk(p, a) != 0) {
      lam_clr(ports, p);
      result = 272;
    }
  }
  return result;
}

void FE_TmmPortStatusChange(uint32_t port, LamAggRecord* a, uint32_t up) {
  if (a->B_TmmLagHandle == -1) return;
  if (a->B_TrunkType != TRUNK_STATIC && a->B_TrunkType != TRUNK_LACP) return;
  if (!lam_bit(a->B_AttPortList, port)) return;
  if (up)
    FG_TmmAddPortToTrunk(port, a);
  else
    FG_TmmRemovePortFromTrunk(port, a);
}

void FG_TmmSetDistributing(LamPortRecord* r, bool on) {
  if (r->gate_closed != on) return;
  // Left as it was when the chip refuses: the next event tries again.
  if (xbcmx_port_distribute_set(r->port, on ? 1 : 0) == 0) r->gate_closed = !on;
}

int FG_TmmFindAggByTrunkId(int32_t id, uint32_t* index) {
  if (id == -1) return 276;
  LAM_LOCK();
  for (uint32_t i = 0; VG_LamAggList && i < VG_LamPortCount; ++i) {
    const LamAggRecord* a = VG_LamAggList[i];
    if (a && a->B_TmmLagHandle == id) {
      if (index) *index = i;
      return 0;
    }
  }
  return 276;
}

int FG_TmmInitAgg(LamAggRecord* a, uint32_t index) {
  a->B_TmmEnableTimer = wpTimerCreate(enable_timer_cb, reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
  if (!a->B_TmmEnableTimer) return 701;
  a->B_TmmLagHandle = -1;
  a->B_CollectorMaxDelay = 10;
  std::memset(a->B_TmmPausedPorts, 0, sizeof a->B_TmmPausedPorts);
  return 0;
}

void FG_TmmUninitAgg(LamAggRecord* a) {
  wpTimer* t = a->B_TmmEnableTimer;
  a->B_TmmEnableTimer = nullptr;
  if (t) wpTimerDelete(t);
}

int FE_LamSetSelectionCriterion(uint32_t criterion, uint32_t apply) {
  if (criterion == g_criterion) return 0;
  g_criterion = criterion;
  if (!apply) {
    event_logf(2, LOGMOD_LACP, "%s %u", "SelectionCriterion definido para ", criterion);
    return 0;
  }
  event_logf(2, LOGMOD_LACP, "%s %u; %s", "SelectionCriterion definido para ", criterion, "Estado LACP sera recomposto");
  LamBits ports = {};
  FE_LamGetEnabledPorts(ports);
  LamBits copy;
  std::memcpy(copy, ports, sizeof copy);
  return FE_LamRestartPorts(ports, copy);
}

int FE_LamGetSelectionCriterion(uint32_t* out) {
  if (!out) return 122;
  *out = g_criterion;
  return 0;
}
