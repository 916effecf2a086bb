// The MSTP port state machines. Each function runs one machine instance for
// the event's port and tree until no transition holds, calling the machines
// that must react from its state actions (never for an event of type 0).
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/proto/sys_events.h"
#include "stp/mstp_engine.h"

namespace {

// Bounds one machine run: a machine that keeps moving this long is stuck.
constexpr int kMaxSteps = 64;

MstpEngine& E() { return *mstp_engine(); }
uint16_t nports() { return static_cast<uint16_t>(std::min<uint32_t>(E().VG_MstpPortCount, kMstpMaxPorts)); }
uint16_t slot_of(const MstpEvent* ev) { return ev->B_InstNum < kMstpSlots ? ev->B_InstNum : 0; }
uint32_t configured() { return std::min<uint32_t>(E().VG_MstiCount, kMstpMaxMsti); }
bool calls(const MstpEvent* ev) { return ev->type != kMstpEvInit; }

// The BPDU being received, for the receive machine's RECEIVE state.
struct Rx {
  const MstpRcvdBpdu* bpdu = nullptr;
  uint32_t kind = 0;
};
Rx g_rx;

void set_new_info(MstpPort& port, uint16_t slot) {
  if (slot == 0) {
    port.newInfo = 1;
  } else {
    port.newInfoMsti = 1;
  }
}

// Sends through the port's trunk: only a trunk's first member sends, on the
// first active member.
void trunk_send(MstpEvent* ev, uint32_t (*fn)(MstpEvent*)) {
  const MstpPlatformOps& ops = E().ops;
  if (E().PortMstp[ev->port].portEnabled == 0) return;
  int32_t tx = ev->port;
  if (ops.tx_port != nullptr) tx = ops.tx_port(ops.ctx, ev->port);
  if (tx < 0) return;
  MstpEvent out = *ev;
  out.B_InstNum = 0;
  out.txPort = static_cast<uint16_t>(tx);
  fn(&out);
  for (MstpPortTree& t : E().PortXstParam[ev->port]) t.unsent = 0;
}

enum { kRxDiscard = 1, kRxReceive = 2 };
enum { kPmInit = 1, kPmSendRstp, kPmSendingRstp, kPmSendStp, kPmSendingStp };
enum { kTxInit = 1, kTxIdle, kTxPeriodic, kTxRstp, kTxTcn, kTxConfig };
enum { kPiDisabled = 1, kPiAged, kPiUpdate, kPiCurrent, kPiReceive, kPiSuperior, kPiRepeated, kPiRoot, kPiOther };
enum { kPrsInit = 1, kPrsSelection };
enum {
  kPrtInit = 1, kPrtBlock, kPrtBlocked, kPrtBackup, kPrtActive, kPrtProposed, kPrtProposing, kPrtAgreed,
  kPrtSynced, kPrtReRoot, kPrtRootPort, kPrtReRooted, kPrtDiscard, kPrtLearn, kPrtForward, kPrtAltProposed,
  kPrtAltAgreed
};
enum { kPstDiscarding = 1, kPstLearning, kPstForwarding };
enum { kTcInactive = 1, kTcLearning, kTcDetected, kTcActive, kTcAck, kTcPropagating, kTcNotifiedTc, kTcNotifiedTcn };

// MSTIs choose their roles again once the CIST's roles changed (a boundary
// port's MSTI roles follow its CIST role) or a port's master flag did; true
// when they did (which runs every port's MSTI role transitions).
bool msti_follow_cist(const MstpEvent* ev) {
  bool changed = E().VG_MstpCistRolesChanged != 0;
  for (uint16_t p = 0; p < nports() && configured() != 0; ++p) {
    for (uint32_t s = 1; s <= configured(); ++s) changed = changed || E().PortXstParam[p][s].changedMaster != 0;
  }
  if (!changed) return false;
  for (uint16_t p = 0; p < nports(); ++p) {
    for (uint32_t s = 1; s < kMstpSlots; ++s) E().PortXstParam[p][s].changedMaster = 0;
  }
  E().VG_MstpCistRolesChanged = 0;
  MstpEvent one = *ev;
  for (uint32_t s = 1; s <= configured(); ++s) {
    MstpPortTree& first = E().PortXstParam[0][s];
    first.reselect = 1;
    first.selected = 0;
    one.B_InstNum = static_cast<uint16_t>(s);
    FE_MSTP_PortRoleSelectionSM(&one);
  }
  return true;
}

void reselect_cist(const MstpEvent* ev) {
  MstpEvent one = *ev;
  one.B_InstNum = 0;
  MstpPortTree& c = E().PortXstParam[ev->port][0];
  c.reselect = 1;
  c.selected = 0;
  FE_MSTP_PortRoleSelectionSM(&one);
}

// Keeps the identifier the partner sends under, for a max age from its
// last BPDU. True when it is new on this port.
bool note_sender(MstpPort& port, const MstpBridgeId& id) {
  const bool known = port.senderWhile != 0 && FL_MstpCompareBridgeId(port.senderId, id) == 0;
  port.senderId = id;
  port.senderWhile = std::max<uint16_t>(E().settings.MaxAge, 1);
  return !known;
}

void receive_entry(MstpEvent* ev) {
  MstpPort& port = E().PortMstp[ev->port];
  const Rx rx = g_rx;
  FE_MstpUpdtBpduVersion(ev, rx.kind);
  // Only an MST BPDU from the same region is internal.
  port.rcvdInternal = rx.kind == kMstpBpduMst && FE_MstpFromSameRegion(rx.bpdu, &port) ? 1 : 0;
  port.heardOutside = port.rcvdInternal == 0 ? 1 : 0;
  bool sender_changed = false;
  if (rx.kind != kMstpBpduTcn) {
    FE_MstpSetRcvdMsg(rx.bpdu, rx.kind, ev);
    // Partners outside the region; inside it, information naming a root
    // that went away runs out of hops. A partner that joined the region
    // (its configuration now the same) is no longer held to its name.
    if (port.rcvdInternal == 0) {
      sender_changed = note_sender(port, E().PortXstParam[ev->port][0].msgPriority.designatedBridgeId);
    } else if (port.senderWhile != 0) {
      port.senderWhile = 0;
      sender_changed = true;
    }
  }
  port.rcvdBpdu = 0;
  FE_MstpSetTcParameter(ev, rx.bpdu, rx.kind);
  MstpEvent one = *ev;
  one.B_InstNum = 0;
  FE_MSTP_PortMigrateSM(&one);
  for (uint32_t s = 0; s <= configured(); ++s) {
    one.B_InstNum = static_cast<uint16_t>(s);
    FE_MSTP_PortInformationSM(&one);
  }
  // A partner heard under a new identifier may leave a root naming its old
  // one on other ports, or let one naming its new one be a root path
  // again: the CIST's roles are chosen again, with its message taken.
  if (sender_changed) reselect_cist(ev);
  msti_follow_cist(ev);
}

}  // namespace

void FE_MstpSenderLapsed(MstpEvent* ev) {
  reselect_cist(ev);
  msti_follow_cist(ev);
}

uint32_t FE_MSTP_ReceiveSM(MstpEvent* ev) {
  MstpEngine& e = E();
  if (ev->port >= nports()) return kMstpErrRcvPort;
  MstpPort& port = e.PortMstp[ev->port];
  std::unique_ptr<MstpRcvdBpdu> decoded;
  if (ev->type == kMstpEvRcvBpdu) {
    if (ev->length < kMstpTcnLen || ev->data == nullptr) return kMstpErrRcvRejected;
    decoded = std::make_unique<MstpRcvdBpdu>();
    const auto* bytes = static_cast<const uint8_t*>(ev->data);
    const uint32_t kind = FE_MstpValidateBPDU(bytes, ev->length, ev);
    if (kind == kMstpBpduInvalid ||
        ((kind == kMstpBpduRst || kind == kMstpBpduMst) && e.settings.ForceProtocolVersion == 0)) {
      return kMstpErrRcvRejected;
    }
    if (FE_MstpGetCopyRcvdBpdu(decoded.get(), bytes, kind) != 0) return kMstpErrNull;
    g_rx = Rx{decoded.get(), kind};
    port.rcvdBpdu = 1;
    port.rcvdAnyMsg = 0;
    if (port.edgeState != 1) FE_BridgeDetectMachine(ev->port);
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = 0;
    switch (port.rcvState) {
      case 0: next = kRxDiscard; break;
      case kRxDiscard:
        if (port.rcvdBpdu != 0) next = port.portEnabled != 0 ? kRxReceive : kRxDiscard;
        break;
      case kRxReceive:
        if (port.rcvdBpdu != 0 && port.portEnabled == 0) next = kRxDiscard;
        else if (port.rcvdBpdu != 0 && port.rcvdAnyMsg == 0) next = kRxReceive;
        break;
      default: break;
    }
    if (next == 0) break;
    if (next == kRxReceive && g_rx.bpdu == nullptr) break;  // nothing decoded to receive
    port.rcvState = next;
    if (next == kRxDiscard) {
      port.rcvdRSTP = port.rcvdSTP = port.rcvdInternal = port.rcvdBpdu = port.heardOutside = 0;
      FE_MstpClearAllRcvMsg(ev->port);
    } else {
      receive_entry(ev);
    }
  }
  g_rx = Rx{};
  return 0;
}

void FE_MSTP_PortMigrateSM(MstpEvent* ev) {
  MstpEngine& e = E();
  MstpPort& port = e.PortMstp[ev->port];
  const uint8_t force = e.settings.ForceProtocolVersion;
  if (port.portEnabled == 0 && port.initPm == 0) port.migState = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = 0;
    switch (port.migState) {
      case 0: next = kPmInit; break;
      case kPmInit:
        if (port.portEnabled != 0) next = force >= 2 ? kPmSendRstp : kPmSendStp;
        break;
      case kPmSendRstp: next = kPmSendingRstp; break;
      case kPmSendingRstp:
        if (port.mdelayWhile != 0 && (port.rcvdSTP != 0 || port.rcvdRSTP != 0)) next = kPmSendingRstp;
        else if (port.mcheck != 0) next = kPmSendRstp;
        else if ((port.mdelayWhile == 0 && port.rcvdSTP != 0) || force < 2) next = kPmSendStp;
        break;
      case kPmSendStp: next = kPmSendingStp; break;
      case kPmSendingStp:
        if (port.mcheck != 0) next = kPmSendRstp;
        else if (port.mdelayWhile != 0 && (port.rcvdSTP != 0 || port.rcvdRSTP != 0)) next = kPmSendingStp;
        else if (port.mdelayWhile == 0 && port.rcvdRSTP != 0) next = kPmSendRstp;
        break;
      default: break;
    }
    if (next == 0) return;
    port.migState = next;
    switch (next) {
      case kPmInit:
        port.sendRSTP = 1;
        port.initPm = 1;
        port.mcheck = 0;
        break;
      case kPmSendRstp: {
        port.sendRSTP = 1;
        port.mdelayWhile = e.settings.MigrateTime;
        port.initPm = 0;
        port.mcheck = 0;
        uint32_t& m = e.PortXstParam[ev->port][0].master;
        m = (m & ~0xFF00u) | (3u << 8);
        break;
      }
      case kPmSendStp:
        port.sendRSTP = 0;
        port.initPm = 0;
        port.mdelayWhile = e.settings.MigrateTime;
        break;
      default:  // SENDING_RSTP, SENDING_STP
        port.rcvdRSTP = port.rcvdSTP = 0;
        break;
    }
  }
}

void FE_BridgeDetectMachine(uint16_t p) {
  MstpPort& port = E().PortMstp[p];
  for (int step = 0; step < 4; ++step) {
    if (port.edgeState == 0) {
      if (port.rcvdBpdu != 0) {
        port.edgeState = 1;
        continue;
      }
      port.operEdge = port.AdminEdge;
      port.rcvdBpdu = 0;
      return;
    }
    if (port.linkUp == 0) {
      port.rcvdBpdu = 0;
      port.edgeState = 0;
      continue;
    }
    port.operEdge = 0;
    return;
  }
}

void FE_MstpTraverseAllPortInstances(MstpEvent* ev) {
  MstpEngine& e = E();
  MstpPort& port = e.PortMstp[ev->port];
  const uint32_t last = e.settings.ForceProtocolVersion > 2 ? configured() : 0;
  port.allSelected = 1;
  port.anyUpdtInfo = 0;
  for (uint32_t s = 0; s <= last; ++s) {
    const MstpPortTree& t = e.PortXstParam[ev->port][s];
    if (t.selected == 0) port.allSelected = 0;
    if (t.updtInfo != 0) port.anyUpdtInfo = 1;
  }
}

void FE_MSTP_PortTransmitSM(MstpEvent* ev) {
  MstpEngine& e = E();
  MstpPort& port = e.PortMstp[ev->port];
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = 0;
    switch (port.txState) {
      case 0: next = kTxInit; break;
      case kTxInit:
      case kTxPeriodic:
      case kTxRstp:
      case kTxTcn:
      case kTxConfig: next = kTxIdle; break;
      case kTxIdle: {
        FE_MstpTraverseAllPortInstances(ev);
        const bool ready = port.allSelected != 0 && port.anyUpdtInfo == 0;
        const bool room = port.txCount < e.settings.TxHoldCount && port.helloWhen != 0;
        if (!ready) break;
        // Any role sends what it has new (802.1D-2004 17.26): an alternate
        // or backup port's agreement too.
        if (port.sendRSTP != 0 && room && (port.newInfo != 0 || port.newInfoMsti != 0)) {
          next = kTxRstp;
        } else if (port.sendRSTP == 0 && port.newInfo != 0 && port.cistRootPort != 0 && room) {
          next = kTxTcn;
        } else if (port.sendRSTP == 0 && port.newInfo != 0 && port.cistDesignatedPort != 0 && room) {
          next = kTxConfig;
        } else if (port.helloWhen == 0) {
          next = kTxPeriodic;
        }
        break;
      }
      default: break;
    }
    if (next == 0) return;
    port.txState = next;
    switch (next) {
      case kTxInit:
        port.newInfo = port.newInfoMsti = 0;
        port.helloWhen = 0;
        break;
      case kTxPeriodic:
        FE_MstpTraverseAllPortInstances(ev);
        port.newInfo = (port.newInfo != 0 || port.cistDesignatedPort != 0 ||
                        (port.cistRootPort != 0 && e.PortXstParam[ev->port][0].tcWhile != 0))
                           ? 1
                           : 0;
        port.newInfoMsti = (port.newInfoMsti != 0 || port.mstiDesignatedPort != 0 ||
                            (port.mstiRootPort != 0 && configured() != 0))
                               ? 1
                               : 0;
        port.helloWhen = e.PortXstParam[ev->port][0].portTimes.helloTime;
        break;
      case kTxRstp:
        port.newInfo = port.newInfoMsti = 0;
        if (configured() != 0) FL_MstpSetMstiMaster(ev);
        trunk_send(ev, FE_MstpTxMstp);
        port.tcAck = 0;
        ++port.txCount;
        break;
      case kTxTcn:
        port.newInfo = port.newInfoMsti = 0;
        trunk_send(ev, FE_MstpTxTcn);
        ++port.txCount;
        break;
      case kTxConfig:
        port.newInfo = port.newInfoMsti = 0;
        trunk_send(ev, FE_MstpTxConfig);
        port.tcAck = 0;
        ++port.txCount;
        break;
      default: break;
    }
  }
}

void FE_MSTP_PortInformationSM(MstpEvent* ev) {
  MstpEngine& e = E();
  const uint16_t s = slot_of(ev);
  const bool cist = s == 0;
  MstpPort& port = e.PortMstp[ev->port];
  MstpPortTree& t = e.PortXstParam[ev->port][s];
  MstpPortTree& c = e.PortXstParam[ev->port][0];
  const bool enabled = port.portEnabled != 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    const bool rcvd_xst = cist ? c.rcvdMsg != 0 : (t.rcvdMsg != 0 && c.rcvdMsg == 0);
    const bool updt_xst = cist ? c.updtInfo != 0 : (t.updtInfo != 0 || c.updtInfo != 0);
    uint32_t next = 0;
    if (!enabled && t.infoIs != kMstpInfoDisabled && t.pimState != 0) {
      next = kPiDisabled;
    } else {
      switch (t.pimState) {
        case 0: next = kPiDisabled; break;
        case kPiDisabled:
          if (enabled) next = kPiAged;
          else if (t.rcvdMsg != 0) next = kPiDisabled;
          break;
        case kPiAged:
          if (t.selected != 0 && t.updtInfo != 0) next = kPiUpdate;
          break;
        case kPiUpdate:
        case kPiSuperior:
        case kPiRepeated:
        case kPiRoot:
        case kPiOther: next = kPiCurrent; break;
        case kPiCurrent:
          if (t.selected != 0 && t.updtInfo != 0) next = kPiUpdate;
          else if (t.infoIs == kMstpInfoReceived && t.rcvdInfoWhile == 0 && t.updtInfo == 0 && !rcvd_xst) next = kPiAged;
          else if (t.rcvdMsg != 0 && !updt_xst) next = kPiReceive;
          break;
        case kPiReceive:
          next = kPiSuperior + t.rcvdInfo;
          break;
        default: break;
      }
    }
    if (next == 0) return;
    t.pimState = next;
    switch (next) {
      case kPiDisabled:
        t.rcvdMsg = 0;
        t.proposing = t.proposed = t.agree = t.agreed = t.disputed = t.partnerStale = t.partnerOld = t.hasOldWord = 0;
        t.updtInfo = 0;
        t.rcvdInfoWhile = 0;
        if (cist) {
          port.senderWhile = 0;
          port.heardOutside = 0;
        }
        t.infoIs = kMstpInfoDisabled;
        if (calls(ev)) FE_MSTP_PortRoleSelectionSM(ev);
        break;
      case kPiAged:
        t.reselect = 1;
        t.infoIs = kMstpInfoAged;
        t.selected = 0;
        if (calls(ev)) FE_MSTP_PortRoleSelectionSM(ev);
        break;
      case kPiUpdate: {
        // An agreement outlives the update only for this port's own,
        // no worse information naming the same root: one recorded while
        // the port held a partner's information (as root or alternate)
        // agreed to nothing this port now sends, and one given to another
        // root covers none of the new one's, however much better (the
        // partner that agreed as the old root's root port may hold the new
        // root's word itself, not sent yet, and forward on it).
        const bool same_root =
            FL_MstpCompareBridgeId(t.designatedPriority.regionalRootId, t.portPriority.regionalRootId) == 0 &&
            (!cist || FL_MstpCompareBridgeId(t.designatedPriority.rootId, t.portPriority.rootId) == 0);
        // A CIST port that forwards towards a bridge outside the region
        // without its agreement (a legacy bridge's, which never agrees: by
        // the timers) and takes information naming another root or
        // regional root is synced to it again, as on a proposal: it
        // discards until it agrees or its timers run again. Where a root
        // went away, such a partner may still hold the old one's word,
        // relayed round by bridges that count it up, while this bridge's
        // new root port forwards at once; a partner that agreed answers
        // the new word itself, and a device that sends no BPDUs holds
        // none. A root that stays the root under a new priority is no such
        // change.
        const MstpBridgeId& me = E().trees[0].BridgeIdentifier;
        const auto moved = [&](const MstpBridgeId& was, const MstpBridgeId& now) {
          return FL_MstpCompareBridgeId(was, now) != 0 &&
                 !(std::memcmp(was.mac, me.mac, 6) == 0 && std::memcmp(now.mac, me.mac, 6) == 0);
        };
        const bool resync = cist && (t.learning != 0 || t.forwarding != 0) && t.agreed == 0 && port.operEdge == 0 &&
                            port.heardOutside != 0 &&
                            (moved(t.portPriority.rootId, t.designatedPriority.rootId) ||
                             moved(t.portPriority.regionalRootId, t.designatedPriority.regionalRootId));
        t.agreed = (t.agreed != 0 && same_root && FE_MstpBetterOrSameInfo(ev, kMstpInfoMine) &&
                    t.changedMaster == 0)
                       ? 1
                       : 0;
        if (t.infoIs == kMstpInfoMine && t.answered == 0 && t.unsent == 0 &&
            !FL_MstpSamePriority(t.designatedPriority, t.portPriority, cist)) {
          // A word that went out unanswered is replaced: its answer may
          // still come.
          t.partnerOld = 1;
          t.oldWord = t.portPriority;
        } else {
          t.partnerOld = t.partnerOld != 0 || (t.infoIs == kMstpInfoReceived && t.hasOldWord != 0) ? 1 : 0;
        }
        t.hasOldWord = 0;
        t.infoIs = kMstpInfoMine;
        // A sync already asked for (a new root port's) stays asked for: the
        // new information is what it syncs to.
        t.sync = t.sync != 0 || t.changedMaster != 0 || resync ? 1 : 0;
        t.proposing = t.proposed = 0;
        t.synced = 0;
        t.portPriority = t.designatedPriority;
        if (cist) {
          t.portTimes = t.designatedTimes;
        } else {
          t.portTimes.remainingHops = t.designatedTimes.remainingHops;
        }
        t.changedMaster = 0;
        t.updtInfo = 0;
        t.unsent = 1;
        t.answered = 0;
        // Sent when the event's machines are done (FL_MstpTransmitPending):
        // one BPDU carries what every tree has new, instead of one BPDU
        // a tree eating up the port's transmit hold count.
        set_new_info(port, s);
        break;
      }
      case kPiReceive:
        FE_MstpRcvInfo(ev);
        FE_MstpRcrdMastered(ev);
        break;
      case kPiSuperior:
        port.infoInternal = port.rcvdInternal;
        t.proposing = 0;
        if (t.infoIs == kMstpInfoMine && t.answered == 0) {
          t.hasOldWord = 1;
          t.oldWord = t.portPriority;
        }
        t.partnerOld = 0;
        FE_MstpRcrdProposal(ev);
        // An agreement answers the root it was given under: information
        // naming another root, however much better, is agreed to again,
        // once the other ports are synced to it (they may forward on the
        // old root's word, agreed under it).
        t.agree = (t.agree != 0 && FE_MstpBetterOrSameInfo(ev, kMstpInfoReceived) &&
                   FL_MstpCompareBridgeId(t.msgPriority.regionalRootId, t.portPriority.regionalRootId) == 0 &&
                   (!cist || FL_MstpCompareBridgeId(t.msgPriority.rootId, t.portPriority.rootId) == 0))
                      ? 1
                      : 0;
        FE_MstpRcrdAgreement(ev);
        t.synced = (t.synced != 0 && t.agreed != 0) ? 1 : 0;
        t.portPriority = t.msgPriority;
        if (cist) {
          t.portTimes = t.msgTimes;
        } else {
          t.portTimes.remainingHops = t.msgTimes.remainingHops;
        }
        FE_MstpUpdtRcvdInfoWhile(ev);
        t.infoIs = kMstpInfoReceived;
        t.reselect = 1;
        t.selected = 0;
        t.rcvdMsg = 0;
        if (calls(ev)) FE_MSTP_PortRoleSelectionSM(ev);
        break;
      case kPiRepeated:
        port.infoInternal = port.rcvdInternal;
        FE_MstpRcrdProposal(ev);
        FE_MstpRcrdAgreement(ev);
        FE_MstpUpdtRcvdInfoWhile(ev);
        t.rcvdMsg = 0;
        if (calls(ev)) FE_MSTP_PortRoleTransitionSM(ev);
        break;
      case kPiRoot:
        FE_MstpRcrdAgreement(ev);
        t.rcvdMsg = 0;
        t.proposing = 0;
        if (calls(ev)) FE_MSTP_PortRoleTransitionSM(ev);
        break;
      case kPiOther:
        t.rcvdMsg = 0;
        // A partner that still calls itself designated towards this
        // designated port missed our information (its link came up after
        // ours): it gets it now, not at our next hello. If it learns or
        // forwards meanwhile, both ends would forward on the link on
        // different roots (a root that gave up its priority, still
        // forwarding towards a port agreed under it): this one discards
        // and proposes instead (a dispute).
        if (t.role == kMstpRoleDesignated && ((t.rcvdFlags & kMstpFlagRoleMask) >> 2) == 3 &&
            FL_MstpBetterPriority(t.portPriority, t.msgPriority, cist)) {
          set_new_info(port, s);
          if ((t.rcvdFlags & kMstpFlagLearning) != 0) {
            const uint32_t last = cist && port.rcvdInternal == 0 ? configured() : s;
            for (uint32_t k = s; k <= last; ++k) {
              MstpPortTree& d = e.PortXstParam[ev->port][k];
              d.agreed = 0;
              d.disputed = d.learn != 0 || d.forward != 0 ? 1 : 0;
            }
            if (calls(ev)) FE_MSTP_PortRoleTransitionSM(ev);
          }
        }
        break;
      default: break;
    }
  }
}

void FE_MSTP_PortRoleSelectionSM(MstpEvent* ev) {
  MstpEngine& e = E();
  const uint16_t s = slot_of(ev);
  MstpTree& tree = e.trees[s];
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = 0;
    if (tree.prsState == 0) {
      next = kPrsInit;
    } else if (tree.prsState == kPrsInit) {
      next = kPrsSelection;
    } else {
      for (uint16_t p = 0; p < nports() && next == 0; ++p) {
        if (e.PortXstParam[p][s].reselect != 0) next = kPrsSelection;
      }
    }
    if (next == 0) return;
    tree.prsState = next;
    if (next == kPrsInit) {
      FE_MstpUpdtRolesDisabledTree(ev);
      continue;
    }
    FE_MstpClearReselectTree(ev);
    FE_MstpUpdtRoles(ev);
    FE_MstpSetSelectedTree(ev);
    if (!calls(ev)) continue;
    for (uint16_t p = 0; p < nports(); ++p) {
      MstpEvent one = *ev;
      one.type = kMstpEvTick;
      one.port = p;
      one.B_InstNum = s;
      if (e.PortXstParam[p][s].updtInfo != 0) FE_MSTP_PortInformationSM(&one);
      FE_MSTP_PortRoleTransitionSM(&one);
    }
  }
}

void FE_MSTP_PortRoleTransitionSM(MstpEvent* ev) {
  MstpEngine& e = E();
  const uint16_t s = slot_of(ev);
  const uint16_t p = ev->port;
  MstpPort& port = e.PortMstp[p];
  MstpPortTree& t = e.PortXstParam[p][s];
  const uint16_t fwd = e.settings.ForwardDelay;
  const uint16_t two_hello = static_cast<uint16_t>(2 * port.portHelloTime);
  // The other ports of the tree act on a sync just set now (discard or
  // report synced), so this port can agree within the same event.
  auto sync_others = [&] {
    if (!calls(ev)) return;
    for (uint16_t q = 0; q < nports(); ++q) {
      if (q == p) continue;
      MstpEvent other = *ev;
      other.type = kMstpEvTick;
      other.port = q;
      FE_MSTP_PortRoleTransitionSM(&other);
    }
  };
  const uint32_t was_synced = t.synced;
  const uint16_t was_rr = t.rrWhile;
  for (int step = 0; step < kMaxSteps; ++step) {
    const bool ready = t.selected != 0 && t.updtInfo == 0;
    uint32_t next = 0;
    if (calls(ev) && t.role != t.selectedRole && ready && t.prtState != 0) {
      const uint32_t r = t.selectedRole;
      next = (r == kMstpRoleDisabled || r == kMstpRoleAlternate || r == kMstpRoleBackup) ? kPrtBlock : kPrtActive;
    } else {
      switch (t.prtState) {
        case 0: next = kPrtInit; break;
        case kPrtInit: next = kPrtBlock; break;
        case kPrtBlock:
          if (t.learning == 0 && t.forwarding == 0 && ready) next = kPrtBlocked;
          break;
        case kPrtBlocked:  // ALTERNATE_PORT
          if (!ready) break;
          if (t.proposed != 0 && t.agree == 0) next = kPrtAltProposed;
          else if ((t.agree == 0 && FE_MstpComputeAllSynced(ev)) || (t.proposed != 0 && t.agree != 0))
            next = kPrtAltAgreed;
          else if (t.fdWhile != fwd || t.sync != 0 || t.reRoot != 0 || t.synced == 0) next = kPrtBlocked;
          else if (t.rbWhile != two_hello && t.role == kMstpRoleBackup) next = kPrtBackup;
          break;
        case kPrtBackup:
        case kPrtAltProposed:
        case kPrtAltAgreed: next = kPrtBlocked; break;
        case kPrtActive: {
          if (!ready) break;
          const bool all_synced = FE_MstpComputeAllSynced(ev);
          const bool re_rooted = FE_MstpComputeReRooted(ev, p);
          const bool root = t.role == kMstpRoleRoot;
          // Outside the region there are no MSTIs: at a boundary port an
          // MSTI learns and forwards only where the CIST does, so a CIST
          // port held back (a recent root, a legacy partner's forward delay)
          // holds back every VLAN on it.
          const MstpPortTree& c = e.PortXstParam[p][0];
          const bool outside = s != 0 && port.heardOutside != 0;
          const bool may_learn = !outside || c.learning != 0;
          const bool may_forward = !outside || c.forwarding != 0;
          // A designated or master port learns only where it would not be
          // sent discarding again at once (a sync not yet synced, a recent
          // root's reRoot): a master port with allSynced and a sync to
          // answer went learning and discarding for ever instead of
          // reporting synced.
          const bool held = !root && (t.sync != 0 || (t.reRoot != 0 && t.rrWhile != 0) || t.disputed != 0);
          const bool cond =
              (root && (t.fdWhile == 0 || (re_rooted && t.rbWhile == 0 && e.settings.ForceProtocolVersion >= 2))) ||
              (!root && !held &&
               (t.fdWhile == 0 || (t.role == kMstpRoleDesignated && (t.agreed != 0 || port.operEdge != 0)) ||
                (t.role == kMstpRoleMaster && all_synced)));
          if (root && t.rrWhile != fwd) next = kPrtRootPort;
          else if (t.reRoot != 0 && ((root && t.forward != 0) || t.rrWhile == 0)) next = kPrtReRooted;
          else if ((t.learn != 0 || t.forward != 0) && port.operEdge == 0 && !root &&
                   ((t.sync != 0 && t.synced == 0) || (t.reRoot != 0 && t.rrWhile != 0) || t.disputed != 0))
            next = kPrtDiscard;
          else if ((t.learn != 0 && !may_learn) || (t.forward != 0 && !may_forward)) next = kPrtDiscard;
          else if (t.learn == 0 && cond && may_learn) next = kPrtLearn;
          else if (t.learn != 0 && t.forward == 0 && cond && may_forward) next = kPrtForward;
          else if (t.proposed != 0 && t.agree == 0) next = kPrtProposed;
          else if (t.forward == 0 && t.agreed == 0 && t.proposing == 0 && port.operEdge == 0 &&
                   t.role == kMstpRoleDesignated)
            next = kPrtProposing;
          else if (all_synced && (t.proposed != 0 || t.agree == 0)) next = kPrtAgreed;
          else if ((t.learning == 0 && t.forwarding == 0 && t.synced == 0 && !root) ||
                   (t.agreed != 0 && t.synced == 0) || (port.operEdge != 0 && t.synced == 0) ||
                   (t.sync != 0 && t.synced != 0))
            next = kPrtSynced;
          else if (t.reRoot == 0 && t.forward == 0 && root) next = kPrtReRoot;
          break;
        }
        case kPrtProposed: case kPrtProposing: case kPrtAgreed: case kPrtSynced: case kPrtReRoot:
        case kPrtRootPort: case kPrtReRooted: case kPrtDiscard: case kPrtLearn: case kPrtForward:
          next = kPrtActive;
          break;
        default: break;
      }
    }
    if (next == 0) break;
    t.prtState = next;
    switch (next) {
      case kPrtInit:
        t.reRoot = 1;
        t.role = kMstpRoleDisabled;
        t.synced = 0;
        t.sync = 1;
        t.rbWhile = 0;
        t.rrWhile = fwd;
        t.fdWhile = fwd;
        break;
      case kPrtBlock:
        t.role = t.selectedRole;
        t.learn = t.forward = t.disputed = 0;
        if (calls(ev)) FE_MSTP_PortStateTransitionSM(ev);
        break;
      case kPrtBlocked:
        t.synced = 1;
        t.rrWhile = 0;
        t.sync = 0;
        t.fdWhile = fwd;
        t.reRoot = 0;
        if (calls(ev)) FE_MSTP_TopologyChangeSM(ev);
        break;
      case kPrtBackup: t.rbWhile = two_hello; break;
      case kPrtActive:
        t.role = t.selectedRole;
        if (calls(ev)) FE_MSTP_TopologyChangeSM(ev);
        break;
      case kPrtProposed:
      case kPrtAltProposed:
        FE_MstpSetSyncTree(ev);
        t.proposed = 0;
        sync_others();
        break;
      case kPrtAltAgreed:
        t.proposed = 0;
        t.agree = 1;
        set_new_info(port, s);  // sent when the event's machines are done
        break;
      case kPrtProposing:
        t.proposing = 1;
        set_new_info(port, s);
        break;
      case kPrtAgreed:
        t.proposed = 0;
        t.agree = 1;
        set_new_info(port, s);  // sent when the event's machines are done
        break;
      case kPrtSynced:
        if (t.role != kMstpRoleRoot) t.rrWhile = 0;
        t.synced = 1;
        t.sync = 0;
        break;
      case kPrtReRoot:
        // A recent root port still forwarding goes discarding now: the
        // new root port's wait ends as soon as it has, not at the old
        // one's next event.
        FE_MstpSetReRootTree(ev);
        sync_others();
        break;
      case kPrtRootPort: t.rrWhile = fwd; break;
      case kPrtReRooted: t.reRoot = 0; break;
      case kPrtDiscard:
        t.learn = t.forward = t.disputed = 0;
        t.fdWhile = fwd;
        if (calls(ev)) FE_MSTP_PortStateTransitionSM(ev);
        break;
      case kPrtLearn:
        t.learn = 1;
        t.fdWhile = fwd;
        if (calls(ev)) FE_MSTP_PortStateTransitionSM(ev);
        break;
      case kPrtForward:
        t.forward = 1;
        t.fdWhile = 0;
        if (calls(ev)) FE_MSTP_PortStateTransitionSM(ev);
        break;
      default: break;
    }
  }
  // The other ports' conditions read this port's: one that became synced
  // may complete allSynced for a root port (or an alternate) waiting to
  // agree, and a recent root port's rrWhile run out (here or by its timer)
  // lets a new root port forward at once. They act now, not at their next
  // BPDU.
  const bool rr_out = t.rrWhile == 0 && (was_rr != 0 || ev->type == kMstpEvRoleTimer);
  if ((was_synced == 0 && t.synced != 0) || rr_out) sync_others();
}

void FE_MSTP_PortStateTransitionSM(MstpEvent* ev) {
  MstpPortTree& t = E().PortXstParam[ev->port][slot_of(ev)];
  // The MSTIs of a boundary port follow the CIST's state (the role
  // transitions above): they move with it, not at their next event. Where
  // the CIST's roles changed on the way here, the MSTIs' are chosen again
  // first: a designated port that became the CIST root port is a Master
  // port now, and on its old role (with the agreement the CIST's message
  // carried) it would forward at once beside the region's Master port.
  struct FollowCist {
    MstpEvent* ev;
    uint32_t was;
    const MstpPortTree& t;
    ~FollowCist() {
      if (slot_of(ev) != 0 || t.pstState == was || !calls(ev) || E().PortMstp[ev->port].heardOutside == 0) return;
      if (msti_follow_cist(ev)) return;
      for (uint32_t s = 1; s <= configured(); ++s) {
        MstpEvent one = *ev;
        one.type = kMstpEvTick;
        one.B_InstNum = static_cast<uint16_t>(s);
        FE_MSTP_PortRoleTransitionSM(&one);
      }
    }
  } follow{ev, t.pstState, t};
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = 0;
    switch (t.pstState) {
      case 0: next = kPstDiscarding; break;
      case kPstDiscarding:
        if (t.learn != 0) next = kPstLearning;
        break;
      case kPstLearning:
        if (t.forward != 0) next = kPstForwarding;
        else if (t.learn == 0) next = kPstDiscarding;
        break;
      case kPstForwarding:
        if (t.forward == 0) next = kPstDiscarding;
        break;
      default: break;
    }
    if (next == 0) return;
    t.pstState = next;
    if (next == kPstDiscarding) {
      const bool was_open = t.learning != 0 || t.forwarding != 0;
      FE_MstpDisableLearning(ev, ev->port);
      FE_MstpDisableForwarding(ev, ev->port);
      // As for a port that leaves its role: what it learned in this tree
      // leads nowhere while it discards (a designated port syncing towards
      // a legacy partner does so for two forward delays).
      MstpEngine& e = E();
      if (was_open && e.PortMstp[ev->port].operEdge == 0 && e.ops.flush_fdb != nullptr) {
        e.ops.flush_fdb(e.ops.ctx, ev->port, slot_of(ev));
      }
    } else if (next == kPstLearning) {
      FE_MstpEnableLearning(ev, ev->port);
    } else {
      FE_MstpEnableForwarding(ev, ev->port);
    }
  }
}

void FE_MSTP_TopologyChangeSM(MstpEvent* ev) {
  MstpEngine& e = E();
  const uint16_t s = slot_of(ev);
  const bool cist = s == 0;
  const uint16_t p = ev->port;
  MstpPort& port = e.PortMstp[p];
  MstpPortTree& t = e.PortXstParam[p][s];
  auto flush = [&] {
    if (port.operEdge == 0 && e.ops.flush_fdb != nullptr) e.ops.flush_fdb(e.ops.ctx, p, s);
  };
  // The other ports act on the tcProp just set now, not at whatever event
  // next happens to run their machines (a stale tcProp on a root port
  // turned a later, unrelated TC from a legacy root into TCNs).
  auto tell_others = [&] {
    FE_MstpSetTcPropTree(ev, p);
    if (!calls(ev)) return;
    for (uint16_t q = 0; q < nports(); ++q) {
      if (q == p) continue;
      MstpEvent other = *ev;
      other.type = kMstpEvTopology;
      other.port = q;
      FE_MSTP_TopologyChangeSM(&other);
    }
  };
  for (int step = 0; step < kMaxSteps; ++step) {
    const bool active_role =
        t.role == kMstpRoleRoot || t.role == kMstpRoleDesignated || t.role == kMstpRoleMaster;
    uint32_t next = 0;
    switch (t.tcmState) {
      case 0: next = kTcInactive; break;
      case kTcInactive: next = kTcLearning; break;
      case kTcLearning:
        if (active_role && t.forward != 0 && port.operEdge == 0) next = kTcDetected;
        else if (t.rcvdTc != 0 || t.tcProp != 0) next = kTcLearning;
        else if (cist && (port.rcvdTcn != 0 || port.rcvdTcAck != 0)) next = kTcLearning;
        break;
      case kTcDetected:
      case kTcAck:
      case kTcPropagating:
      case kTcNotifiedTc: next = kTcActive; break;
      case kTcNotifiedTcn: next = kTcNotifiedTc; break;
      case kTcActive:
        if (!active_role) next = kTcInactive;
        else if (port.rcvdTcAck != 0) next = kTcAck;
        else if (t.tcProp != 0) next = kTcPropagating;
        else if (t.rcvdTc != 0) next = kTcNotifiedTc;
        else if (port.rcvdTcn != 0 && cist) next = kTcNotifiedTcn;
        break;
      default: break;
    }
    if (next == 0) return;
    t.tcmState = next;
    switch (next) {
      case kTcInactive:
        flush();
        t.tcWhile = 0;
        if (cist) port.tcAck = 0;
        break;
      case kTcLearning:
        t.rcvdTc = t.tcProp = 0;
        if (cist) port.rcvdTcn = port.rcvdTcAck = 0;
        break;
      case kTcDetected:
        t.tcWhile = FL_MstpNewTcWhile(ev, p);
        sys_event_post_topology_change(p + 1u, e.VG_MstpInstanceTable[s].mstiId);
        tell_others();
        set_new_info(port, s);
        break;
      case kTcAck:
        t.tcWhile = 0;
        port.rcvdTcAck = 0;
        break;
      case kTcPropagating:
        t.tcWhile = FL_MstpNewTcWhile(ev, p);
        t.tcProp = 0;
        flush();
        break;
      case kTcNotifiedTc:
        if (cist) {
          port.rcvdTcn = 0;
          if (t.role == kMstpRoleDesignated) port.tcAck = 1;
        }
        t.rcvdTc = 0;
        tell_others();
        break;
      case kTcNotifiedTcn:
        t.tcWhile = FL_MstpNewTcWhile(ev, p);
        break;
      default: break;
    }
  }
}
