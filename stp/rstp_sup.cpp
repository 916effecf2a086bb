// The RSTP machines (port timers, port information, role selection, role
// transitions, port states, topology change, protocol migration, transmit,
// edge) and the procedures they share. Every machine applies its global
// transition, then takes transitions of its current state until none holds.
#include <cstring>

#include "core/proto/pdep_platform.h"
#include "core/proto/sys_events.h"
#include "platform/kit/sal.h"
#include "stp/rstp_engine.h"

namespace {

// Port information machine states.
enum : uint32_t { kPimDisabled, kPimAged, kPimUpdate, kPimCurrent, kPimReceive, kPimAgreement, kPimRepeat, kPimSuperior };
// Role transition machine states (2 is not used).
enum : uint32_t {
  kPrtInitPort = 0,
  kPrtBlockPort = 1,
  kPrtBlockedPort = 3,
  kPrtRootProposed = 4,
  kPrtRootAgreed = 5,
  kPrtReroot = 6,
  kPrtRootPort = 7,
  kPrtRerooted = 8,
  kPrtRootLearn = 9,
  kPrtRootForward = 10,
  kPrtDesignatedPropose = 11,
  kPrtDesignatedSynced = 12,
  kPrtDesignatedRetired = 13,
  kPrtDesignatedPort = 14,
  kPrtDesignatedListen = 15,
  kPrtDesignatedLearn = 16,
  kPrtDesignatedForward = 17,
  kPrtAlternateProposed = 18,
  kPrtAlternateAgreed = 19,
};
enum : uint32_t { kPstDiscarding, kPstLearning, kPstForwarding };
enum : uint32_t { kTcmInit, kTcmInactive, kTcmActive, kTcmAcknowledged, kTcmPropagating, kTcmNotifiedTc, kTcmNotifiedTcn, kTcmDetected };
enum : uint32_t { kPpmInit, kPpmSendRstp, kPpmSendingRstp, kPpmSendStp, kPpmSendingStp };
enum : uint32_t { kPtxInit, kPtxPeriodic, kPtxIdle, kPtxRstp, kPtxTcn, kPtxConfig };

// Loops of the machines end when no transition holds; the bound only
// guards against a table mistake turning into a hang.
constexpr int kMaxSteps = 64;

void queue(RstpCallQueue* q, uint8_t b, uint16_t port, uint32_t machine) {
  if (q != nullptr) FL_RstpCallQueuePut(q, 0, b, port, machine);
}

const RstpPlatformOps& ops() { return rstp_engine()->ops; }

void set_hw_state(uint16_t port, uint32_t state) {
  if (ops().set_port_state != nullptr) ops().set_port_state(ops().ctx, port, state);
}

uint32_t now_s() { return ops().now_s != nullptr ? ops().now_s(ops().ctx) : 0; }

bool times_equal(const RstpTimes& a, const RstpTimes& b) {
  return a.B_forwardDelay == b.B_forwardDelay && a.B_helloTime == b.B_helloTime && a.B_maxAge == b.B_maxAge &&
         a.B_messageAge == b.B_messageAge;
}

bool same_mac(const uint8_t id_a[8], const uint8_t id_b[8]) { return std::memcmp(id_a + 2, id_b + 2, 6) == 0; }

uint16_t dec(uint16_t& timer, bool& expired) {
  if (timer == 0) return 0;
  timer = timer > kRstpSecond ? static_cast<uint16_t>(timer - kRstpSecond) : 0;
  expired = timer == 0;
  return timer;
}

uint32_t msg_role(uint32_t flags) { return (flags & kRstpFlagRoleMask) >> 2; }

// In STP-compatible mode a flush is rapid ageing, as legacy bridges do it
// (802.1D-2004 17.19.1, 17.19.7): the whole table ages by the forward delay
// for a forward delay at least, and while any port's tcWhile runs.
void start_rapid_ageing(uint8_t b) {
  RstpBridge& br = rstp_bridge(b);
  const uint16_t fd = br.B_rootTimes.B_forwardDelay;
  if (br.B_rapidAgeWhile < fd) br.B_rapidAgeWhile = fd;
  if (br.B_rapidAgeing != 0 || ops().rapid_ageing == nullptr) return;
  br.B_rapidAgeing = 1;
  ops().rapid_ageing(ops().ctx, fd >= kRstpSecond ? fd / kRstpSecond : 1);
}

void flush_port(uint8_t b, uint16_t port) {
  RstpPort& P = rstp_port(b, port);
  if (P.B_operEdge != 0) return;
  if (rstp_bridge(b).B_forceVersion == 0) {
    // A port (re)starting has learned nothing: no change to age out.
    if (P.B_begin == 0) start_rapid_ageing(b);
  } else if (ops().flush_fdb != nullptr) {
    ops().flush_fdb(ops().ctx, port);
  }
}

}  // namespace

// ---- procedures ----------------------------------------------------------

int FL_RstpCompareId(const uint8_t* a, const uint8_t* b, uint32_t len) { return std::memcmp(a, b, len); }

int FL_RstpComparePriority(const RstpPriorityVector& a, const RstpPriorityVector& b) {
  if (int c = std::memcmp(a.B_rootId, b.B_rootId, 8); c != 0) return c;
  if (a.B_rootPathCost != b.B_rootPathCost) return a.B_rootPathCost < b.B_rootPathCost ? -1 : 1;
  if (int c = std::memcmp(a.B_designatedBridgeId, b.B_designatedBridgeId, 8); c != 0) return c;
  if (int c = std::memcmp(a.B_designatedPortId, b.B_designatedPortId, 2); c != 0) return c;
  return std::memcmp(a.B_bridgePortId, b.B_bridgePortId, 2);
}

uint16_t FL_RstpPortNumOf(const uint8_t id[2]) { return static_cast<uint16_t>(((id[0] << 8) | id[1]) & 0x0fff); }

bool FL_RstpIsRoot(uint8_t b) {
  RstpBridge& br = rstp_bridge(b);
  return std::memcmp(br.B_bridgeId, br.B_rootPriority.B_rootId, 8) == 0;
}

void FL_RstpRapidAgeingEnd(uint8_t b) {
  RstpBridge& br = rstp_bridge(b);
  br.B_rapidAgeWhile = 0;
  if (br.B_rapidAgeing == 0) return;
  br.B_rapidAgeing = 0;
  if (ops().rapid_ageing != nullptr) ops().rapid_ageing(ops().ctx, 0);
}

void FL_RstpRapidAgeingTick(uint8_t b) {
  RstpBridge& br = rstp_bridge(b);
  br.B_rapidAgeWhile = br.B_rapidAgeWhile > kRstpSecond ? static_cast<uint16_t>(br.B_rapidAgeWhile - kRstpSecond) : 0;
  if (br.B_rapidAgeing == 0 || br.B_rapidAgeWhile != 0) return;
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    if (br.ports[p].B_tcWhile != 0) return;
  }
  FL_RstpRapidAgeingEnd(b);
}

uint16_t FL_RstpMessageAgeIncrement(uint16_t maxAge) {
  uint32_t seconds = (static_cast<uint32_t>(maxAge / 16) + kRstpSecond / 2) / kRstpSecond;
  if (seconds < 1) seconds = 1;
  return static_cast<uint16_t>(seconds * kRstpSecond);
}

void FL_RstpSetReRoot(uint8_t b, uint16_t port) {
  RstpPort& P = rstp_port(b, port);
  if (P.B_reRoot == 0) {
    P.B_reRoot = 1;
    rstp_bridge(b).B_bridgeVars.B_numReRootTrue++;
  }
}

void FL_RstpClearReRoot(uint8_t b, uint16_t port) {
  RstpPort& P = rstp_port(b, port);
  if (P.B_reRoot == 1) {
    RstpBridge& br = rstp_bridge(b);
    if (br.B_bridgeVars.B_numReRootTrue == 0) {
      sal_assert("VG_RstpBridge[VF_BNum].B_bridgeVars.B_numReRootTrue > 0", "rstp_sup", __LINE__);
    }
    br.B_bridgeVars.B_numReRootTrue--;
    P.B_reRoot = 0;
  }
}

void FL_RstpPortListAdd(uint8_t b, uint16_t port) {
  RstpBridge& br = rstp_bridge(b);
  br.B_portNext[port] = br.B_portListHead;
  br.B_portListHead = port;
}

void FL_RstpPortListRemove(uint8_t b, uint16_t port) {
  RstpBridge& br = rstp_bridge(b);
  if (br.B_portListHead == port) {
    br.B_portListHead = br.B_portNext[port];
  } else {
    for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
      if (br.B_portNext[p] == port) {
        br.B_portNext[p] = br.B_portNext[port];
        break;
      }
    }
  }
  br.B_portNext[port] = 0;
}

namespace {

// A bridge sends under its current identifier. A root identifier with the
// address of a partner that now sends under another priority is that
// bridge's old name: information naming it is left over from before the
// change, and taken for a root path it would be counted up round any ring
// of bridges that all still hold it, forwarding as a loop until its message
// age ran out.
bool root_renamed(const RstpBridge& br, const uint8_t root[8]) {
  for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) {
    const RstpPort& O = br.ports[o];
    if (O.B_senderWhile != 0 && same_mac(O.B_senderId, root) && std::memcmp(O.B_senderId, root, 8) != 0) return true;
  }
  return false;
}

}  // namespace

void FL_RstpUpdtRolesBridge(uint8_t b) {
  RstpBridge& br = rstp_bridge(b);
  // 1. root path priority vectors
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    RstpPort& P = br.ports[p];
    // Root guard keeps the port from the Root role whatever it hears
    // (802.1Q restrictedRole): superior information makes it Alternate until
    // that information ages out.
    if (P.B_infoIs == kRstpInfoReceived && P.B_adminRootGuard == 0 &&
        !same_mac(P.B_portPriority.B_rootId, br.B_bridgeId) &&
        !same_mac(P.B_portPriority.B_designatedBridgeId, br.B_bridgeId) &&
        !root_renamed(br, P.B_portPriority.B_rootId)) {
      P.B_rootPathPriority = P.B_portPriority;
      const uint64_t sum = static_cast<uint64_t>(P.B_portPriority.B_rootPathCost) + P.B_operPathCost;
      P.B_rootPathPriority.B_rootPathCost = sum > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(sum);
    } else {
      std::memset(&P.B_rootPathPriority, 0xff, sizeof(P.B_rootPathPriority));
    }
  }
  // 2. best port
  uint16_t best = br.B_portListHead;
  for (uint16_t p = best != 0 ? br.B_portNext[best] : 0; p != 0; p = br.B_portNext[p]) {
    if (FL_RstpComparePriority(br.ports[p].B_rootPathPriority, br.ports[best].B_rootPathPriority) < 0) best = p;
  }
  const uint16_t old_root_port_id = br.B_rootPortId;
  // 3. root vector and times
  if (best != 0 && FL_RstpComparePriority(br.ports[best].B_rootPathPriority, br.B_bridgePriority) < 0) {
    RstpPort& R = br.ports[best];
    br.B_rootPriority = R.B_rootPathPriority;
    br.B_rootTimes = R.B_portTimes;
    br.B_rootTimes.B_messageAge =
        static_cast<uint16_t>(br.B_rootTimes.B_messageAge + FL_RstpMessageAgeIncrement(R.B_portTimes.B_maxAge));
    br.B_rootPortId = static_cast<uint16_t>((R.B_portId[0] << 8) | R.B_portId[1]);
  } else {
    br.B_rootPriority = br.B_bridgePriority;
    br.B_rootTimes = br.B_bridgeTimes;
    br.B_rootPortId = 0;
  }
  // 4. designated vectors
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    RstpPort& P = br.ports[p];
    std::memcpy(P.B_designatedPriority.B_rootId, br.B_rootPriority.B_rootId, 8);
    P.B_designatedPriority.B_rootPathCost = br.B_rootPriority.B_rootPathCost;
    std::memcpy(P.B_designatedPriority.B_designatedBridgeId, br.B_bridgeId, 8);
    std::memcpy(P.B_designatedPriority.B_designatedPortId, P.B_portId, 2);
    std::memcpy(P.B_designatedPriority.B_bridgePortId, P.B_portId, 2);
    P.B_designatedTimes = br.B_rootTimes;
    // A running fdWhile lengthens when the forward delay grows and never
    // runs past the current one: started under longer times (the defaults
    // before the configuration, a root's older times relayed by a partner),
    // it would hold a port listening for the old span after the root's
    // times had become shorter.
    if (P.B_fdWhile > P.B_designatedTimes.B_forwardDelay) P.B_fdWhile = P.B_designatedTimes.B_forwardDelay;
  }
  // 5. selected roles
  const uint16_t root_port_id = br.B_rootPortId;
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    RstpPort& P = br.ports[p];
    switch (P.B_infoIs) {
      case kRstpInfoDisabled:
        P.B_selectedRole = kRstpRoleDisabled;
        break;
      case kRstpInfoAged:
        P.B_selectedRole = kRstpRoleDesignated;
        P.B_updtInfo = 1;
        break;
      case kRstpInfoMine:
        P.B_selectedRole = kRstpRoleDesignated;
        if (FL_RstpComparePriority(P.B_portPriority, P.B_designatedPriority) != 0 ||
            !times_equal(P.B_portTimes, P.B_designatedTimes)) {
          P.B_updtInfo = 1;
        }
        break;
      case kRstpInfoReceived:
        if (FL_RstpComparePriority(P.B_designatedPriority, P.B_portPriority) <= 0) {
          P.B_selectedRole = kRstpRoleDesignated;
          P.B_updtInfo = 1;
        } else {
          P.B_updtInfo = 0;
          const uint16_t id = static_cast<uint16_t>((P.B_portId[0] << 8) | P.B_portId[1]);
          if (root_port_id != 0 && id == root_port_id) {
            P.B_selectedRole = kRstpRoleRoot;
          } else if (std::memcmp(P.B_portPriority.B_designatedBridgeId, br.B_bridgeId, 8) == 0) {
            P.B_selectedRole = kRstpRoleBackup;
          } else {
            P.B_selectedRole = kRstpRoleAlternate;
          }
        }
        break;
      default:
        break;
    }
  }
  // 6. A new root port may forward at once (it already forwards, or no
  // recent root port holds it back), while designated ports forward on the
  // old root's word without their partners' agreement: those towards a
  // partner that has not heard the new root yet would close a loop. Every
  // port is synced to the new root, as for a proposal on the root port.
  if (root_port_id != 0 && root_port_id != old_root_port_id) {
    for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
      RstpPort& P = br.ports[p];
      if (static_cast<uint16_t>((P.B_portId[0] << 8) | P.B_portId[1]) == root_port_id || P.B_operEdge != 0) continue;
      P.B_sync = 1;
      if (P.B_agreed == 0) P.B_synced = 0;
    }
  }
}

namespace {

// rcvBpdu: what the message of the last accepted BPDU is to this port.
uint32_t rcv_info(uint8_t b, uint16_t port) {
  (void)b;
  RstpPort& P = rstp_port(b, port);
  if (P.B_rcvdBpduType == kRstpBpduTcn) return 3;
  const uint32_t role = msg_role(P.B_rcvdFlags);
  const bool rst = P.B_rcvdBpduType == kRstpBpduRst;
  if (P.B_rcvdBpduType == kRstpBpduConfig || (rst && role == 3)) {
    const int c = FL_RstpComparePriority(P.B_msgPriority, P.B_portPriority);
    if (c < 0) return 0;
    // From the port that sent the information held (bridge address and
    // port number, whatever their priorities say now): a root that made
    // itself worse is believed at once, not after its old information ages.
    // On a point-to-point link the bridge has one port at the other end,
    // whatever number it sends under: a link aggregation speaks with the
    // identifier of the member that stands for it, which changes as
    // members leave and come back.
    const uint8_t* mp = P.B_msgPriority.B_designatedPortId;
    const uint8_t* pp = P.B_portPriority.B_designatedPortId;
    const bool same_port = P.B_operP2P != 0 || ((mp[0] & 0x0F) == (pp[0] & 0x0F) && mp[1] == pp[1]);
    if (std::memcmp(P.B_msgPriority.B_designatedBridgeId + 2, P.B_portPriority.B_designatedBridgeId + 2, 6) == 0 &&
        same_port && (c != 0 || !times_equal(P.B_msgTimes, P.B_portTimes))) {
      return 0;
    }
    if (c > 0) return 3;
    return 1;
  }
  // recordAgreement takes the agreement of a Root, Alternate or Backup port
  // alike (802.1D-2004 17.21.9): an alternate port answers proposals too.
  // An agreement counts only for the root this port offers now, at its cost
  // or more: one that crossed a newer proposal on the wire answers
  // information the partner has not synced to.
  if (rst && (role == 1 || role == 2)) {
    // A root port sends the root and cost it took from this port: another
    // cost is the answer to an older proposal of ours. An alternate port
    // sends its own bridge's vector, which is worse than this port's (else
    // that port would be designated): a better one was sent before the
    // partner heard what this port sends now (802.1D-2004 17.21.8 records
    // only an inferior root or alternate message's agreement).
    const bool current = std::memcmp(P.B_msgPriority.B_rootId, P.B_portPriority.B_rootId, 8) == 0 &&
                         (role == 2 ? P.B_msgPriority.B_rootPathCost == P.B_portPriority.B_rootPathCost
                                    : FL_RstpComparePriority(P.B_msgPriority, P.B_portPriority) > 0);
    return (P.B_operP2P != 0 && P.B_proposing != 0 && (P.B_rcvdFlags & kRstpFlagAgreement) != 0 && current) ? 2 : 3;
  }
  return 3;
}

// A bridge offers one root and one root path cost on all its designated
// ports. Once one port has taken a bridge's new word, what other ports
// still hold from that bridge with another root or cost is out of date:
// it ages now, ahead of the role selection, instead of standing for a
// root path until the bridge's next message on that port. Kept, it would
// be offered back to that very bridge on the port just heard from, and
// over two links to one bridge the old root would go round as a loop
// until its message age ran out.
void age_other_word_of_sender(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  const RstpPriorityVector& m = br.ports[port].B_msgPriority;
  for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) {
    RstpPort& O = br.ports[o];
    if (o == port || O.B_infoIs != kRstpInfoReceived || O.B_rcvdInfoWhile == 0) continue;
    const RstpPriorityVector& h = O.B_portPriority;
    if (!same_mac(h.B_designatedBridgeId, m.B_designatedBridgeId)) continue;
    if (std::memcmp(h.B_rootId, m.B_rootId, 8) == 0 && h.B_rootPathCost == m.B_rootPathCost) continue;
    O.B_rcvdInfoWhile = 0;
    queue(q, b, o, EN_SM_PIM);
  }
}

uint32_t record_proposed(uint16_t port) {
  RstpPort& P = rstp_port(0, port);
  return (P.B_rcvdBpduType == kRstpBpduRst && (P.B_rcvdFlags & kRstpFlagProposal) != 0 &&
          (P.B_rcvdFlags & kRstpFlagRoleMask) == kRstpFlagRoleMask && P.B_operP2P != 0)
             ? 1
             : 0;
}

void updt_rcvd_info_while(uint16_t port) {
  RstpPort& P = rstp_port(0, port);
  const RstpTimes& t = P.B_portTimes;
  if (P.B_stpPartner != 0) {
    P.B_rcvdInfoWhile = t.B_maxAge > t.B_messageAge ? static_cast<uint16_t>(t.B_maxAge - t.B_messageAge) : 0;
    return;
  }
  const uint32_t age = static_cast<uint32_t>(t.B_messageAge) + FL_RstpMessageAgeIncrement(t.B_maxAge);
  if (age >= t.B_maxAge) {
    P.B_rcvdInfoWhile = 0;
    return;
  }
  // Information within max age lasts three hellos (802.1D-2004 17.21.23),
  // not what is left of its age: with a hello or less left, it aged out just
  // before each hello renewed it, the bridge took itself for the root for an
  // instant, and its root port coming back synced every designated port
  // again; one towards a partner that never agrees never forwarded.
  P.B_rcvdInfoWhile = static_cast<uint16_t>(3u * t.B_helloTime);
}

void updt_bpdu_version(uint16_t port) {
  RstpPort& P = rstp_port(0, port);
  P.B_rcvdRSTP = (P.B_rcvdBpduType == kRstpBpduRst && rstp_bridge(0).B_forceVersion >= 2 &&
                  (P.B_rcvdFlags & kRstpFlagRoleMask) != 0)
                     ? 1
                     : 0;
}

void record_tc_flags(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  const bool tcn = P.B_rcvdBpduType == kRstpBpduTcn;
  const uint32_t flags = tcn ? 0 : P.B_rcvdFlags;
  P.B_rcvdTcn = tcn ? 1 : 0;
  // A legacy root's TC flag decides whether our configuration BPDUs carry
  // one. It is a change notified to us, not one detected here: the topology
  // change machine propagates it (NOTIFIED_TC) and never answers it with a
  // TCN, which would restart the root's change period for ever (802.1D-2004
  // 17.21.17, 17.31).
  if (P.B_stpPartner != 0 && P.B_role == kRstpRoleRoot && P.B_infoIs == kRstpInfoReceived) {
    for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
      br.ports[p].B_tcFlagEnable = flags & kRstpFlagTc;
    }
  }
  P.B_rcvdTc = flags & kRstpFlagTc;
  P.B_rcvdTcAck = (flags & kRstpFlagTcAck) != 0 ? 1 : 0;
  queue(q, b, port, EN_SM_TCM);
}

void lengthen_fd_while(RstpPort& P, uint16_t old_fd) {
  const uint16_t new_fd = P.B_portTimes.B_forwardDelay;
  if (P.B_fdWhile != 0 && new_fd > old_fd) P.B_fdWhile = static_cast<uint16_t>(P.B_fdWhile + (new_fd - old_fd));
}

}  // namespace

// ---- port timers ------------------------------------------------------------

void FE_Rstp_PortTimerSM(uint8_t b, uint16_t port) {
  RstpPort& P = rstp_port(b, port);
  bool hello = false, tc = false, rcvd = false, fd = false, rb = false, rr = false, md = false, sender = false;
  dec(P.B_helloWhen, hello);
  dec(P.B_tcWhile, tc);
  dec(P.B_rcvdInfoWhile, rcvd);
  if (P.B_role == kRstpRoleRoot || P.B_role == kRstpRoleDesignated) {
    dec(P.B_fdWhile, fd);
    dec(P.B_rbWhile, rb);
  }
  if (P.B_role != kRstpRoleRoot) dec(P.B_rrWhile, rr);
  dec(P.B_mdelayWhile, md);
  dec(P.B_senderWhile, sender);
  // What the hold count kept back goes out as soon as the count drops.
  const bool held = P.B_txCount >= rstp_bridge(b).B_txHoldCount && P.B_newInfo != 0;
  if (P.B_txCount != 0) P.B_txCount--;

  RstpCallQueue q;
  FL_RstpCallQueueInit(&q);
  if (hello || held) FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PTX);
  if (fd) FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PRT);
  if (rcvd) FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PIM);
  if (rr) FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PRT);
  if (rb) FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PRT);
  if (md) FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PPM);
  // A partner's identifier no longer held: a root it kept from being a
  // root path may be one again.
  if (sender) {
    rstp_bridge(b).B_reselect = 1;
    FL_RstpCallQueuePut(&q, 0, b, port, EN_SM_PRS);
  }
  if (q.head != q.tail) FE_Rstp_RunCallQueue(&q, nullptr);
}

// ---- port information ---------------------------------------------------------

void FE_Rstp_PortInformationSM(uint8_t b, uint16_t port, const void* bpdu, RstpCallQueue* q) {
  (void)bpdu;  // the type and flags of the BPDU being processed are kept with the port
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];

  auto enter = [&](uint32_t s) {
    P.B_pimState = s;
    switch (s) {
      case kPimDisabled:
        P.B_portPriority = P.B_designatedPriority;
        P.B_portTimes = P.B_designatedTimes;
        P.B_rcvdMsg = P.B_rcvdRSTP = P.B_rcvdSTP = P.B_stpPartner = 0;
        P.B_updtInfo = P.B_proposing = P.B_agreed = P.B_proposed = P.B_agree = P.B_disputed = 0;
        P.B_rcvdInfoWhile = 0;
        P.B_senderWhile = 0;
        P.B_infoIs = kRstpInfoDisabled;
        br.B_reselect = 1;
        P.B_selected = 0;
        queue(q, b, port, EN_SM_PRS);
        break;
      case kPimAged:
        P.B_infoIs = kRstpInfoAged;
        br.B_reselect = 1;
        P.B_tcFlagEnable = 1;
        P.B_selected = 0;
        P.B_tcDetected = 1;
        queue(q, b, port, EN_SM_TCM);
        queue(q, b, port, EN_SM_PRS);
        break;
      case kPimUpdate: {
        const uint16_t old_fd = P.B_portTimes.B_forwardDelay;
        // A port that forwards towards a legacy bridge (which never agrees:
        // it forwarded by the timers) and takes information naming another
        // root is synced to it again, as on a proposal: it discards until
        // its timers run again. Where a root went away, the legacy bridge
        // may still hold the old one's word, relayed round by bridges that
        // count it up, while this bridge's new root port forwards at once.
        // A root that stays the root under a new priority is no such
        // change.
        if ((P.B_learning != 0 || P.B_forwarding != 0) && P.B_stpPartner != 0 && P.B_operEdge == 0 &&
            std::memcmp(P.B_portPriority.B_rootId, P.B_designatedPriority.B_rootId, 8) != 0 &&
            !(same_mac(P.B_portPriority.B_rootId, br.B_bridgeId) &&
              same_mac(P.B_designatedPriority.B_rootId, br.B_bridgeId))) {
          P.B_sync = 1;
        }
        P.B_portPriority = P.B_designatedPriority;
        P.B_portTimes = P.B_designatedTimes;
        lengthen_fd_while(P, old_fd);
        P.B_updtInfo = 0;
        P.B_agreed = 0;
        P.B_agree = 0;
        P.B_synced = 0;
        P.B_newInfo = 1;
        P.B_proposed = P.B_proposing = 0;
        P.B_infoIs = kRstpInfoMine;
        queue(q, b, port, EN_SM_PTX);
        queue(q, b, port, EN_SM_PRS);
        break;
      }
      case kPimCurrent:
        break;
      case kPimReceive:
        P.B_rcvdInfo = rcv_info(b, port);
        if (P.B_stpPartner != 0 && P.B_role == kRstpRoleDesignated && FL_RstpIsRoot(b) && P.B_rcvdInfo == 0) {
          for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) {
            if (o == port) {
              br.ports[o].B_tcDetected = 1;
              br.ports[o].B_tcFlagEnable = 1;
            } else {
              br.ports[o].B_tcWhile = 0;
              br.ports[o].B_tcFlagEnable = 0;
            }
          }
        }
        updt_bpdu_version(port);
        record_tc_flags(b, port, q);
        // A partner that still calls itself designated while this port
        // proposes has not heard the proposal (its port came up after it
        // went out, e.g. once link aggregation let it go): propose again now
        // rather than at the next hello, the transmit hold count bounding it.
        if (P.B_rcvdInfo == 3 && P.B_rcvdBpduType == kRstpBpduRst && msg_role(P.B_rcvdFlags) == 3 &&
            P.B_role == kRstpRoleDesignated && P.B_proposing != 0 && P.B_operP2P != 0) {
          P.B_newInfo = 1;
          queue(q, b, port, EN_SM_PTX);
        }
        // A partner's designated port that learns or forwards on worse
        // information than this designated port sends (a root that gave its
        // priority up, whose old name this side still holds, or that this
        // side refuses as old): both ends would forward; this one discards
        // and proposes instead (802.1D-2004's dispute).
        if (P.B_rcvdInfo == 3 && P.B_rcvdBpduType == kRstpBpduRst && msg_role(P.B_rcvdFlags) == 3 &&
            (P.B_rcvdFlags & kRstpFlagLearning) != 0 && P.B_role == kRstpRoleDesignated &&
            P.B_infoIs == kRstpInfoMine && FL_RstpComparePriority(P.B_msgPriority, P.B_portPriority) > 0) {
          P.B_agreed = 0;
          if (P.B_learn != 0 || P.B_forward != 0) {
            P.B_disputed = 1;
            queue(q, b, port, EN_SM_PRT);
          }
        }
        P.B_rcvdMsg = 0;
        break;
      case kPimAgreement:
        P.B_agreed = 1;
        P.B_proposing = 0;
        queue(q, b, port, EN_SM_PRT);
        break;
      case kPimRepeat:
        P.B_proposed = record_proposed(port);
        updt_rcvd_info_while(port);
        queue(q, b, port, EN_SM_PIM);
        queue(q, b, port, EN_SM_PRT);
        break;
      case kPimSuperior: {
        const uint16_t old_fd = P.B_portTimes.B_forwardDelay;
        // An agreement given stays good while the information is no worse
        // than the received information it answered. Worse information is
        // synced to again before a port agrees to it (a Root port's agreement
        // is its synced), and so is the first information received on a port
        // that was designated: its synced was its partner's agreement to this
        // bridge's information, and sent as the Root port's agreement it
        // would let the partner forward before the other designated ports
        // had discarded.
        if (P.B_infoIs != kRstpInfoReceived || FL_RstpComparePriority(P.B_msgPriority, P.B_portPriority) > 0) {
          P.B_agree = P.B_synced = 0;
        }
        P.B_portPriority = P.B_msgPriority;
        P.B_portTimes = P.B_msgTimes;
        lengthen_fd_while(P, old_fd);
        updt_rcvd_info_while(port);
        P.B_proposing = 0;
        P.B_proposed = record_proposed(port);
        P.B_infoIs = kRstpInfoReceived;
        br.B_reselect = 1;
        P.B_selected = 0;
        P.B_tcFlagEnable = 0;
        for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) {
          if (br.ports[o].B_stpPartner != 0) br.ports[o].B_tcAck = 0;
        }
        age_other_word_of_sender(b, port, q);
        queue(q, b, port, EN_SM_PRS);
        queue(q, b, port, EN_SM_PRT);
        break;
      }
      default:
        break;
    }
  };

  if (P.B_begin != 0 || (P.B_portEnabled == 0 && P.B_infoIs != kRstpInfoDisabled)) {
    enter(kPimDisabled);
    return;
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = UINT32_MAX;
    switch (P.B_pimState) {
      case kPimDisabled:
        if (P.B_rcvdMsg != 0 || P.B_updtInfo != 0) {
          next = kPimDisabled;
        } else if (P.B_portEnabled != 0) {
          next = kPimAged;
        }
        break;
      case kPimAged:
        if (P.B_selected != 0 && P.B_updtInfo != 0) next = kPimUpdate;
        break;
      case kPimUpdate:
      case kPimAgreement:
      case kPimRepeat:
      case kPimSuperior:
        next = kPimCurrent;
        break;
      case kPimCurrent:
        if (P.B_selected != 0 && P.B_updtInfo != 0) {
          next = kPimUpdate;
        } else if (P.B_infoIs == kRstpInfoReceived && P.B_rcvdInfoWhile == 0 && P.B_updtInfo == 0 &&
                   P.B_rcvdMsg == 0) {
          next = kPimAged;
        } else if (P.B_rcvdMsg != 0 && P.B_updtInfo == 0) {
          next = kPimReceive;
        }
        break;
      case kPimReceive:
        switch (P.B_rcvdInfo) {
          case 0:
            next = kPimSuperior;
            break;
          case 1:
            next = kPimRepeat;
            break;
          case 2:
            next = kPimAgreement;
            break;
          default:
            next = kPimCurrent;
            break;
        }
        break;
      default:
        break;
    }
    if (next == UINT32_MAX) return;
    enter(next);
  }
}

// ---- role selection -------------------------------------------------------------

void FE_Rstp_PortRoleSelectionSM(uint8_t b, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  auto enter_selection = [&]() {
    br.B_prsState = 1;
    br.B_reselect = 0;
    FL_RstpUpdtRolesBridge(b);
    for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) br.ports[p].B_selected = 1;
    if (q != nullptr) {
      for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
        if (br.ports[p].B_updtInfo != 0) queue(q, b, p, EN_SM_PIM);
        queue(q, b, p, EN_SM_PRT);
      }
    }
  };
  if (br.B_prsState == 0) enter_selection();
  for (int step = 0; step < kMaxSteps && br.B_reselect != 0; ++step) enter_selection();
}

// ---- role transitions -------------------------------------------------------------

namespace {

// A port that became synced or stopped its rrWhile may be what another
// port's allSynced or reRooted waited for: run the role transitions of the
// other ports again, as the standard's machines would see it at once.
void others_recheck(RstpCallQueue* q, uint8_t b, uint16_t port) {
  if (q != nullptr) FL_RstpCallQueuePut(q, 1, b, port, EN_SM_PRT);
}

// allSynced as the Root, an Alternate or a Backup port sees it (802.1D-2004
// 17.20.3): every port has its selected role and no pending update, and
// every port but the Root port is synced. A designated port whose
// information is about to change (updtInfo) is not synced yet, whatever it
// agreed before: agreeing past it would forward over information its
// partner never synced to.
bool all_synced(uint8_t b, uint16_t port) {
  RstpBridge& br = rstp_bridge(b);
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    const RstpPort& O = br.ports[p];
    if (O.B_selected == 0 || O.B_role != O.B_selectedRole || O.B_updtInfo != 0) return false;
    if (p != port && O.B_role != kRstpRoleRoot && O.B_synced == 0) return false;
  }
  return true;
}

bool re_rooted(uint8_t b, uint16_t port) {
  RstpBridge& br = rstp_bridge(b);
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    if (p != port && br.ports[p].B_rrWhile != 0) return false;
  }
  return true;
}

}  // namespace

// fdWhile runs for the forward delay of the port's designatedTimes (the
// root's, kept current by every role selection), not of its portTimes: those
// of a port that was down still hold whatever times it had when it went
// down, the bridge's defaults if it never came up.
void FE_Rstp_PortRoleTransitionSM(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  const bool rstp_version = br.B_forceVersion >= 2;

  auto enter = [&](uint32_t s) {
    P.B_prtState = s;
    switch (s) {
      case kPrtInitPort:
        P.B_role = P.B_selectedRole = kRstpRoleDisabled;
        br.B_reselect = 1;
        P.B_synced = 0;
        P.B_sync = 1;
        FL_RstpSetReRoot(b, port);
        P.B_rrWhile = br.B_bridgeFwdDelay;
        P.B_rbWhile = 0;
        P.B_fdWhile = P.B_designatedTimes.B_forwardDelay;
        queue(q, b, port, EN_SM_PRS);
        break;
      case kPrtBlockPort:
        P.B_role = P.B_selectedRole;
        P.B_learn = P.B_forward = P.B_disputed = 0;
        queue(q, b, port, EN_SM_PST);
        queue(q, b, port, EN_SM_TCM);
        break;
      case kPrtBlockedPort:
        P.B_fdWhile = P.B_designatedTimes.B_forwardDelay;
        P.B_synced = 1;
        P.B_rrWhile = 0;
        P.B_sync = 0;
        FL_RstpClearReRoot(b, port);
        P.B_rbWhile = P.B_role == kRstpRoleBackup ? static_cast<uint16_t>(2 * br.B_bridgeHelloTime) : 0;
        queue(q, b, port, EN_SM_TCM);
        others_recheck(q, b, port);
        break;
      case kPrtAlternateProposed:
        for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) br.ports[o].B_sync = 1;
        P.B_proposed = 0;
        others_recheck(q, b, port);
        break;
      case kPrtAlternateAgreed:
        P.B_proposed = 0;
        P.B_agree = 1;
        P.B_newInfo = 1;
        queue(q, b, port, EN_SM_PTX);
        break;
      case kPrtRootProposed:
        for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) br.ports[o].B_sync = 1;
        P.B_proposed = 0;
        break;
      case kPrtRootAgreed:
        P.B_proposed = 0;
        P.B_sync = 0;
        P.B_synced = 1;
        P.B_newInfo = 1;
        queue(q, b, port, EN_SM_PTX);
        break;
      case kPrtReroot:
        for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) FL_RstpSetReRoot(b, o);
        break;
      case kPrtRootPort:
        P.B_role = kRstpRoleRoot;
        P.B_rrWhile = br.B_bridgeFwdDelay;
        queue(q, b, port, EN_SM_TCM);
        break;
      case kPrtRerooted:
        FL_RstpClearReRoot(b, port);
        break;
      case kPrtRootLearn:
        P.B_fdWhile = P.B_designatedTimes.B_forwardDelay;
        P.B_learn = 1;
        queue(q, b, port, EN_SM_PST);
        break;
      case kPrtRootForward:
        P.B_fdWhile = 0;
        P.B_forward = 1;
        queue(q, b, port, EN_SM_PST);
        break;
      case kPrtDesignatedPropose:
        P.B_proposing = 1;
        P.B_newInfo = 1;
        queue(q, b, port, EN_SM_PTX);
        break;
      case kPrtDesignatedSynced:
        P.B_rrWhile = 0;
        P.B_synced = 1;
        P.B_sync = 0;
        others_recheck(q, b, port);
        break;
      case kPrtDesignatedRetired:
        FL_RstpClearReRoot(b, port);
        break;
      case kPrtDesignatedPort:
        P.B_role = kRstpRoleDesignated;
        queue(q, b, port, EN_SM_TCM);
        break;
      case kPrtDesignatedListen:
        P.B_learn = P.B_forward = P.B_disputed = 0;
        P.B_fdWhile = P.B_designatedTimes.B_forwardDelay;
        queue(q, b, port, EN_SM_PST);
        break;
      case kPrtDesignatedLearn:
        P.B_learn = 1;
        P.B_fdWhile = P.B_designatedTimes.B_forwardDelay;
        queue(q, b, port, EN_SM_PST);
        break;
      case kPrtDesignatedForward:
        P.B_forward = 1;
        P.B_fdWhile = 0;
        queue(q, b, port, EN_SM_PST);
        break;
      default:
        break;
    }
  };

  if (P.B_begin != 0) {
    enter(kPrtInitPort);
    return;
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    const bool sel = P.B_selected != 0 && P.B_updtInfo == 0;
    uint32_t next = UINT32_MAX;
    if (sel && P.B_selectedRole != P.B_role) {
      switch (P.B_selectedRole) {
        case kRstpRoleRoot:
          next = kPrtRootPort;
          break;
        case kRstpRoleDesignated:
          next = kPrtDesignatedPort;
          break;
        default:
          next = kPrtBlockPort;
          break;
      }
    } else {
      switch (P.B_prtState) {
        case kPrtInitPort:
          next = kPrtBlockPort;
          break;
        case kPrtBlockPort:
          if (sel && P.B_learning == 0 && P.B_forwarding == 0) next = kPrtBlockedPort;
          break;
        case kPrtBlockedPort: {
          // 802.1D-2004 17.29.4: an Alternate or Backup port answers a
          // proposal once the bridge is synced.
          const bool alt = sel && (P.B_role == kRstpRoleAlternate || P.B_role == kRstpRoleBackup);
          // A proposal naming this bridge's own address as the root is the
          // echo of a priority it gave up, relayed by a neighbour that has
          // not believed the change yet. It can never be a root path here,
          // so the bridge does not sync to it: syncing would take every
          // designated port back through discarding, and those towards
          // partners without rapid agreement for two forward delays.
          const bool echo = P.B_infoIs == kRstpInfoReceived && same_mac(P.B_portPriority.B_rootId, br.B_bridgeId);
          if (alt && P.B_proposed != 0 && P.B_agree == 0 && !echo) {
            next = kPrtAlternateProposed;
          } else if (alt && ((P.B_agree == 0 && all_synced(b, port)) ||
                             (P.B_proposed != 0 && P.B_agree != 0))) {
            next = kPrtAlternateAgreed;
          } else if (sel && (P.B_fdWhile != P.B_designatedTimes.B_forwardDelay || P.B_sync != 0 || P.B_reRoot != 0 ||
                             P.B_synced == 0)) {
            next = kPrtBlockedPort;
          }
          break;
        }
        case kPrtAlternateProposed:
        case kPrtAlternateAgreed:
          next = kPrtBlockedPort;
          break;
        case kPrtRootProposed:
        case kPrtRootAgreed:
        case kPrtReroot:
        case kPrtRerooted:
        case kPrtRootLearn:
        case kPrtRootForward:
          next = kPrtRootPort;
          break;
        case kPrtRootPort: {
          if (!sel) break;
          const bool rapid = P.B_fdWhile == 0 ||
                             (re_rooted(b, port) && P.B_rbWhile == 0 && rstp_version && P.B_stpPartner == 0);
          if (P.B_proposed != 0 && P.B_synced == 0) {
            next = kPrtRootProposed;
          } else if (all_synced(b, port) && P.B_proposed == P.B_synced) {
            next = kPrtRootAgreed;
          } else if (P.B_forward == 0 && P.B_reRoot == 0) {
            next = kPrtReroot;
          } else if (P.B_forward != 0 && P.B_reRoot != 0) {
            next = kPrtRerooted;
          } else if (P.B_learn == 0 && rapid) {
            next = kPrtRootLearn;
          } else if (P.B_learn != 0 && P.B_forward == 0 && rapid) {
            next = kPrtRootForward;
          }
          break;
        }
        case kPrtDesignatedPropose:
        case kPrtDesignatedSynced:
        case kPrtDesignatedRetired:
        case kPrtDesignatedListen:
        case kPrtDesignatedLearn:
        case kPrtDesignatedForward:
          next = kPrtDesignatedPort;
          break;
        case kPrtDesignatedPort: {
          if (!sel) break;
          const bool ready = (P.B_fdWhile == 0 || P.B_agreed != 0 || P.B_operEdge != 0) &&
                             (P.B_rrWhile == 0 || P.B_reRoot == 0) && P.B_sync == 0;
          if (P.B_operEdge == 0 && (P.B_learn != 0 || P.B_forward != 0) &&
              ((P.B_sync != 0 && P.B_synced == 0) || (P.B_reRoot != 0 && P.B_rrWhile != 0) || P.B_disputed != 0)) {
            next = kPrtDesignatedListen;
          } else if (ready && P.B_learn == 0) {
            next = kPrtDesignatedLearn;
          } else if (ready && P.B_learn != 0 && P.B_learning != 0 && P.B_forward == 0) {
            next = kPrtDesignatedForward;
          } else if (P.B_forward == 0 && P.B_agreed == 0 && P.B_proposing == 0 && P.B_operEdge == 0) {
            next = kPrtDesignatedPropose;
          } else if ((P.B_learning == 0 && P.B_forwarding == 0 && P.B_synced == 0) ||
                     (P.B_agreed != 0 && P.B_synced == 0) || (P.B_operEdge != 0 && P.B_synced == 0) ||
                     (P.B_sync != 0 && P.B_synced != 0)) {
            next = kPrtDesignatedSynced;
          } else if (P.B_rrWhile == 0 && P.B_reRoot != 0) {
            next = kPrtDesignatedRetired;
          }
          break;
        }
        default:
          break;
      }
    }
    if (next == UINT32_MAX) return;
    enter(next);
  }
}

// ---- port states ------------------------------------------------------------------

void FE_Rstp_PortStateTransitionSM(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpPort& P = rstp_port(b, port);
  auto enter = [&](uint32_t s) {
    P.B_pstState = s;
    switch (s) {
      case kPstDiscarding: {
        const bool was_open = P.B_begin == 0 && (P.B_learning != 0 || P.B_forwarding != 0);
        FE_PdepNoopHook1();
        P.B_learning = 0;
        FE_PdepNoopHook3();
        P.B_forwarding = 0;
        if (P.B_stpPartner != 0) P.B_tcWhile = 0;
        set_hw_state(port, kRstpHwDiscarding);
        // What was learned here no longer leads anywhere: a designated port
        // that discards to sync may stay so for two forward delays towards
        // a legacy partner, and the topology change that moved its hosts
        // elsewhere may never reach it (it came in on a port that was an
        // alternate then). Frames to them flood until they are heard again.
        if (was_open) flush_port(b, port);
        queue(q, b, port, EN_SM_PRT);
        break;
      }
      case kPstLearning:
        FE_PdepNoopHook2();
        P.B_learning = 1;
        set_hw_state(port, kRstpHwLearning);
        queue(q, b, port, EN_SM_PRT);
        break;
      case kPstForwarding:
        P.B_tcFlagEnable = P.B_tcDetected = P.B_operEdge == 0 ? 1 : 0;
        FE_PdepNoopHook4();
        P.B_forwarding = 1;
        queue(q, b, port, EN_SM_TCM);
        queue(q, b, port, EN_SM_PRT);
        queue(q, b, port, EN_SM_PTX);
        set_hw_state(port, kRstpHwForwarding);
        break;
      default:
        break;
    }
  };
  if (P.B_begin != 0) {
    enter(kPstDiscarding);
    return;
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = UINT32_MAX;
    switch (P.B_pstState) {
      case kPstDiscarding:
        if (P.B_learn != 0) next = kPstLearning;
        break;
      case kPstLearning:
        if (P.B_forward != 0) {
          next = kPstForwarding;
        } else if (P.B_learn == 0) {
          next = kPstDiscarding;
        }
        break;
      case kPstForwarding:
        if (P.B_forward == 0) next = kPstDiscarding;
        break;
      default:
        break;
    }
    if (next == UINT32_MAX) return;
    enter(next);
  }
}

// ---- topology change ------------------------------------------------------------

namespace {

// As IEEE 802.1D-2004 17.21.7, a port that starts signalling a topology
// change to an RSTP partner says so at once (as far as the hold count
// allows) instead of at its next hello, so that the partner flushes at once:
// the transmit machine runs in this very call queue.
void new_tc_while(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  if (P.B_tcWhile == 0 && P.B_sendRSTP == 1) {
    P.B_newInfo = 1;
    queue(q, b, port, EN_SM_PTX);
  }
  if (P.B_operP2P == 1 && P.B_sendRSTP == 1) {
    P.B_tcWhile = static_cast<uint16_t>(2 * br.B_bridgeHelloTime);
  } else {
    P.B_tcWhile = static_cast<uint16_t>(br.B_rootTimes.B_maxAge + br.B_rootTimes.B_forwardDelay);
  }
}

void set_tc_prop_bridge(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  // A TCN from a legacy bridge travels on as the TC flag of the BPDUs each
  // other port speaks (802.1D-2004 17.31 NOTIFIED_TCN): a configuration
  // BPDU sent up a root port would move an RSTP root's port to 802.1D.
  for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) {
    if (o != port) br.ports[o].B_tcProp = 1;
  }
  if (q != nullptr) FL_RstpCallQueuePut(q, 1, b, port, EN_SM_TCM);
}

}  // namespace

void FE_Rstp_TopologyChangeSM(uint8_t b, uint16_t port, RstpCallQueue* q) {
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  auto enter = [&](uint32_t s) {
    P.B_tcmState = s;
    switch (s) {
      case kTcmInit:
        flush_port(b, port);
        P.B_tcWhile = 0;
        P.B_tcAck = 0;
        break;
      case kTcmInactive:
        P.B_rcvdTc = P.B_rcvdTcn = P.B_rcvdTcAck = 0;
        P.B_tcDetected = 0;
        P.B_tcProp = 0;
        break;
      case kTcmActive:
        break;
      case kTcmAcknowledged:
        P.B_tcWhile = 0;
        P.B_rcvdTcAck = 0;
        break;
      case kTcmPropagating:
        new_tc_while(b, port, q);
        flush_port(b, port);
        P.B_tcProp = 0;
        break;
      case kTcmNotifiedTc:
        P.B_rcvdTcn = P.B_rcvdTc = 0;
        if (P.B_role == kRstpRoleDesignated) P.B_tcAck = 1;
        set_tc_prop_bridge(b, port, q);
        br.B_tcTime = now_s();
        br.B_tcCount++;
        break;
      case kTcmNotifiedTcn:
        new_tc_while(b, port, q);
        break;
      case kTcmDetected:
        new_tc_while(b, port, q);
        set_tc_prop_bridge(b, port, q);
        P.B_tcDetected = 0;
        br.B_tcCount++;
        br.B_tcTime = now_s();
        sys_event_post_topology_change(port, 0);
        break;
      default:
        break;
    }
  };
  if (P.B_begin != 0) {
    enter(kTcmInit);
    return;
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    const bool root_or_desig = P.B_role == kRstpRoleRoot || P.B_role == kRstpRoleDesignated;
    uint32_t next = UINT32_MAX;
    switch (P.B_tcmState) {
      case kTcmInit:
        next = kTcmInactive;
        break;
      case kTcmInactive:
        if (root_or_desig) {
          next = kTcmActive;
        } else if (P.B_rcvdTc != 0 || P.B_rcvdTcn != 0 || P.B_rcvdTcAck != 0 || P.B_tcDetected != 0) {
          next = kTcmInactive;
        } else if (P.B_tcProp != 0) {
          next = kTcmInactive;
        }
        break;
      case kTcmActive:
        if (!root_or_desig) {
          next = kTcmInit;
        } else if (P.B_tcDetected != 0) {
          next = kTcmDetected;
        } else if (P.B_rcvdTcn != 0) {
          next = kTcmNotifiedTcn;
        } else if (P.B_rcvdTc != 0) {
          next = kTcmNotifiedTc;
        } else if (P.B_tcProp != 0 && P.B_operEdge == 0) {
          next = kTcmPropagating;
        } else if (P.B_rcvdTcAck != 0) {
          next = kTcmAcknowledged;
        }
        break;
      case kTcmAcknowledged:
      case kTcmPropagating:
      case kTcmNotifiedTc:
      case kTcmDetected:
        next = kTcmActive;
        break;
      case kTcmNotifiedTcn:
        next = kTcmNotifiedTc;
        break;
      default:
        break;
    }
    if (next == UINT32_MAX) return;
    enter(next);
  }
}

// ---- protocol migration -------------------------------------------------------------

void FE_Rstp_PortMigrateSM(uint8_t b, uint16_t port, RstpCallQueue* q) {
  (void)q;
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  const bool rstp_version = br.B_forceVersion >= 2;
  auto enter = [&](uint32_t s) {
    P.B_ppmState = s;
    switch (s) {
      case kPpmInit:
        P.B_initPm = 1;
        P.B_sendRSTP = 1;
        P.B_mcheck = 0;
        break;
      case kPpmSendRstp:
        P.B_mdelayWhile = br.B_migrateTime;
        P.B_mcheck = 0;
        P.B_initPm = 0;
        P.B_sendRSTP = 1;
        P.B_stpPartner = 0;
        break;
      case kPpmSendingRstp:
      case kPpmSendingStp:
        P.B_rcvdRSTP = P.B_rcvdSTP = 0;
        break;
      case kPpmSendStp:
        P.B_mdelayWhile = br.B_migrateTime;
        P.B_sendRSTP = 0;
        P.B_initPm = 0;
        break;
      default:
        break;
    }
  };
  if (P.B_begin != 0 || (P.B_portEnabled == 0 && P.B_initPm == 0)) {
    enter(kPpmInit);
    // INIT's own transitions still apply below (they need the port enabled).
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = UINT32_MAX;
    switch (P.B_ppmState) {
      case kPpmInit:
        if (P.B_begin != 0) break;
        if (rstp_version && P.B_portEnabled != 0) {
          next = kPpmSendRstp;
        } else if (!rstp_version && P.B_portEnabled != 0) {
          next = kPpmSendStp;
        }
        break;
      case kPpmSendRstp:
        next = kPpmSendingRstp;
        break;
      case kPpmSendingRstp:
        if (P.B_mdelayWhile != 0 && (P.B_rcvdSTP != 0 || P.B_rcvdRSTP != 0)) {
          next = kPpmSendingRstp;
        } else if (P.B_mcheck != 0) {
          next = kPpmSendRstp;
        } else if ((P.B_mdelayWhile == 0 && P.B_rcvdSTP != 0) || !rstp_version) {
          next = kPpmSendStp;
        }
        break;
      case kPpmSendStp:
        next = kPpmSendingStp;
        break;
      case kPpmSendingStp:
        if (P.B_mcheck != 0) {
          next = kPpmSendRstp;
        } else if (P.B_mdelayWhile != 0 && (P.B_rcvdSTP != 0 || P.B_rcvdRSTP != 0)) {
          next = kPpmSendingStp;
        } else if (P.B_mdelayWhile == 0 && P.B_rcvdRSTP != 0) {
          next = kPpmSendRstp;
        }
        break;
      default:
        break;
    }
    if (next == UINT32_MAX) return;
    enter(next);
  }
}

// ---- transmit ---------------------------------------------------------------------

void FE_Rstp_PortTransmitSM(uint8_t b, uint16_t port, RstpCallQueue* q) {
  (void)q;
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  auto enter = [&](uint32_t s) {
    P.B_ptxState = s;
    switch (s) {
      case kPtxInit:
        P.B_newInfo = 0;
        P.B_helloWhen = 0;
        P.B_txCount = 0;
        break;
      case kPtxPeriodic:
        P.B_newInfo = (P.B_newInfo != 0 || P.B_role == kRstpRoleDesignated ||
                       (P.B_role == kRstpRoleRoot && P.B_tcWhile != 0))
                          ? 1
                          : 0;
        P.B_helloWhen = br.B_rootTimes.B_helloTime;
        break;
      case kPtxRstp:
        P.B_newInfo = 0;
        FL_RstpTxOnPort(b, port, FL_RstpTxRstpBuilder);
        P.B_txCount++;
        P.B_tcAck = 0;
        break;
      case kPtxTcn:
        P.B_newInfo = 0;
        FL_RstpTxOnPort(b, port, FL_RstpTxTcnBuilder);
        P.B_txCount++;
        break;
      case kPtxConfig:
        P.B_newInfo = 0;
        FL_RstpTxOnPort(b, port, FL_RstpTxConfigBuilder);
        P.B_txCount++;
        P.B_tcAck = 0;
        break;
      default:
        break;
    }
  };
  if (P.B_begin != 0) {
    enter(kPtxInit);
    return;
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    uint32_t next = UINT32_MAX;
    switch (P.B_ptxState) {
      case kPtxInit:
      case kPtxPeriodic:
      case kPtxRstp:
      case kPtxTcn:
      case kPtxConfig:
        next = kPtxIdle;
        break;
      case kPtxIdle: {
        const bool may_send = P.B_newInfo != 0 && P.B_txCount < br.B_txHoldCount && P.B_helloWhen != 0;
        const bool root = P.B_role == kRstpRoleRoot;
        const bool desig = P.B_role == kRstpRoleDesignated;
        // Alternate and Backup ports send only what they have to say (an
        // agreement); periodic transmission stays with Root and Designated.
        const bool has_role = root || desig || P.B_role == kRstpRoleAlternate || P.B_role == kRstpRoleBackup;
        if (P.B_sendRSTP != 0 && may_send && has_role) {
          next = kPtxRstp;
        } else if (P.B_sendRSTP == 0 && may_send && root) {
          next = kPtxTcn;
        } else if (P.B_sendRSTP == 0 && may_send && desig) {
          next = kPtxConfig;
        } else if (P.B_helloWhen == 0) {
          next = kPtxPeriodic;
        }
        break;
      }
      default:
        break;
    }
    if (next == UINT32_MAX) return;
    enter(next);
  }
}

// ---- edge -----------------------------------------------------------------------------

void FE_Rstp_EdgeSM(uint8_t b, uint16_t port) {
  RstpPort& P = rstp_port(b, port);
  if (P.B_begin != 0) {
    P.B_edgeState = 2;
    return;
  }
  for (int step = 0; step < kMaxSteps; ++step) {
    switch (P.B_edgeState) {
      case 0:
        if (P.B_rcvdMsg == 1) {
          P.B_edgeState = 1;
          continue;
        }
        P.B_operEdge = P.B_adminEdge;
        P.B_operRootGuard = P.B_adminRootGuard;
        P.B_rcvdMsg = 0;
        return;
      case 1:
        if (P.B_macOperational == 0) {
          P.B_operEdge = P.B_adminEdge;
          P.B_operRootGuard = P.B_adminRootGuard;
          P.B_rcvdMsg = 0;
          P.B_edgeState = 2;
          continue;
        }
        P.B_operEdge = 0;
        return;
      case 2:
        if (P.B_macOperational == 1) {
          P.B_edgeState = 0;
          continue;
        }
        return;
      default:
        return;
    }
  }
}

// ---- bridge and port start ----------------------------------------------------------

void FL_RstpBridgeReset(uint8_t b) {
  RstpBridge& br = rstp_bridge(b);
  br.B_enabled = 0;
  FL_RstpRapidAgeingEnd(b);
  // FL_RstpInitBridgeVars
  const uint32_t lock = br.B_lockId;
  std::memset(static_cast<void*>(&br), 0, sizeof(br));
  br.B_lockId = lock;
  br.B_tcTime = now_s();
  br.B_tcCount = 0;
  br.B_bridgeFwdDelay = 15 * kRstpSecond;
  br.B_bridgeHelloTime = 2 * kRstpSecond;
  br.B_migrateTime = 3 * kRstpSecond;
  br.B_txHoldCount = 3;
  uint8_t mac[6] = {0, 0, 0, 0, 0, 1};
  if (ops().switch_mac != nullptr) ops().switch_mac(ops().ctx, mac);
  br.B_bridgeId[0] = 0xF0;  // 61440
  br.B_bridgeId[1] = 0x00;
  std::memcpy(br.B_bridgeId + 2, mac, 6);
  std::memcpy(br.B_bridgePriority.B_rootId, br.B_bridgeId, 8);
  std::memcpy(br.B_bridgePriority.B_designatedBridgeId, br.B_bridgeId, 8);
  br.B_bridgeTimes = RstpTimes{static_cast<uint16_t>(15 * kRstpSecond), static_cast<uint16_t>(2 * kRstpSecond),
                               static_cast<uint16_t>(20 * kRstpSecond), 0};
  br.B_rootPriority = br.B_bridgePriority;
  br.B_rootTimes = br.B_bridgeTimes;
  br.B_reselect = 1;
  br.B_prsState = 0;
  FE_Rstp_PortRoleSelectionSM(b, nullptr);
}

void FL_RstpInitPortVars(uint8_t b, uint16_t port) {
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  std::memset(static_cast<void*>(&P), 0, sizeof(P));
  // 1.
  P.B_macOperational = 0;
  P.B_adminPathCost = P.B_operPathCost = 0xffffffffu;
  P.B_portId[0] = 240;
  P.B_portId[1] = static_cast<uint8_t>(port & 0xff);
  P.B_createTime = now_s();
  // 2.
  P.B_portPriority = br.B_bridgePriority;
  P.B_portTimes = br.B_bridgeTimes;
  P.B_designatedTimes = br.B_rootTimes;
  // 3.
  P.B_infoIs = kRstpInfoDisabled;
  br.B_reselect = 1;
  // 4.
  P.B_role = P.B_selectedRole = kRstpRoleDisabled;
  P.B_sync = 1;
  P.B_reRoot = 1;
  br.B_bridgeVars.B_numReRootTrue++;
  P.B_rrWhile = P.B_fdWhile = br.B_bridgeFwdDelay;
  // 5.
  P.B_initPm = 1;
  P.B_edgeState = 2;
  // 6.
  FE_Rstp_EdgeSM(b, port);
  FE_Rstp_PortStateTransitionSM(b, port, nullptr);
  FE_Rstp_PortInformationSM(b, port, nullptr, nullptr);
  FE_Rstp_PortRoleSelectionSM(b, nullptr);
  FE_Rstp_PortRoleTransitionSM(b, port, nullptr);
  FE_Rstp_TopologyChangeSM(b, port, nullptr);
  FE_Rstp_PortMigrateSM(b, port, nullptr);
  FE_Rstp_PortTransmitSM(b, port, nullptr);
}
