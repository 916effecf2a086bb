// Which aggregator a port uses: as an individual link, a static trunk
// member or an LACP trunk member. Loopback partners (two ports of this
// system cabled together) never share an aggregator, and neither does a link
// that either end declares Individual (802.1AX 6.4.14.1).
#include "lacp/lam_pdb.h"
#include "lacp/lam_types.h"

namespace {

LamPortAggMapEntry build_entry(const LamPortRecord* r, uint32_t mode) {
  LamPortAggMapEntry e{};
  e.port = r->port;
  e.individual = mode == 1;
  e.actor_key = r->B_PortActorOperKey;
  e.partner_key = r->B_PortPartnerOperKey;
  if (r->lacp) {
    e.actor_sys_pri = r->lacp->B_ActorSysPri;
    e.partner_sys_pri = r->lacp->B_PartnerOperSysPri;
    std::memcpy(e.partner_sys, r->lacp->partner_oper_system, 6);
  }
  return e;
}

void store(const LamPortAggMapEntry& e) {
  FG_LamPdbUpdate(&e, EN_LAM_PDB_PORT_AGG_MAP);
  FG_LamPdbCommit(EN_LAM_PDB_PORT_AGG_MAP);
}

uint32_t take(LamAggRecord* a, const LamPortRecord* r, LamPortAggMapEntry* e) {
  a->B_AggPartnerOperKey = r->B_PortPartnerOperKey;
  a->B_AggActorOperKey = r->B_PortActorOperKey;
  a->B_AggIsFree = 0;
  if (r->lacp) {
    a->B_AggActorSystemPri = r->lacp->B_ActorSysPri;
    std::memcpy(a->partner_system, r->lacp->partner_oper_system, 6);
    a->B_AggPartnerSysPriority = r->lacp->B_PartnerOperSysPri;
  }
  e->agg_index = lam_agg_index(a);
  return a->B_AggId;
}

bool is_loopback_partner(const LamPortRecord* r, const LamAggRecord* a) {
  const LamLacpRecord* l = r->lacp;
  if (!l || std::memcmp(l->actor_system, l->partner_oper_system, 6) != 0) return false;
  if (l->B_PartnerOperPort == 0 || l->B_PartnerOperPort >= VG_LamPortCount + 1u) return true;
  uint32_t other = l->B_PartnerOperPort - 1u;
  return lam_bit(a->B_AttPortList, other) || lam_bit(a->B_SelPortList, other);
}

// The aggregator holds the port: attached, ready to attach or only selected.
bool holds(const LamAggRecord* a, uint32_t p) {
  return lam_bit(a->B_AttPortList, p) || lam_bit(a->B_SelPortList, p) || lam_bit(a->B_ReadyToAttPortList, p);
}

bool holds_other(const LamAggRecord* a, uint32_t port) {
  for (uint32_t p = 0; p < VG_LamPortCount; ++p)
    if (p != port && holds(a, p)) return true;
  return false;
}

// An aggregator no other port holds: one that only waits with a port
// selected on it (nothing attached yet) still belongs to that port and its
// partner.
uint32_t find_new(const LamPortRecord* r, LamPortAggMapEntry* e) {
  uint32_t n = VG_LamPortCount;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t k = 0; k < n; ++k) {
      LamAggRecord* a = VG_LamAggList[(r->port + k) % n];
      if (!a) continue;
      const bool unused = a->B_TrunkType == TRUNK_NONE && !holds_other(a, r->port);
      bool hit = pass == 0 ? ((a->B_TrunkType == TRUNK_INDIVIDUAL && lam_bit(a->B_AttPortList, r->port)) ||
                              (unused && a->B_AggActorOperKey == r->B_PortActorOperKey && a->B_AggPartnerOperKey == 0))
                           : unused;
      if (hit) return take(a, r, e);
    }
  }
  return 0;
}

// The partner's or our own state says the link cannot be aggregated.
bool is_individual(const LamPortRecord* r) {
  const LamLacpRecord* l = r->lacp;
  return l && (!(l->B_PartnerPortOperState & LACP_ST_AGGREGATION) || !(l->B_ActorPortOperState & LACP_ST_AGGREGATION));
}

bool holds_only(const LamAggRecord* a, uint32_t port) {
  return holds(a, port) && !holds_other(a, port);
}

// An aggregator of the port's own: the one it alone uses, else an unused one.
uint32_t find_alone(const LamPortRecord* r, LamPortAggMapEntry* e) {
  LamAggRecord* pick = nullptr;
  const uint32_t n = VG_LamPortCount;
  for (uint32_t k = 0; k < n && !pick; ++k) {
    LamAggRecord* a = VG_LamAggList[(r->port + k) % n];
    if (a && a->B_TrunkType != TRUNK_STATIC && holds_only(a, r->port)) pick = a;
  }
  for (uint32_t k = 0; k < n && !pick; ++k) {
    LamAggRecord* a = VG_LamAggList[(r->port + k) % n];
    if (a && a->B_TrunkType == TRUNK_NONE && a->att_count == 0 && a->sel_count == 0 && a->ready_count == 0) pick = a;
  }
  if (!pick) return 0;
  pick->B_AggIsIndividual = 1;
  return take(pick, r, e);
}

uint32_t find_trunk(const LamPortRecord* r, LamPortAggMapEntry* e, bool lacp) {
  for (uint32_t i = 0; i < VG_LamPortCount; ++i) {
    LamAggRecord* a = VG_LamAggList[i];
    if (!a || a->B_AggIsIndividual || a->B_AggActorOperKey != r->B_PortActorOperKey ||
        a->B_AggPartnerOperKey != r->B_PortPartnerOperKey)
      continue;
    if (lacp) {
      const LamLacpRecord* l = r->lacp;
      if (!l || a->B_AggActorSystemPri != l->B_ActorSysPri || a->B_AggPartnerSysPriority != l->B_PartnerOperSysPri ||
          std::memcmp(a->partner_system, l->partner_oper_system, 6) != 0 || is_loopback_partner(r, a))
        continue;
    }
    return take(a, r, e);
  }
  return 0;
}

}  // namespace

uint32_t FG_LamFindAggForPort(uint32_t port, uint32_t mode) {
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  if (!r || !VG_LamAggList) return 0;
  LamPortAggMapEntry e = build_entry(r, mode);
  if (lam_runs(r) && r->lacp->B_RecvStMcState != RX_CURRENT) {
    uint32_t id = find_new(r, &e);
    if (LamAggRecord* a = lam_agg_by_id(id)) a->B_AggIsFree = 1;
    return id;
  }
  if (mode == 3 && is_individual(r)) return find_alone(r, &e);
  uint32_t id = 0;
  if (mode == 2) id = find_trunk(r, &e, false);
  if (mode == 3) id = find_trunk(r, &e, true);
  if (id) {
    if (mode == 3) store(e);
    return id;
  }
  if (mode == 3 && r->lacp) {
    LamPortAggMapEntry stored{};
    const LamPortAggMapEntry* s = FG_LamPdbGetPortAggMap(&stored, port) == 0 ? &stored : nullptr;
    if (s && s->actor_key == r->B_PortActorOperKey && s->partner_key == r->B_PortPartnerOperKey &&
        s->actor_sys_pri == r->lacp->B_ActorSysPri && s->partner_sys_pri == r->lacp->B_PartnerOperSysPri &&
        std::memcmp(s->partner_sys, r->lacp->partner_oper_system, 6) == 0 && s->agg_index < VG_LamPortCount) {
      LamAggRecord* a = VG_LamAggList[s->agg_index];
      // Free: no port with a current partner holds it. A partner key of 0
      // alone is no sign of that (a partner may use key 0): a port with
      // such a partner keeps the aggregator, or two ports remembering it
      // would take it from each other for ever.
      if (a && !a->B_AggIsIndividual && (a->B_AggIsFree == 1 || (a->B_AggPartnerOperKey == 0 && !holds_other(a, port)))) {
        // Every other port it holds, attached or only selected (a port
        // without a current partner parks on a free one), chooses again:
        // left on it, one would join a trunk of another partner.
        for (uint32_t p = 0; p < VG_LamPortCount; ++p)
          if (p != port && holds(a, p)) FG_LamEventPoster(p, EN_LAM_EV_DESELECT, 0);
        id = take(a, r, &e);
      }
    }
  }
  if (!id) id = find_new(r, &e);
  if (!id) return 0;
  if (mode == 3) store(e);
  return id;
}
