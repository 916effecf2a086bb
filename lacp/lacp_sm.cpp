// The per-port machines (receive, periodic, transmit, mux, churn), the
// event dispatcher, selection of an aggregator and the marker responder.
// Everything here runs with the module lock held.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/proto/wp_timer.h"
#include "lacp/lam_types.h"
#include "lacp/pal.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"

namespace {

void set_reason(LamLacpRecord* l, const char* text) { std::snprintf(l->B_MuxReason, sizeof l->B_MuxReason, "%s", text); }

// ---- receive machine -------------------------------------------------------------

void record_default(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  FG_LamLoadPortAdminInfo(r);
  l->B_PartnerOperPort = l->B_PartnerAdminPort;
  l->B_PartnerOperPortPri = l->B_PartnerAdminPortPri;
  std::memcpy(l->partner_oper_system, l->partner_admin_system, 6);
  l->B_PartnerOperSysPri = l->B_PartnerAdminSysPri;
  r->B_PortPartnerOperKey = r->B_PortPartnerAdminKey;
  l->B_PartnerPortOperState = l->B_PartnerPortAdminState;
  l->B_ActorPortOperState = l->B_ActorPortAdminState | LACP_ST_DEFAULTED;
}

void update_default_selected(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  if (l->B_PartnerAdminPort != l->B_PartnerOperPort || l->B_PartnerAdminPortPri != l->B_PartnerOperPortPri ||
      std::memcmp(l->partner_admin_system, l->partner_oper_system, 6) != 0 ||
      l->B_PartnerAdminSysPri != l->B_PartnerOperSysPri || r->B_PortPartnerAdminKey != r->B_PortPartnerOperKey ||
      ((l->B_PartnerPortAdminState ^ l->B_PartnerPortOperState) & LACP_ST_AGGREGATION))
    l->B_SelectionState = SEL_FALSE;
}

// The LACPDU's partner information names this port's operational values.
bool names_actor(const LamPortRecord* r, const LacpPduSide& p) {
  const LamLacpRecord* l = r->lacp;
  return p.port == r->port + 1 && p.port_pri == l->B_ActorPortPri && std::memcmp(p.sys, l->actor_system, 6) == 0 &&
         p.sys_pri == l->B_ActorSysPri && p.key == r->B_PortActorOperKey;
}

void record_pdu(LamPortRecord* r, const Lacpdu& pdu) {
  LamLacpRecord* l = r->lacp;
  l->B_PartnerOperPort = pdu.actor.port;
  l->B_PartnerOperPortPri = pdu.actor.port_pri;
  std::memcpy(l->partner_oper_system, pdu.actor.sys, 6);
  l->B_PartnerOperSysPri = pdu.actor.sys_pri;
  r->B_PortPartnerOperKey = pdu.actor.key;
  if ((pdu.actor.state ^ l->B_PartnerPortOperState) & LACP_ST_TIMEOUT)
    FG_LamEventPoster(r->port,
                      (pdu.actor.state & LACP_ST_TIMEOUT) ? EN_LAM_EV_PARTNER_SHORT_TIMEOUT
                                                          : EN_LAM_EV_PARTNER_LONG_TIMEOUT,
                      0);
  l->B_PartnerPortOperState = pdu.actor.state;
  l->B_ActorPortOperState &= static_cast<uint8_t>(~LACP_ST_DEFAULTED);
  bool matched = names_actor(r, pdu.partner) &&
                 !((pdu.partner.state ^ l->B_ActorPortOperState) & LACP_ST_AGGREGATION);
  bool individual = !(pdu.actor.state & LACP_ST_AGGREGATION);
  bool sync = false;
  if (matched || individual) {
    sync = (pdu.actor.state & LACP_ST_SYNC) &&
           ((pdu.actor.state & LACP_ST_ACTIVITY) ||
            ((l->B_ActorPortOperState & LACP_ST_ACTIVITY) && (pdu.partner.state & LACP_ST_ACTIVITY)));
  }
  if (sync)
    l->B_PartnerPortOperState |= LACP_ST_SYNC;
  else
    l->B_PartnerPortOperState &= static_cast<uint8_t>(~LACP_ST_SYNC);
}

void update_rcv_selected(LamPortRecord* r, const Lacpdu& pdu) {
  LamLacpRecord* l = r->lacp;
  if (pdu.actor.port != l->B_PartnerOperPort || pdu.actor.port_pri != l->B_PartnerOperPortPri ||
      std::memcmp(pdu.actor.sys, l->partner_oper_system, 6) != 0 || pdu.actor.sys_pri != l->B_PartnerOperSysPri ||
      pdu.actor.key != r->B_PortPartnerOperKey ||
      ((pdu.actor.state ^ l->B_PartnerPortOperState) & LACP_ST_AGGREGATION)) {
    l->B_SelectionState = SEL_FALSE;
    ++l->B_PartnerChangeCount;
  }
}

void update_ntt(LamPortRecord* r, const Lacpdu& pdu) {
  LamLacpRecord* l = r->lacp;
  if (!names_actor(r, pdu.partner) || ((pdu.partner.state ^ l->B_ActorPortOperState) & 0x0f)) {
    l->B_Ntt = 1;
    ++l->B_ActorChangeCount;
  }
}

void rx_expired(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  l->B_RecvStMcState = RX_EXPIRED;
  l->B_ActorPortOperState |= LACP_ST_EXPIRED;
  l->B_CurrentWhileTime = -1;
  l->B_PartnerPortOperState = static_cast<uint8_t>((l->B_PartnerPortOperState & ~LACP_ST_SYNC) | LACP_ST_TIMEOUT);
}

void rx_lacp_disabled(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  l->B_RecvStMcState = RX_LACP_DISABLED;
  l->B_SelectionState = SEL_FALSE;
  record_default(r);
  l->B_CurrentWhileTime = -1;
  l->B_PartnerPortOperState &= static_cast<uint8_t>(~LACP_ST_AGGREGATION);
  l->B_ActorPortOperState &= static_cast<uint8_t>(~LACP_ST_EXPIRED);
}

void rx_init(LamPortRecord* r);

void rx_port_disabled(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  l->B_RecvStMcState = RX_PORT_DISABLED;
  l->B_PartnerPortOperState &= static_cast<uint8_t>(~LACP_ST_SYNC);
  if (!r->B_PortEnabled && r->B_LacpEnabled) l->B_SelectionState = SEL_FALSE;
  if (r->B_PortEnabled && r->B_LacpEnabled)
    rx_expired(r);
  else if (r->B_PortEnabled && !r->B_LacpEnabled)
    rx_lacp_disabled(r);
  else if (l->B_PortMoved)
    rx_init(r);
  l->B_CurrentWhileTime = -1;
}

void rx_init(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  l->B_SelectionState = SEL_FALSE;
  record_default(r);
  l->B_ActorPortOperState &= static_cast<uint8_t>(~LACP_ST_EXPIRED);
  l->B_PortMoved = 0;
  rx_port_disabled(r);
}

void rx_defaulted(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  l->B_RecvStMcState = RX_DEFAULTED;
  l->partner_unknown = false;
  update_default_selected(r);
  record_default(r);
  l->B_PartnerPortOperState |= LACP_ST_SYNC;
  l->B_CurrentWhileTime = -1;
  l->B_ActorPortOperState &= static_cast<uint8_t>(~LACP_ST_EXPIRED);
}

void rx_current(LamPortRecord* r, const LamEventData* data) {
  LamLacpRecord* l = r->lacp;
  Lacpdu pdu;
  if (!data || lacp_parse_pdu(std::span<const uint8_t>(data->pdu, data->len), &pdu) != 0) {
    ++l->B_IllegalRx;
    return;
  }
  l->B_LastRxTime = sal_time();
  l->B_RecvStMcState = RX_CURRENT;
  l->partner_unknown = false;
  ++l->B_LacpdusRx;
  update_rcv_selected(r, pdu);
  update_ntt(r, pdu);
  record_pdu(r, pdu);
  l->B_CurrentWhileTime = 0;
  l->B_ActorPortOperState &= static_cast<uint8_t>(~LACP_ST_EXPIRED);
  // The partner talks to another port of this system: mark that port moved
  // when its link is down.
  if (pdu.partner.port != r->port + 1 && std::memcmp(pdu.partner.sys, g_lam_sys_mac, 6) == 0 &&
      pdu.partner.port >= 1) {
    uint32_t other = pdu.partner.port - 1u;
    LamPortRecord* o = other >= VG_LamFirstPort ? lam_port(other) : nullptr;
    if (lam_runs(o) && !o->B_PortEnabled) {
      o->lacp->B_PortMoved = 1;
      FG_LamEventPoster(other, EN_LAM_EV_PORT_MOVED, 0);
    }
  }
}

void receive_machine(LamPortRecord* r, uint32_t ev, const LamEventData* data) {
  uint32_t st = r->lacp->B_RecvStMcState;
  if (ev == EN_LAM_EV_BEGIN) return rx_init(r);
  switch (st) {
    case RX_PORT_DISABLED:
      if (ev == EN_LAM_EV_PORT_ENABLED) rx_port_disabled(r);
      if (ev == EN_LAM_EV_PORT_MOVED) rx_init(r);
      if (ev == EN_LAM_EV_LACPDU_RCVD) rx_current(r, data);
      break;
    case RX_LACP_DISABLED:
      if (ev == EN_LAM_EV_PORT_DISABLED) rx_port_disabled(r);
      break;
    case RX_EXPIRED:
    case RX_DEFAULTED:
    case RX_CURRENT:
      if (ev == EN_LAM_EV_PORT_DISABLED) rx_port_disabled(r);
      if (ev == EN_LAM_EV_CURRENT_WHILE_EXPIRED) {
        if (st == RX_CURRENT)
          rx_expired(r);
        else
          rx_defaulted(r);
      }
      if (ev == EN_LAM_EV_LACPDU_RCVD) rx_current(r, data);
      break;
    default:
      break;
  }
}

// ---- periodic and transmit machines ------------------------------------------------

// The periodic timer starts over whenever the machine comes back to its
// fast or slow state (the tick reads the start).
void periodic_tx(LamLacpRecord* l) {
  l->B_Ntt = 1;
  l->B_PeriodicTxStMcState = (l->B_PartnerPortOperState & LACP_ST_TIMEOUT) ? PER_FAST : PER_SLOW;
  l->B_PeridicTransmitTime = 0;
  l->periodic_since_us = clk_now_us();
}

void no_periodic(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  l->B_PeriodicTxStMcState = PER_NONE;
  l->B_PeridicTransmitTime = 0;
  if (r->B_LacpEnabled && r->B_PortEnabled &&
      ((l->B_ActorPortOperState | l->B_PartnerPortOperState) & LACP_ST_ACTIVITY)) {
    l->B_PeriodicTxStMcState = PER_FAST;
    periodic_tx(l);
  }
}

void periodic_machine(LamPortRecord* r, uint32_t ev) {
  LamLacpRecord* l = r->lacp;
  switch (l->B_PeriodicTxStMcState) {
    case PER_NONE:
      if (ev <= EN_LAM_EV_PORT_DISABLED) no_periodic(r);
      break;
    case PER_FAST:
      if (ev == EN_LAM_EV_BEGIN || ev == EN_LAM_EV_PORT_DISABLED) no_periodic(r);
      if (ev == EN_LAM_EV_PERIODIC_EXPIRED) periodic_tx(l);
      // Slow periodic sends at once: a partner that asked for the long
      // timeout still times this port out on its short one until it hears
      // the next LACPDU, which would otherwise come only 30 s later. Other
      // changes of the same pass go out in that one LACPDU.
      if (ev == EN_LAM_EV_PARTNER_LONG_TIMEOUT) periodic_tx(l);
      break;
    case PER_SLOW:
      if (ev == EN_LAM_EV_BEGIN || ev == EN_LAM_EV_PORT_DISABLED) no_periodic(r);
      if (ev == EN_LAM_EV_PERIODIC_EXPIRED || ev == EN_LAM_EV_PARTNER_SHORT_TIMEOUT) periodic_tx(l);
      break;
    default:
      break;
  }
}

void send_lacpdu(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  uint8_t* f = FE_PalAllocFrame(kLacpduLen);
  if (!f) return;
  LacpPduSide actor, partner;
  actor.sys_pri = l->B_ActorSysPri;
  std::memcpy(actor.sys, l->actor_system, 6);
  actor.key = r->B_PortActorOperKey;
  actor.port_pri = l->B_ActorPortPri;
  actor.port = static_cast<uint16_t>(r->port + 1);
  actor.state = l->B_ActorPortOperState;
  partner.sys_pri = l->B_PartnerOperSysPri;
  std::memcpy(partner.sys, l->partner_oper_system, 6);
  partner.key = r->B_PortPartnerOperKey;
  partner.port_pri = l->B_PartnerOperPortPri;
  partner.port = l->B_PartnerOperPort;
  partner.state = l->B_PartnerPortOperState;
  lacp_build_pdu(std::span<uint8_t, kLacpduLen>(f, kLacpduLen), r->B_MacAddress, actor, partner);
  ++l->B_LacpdusTx;
  FE_PalSendFrame(f, kLacpduLen, r->port, -1);
}

// At most three LACPDUs in any one second (fast periodic time): one that is
// due sooner waits for the transmit-delay timer, which fires when the oldest
// of the last three is a second old. A timer already running is left as it
// is, so that further changes do not push the waiting LACPDU out.
void transmit_machine(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  if (!r->B_LacpEnabled || l->B_PeriodicTxStMcState == PER_NONE) {
    l->B_Ntt = 0;
    return;
  }
  if (VG_LamDelayTx) {
    wpTimerStart(l->B_TxDelayTimer, 2000);
    return;
  }
  constexpr uint64_t kWindowUs = 1000 * 1000;
  const uint64_t now = clk_now_us();
  const uint64_t oldest = l->B_TxTimesUs[l->B_TxNext];
  if (l->B_NumLACPDUsTxed >= 3 && now - oldest < kWindowUs) {
    if (!wpTimerIsRunning(l->B_TxDelayTimer))
      wpTimerStart(l->B_TxDelayTimer, static_cast<uint32_t>((kWindowUs - (now - oldest) + 999) / 1000));
    return;
  }
  send_lacpdu(r);
  l->B_Ntt = 0;
  l->B_TxTimesUs[l->B_TxNext] = now;
  l->B_TxNext = (l->B_TxNext + 1) % 3;
  if (l->B_NumLACPDUsTxed < 3) ++l->B_NumLACPDUsTxed;
  const uint64_t first = l->B_NumLACPDUsTxed >= 3 ? l->B_TxTimesUs[l->B_TxNext] : l->B_TxTimesUs[0];
  l->B_SecsWhenFirstTx = static_cast<uint32_t>(first / kWindowUs);  // sal_time() then
}

// ---- mux machine -------------------------------------------------------------------

// Only a collecting and distributing port carries data (802.1AX 6.4.15),
// also while it still sits in the hardware trunk (paused while the trunk is
// reprogrammed, or its partner's information expired). A link that stands
// alone (either end Individual, or no partner heard and default partner
// values in use) forwards as an ordinary port. After a link change nothing
// is known of the partner until it is heard or the port defaults on its own
// timer: until then the port stays closed, also to spanning tree. So is a
// port that LACP has just started on, or that it restarts.
bool carries_data(const LamPortRecord* r) {
  if (!lam_runs(r)) return !r->restarting;
  const LamLacpRecord* l = r->lacp;
  if (l->partner_unknown) return false;
  return l->B_MuxStMcState == MUX_COLDIST || (l->B_ActorPortOperState & LACP_ST_DEFAULTED) ||
         !(l->B_ActorPortOperState & LACP_ST_AGGREGATION) || !(l->B_PartnerPortOperState & LACP_ST_AGGREGATION) ||
         (r->agg && r->agg->B_AggIsIndividual);
}

void mux_detached(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  if (LamAggRecord* a = r->agg) {
    if (a->B_TrunkType == TRUNK_LACP && lam_bit(a->B_AttPortList, r->port)) {
      // Closed before the trunk lets go of it, so that it never forwards
      // as a port of its own in between; the event's end opens it again
      // when it stands alone.
      FG_TmmSetDistributing(r, false);
      if (a->att_count == 1)
        FG_TmmDestroyTrunk(a);
      else
        FG_TmmRemovePortFromTrunk(r->port, a);
    }
    LamBits scratch = {};
    FG_LamDetachPortFromAgg(r->port, scratch);
    if (a->att_count == 0 && a->ready_count == 0 && a->sel_count == 0) {
      FG_LamResetAgg(a);
      a->B_TmmLagHandle = -1;
    }
  }
  l->B_Ntt = 1;
  l->B_ActorPortOperState &= static_cast<uint8_t>(~(LACP_ST_SYNC | LACP_ST_COLLECTING | LACP_ST_DISTRIBUTING));
  l->B_MuxStMcState = MUX_DETACHED;
}

void mux_attached(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  LamAggRecord* a = r->agg;
  if (!a) return;
  if (!lam_bit(a->B_AttPortList, r->port)) {
    LamBits scratch = {};
    // An Individual link stands alone: attached, but never a hardware trunk.
    const bool trunk = l->B_RecvStMcState == RX_CURRENT && !a->B_AggIsIndividual;
    FG_LamAttachPortToAgg(r->port, a->B_AggId, trunk ? TRUNK_LACP : TRUNK_INDIVIDUAL, scratch);
  }
  l->B_MuxStMcState = MUX_ATTACHED;
  l->B_Ntt = 1;
  l->B_ActorPortOperState =
      static_cast<uint8_t>((l->B_ActorPortOperState | LACP_ST_SYNC) & ~(LACP_ST_COLLECTING | LACP_ST_DISTRIBUTING));
  ++l->B_ActorSyncTransitionCount;
}

void mux_coldist(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  LamAggRecord* a = r->agg;
  if (!a) return;
  l->B_MuxStMcState = MUX_COLDIST;
  ++l->B_PartnerSyncTransitionCount;
  LamBits ports;
  std::memcpy(ports, a->B_AttPortList, sizeof ports);
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(ports, p)) continue;
    LamPortRecord* o = lam_port(p);
    if (o && o->lacp && (o->agg != a || !o->lacp->B_ReadyN || o->lacp->B_MuxStMcState != MUX_COLDIST)) lam_clr(ports, p);
  }
  if (a->B_TrunkType == TRUNK_LACP && FE_TmmUpdateTrunk(ports, a) != 0 && !lam_bit(ports, r->port)) {
    // No hardware trunk could take it (another aggregator got the last free
    // one since this one was selected): as when none is free at selection,
    // the port waits unselected with LACP on, and selection tries again at
    // its next LACPDU or when a trunk is freed. The operator's LACP setting
    // stays as it was.
    l->B_SelectionState = SEL_FALSE;
    l->waits_for_trunk = true;
    mux_detached(r);
    return;
  }
  l->B_Ntt = 1;
  l->B_ActorPortOperState |= LACP_ST_COLLECTING | LACP_ST_DISTRIBUTING;
}

void mux_attached_rules(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  if (l->B_SelectionState != SEL_TRUE) {
    set_reason(l, "Port selection state is FALSE");
    mux_detached(r);
  } else if (!(l->B_PartnerPortOperState & LACP_ST_SYNC)) {
    set_reason(l, "Port selected is FALSE or Partner is not in sync");
  } else if (r->B_RxTxEnabled) {
    set_reason(l, "Partner is in IN_SYNC");
    mux_coldist(r);
  }
}

void mux_waiting_rules(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  if (l->B_SelectionState == SEL_FALSE) {
    set_reason(l, "Port selection state is FALSE");
    mux_detached(r);
  } else if (l->B_SelectionState == SEL_STANDBY || !r->agg || r->agg->B_Ready != 1) {
    set_reason(l, "Port wait while timer is running");
  } else {
    set_reason(l, "Wait while timer expired");
    mux_attached(r);
    if (l->B_MuxStMcState == MUX_ATTACHED) mux_attached_rules(r);
  }
}

void mux_machine(LamPortRecord* r, uint32_t ev, uint8_t* changed) {
  LamLacpRecord* l = r->lacp;
  if (r->agg) lam_set(changed, lam_agg_index(r->agg));
  switch (l->B_MuxStMcState) {
    case MUX_DETACHED:
      if (l->B_SelectionState == SEL_FALSE) {
        set_reason(l, ev == EN_LAM_EV_BEGIN ? "Port state machine got reinitialized" : "Port selection state is FALSE");
        mux_detached(r);
      } else {
        l->B_MuxStMcState = MUX_WAITING;
        mux_waiting_rules(r);
      }
      break;
    case MUX_WAITING:
      mux_waiting_rules(r);
      break;
    case MUX_ATTACHED:
      mux_attached_rules(r);
      break;
    case MUX_COLDIST:
      if (l->B_SelectionState != SEL_TRUE) {
        set_reason(l, "Port selection state is FALSE");
        mux_detached(r);
      } else if (!(l->B_PartnerPortOperState & LACP_ST_SYNC)) {
        set_reason(l, "Port partner is out of sync");
        // Not distributing any more: the chip must hash nothing onto it.
        if (r->agg && r->agg->B_TrunkType == TRUNK_LACP && lam_bit(r->agg->B_TmmTrunkPortList, r->port)) {
          FG_TmmSetDistributing(r, false);
          FG_TmmRemovePortFromTrunk(r->port, r->agg);
        }
        mux_attached(r);
      }
      // The pause of the members while the chip's trunk table is rewritten
      // (B_RxTxEnabled 0) is no change of the protocol's state: a port that
      // left Collecting and Distributing for it withdrew from the partner's
      // bond in the LACPDUs of that moment, and the 3-per-second limit held
      // the correction back for a second (802.1AX 6.4.16). The port keeps
      // distributing: the chip takes the new table at once.
      break;
    default:
      break;
  }
}

// ---- selection ---------------------------------------------------------------------

// 8-byte system identifiers compared as unsigned bytes; lower is better.
bool actor_is_higher(const LamLacpRecord* l) {
  uint8_t a[8] = {static_cast<uint8_t>(l->B_ActorSysPri >> 8), static_cast<uint8_t>(l->B_ActorSysPri)};
  uint8_t p[8] = {static_cast<uint8_t>(l->B_PartnerOperSysPri >> 8), static_cast<uint8_t>(l->B_PartnerOperSysPri)};
  std::memcpy(a + 2, l->actor_system, 6);
  std::memcpy(p + 2, l->partner_oper_system, 6);
  return std::memcmp(a, p, 8) <= 0;
}

void handle_selected_true(LamPortRecord* r, uint32_t ev);

void update_selected(LamPortRecord* r, const uint8_t* cand, int rc) {
  LamLacpRecord* l = r->lacp;
  LamAggRecord* a = r->agg;
  std::vector<uint32_t> list;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p)
    if (lam_bit(cand, p)) list.push_back(p);
  bool higher = actor_is_higher(l);
  auto key = [&](uint32_t p) -> std::pair<uint32_t, uint32_t> {
    LamPortRecord* o = lam_port(p);
    if (!o || !o->lacp) return {0xffffffffu, p};
    if (higher) return {o->lacp->B_ActorPortPri, p};
    return {o->lacp->B_PartnerOperPortPri, o->lacp->B_PartnerOperPort};
  };
  std::stable_sort(list.begin(), list.end(), [&](uint32_t x, uint32_t y) { return key(x) < key(y); });
  if (rc == 0) {
    l->B_SelectionState = SEL_TRUE;
    if (!lam_bit(a->B_ReadyToAttPortList, r->port)) {
      lam_set(a->B_ReadyToAttPortList, r->port);
      ++a->ready_count;
    }
  } else {
    uint32_t last = list.empty() ? r->port : list.back();
    if (last != r->port) {
      FG_LamEventPoster(last, EN_LAM_EV_UNSELECTED, 0);
      if (lam_bit(a->B_ReadyToAttPortList, last)) {
        lam_clr(a->B_ReadyToAttPortList, last);
        --a->ready_count;
      }
    }
    l->B_SelectionState = SEL_STANDBY;
  }
}

void compute_selected_state(LamPortRecord* r) {
  LamLacpRecord* l = r->lacp;
  LamAggRecord* a = r->agg;
  if (!a) return;
  LamBits cand;
  uint32_t count = 0;
  for (size_t i = 0; i < sizeof cand; ++i) cand[i] = a->B_AttPortList[i] | a->B_ReadyToAttPortList[i];
  for (uint32_t p = 0; p < kLamMaxPorts; ++p) count += lam_bit(cand, p);
  uint32_t ready = a->B_Ready;
  int rc = FG_TmmConstraintCheck(r->port, count);
  l->waits_for_trunk = rc != 0 && rc != 263;
  if (l->waits_for_trunk) return;
  if (l->B_SelectionState != SEL_TRUE && !lam_bit(cand, r->port)) lam_set(cand, r->port);
  update_selected(r, cand, rc);
  if (!ready && l->B_SelectionState == SEL_TRUE) wpTimerStart(l->B_WaitWhileTimer, 2000);
}

void handle_selected_true(LamPortRecord* r, uint32_t ev) {
  LamLacpRecord* l = r->lacp;
  if (ev == EN_LAM_EV_UNSELECTED) {
    compute_selected_state(r);
  } else if (ev == EN_LAM_EV_WAIT_WHILE_EXPIRED) {
    l->B_ReadyN = 1;
    LamAggRecord* a = r->agg;
    if (!a || a->B_Ready == 1) return;
    a->B_Ready = 1;
    for (uint32_t p = 0; p < VG_LamPortCount && a->B_Ready; ++p) {
      if (!lam_bit(a->B_ReadyToAttPortList, p)) continue;
      LamPortRecord* o = lam_port(p);
      a->B_Ready = (o && o->lacp && o->lacp->B_ReadyN) ? 1 : 0;
    }
    if (!a->B_Ready) return;
    // Ready is the aggregator's: every other port waiting for it attaches
    // now, not at its own next event (802.1AX 6.4.15).
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      if (p == r->port || !lam_bit(a->B_ReadyToAttPortList, p)) continue;
      LamPortRecord* o = lam_port(p);
      if (o && o->lacp && o->agg == a && o->lacp->B_MuxStMcState == MUX_WAITING)
        FG_LamEventPoster(p, EN_LAM_EV_WAIT_WHILE_EXPIRED, 0);
    }
  }
}

int handle_selected_false(LamPortRecord* r, uint32_t ev, uint8_t* changed) {
  LamLacpRecord* l = r->lacp;
  wpTimerStop(l->B_WaitWhileTimer);
  if (LamAggRecord* a = r->agg; a && FG_LamAggIsTrunk(a) == 1) {
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      if (!lam_bit(a->B_SelPortList, p)) continue;
      LamPortRecord* o = lam_port(p);
      if (o && o->lacp && o->lacp->B_SelectionState == SEL_STANDBY) FG_LamEventPoster(p, EN_LAM_EV_UNSELECTED, 0);
    }
  }
  mux_machine(r, ev, changed);
  if (!r->B_LacpEnabled) return -1;
  l->B_ReadyN = 0;
  uint32_t id = FG_LamFindAggForPort(r->port, 3);
  LamAggRecord* a = lam_agg_by_id(id);
  if (a && !lam_bit(a->B_SelPortList, r->port)) {
    lam_set(a->B_SelPortList, r->port);
    ++a->sel_count;
  }
  r->agg = a;
  return 0;
}

void selection_logic(LamPortRecord* r, uint32_t ev, uint8_t* changed) {
  LamLacpRecord* l = r->lacp;
  if (ev == EN_LAM_EV_DESELECT) l->B_SelectionState = SEL_FALSE;
  if (l->B_SelectionState == SEL_TRUE) return handle_selected_true(r, ev);
  if (l->B_SelectionState == SEL_FALSE) {
    if (handle_selected_false(r, ev, changed) != 0 || !r->agg) return;
  }
  compute_selected_state(r);
  if (l->B_SelectionState == SEL_TRUE && !wpTimerIsRunning(l->B_WaitWhileTimer))
    handle_selected_true(r, EN_LAM_EV_WAIT_WHILE_EXPIRED);
}

// ---- churn -------------------------------------------------------------------------

void churn_machine(uint32_t ev, uint32_t expired_ev, uint8_t state, uint32_t* st, int8_t* counter,
                   uint32_t* detected, uint32_t* count) {
  if (ev == EN_LAM_EV_BEGIN || ev == EN_LAM_EV_PORT_DISABLED) {
    *st = 0;
    *detected = 0;
    *counter = 0;
  }
  bool sync = state & LACP_ST_SYNC;
  switch (*st) {
    case 0:
      if (sync) {
        *st = 1;
        *counter = 0;
        *detected = 0;
      } else if (ev == expired_ev) {
        *st = 2;
        *detected = 1;
        ++*count;
      }
      break;
    case 1:
      if (!sync) {
        *st = 0;
        *detected = 0;
        *counter = 0;
      }
      break;
    case 2:
      if (sync) {
        *st = 1;
        *counter = 0;
        *detected = 0;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void FG_LacpDispatchEvent(uint32_t port, uint32_t ev, const LamEventData* data) {
  LamBits changed = {};
  {
    LAM_LOCK();
    LamPortRecord* r = lam_port(port);
    if (!r || !r->lacp) return;
    LamLacpRecord* l = r->lacp;
    if (ev < 6) receive_machine(r, ev, data);
    if (ev < 9) periodic_machine(r, ev);
    selection_logic(r, ev, changed);
    mux_machine(r, ev, changed);
    churn_machine(ev, EN_LAM_EV_ACTOR_CHURN_EXPIRED, l->B_ActorPortOperState, &l->B_LocalChurnStMcStates,
                  &l->B_ActorChurnTime, &l->B_ActorChurnDetected, &l->B_ActorChurnCount);
    churn_machine(ev, EN_LAM_EV_PARTNER_CHURN_EXPIRED, l->B_PartnerPortOperState, &l->B_RemoteChurnStMcStates,
                  &l->B_PartnerChurnTime, &l->B_PartnerChurnDetected, &l->B_PartnerChurnCount);
    if (ev == EN_LAM_EV_BEGIN && !r->B_LacpEnabled) {
      FG_LamFreeLacpRecord(r);
      if (uint32_t id = FG_LamFindAggForPort(port, 1)) FG_LamAttachPortToAgg(port, id, TRUNK_INDIVIDUAL, changed);
    }
    FG_TmmSetDistributing(r, carries_data(r));
  }
  FG_LaslUpdateAggState(changed);
}

// One LACPDU per port for everything that became due in a scheduler pass:
// events posted by a pass (a partner's new timeout, a timer) run in the same
// pass, and their changes go out together with the ones before them.
void lam_transmit_due() {
  LAM_LOCK();
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    LamPortRecord* r = lam_port(p);
    if (lam_runs(r) && r->lacp->B_Ntt) transmit_machine(r);
  }
}

void lam_wait_while_expired(uint32_t port) {
  FG_LamEventPoster(port, EN_LAM_EV_WAIT_WHILE_EXPIRED, 0);
  FG_LamRunScheduler();
}

void lam_tx_delay_expired(uint32_t port) {
  FG_LamEventPoster(port, EN_LAM_EV_PERIODIC_EXPIRED, 0);
  FG_LamRunScheduler();
}

void FG_LacpRcvMarker(uint32_t port, const uint8_t* frame, uint32_t len) {
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  if (!r) return;
  const std::span<const uint8_t> pdu(frame, len);
  const int type = lacp_marker_check(pdu);
  if (type < 0) {
    // A badly formed PDU is counted, never answered (802.3 30.7.3.1.6).
    if (lam_runs(r)) ++r->lacp->B_IllegalRx;
    return;
  }
  if (type == 2) {
    if (lam_runs(r)) ++r->lacp->B_MarkerResponsePdusRx;
    return;
  }
  if (lam_runs(r)) ++r->lacp->B_MarkerPdusRx;
  uint8_t* out = FE_PalAllocFrame(kMarkerRespLen);
  if (!out) return;
  if (lacp_marker_response(pdu, r->B_MacAddress, std::span<uint8_t, kMarkerRespLen>(out, kMarkerRespLen)) != 0) {
    FE_PalFreeFrame(out);
    return;
  }
  if (FE_PalSendFrame(out, kMarkerRespLen, port, -1) == 0 && lam_runs(r)) ++r->lacp->B_MarkerResponsePdusTx;
}
