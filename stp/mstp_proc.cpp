// MSTP procedures: priority vector comparison, recording received
// information, computing root priority and port roles per tree, the
// tree-wide flag procedures and learning/forwarding control.
#include <algorithm>
#include <cstring>

#include "stp/mstp_engine.h"

namespace {

MstpEngine& E() { return *mstp_engine(); }
uint16_t nports() { return static_cast<uint16_t>(std::min<uint32_t>(E().VG_MstpPortCount, kMstpMaxPorts)); }
uint16_t slot_of(const MstpEvent* ev) { return ev->B_InstNum < kMstpSlots ? ev->B_InstNum : 0; }
MstpPortTree& T(uint16_t port, uint16_t slot) { return E().PortXstParam[port][slot]; }
MstpPort& P(uint16_t port) { return E().PortMstp[port]; }
uint32_t configured() { return std::min<uint32_t>(E().VG_MstiCount, kMstpMaxMsti); }

bool same_id(const MstpBridgeId& a, const MstpBridgeId& b) { return FL_MstpCompareBridgeId(a, b) == 0; }
bool same_mac(const MstpBridgeId& a, const MstpBridgeId& b) { return std::memcmp(a.mac, b.mac, 6) == 0; }

uint8_t rcvd_role(uint8_t flags) { return static_cast<uint8_t>((flags & kMstpFlagRoleMask) >> 2); }
constexpr uint8_t kWireAltBackup = 1;
constexpr uint8_t kWireRoot = 2;
constexpr uint8_t kWireDesignated = 3;

// A root path that leaves the region: the root is outside it, reached
// through a boundary.
bool goes_outside(const MstpPriorityVector& v) {
  return v.externalRootPathCost != 0 || FL_MstpCompareBridgeId(v.rootId, v.regionalRootId) != 0;
}

// A port inside the region whose partner's CIST information names a better
// root, external cost or regional root than this bridge follows: a root
// path this bridge refused (below), which the partner and the bridges
// behind it take. When either side leaves the region (that information's
// root path, or this bridge's, goes outside, or this bridge has a root or
// designated port that hears the outside), the two ends see two regions,
// each with its own boundary, and an MSTI that joined them across this link
// would close a loop through the outside: here the MSTIs take the CIST's
// cut, as at a boundary. (Information worse than the bridge's, as it goes
// round after a root moves, is no split, nor is a refused echo inside a
// region that has no way out.)
bool region_split_at(uint16_t p) {
  const MstpPortTree& c = T(p, 0);
  const MstpPriorityVector& r = E().trees[0].rootPriority;
  if (P(p).infoInternal == 0 || c.infoIs != kMstpInfoReceived) return false;
  bool better = false;
  if (const int32_t k = FL_MstpCompareBridgeId(c.portPriority.rootId, r.rootId); k != 0) {
    better = k < 0;
  } else if (c.portPriority.externalRootPathCost != r.externalRootPathCost) {
    better = c.portPriority.externalRootPathCost < r.externalRootPathCost;
  } else {
    better = FL_MstpCompareBridgeId(c.portPriority.regionalRootId, r.regionalRootId) < 0;
  }
  if (!better) return false;
  if (goes_outside(c.portPriority) || goes_outside(r)) return true;
  for (uint16_t q = 0; q < nports(); ++q) {
    const uint32_t role = T(q, 0).selectedRole;
    if (q != p && P(q).heardOutside != 0 && (role == kMstpRoleRoot || role == kMstpRoleDesignated)) return true;
  }
  return false;
}

bool better_or_same(const MstpPriorityVector& a, const MstpPriorityVector& b, bool cist) {
  return FL_MstpBetterPriority(a, b, cist) || FL_MstpSamePriority(a, b, cist);
}

// A port identifier less its priority (the top four bits).
uint16_t port_number(uint16_t port_id) { return port_id & 0x0FFF; }

uint8_t hops_less_one(uint8_t hops) { return hops == 0 ? 0 : static_cast<uint8_t>(hops - 1); }

// The MSTI slot configured with this MSTI id, or 0.
uint16_t slot_of_msti(uint16_t msti) {
  for (uint32_t s = 1; s <= configured(); ++s) {
    if (E().VG_MstpInstanceTable[s].mstiId == msti) return static_cast<uint16_t>(s);
  }
  return 0;
}

void run_tc(const MstpEvent* base, uint32_t type, uint16_t port, uint16_t slot) {
  MstpEvent ev = *base;
  ev.type = type;
  ev.port = port;
  ev.B_InstNum = slot;
  FE_MSTP_TopologyChangeSM(&ev);
}

// A topology change on (port, slot), then told to every other port of the tree
// (or of every tree, all_trees).
void tc_here_and_tell(const MstpEvent* ev, uint16_t port, uint16_t slot, bool all_trees) {
  run_tc(ev, ev->type, port, slot);
  for (uint16_t q = 0; q < nports(); ++q) {
    if (all_trees) {
      for (uint32_t s = 0; s <= configured(); ++s) {
        if (q == port && s == slot) continue;
        run_tc(ev, kMstpEvTopology, q, static_cast<uint16_t>(s));
      }
    } else if (q != port) {
      run_tc(ev, kMstpEvTopology, q, slot);
    }
  }
}

void set_hw(const MstpEvent* ev, uint16_t port, uint32_t state) {
  const MstpPlatformOps& ops = E().ops;
  if (ops.set_port_state == nullptr) return;
  ops.set_port_state(ops.ctx, port, E().VG_MstpInstanceTable[slot_of(ev)].stgId, state);
}

void update_port_tree_role(uint16_t p, uint16_t s, bool cist) {
  MstpPortTree& t = T(p, s);
  const MstpTree& tree = E().trees[s];
  MstpEvent ev{};
  ev.port = p;
  ev.B_InstNum = s;
  auto updt_if_differs = [&] {
    t.updtInfo = (!FL_MstpSamePriority(t.portPriority, t.designatedPriority, cist) ||
                  !FL_MstpSameTimes(t.portTimes, t.designatedTimes, &ev))
                     ? 1
                     : 0;
  };
  switch (t.infoIs) {
    case kMstpInfoDisabled:
      t.selectedRole = kMstpRoleDisabled;
      if (!cist) t.updtInfo = 0;
      break;
    case kMstpInfoAged:
      t.selectedRole = kMstpRoleDesignated;
      t.updtInfo = 1;
      break;
    case kMstpInfoMine:
      t.selectedRole = kMstpRoleDesignated;
      updt_if_differs();
      break;
    case kMstpInfoReceived:
      if (t.portPriority.rcvPortId == tree.rootPortId && tree.rootPortId != 0) {
        t.selectedRole = kMstpRoleRoot;
        t.updtInfo = 0;
        if (cist && P(p).infoInternal == 0) {
          for (uint32_t k = 1; k <= configured(); ++k) T(p, static_cast<uint16_t>(k)).reselect = 1;
        }
      } else if (FL_MstpBetterPriority(t.designatedPriority, t.portPriority, cist)) {
        t.selectedRole = kMstpRoleDesignated;
        t.updtInfo = 1;
      } else {
        t.selectedRole = same_id(t.portPriority.designatedBridgeId, tree.BridgeIdentifier) ? kMstpRoleBackup
                                                                                           : kMstpRoleAlternate;
        t.updtInfo = 0;
      }
      break;
    default:
      break;
  }
}

// A bridge sends under one identifier at a time. A CIST root with the
// address of a partner that now sends under another priority is that
// bridge's old name: information naming it is left over from before the
// change (a legacy bridge even relays its own old name back), and taken for
// a root path it would go round through the bridges that still hold it
// until its message age ran out.
bool root_renamed(const MstpBridgeId& root) {
  for (uint16_t q = 0; q < nports(); ++q) {
    const MstpPort& o = P(q);
    if (o.senderWhile != 0 && same_mac(o.senderId, root) && !same_id(o.senderId, root)) return true;
  }
  return false;
}

void root_priority(const MstpEvent* ev, uint16_t s) {
  MstpTree& tree = E().trees[s];
  const bool cist = s == 0;
  for (uint16_t p = 0; p < nports(); ++p) {
    MstpPortTree& t = T(p, s);
    if (t.infoIs != kMstpInfoReceived) continue;
    MstpPriorityVector cand = t.portPriority;
    // Information from this bridge's own ports never makes a root, nor
    // information naming this bridge root or regional root: what is better
    // than its own vector is an echo of a priority it gave up (a root that
    // moved away), and following it keeps the old root's tree for as long
    // as the echoes go round.
    if (same_mac(cand.designatedBridgeId, tree.BridgeIdentifier)) continue;
    if (same_mac(cand.regionalRootId, tree.BridgeIdentifier) || (cist && same_mac(cand.rootId, tree.BridgeIdentifier))) {
      continue;
    }
    if (cist && root_renamed(cand.rootId)) continue;
    if (P(p).infoInternal != 0) {
      cand.internalRootPathCost += t.InternalPortPathCost;
    } else if (cist) {
      cand.externalRootPathCost += t.ExternalPortPathCost;
      cand.regionalRootId = tree.BridgeIdentifier;
      cand.internalRootPathCost = 0;
    }
    if (!cist && P(p).infoInternal == 0) continue;  // MSTI information only from inside the region
    if (!FL_MstpBetterPriority(cand, tree.rootPriority, cist)) continue;
    tree.rootPriority = cand;
    if (cist) {
      tree.rootTimes = t.portTimes;
      if (P(p).infoInternal == 0) {
        tree.rootTimes.remainingHops = E().settings.MaxHops;
        tree.rootTimes.messageAge = static_cast<uint16_t>(
            tree.rootTimes.messageAge + std::max(1, (tree.rootTimes.maxAge + 8) / 16));
      }
      if (ev->type != kMstpEvInit) E().VG_MstpCistRolesChanged = 1;
    } else {
      t.portTimes.remainingHops = hops_less_one(t.msgTimes.remainingHops);
      tree.rootTimes.remainingHops = t.portTimes.remainingHops;
    }
  }
}

// A partner's root or alternate port follows information this port sent.
// Heard while this port is not designated, it follows information sent
// before (a BPDU that crossed the partner's on the wire; or both ends held
// each other's word as the better one): the same answer again, once this
// port is designated anew, was given to that old information, even where
// the new one names the same vector. The partner shows it took the new
// information by another role or another answer.
void note_partner_root(MstpPortTree& t, bool cist) {
  const uint8_t role = rcvd_role(t.rcvdFlags);
  if (role != kWireRoot && role != kWireAltBackup) {
    t.partnerStale = 0;
  } else if (t.role != kMstpRoleDesignated) {
    t.partnerStale = 1;
    t.staleRole = role;
    t.staleAnswer = t.msgPriority;
  } else if (t.partnerStale != 0 && (role != t.staleRole || !FL_MstpSamePriority(t.msgPriority, t.staleAnswer, cist))) {
    t.partnerStale = 0;
  }
}

}  // namespace

int32_t FL_MstpCompareBridgeId(const MstpBridgeId& a, const MstpBridgeId& b) {
  if (a.priority != b.priority) return a.priority < b.priority ? -1 : 1;
  return std::memcmp(a.mac, b.mac, 6);
}

bool FL_MstpBetterPriority(const MstpPriorityVector& a, const MstpPriorityVector& b, bool cist) {
  if (cist) {
    if (const int32_t c = FL_MstpCompareBridgeId(a.rootId, b.rootId); c != 0) return c < 0;
    if (a.externalRootPathCost != b.externalRootPathCost) return a.externalRootPathCost < b.externalRootPathCost;
  }
  if (const int32_t c = FL_MstpCompareBridgeId(a.regionalRootId, b.regionalRootId); c != 0) return c < 0;
  if (a.internalRootPathCost != b.internalRootPathCost) return a.internalRootPathCost < b.internalRootPathCost;
  if (const int32_t c = FL_MstpCompareBridgeId(a.designatedBridgeId, b.designatedBridgeId); c != 0) return c < 0;
  return a.designatedPortId < b.designatedPortId;
}

bool FL_MstpSamePriority(const MstpPriorityVector& a, const MstpPriorityVector& b, bool cist) {
  if (cist && (!same_id(a.rootId, b.rootId) || a.externalRootPathCost != b.externalRootPathCost)) return false;
  return same_id(a.regionalRootId, b.regionalRootId) && a.internalRootPathCost == b.internalRootPathCost &&
         same_id(a.designatedBridgeId, b.designatedBridgeId) && a.designatedPortId == b.designatedPortId;
}

bool FL_MstpSameTimes(const MstpTimes& a, const MstpTimes& b, const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  const MstpPortTree& t = T(ev->port, s);
  const MstpPort& port = P(ev->port);
  const uint32_t role = t.selectedRole;
  const bool rab = role == kMstpRoleRoot || role == kMstpRoleAlternate || role == kMstpRoleBackup;
  if (s == 0) {
    if (a.messageAge != b.messageAge || a.maxAge != b.maxAge || a.forwardDelay != b.forwardDelay ||
        a.helloTime != b.helloTime) {
      return false;
    }
    if (ev->type != kMstpEvRcvBpdu || port.rcvdMst == 0) return true;
    if (role == kMstpRoleDesignated && a.remainingHops == b.remainingHops) return true;
    if (port.infoInternal != 0 && port.rcvdInternal == 0) return rab && a.remainingHops == b.remainingHops;
    if (port.infoInternal == 0 && port.rcvdInternal == 0) return true;
    return rab && a.remainingHops == b.remainingHops + 1;
  }
  if (ev->type != kMstpEvRcvBpdu) return a.remainingHops == b.remainingHops;
  if (role == kMstpRoleDesignated && a.remainingHops == b.remainingHops) return true;
  if (rab || role == kMstpRoleMaster) return a.remainingHops == b.remainingHops + 1;
  return false;
}

bool FE_MstpBetterOrSameInfo(const MstpEvent* ev, uint32_t newInfoIs) {
  // Only information of the kind the port already holds compares: a port
  // that held received information and now sends its own (or the other
  // way round) starts over.
  const uint16_t s = slot_of(ev);
  const MstpPortTree& t = T(ev->port, s);
  if (t.infoIs != newInfoIs) return false;
  if (newInfoIs == kMstpInfoMine) return better_or_same(t.designatedPriority, t.portPriority, s == 0);
  return better_or_same(t.msgPriority, t.portPriority, s == 0);
}

uint32_t FE_MstpUpdtBpduVersion(const MstpEvent* ev, uint32_t kind) {
  MstpPort& port = P(ev->port);
  // A configuration BPDU is no topology change by itself: only its TC flag
  // is (setTcFlags, 802.1D-2004 17.21.17). Treating every one as a change
  // flushed the port for ever and, on a root port, kept answering a legacy
  // root with TCNs, so its change period never ended.
  port.rcvdRstpBpdu = kind == kMstpBpduRst || kind == kMstpBpduMst ? 1 : 0;
  if (kind == kMstpBpduConfig || kind == kMstpBpduTcn) {
    port.rcvdRSTP = 0;
    port.rcvdSTP = 1;
  } else if ((kind == kMstpBpduRst || kind == kMstpBpduMst) && E().settings.ForceProtocolVersion >= 2) {
    port.rcvdRSTP = 1;
    port.rcvdSTP = 0;
  }
  return 0;
}

bool FE_MstpFromSameRegion(const MstpRcvdBpdu* b, const MstpPort* port) {
  const MstpConfigId& id = E().configId;
  char name[kMstpNameLen] = {};
  std::memcpy(name, id.name, strnlen(id.name, kMstpNameLen));
  return port->rcvdRSTP != 0 && b->formatSelector == id.formatSelector &&
         std::memcmp(b->name, name, kMstpNameLen) == 0 && b->revision == id.revision &&
         std::memcmp(b->digest, id.digest, 16) == 0;
}

void FE_MstpSetRcvdMsg(const MstpRcvdBpdu* b, uint32_t kind, const MstpEvent* ev) {
  const uint16_t p = ev->port;
  MstpPort& port = P(p);
  MstpPortTree& c = T(p, 0);
  port.rcvdAnyMsg = 1;
  c.rcvdMsg = 1;
  const uint32_t recorded = (c.master >> 8) & 0xFF;
  if (!(b->version == 2 && recorded == 3 && port.operPointToPointMAC == 0)) {
    c.master = (c.master & ~0xFF00u) | (static_cast<uint32_t>(b->version) << 8);
  }
  c.rcvdFlags = b->flags;
  MstpPriorityVector& m = c.msgPriority;
  m.regionalRootId = b->bridgeId;
  m.internalRootPathCost = port.rcvdInternal != 0 ? b->internalRootPathCost : 0;
  m.designatedBridgeId = kind == kMstpBpduMst ? b->cistBridgeId : b->bridgeId;
  m.designatedPortId = b->portId;
  m.rcvPortId = c.portId;
  m.rootId = b->rootId;
  m.externalRootPathCost = b->externalRootPathCost;
  c.msgTimes = MstpTimes{static_cast<uint8_t>(kind == kMstpBpduMst ? b->remainingHops : 0), b->messageAge,
                         b->maxAge, b->forwardDelay, b->helloTime};
  if (port.rcvdInternal == 0 || kind != kMstpBpduMst) return;
  const uint32_t n = std::min<uint32_t>(b->mstiCount, configured());
  for (uint32_t i = 0; i < n; ++i) {
    const MstpMstiMsg& msg = b->msti[i];
    const uint16_t msti = msg.regionalRootId.priority & 0x0FFF;
    const uint16_t s = slot_of_msti(msti);
    if (s == 0) continue;
    MstpPortTree& t = T(p, s);
    t.rcvdFlags = msg.flags;
    t.rcvdMsg = 1;
    t.msgPriority = MstpPriorityVector{};
    t.msgPriority.regionalRootId = msg.regionalRootId;
    t.msgPriority.internalRootPathCost = msg.internalRootPathCost;
    t.msgPriority.designatedBridgeId.priority = static_cast<uint16_t>((msg.bridgePriority << 8) | msti);
    std::memcpy(t.msgPriority.designatedBridgeId.mac, b->cistBridgeId.mac, 6);
    t.msgPriority.designatedPortId = static_cast<uint16_t>((msg.portPriority << 8) | (b->portId & 0xFF));
    t.msgPriority.rcvPortId = t.portId;
    t.msgTimes = MstpTimes{};
    t.msgTimes.remainingHops = msg.remainingHops;
  }
}

uint32_t FE_MstpSetTcParameter(const MstpEvent* ev, const MstpRcvdBpdu* b, uint32_t kind) {
  const uint16_t p = ev->port;
  MstpPort& port = P(p);
  if (kind == kMstpBpduTcn) {
    port.rcvdTcn = 1;
    for (uint32_t s = 1; s <= configured(); ++s) T(p, static_cast<uint16_t>(s)).rcvdTc = 1;
    tc_here_and_tell(ev, p, 0, true);
    return 0;
  }
  port.rcvdTcAck = (b->flags & kMstpFlagTcAck) != 0 && kind == kMstpBpduConfig ? 1 : 0;
  if (port.rcvdTcAck != 0) run_tc(ev, ev->type, p, 0);
  const bool tc = (b->flags & kMstpFlagTc) != 0;
  if (port.rcvdInternal == 0) {
    if (tc) {
      for (uint32_t s = 0; s <= configured(); ++s) T(p, static_cast<uint16_t>(s)).rcvdTc = 1;
      tc_here_and_tell(ev, p, 0, true);
    }
    return 0;
  }
  T(p, 0).rcvdTc = tc ? 1 : 0;
  if (tc) tc_here_and_tell(ev, p, 0, false);
  if (kind != kMstpBpduMst) return 0;
  // Each message's Topology Change goes to the MSTI its MSTI id names.
  const uint32_t n = std::min<uint32_t>(b->mstiCount, configured());
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t s = slot_of_msti(b->msti[i].regionalRootId.priority & 0x0FFF);
    if (s == 0) continue;
    const bool mtc = (b->msti[i].flags & kMstpFlagTc) != 0;
    T(p, s).rcvdTc = mtc ? 1 : 0;
    if (mtc) tc_here_and_tell(ev, p, s, false);
  }
  return 0;
}

void FE_MstpClearAllRcvMsg(uint16_t port) {
  for (auto& t : E().PortXstParam[port]) t.rcvdMsg = t.rcvdMsg2 = 0;
}

void FE_MstpRcvInfo(const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  const bool cist = s == 0;
  MstpPortTree& t = T(ev->port, s);
  const MstpPort& port = P(ev->port);
  const uint8_t role = rcvd_role(t.rcvdFlags);
  note_partner_root(t, cist);
  if (cist && port.rcvdMst != 0 && t.msgTimes.remainingHops == 0) {
    t.rcvdInfo = kMstpOtherInfo;
    return;
  }
  if ((cist && port.rcvdRstpBpdu == 0) || role == kWireDesignated) {
    const bool same_vec = FL_MstpSamePriority(t.msgPriority, t.portPriority, cist);
    const bool same_times = FL_MstpSameTimes(t.msgTimes, t.portTimes, ev);
    if (same_vec && same_times) {
      t.rcvdInfo = kMstpRepeatedDesignated;
      return;
    }
    // From the port that sent the information held, whatever its bridge
    // and port priorities say now: a partner that made itself worse (a root
    // giving up its place) is believed at once, not after its old
    // information ages out meanwhile keeping both ends designated. On a
    // point-to-point link that is the bridge's one port there, whatever
    // number it sends under (a link aggregation's changes with the member
    // that stands for it).
    if (FL_MstpBetterPriority(t.msgPriority, t.portPriority, cist) ||
        (same_mac(t.msgPriority.designatedBridgeId, t.portPriority.designatedBridgeId) &&
         (port.operPointToPointMAC != 0 ||
          port_number(t.msgPriority.designatedPortId) == port_number(t.portPriority.designatedPortId)))) {
      t.rcvdInfo = kMstpSuperiorDesignated;
      return;
    }
  }
  // Root, Alternate and Backup ports all answer as a root port does
  // (802.1D-2004 17.21.8): their agreements are recorded too.
  if ((!cist || port.rcvdRstpBpdu != 0) && (role == kWireRoot || role == kWireAltBackup)) {
    t.rcvdInfo = FL_MstpBetterPriority(t.msgPriority, t.portPriority, cist) ? kMstpOtherInfo : kMstpRootInfo;
    return;
  }
  t.rcvdInfo = kMstpOtherInfo;
}

void FE_MstpRcrdProposal(const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  MstpPortTree& t = T(ev->port, s);
  const MstpPort& port = P(ev->port);
  if (s != 0) {
    t.proposed = port.operPointToPointMAC != 0 && (t.rcvdFlags & kMstpFlagProposal) != 0 ? 1 : 0;
    return;
  }
  if (port.rcvdRstpBpdu == 0) return;
  t.proposed = port.operPointToPointMAC != 0 && (t.rcvdFlags & 0x0E) == 0x0E ? 1 : 0;
  if (port.rcvdInternal == 0) {
    for (uint32_t k = 1; k <= configured(); ++k) T(ev->port, static_cast<uint16_t>(k)).proposed = t.proposed;
  }
}

namespace {

// A partner's root port reaches the root through this port: what it sends
// costs more than what this port sends. An agreement from a root port whose
// cost is no higher was given on the way to another vector of ours (an older
// proposal for the same root, still in flight when this port proposed anew).
bool through_port(const MstpPriorityVector& msg, const MstpPriorityVector& mine, bool cist, bool internal) {
  if (cist && !internal) return msg.externalRootPathCost > mine.externalRootPathCost;
  if (cist && msg.externalRootPathCost != mine.externalRootPathCost) return false;
  return msg.internalRootPathCost > mine.internalRootPathCost;
}

// A root or alternate answer heard while this port's new word has not gone
// out answers older information. So may one, after it went out, that could
// answer the word the port had out when it took the partner's (the partner's
// port turned root or alternate on it after sending its own word): the
// first such answer agrees to nothing, and the word goes out again for a
// fresh answer. One that could not (another root, a lower cost, a better
// vector) shows the partner heard newer information.
bool answer_may_be_old(MstpPortTree& t, MstpPort& port, uint8_t role, bool cist) {
  if (t.unsent != 0) return true;
  if (t.partnerOld == 0) return false;
  const MstpPriorityVector& was = t.oldWord;
  const bool could =
      role == kWireRoot
          ? same_id(t.msgPriority.regionalRootId, was.regionalRootId) &&
                (!cist || same_id(t.msgPriority.rootId, was.rootId)) &&
                through_port(t.msgPriority, was, cist, !cist || port.rcvdInternal != 0)
          : !FL_MstpBetterPriority(t.msgPriority, was, cist);
  t.partnerOld = 0;
  if (!could) return false;
  if (cist) {
    port.newInfo = 1;
  } else {
    port.newInfoMsti = 1;
  }
  return true;
}

}  // namespace

void FE_MstpRcrdAgreement(const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  MstpPortTree& t = T(ev->port, s);
  const MstpPort& port = P(ev->port);
  if (s != 0) {
    // An MSTI agreement counts while the CIST message beside it names the
    // root, external cost and regional root this port holds (802.1Q 13.26.9),
    // and a root or alternate port's while its MSTI message names this
    // port's MSTI regional root: one given under the tree's old root (the
    // partner has not taken the new one yet) covers nothing this port sends.
    const MstpPortTree& c = T(ev->port, 0);
    const bool same_cist = same_id(c.msgPriority.rootId, c.portPriority.rootId) &&
                           c.msgPriority.externalRootPathCost == c.portPriority.externalRootPathCost &&
                           same_id(c.msgPriority.regionalRootId, c.portPriority.regionalRootId);
    const uint8_t role = rcvd_role(t.rcvdFlags);
    const bool same_root = (role != kWireRoot && role != kWireAltBackup) ||
                           (same_id(t.msgPriority.regionalRootId, t.portPriority.regionalRootId) &&
                            (role != kWireRoot || through_port(t.msgPriority, t.portPriority, false, true)));
    const bool answer = (role == kWireRoot || role == kWireAltBackup) && (t.rcvdFlags & kMstpFlagAgreement) != 0;
    const bool old = answer && answer_may_be_old(t, P(ev->port), role, false);
    t.agreed = port.operPointToPointMAC != 0 && same_cist && same_root && t.partnerStale == 0 && !old &&
                       !region_split_at(ev->port) && (t.rcvdFlags & kMstpFlagAgreement) != 0
                   ? 1
                   : 0;
    if (t.agreed != 0) t.proposing = 0;
    if (t.agreed != 0 && answer) t.answered = 1;
    return;
  }
  const uint8_t role = rcvd_role(t.rcvdFlags);
  if (port.operPointToPointMAC == 0 || (t.rcvdFlags & kMstpFlagAgreement) == 0) {
    t.agreed = 0;
  } else if (role == kWireRoot || role == kWireAltBackup) {
    // Any port that is not designated agrees (802.1D-2004 17.21.9), to the
    // root it names: one given under an old root (the partner has not taken
    // the new one this port sends yet) covers nothing. Across the region's
    // boundary the partner's message names its own bridge where ours names
    // the regional root.
    const bool old = answer_may_be_old(t, P(ev->port), role, true);
    t.agreed = t.partnerStale == 0 && !old && !FL_MstpBetterPriority(t.msgPriority, t.portPriority, true) &&
                       same_id(t.msgPriority.rootId, t.portPriority.rootId) &&
                       (port.rcvdInternal == 0 || same_id(t.msgPriority.regionalRootId, t.portPriority.regionalRootId)) &&
                       (role != kWireRoot || through_port(t.msgPriority, t.portPriority, true, port.rcvdInternal != 0))
                   ? 1
                   : 0;
    if (t.agreed != 0) t.answered = 1;
  } else if (role == kWireDesignated) {
    t.agreed = better_or_same(t.msgPriority, t.portPriority, true) ? 1 : 0;
  } else {
    t.agreed = 0;
  }
  // The proposal was answered: it is not repeated.
  if (t.agreed != 0) t.proposing = 0;
  if (port.rcvdInternal == 0) {
    for (uint32_t k = 1; k <= configured(); ++k) {
      MstpPortTree& m = T(ev->port, static_cast<uint16_t>(k));
      m.agreed = t.agreed;
      if (t.agreed != 0) m.proposing = 0;
    }
  }
}

void FE_MstpRcrdMastered(const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  const MstpPort& port = P(ev->port);
  if (s == 0) {
    if (port.rcvdInternal == 0) {
      for (uint32_t k = 1; k <= configured(); ++k) T(ev->port, static_cast<uint16_t>(k)).mastered = 0;
    }
    return;
  }
  MstpPortTree& t = T(ev->port, s);
  t.mastered = port.operPointToPointMAC != 0 && (t.rcvdFlags & kMstpFlagMaster) != 0 ? 1 : 0;
}

void FE_MstpUpdtRcvdInfoWhile(const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  MstpPortTree& t = T(ev->port, s);
  const MstpPort& port = P(ev->port);
  if (s != 0) {
    t.portTimes.remainingHops = hops_less_one(t.msgTimes.remainingHops);
    t.rcvdInfoWhile =
        t.portTimes.remainingHops == 0 ? 0 : static_cast<uint16_t>(3 * T(ev->port, 0).portTimes.helloTime);
    return;
  }
  MstpTimes& pt = t.portTimes;
  if (port.rcvdInternal == 0) {
    const int increment = std::max(1, (pt.maxAge + 8) / 16);
    const int effective = pt.messageAge + increment;
    // Within max age the information lasts three hellos, not what is left
    // of its age: with a hello or less left it aged out just before each
    // hello renewed it, and the root port coming back synced the designated
    // ports again (one towards a partner that never agrees never forwarded).
    t.rcvdInfoWhile = effective >= pt.maxAge ? 0 : static_cast<uint16_t>(3 * pt.helloTime);
    pt.remainingHops = E().settings.MaxHops;
  } else {
    pt.messageAge = t.msgTimes.messageAge;
    pt.remainingHops = hops_less_one(t.msgTimes.remainingHops);
    t.rcvdInfoWhile = (pt.maxAge < t.msgTimes.messageAge || pt.remainingHops == 0)
                          ? 0
                          : static_cast<uint16_t>(3 * pt.helloTime);
  }
}

void FE_MstpUpdtRoles(const MstpEvent* ev) {
  const uint16_t s = slot_of(ev);
  MstpEngine& e = E();
  MstpTree& tree = e.trees[s];
  const bool cist = s == 0;
  const MstpBridgeId old_regional = tree.rootPriority.regionalRootId;
  const uint16_t old_root_port = tree.rootPortId;
  tree.rootPriority = tree.BridgePriority;
  tree.rootTimes = tree.BridgeTimes;
  tree.rootPortId = 0;
  root_priority(ev, s);
  if (cist && !same_id(old_regional, tree.rootPriority.regionalRootId) &&
      tree.rootPriority.externalRootPathCost != 0) {
    // A new regional root (802.1Q syncMaster): what the ports inside the
    // region agreed in the MSTIs was agreed under the old one. A root port
    // among them is synced again only by its partner's next agreement, so
    // a new Master port waits for the region to take the new regional root
    // instead of joining the MSTIs' old paths to the outside at once.
    for (uint16_t p = 0; p < nports(); ++p) {
      for (uint32_t k = 1; k <= configured(); ++k) {
        MstpPortTree& m = T(p, static_cast<uint16_t>(k));
        m.changedMaster = 1;
        if (P(p).infoInternal == 0) continue;
        m.agree = m.agreed = m.synced = 0;
        m.sync = 1;
      }
    }
  }
  for (uint16_t p = 0; p < nports(); ++p) {
    MstpPortTree& t = T(p, s);
    MstpPriorityVector d{};
    d.regionalRootId = tree.rootPriority.regionalRootId;
    d.internalRootPathCost = tree.rootPriority.internalRootPathCost;
    d.designatedBridgeId = tree.BridgeIdentifier;
    d.designatedPortId = d.rcvPortId = t.portId;
    if (cist) {
      d.rootId = tree.rootPriority.rootId;
      d.externalRootPathCost = tree.rootPriority.externalRootPathCost;
    }
    t.designatedPriority = d;
    t.designatedTimes = tree.rootTimes;
  }
  tree.rootPortId = tree.rootPriority.rcvPortId;
  for (uint16_t p = 0; p < nports(); ++p) {
    MstpPortTree& t = T(p, s);
    MstpPort& port = P(p);
    if (!cist) {
      const MstpPortTree& c = T(p, 0);
      const bool boundary = port.infoInternal == 0 && c.infoIs == kMstpInfoReceived;
      const bool cut = c.selectedRole == kMstpRoleAlternate || c.selectedRole == kMstpRoleBackup;
      if ((boundary && (c.selectedRole == kMstpRoleRoot || c.selectedRole == kMstpRoleAlternate)) ||
          (cut && region_split_at(p))) {
        t.selectedRole = c.selectedRole == kMstpRoleRoot ? kMstpRoleMaster : kMstpRoleAlternate;
        MstpEvent one{};
        one.port = p;
        one.B_InstNum = s;
        t.updtInfo = (!FL_MstpSamePriority(t.portPriority, t.designatedPriority, false) ||
                      !FL_MstpSameTimes(t.portTimes, t.designatedTimes, &one))
                         ? 1
                         : 0;
      } else {
        update_port_tree_role(p, s, false);
      }
      continue;
    }
    const uint32_t was = t.selectedRole;
    update_port_tree_role(p, s, true);
    // The MSTIs' roles on a boundary port are the CIST's: they are chosen
    // again when it changes (a root port that became designated when this
    // bridge became the root stayed Master in every MSTI).
    if (t.selectedRole != was && ev->type != kMstpEvInit) e.VG_MstpCistRolesChanged = 1;
    port.cistRootPort = t.selectedRole == kMstpRoleRoot ? 1 : 0;
    port.cistDesignatedPort = t.selectedRole == kMstpRoleDesignated ? 1 : 0;
  }
  // A new root port may forward at once (it already forwards, or no recent
  // root port holds it back), while designated ports forward on the old
  // root's word without their partners' agreement: those towards a partner
  // that has not heard the new root yet would close a loop. Every port is
  // synced to the new root, as for a proposal on the root port.
  if (tree.rootPortId != 0 && tree.rootPortId != old_root_port) {
    for (uint16_t p = 0; p < nports(); ++p) {
      MstpPortTree& t = T(p, s);
      if (t.portId == tree.rootPortId || P(p).operEdge != 0) continue;
      t.sync = 1;
      if (t.agreed == 0) t.synced = 0;
    }
  }
  if (!cist) {
    for (uint16_t p = 0; p < nports(); ++p) {
      MstpPort& port = P(p);
      port.mstiRootPort = port.mstiDesignatedPort = 0;
      for (uint32_t k = 1; k <= configured(); ++k) {
        const uint32_t r = T(p, static_cast<uint16_t>(k)).selectedRole;
        if (r == kMstpRoleRoot) port.mstiRootPort = 1;
        if (r == kMstpRoleDesignated) port.mstiDesignatedPort = 1;
      }
    }
  }
}

void FE_MstpUpdtRolesDisabledTree(const MstpEvent* ev) {
  for (uint16_t p = 0; p < nports(); ++p) T(p, slot_of(ev)).selectedRole = kMstpRoleDisabled;
}
void FE_MstpSetSelectedTree(const MstpEvent* ev) {
  for (uint16_t p = 0; p < nports(); ++p) T(p, slot_of(ev)).selected = 1;
}
void FE_MstpClearReselectTree(const MstpEvent* ev) {
  for (uint16_t p = 0; p < nports(); ++p) T(p, slot_of(ev)).reselect = 0;
}
void FE_MstpSetSyncTree(const MstpEvent* ev) {
  for (uint16_t p = 0; p < nports(); ++p) T(p, slot_of(ev)).sync = 1;
}
void FE_MstpSetReRootTree(const MstpEvent* ev) {
  for (uint16_t p = 0; p < nports(); ++p) T(p, slot_of(ev)).reRoot = 1;
}

bool FE_MstpComputeAllSynced(const MstpEvent* ev) {
  // 802.1Q 13.25.1: every port's role settled; a root or alternate port
  // needs every port but the root port synced, any other port every port
  // but itself.
  const uint16_t s = slot_of(ev);
  const uint32_t role = T(ev->port, s).role;
  const bool skip_root = role == kMstpRoleRoot || role == kMstpRoleAlternate;
  for (uint16_t p = 0; p < nports(); ++p) {
    const MstpPortTree& t = T(p, s);
    if (t.selected == 0 || t.role != t.selectedRole || t.updtInfo != 0) return false;
    if (skip_root ? t.role == kMstpRoleRoot : p == ev->port) continue;
    if (t.synced == 0) return false;
    // An MSTI on a boundary port learns and forwards only as the CIST does
    // there, and where the CIST's port is designated it is synced only
    // while the CIST's is: a region's old Master port, now designated and
    // forwarding towards a partner outside that has not taken the new root,
    // keeps its MSTIs' synced from when it discarded, and the region's
    // agreement to a new Master port elsewhere would join both to the
    // outside.
    if (s != 0 && P(p).heardOutside != 0 && T(p, 0).role == kMstpRoleDesignated && T(p, 0).synced == 0) return false;
  }
  return true;
}

bool FE_MstpComputeReRooted(const MstpEvent* ev, uint16_t port) {
  for (uint16_t p = 0; p < nports(); ++p) {
    if (p != port && T(p, slot_of(ev)).rrWhile != 0) return false;
  }
  return true;
}

void FE_MstpSetTcPropTree(const MstpEvent* ev, uint16_t port) {
  for (uint16_t p = 0; p < nports(); ++p) {
    if (p != port) T(p, slot_of(ev)).tcProp = 1;
  }
}

uint16_t FL_MstpNewTcWhile(const MstpEvent* ev, uint16_t port) {
  const MstpPortTree& t = T(port, slot_of(ev));
  if (t.tcWhile != 0) return t.tcWhile;
  if (P(port).operPointToPointMAC != 0 && P(port).sendRSTP != 0) {
    // The change is signalled with the TC flag at once (802.1D-2004
    // 17.21.7), not at the port's next hello.
    if (slot_of(ev) == 0) {
      P(port).newInfo = 1;
    } else {
      P(port).newInfoMsti = 1;
    }
    return static_cast<uint16_t>(2 * T(port, 0).portTimes.helloTime);
  }
  const MstpTimes& rt = E().trees[0].rootTimes;
  return static_cast<uint16_t>(rt.maxAge + rt.forwardDelay);
}

// An MSTI's Master flag on a port: the port is Root or Designated for the
// MSTI and the bridge has a Master port for it, or another Root or
// Designated port of the MSTI was mastered.
void FL_MstpSetMstiMaster(const MstpEvent* ev) {
  const uint16_t p = ev->port;
  for (uint32_t k = 1; k <= configured(); ++k) {
    const uint16_t s = static_cast<uint16_t>(k);
    MstpPortTree& t = T(p, s);
    const bool active = t.role == kMstpRoleRoot || t.role == kMstpRoleDesignated;
    bool master = false;
    for (uint16_t q = 0; active && q < nports() && !master; ++q) {
      const MstpPortTree& o = T(q, s);
      if (o.role == kMstpRoleMaster) master = true;
      if (q != p && o.mastered != 0 && (o.role == kMstpRoleRoot || o.role == kMstpRoleDesignated)) master = true;
    }
    t.master = master ? 1 : 0;
  }
}

void FE_MstpDisableLearning(const MstpEvent* ev, uint16_t port) {
  MstpPortTree& t = T(port, slot_of(ev));
  t.learning = 0;
  t.portStateValue = 0;
  set_hw(ev, port, 1);
}
void FE_MstpDisableForwarding(const MstpEvent* ev, uint16_t port) {
  MstpPortTree& t = T(port, slot_of(ev));
  t.forwarding = 0;
  t.portStateValue = 0;
}
void FE_MstpEnableLearning(const MstpEvent* ev, uint16_t port) {
  MstpPortTree& t = T(port, slot_of(ev));
  t.learning = 1;
  t.portStateValue = 1;
  set_hw(ev, port, 3);
}
void FE_MstpEnableForwarding(const MstpEvent* ev, uint16_t port) {
  MstpPortTree& t = T(port, slot_of(ev));
  t.forwarding = 1;
  t.portStateValue = 2;
  set_hw(ev, port, 4);
}
