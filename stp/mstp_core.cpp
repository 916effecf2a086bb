// The MSTP engine frame: start values of the records, the dispatch of
// state-machine events, the per-port timers and link changes.
#include <algorithm>
#include <cstring>

#include "stp/mstp_engine.h"

namespace {

MstpEngine& E() { return *mstp_engine(); }
uint16_t nports() { return static_cast<uint16_t>(std::min<uint32_t>(E().VG_MstpPortCount, kMstpMaxPorts)); }
uint32_t configured() { return std::min<uint32_t>(E().VG_MstiCount, kMstpMaxMsti); }

void dispatch(MstpEvent* ev);

MstpEvent make_event(uint32_t type, uint16_t port, uint16_t slot) {
  MstpEvent ev{};
  ev.type = type;
  ev.port = port;
  ev.txPort = port;
  ev.B_InstNum = slot;
  return ev;
}

void bridge_records(const uint8_t mac[6]) {
  MstpEngine& e = E();
  const MstpBridgeSettings& st = e.settings;
  for (uint32_t s = 0; s < kMstpSlots; ++s) {
    MstpTree& tree = e.trees[s];
    if (s == 0) {
      if (tree.BridgeIdentifier.priority == 0 && std::all_of(tree.BridgeIdentifier.mac, tree.BridgeIdentifier.mac + 6,
                                                             [](uint8_t b) { return b == 0; })) {
        tree.BridgeIdentifier.priority = 0x8000;
      }
    } else if (tree.BridgeIdentifier.priority == 0) {
      tree.BridgeIdentifier.priority = static_cast<uint16_t>(0x1000 | s);
    }
    std::memcpy(tree.BridgeIdentifier.mac, mac, 6);
    MstpPriorityVector v{};
    v.regionalRootId = v.designatedBridgeId = tree.BridgeIdentifier;
    if (s == 0) v.rootId = tree.BridgeIdentifier;
    tree.BridgePriority = v;
    tree.BridgeTimes = MstpTimes{st.MaxHops, 0, 0, 0, 0};
    if (s == 0) tree.BridgeTimes = MstpTimes{st.MaxHops, 0, st.MaxAge, st.ForwardDelay, st.HelloTime};
    tree.rootPriority = tree.BridgePriority;
    tree.rootTimes = s == 0 ? tree.BridgeTimes : MstpTimes{};
    tree.prsState = 0;
    tree.rootPortId = 0;
  }
}

void port_records() {
  MstpEngine& e = E();
  for (uint16_t p = 0; p < nports(); ++p) {
    for (uint32_t s = 0; s < kMstpSlots; ++s) {
      MstpPortTree& t = e.PortXstParam[p][s];
      const MstpTree& tree = e.trees[s];
      t.portId = s == 0 ? static_cast<uint16_t>((t.portPriorityValue << 8) | (p + 1))
                        : static_cast<uint16_t>((t.portPriorityValue << 12) | (p + 1));
      t.designatedPriority = t.portPriority = tree.BridgePriority;
      t.msgPriority = MstpPriorityVector{};
      t.designatedTimes = t.portTimes = tree.BridgeTimes;
      t.msgTimes = MstpTimes{};
      t.infoIs = 0;
      t.pimState = t.prtState = t.pstState = t.tcmState = 0;
      if (s != 0 && t.mstiId == 0) t.mstiId = static_cast<uint16_t>(s);
    }
    MstpPort& port = e.PortMstp[p];
    port.started = 1;
    port.rcvdBpdu = 0;
    port.operEdge = 0;
    port.portHelloTime = port.helloWhen = e.settings.HelloTime;
    port.rcvState = port.migState = port.txState = 0;
    port.operPointToPointMAC = 1;
    port.portEnabled = 0;
    port.linkUp = 0;
    port.edgeState = 0;
    port.portNumber = p;
    port.senderWhile = 0;
    port.heardOutside = 0;
    e.VE_PPState[p] = 0;
  }
}

void bridge_init() {
  for (uint16_t p = 0; p < nports(); ++p) {
    MstpEvent ev = make_event(kMstpEvInit, p, 0);
    FE_MSTP_ReceiveSM(&ev);
    FE_MSTP_PortMigrateSM(&ev);
    FE_BridgeDetectMachine(p);
    for (uint16_t s = 0; s < kMstpSlots; ++s) {
      ev.B_InstNum = s;
      FE_MSTP_PortInformationSM(&ev);
      FE_MSTP_PortRoleSelectionSM(&ev);
      FE_MSTP_PortRoleTransitionSM(&ev);
      FE_MSTP_PortStateTransitionSM(&ev);
      FE_MSTP_TopologyChangeSM(&ev);
    }
    ev.B_InstNum = 0;
    FE_MSTP_PortTransmitSM(&ev);
  }
}

void instance_sm(MstpEvent* ev, uint32_t state, uint32_t first, uint32_t last) {
  MstpEngine& e = E();
  const uint16_t p = ev->port;
  MstpPort& port = e.PortMstp[p];
  const uint32_t was = port.portEnabled;
  port.portEnabled = state;
  MstpEvent one = *ev;
  one.B_InstNum = 0;
  FE_MSTP_PortMigrateSM(&one);
  for (uint32_t s = first; s <= last; ++s) {
    one.B_InstNum = static_cast<uint16_t>(s);
    MstpPortTree& t = e.PortXstParam[p][s];
    t.reselect = 1;
    t.selected = 0;
    if (was != 0 && state == 0 && ev->type == kMstpEvPortState) {
      t.rcvdTc = 1;
      FE_MSTP_TopologyChangeSM(&one);
      for (uint16_t q = 0; q < nports(); ++q) {
        if (q == p) continue;
        MstpEvent other = make_event(kMstpEvTopology, q, static_cast<uint16_t>(s));
        FE_MSTP_TopologyChangeSM(&other);
      }
    }
    FE_MSTP_PortInformationSM(&one);
  }
}

void port_state_change(MstpEvent* ev, uint32_t s) {
  MstpEngine& e = E();
  MstpPort& port = e.PortMstp[ev->port];
  if (s == 0 && port.linkUp == 1) {
    if (port.edgeState == 1) {
      port.linkUp = 0;
      FE_BridgeDetectMachine(ev->port);
    }
  } else {
    port.linkUp = s;
  }
  if (s == 1) port.helloWhen = e.PortXstParam[ev->port][0].portTimes.helloTime;
  instance_sm(ev, s, 0, configured());
}

uint16_t tick_down(uint16_t& v) {
  if (v == 0) return 0;
  --v;
  return v == 0 ? 1 : 0;
}

void port_timer(uint16_t p, uint16_t s) {
  MstpEngine& e = E();
  MstpPort& port = e.PortMstp[p];
  MstpPortTree& t = e.PortXstParam[p][s];
  if (port.txCount != 0) --port.txCount;
  bool hello = false;
  bool mdelay = false;
  bool sender = false;
  if (s == 0) {
    mdelay = tick_down(port.mdelayWhile) != 0;
    hello = tick_down(port.helloWhen) != 0;
    sender = tick_down(port.senderWhile) != 0;
  }
  tick_down(t.tcWhile);
  const bool info = tick_down(t.rcvdInfoWhile) != 0;
  bool role_timer = false;
  if (t.role != kMstpRoleRoot) role_timer = tick_down(t.rrWhile) != 0 || role_timer;
  const bool counts = t.role == kMstpRoleRoot || t.role == kMstpRoleDesignated || (s != 0 && t.role == kMstpRoleMaster);
  if (counts) {
    role_timer = tick_down(t.fdWhile) != 0 || role_timer;
    role_timer = tick_down(t.rbWhile) != 0 || role_timer;
  }
  if (hello && port.portEnabled != 0) {
    MstpEvent ev = make_event(kMstpEvHello, p, s);
    FL_StateMachine(&ev);
  }
  if (info) {
    MstpEvent ev = make_event(kMstpEvInfoAged, p, s);
    FL_StateMachine(&ev);
  }
  if (role_timer) {
    MstpEvent ev = make_event(kMstpEvRoleTimer, p, s);
    FL_StateMachine(&ev);
  }
  if (mdelay) {
    MstpEvent ev = make_event(kMstpEvMigrate, p, 0);
    FL_StateMachine(&ev);
  }
  // A root the partner's identifier kept from being a root path may be one
  // again.
  if (sender) {
    MstpEvent ev = make_event(kMstpEvSenderLapsed, p, 0);
    FL_StateMachine(&ev);
  }
}

}  // namespace

void FL_MstpTransmitPending() {
  for (uint16_t p = 0; p < nports(); ++p) {
    if (E().PortMstp[p].portEnabled == 0) continue;
    MstpEvent ev = make_event(kMstpEvTick, p, 0);
    FE_MSTP_PortTransmitSM(&ev);
  }
}

void FL_StateMachine(MstpEvent* ev) {
  if (ev->type != kMstpEvInit && ev->port >= nports()) return;
  dispatch(ev);
  if (ev->type != kMstpEvInit) FL_MstpTransmitPending();
}

namespace {

void dispatch(MstpEvent* ev) {
  switch (ev->type) {
    case kMstpEvInit: bridge_init(); break;
    case kMstpEvRcvBpdu: FE_MSTP_ReceiveSM(ev); break;
    case kMstpEvHello: FE_MSTP_PortTransmitSM(ev); break;
    case kMstpEvRoleTimer: FE_MSTP_PortRoleTransitionSM(ev); break;
    case kMstpEvPortState:
      if (ev->data != nullptr) port_state_change(ev, *static_cast<const uint32_t*>(ev->data));
      break;
    case kMstpEvPointToPoint:
      if (ev->data != nullptr) E().PortMstp[ev->port].operPointToPointMAC = *static_cast<const uint32_t*>(ev->data);
      break;
    case kMstpEvInfoAged: FE_MSTP_PortInformationSM(ev); break;
    case kMstpEvMigrate: FE_MSTP_PortMigrateSM(ev); break;
    case kMstpEvSenderLapsed: FE_MstpSenderLapsed(ev); break;
    default: break;
  }
}

}  // namespace

void FL_MstpStartEngine(uint32_t n, const uint8_t mac[6]) {
  MstpEngine& e = E();
  e.VG_MstpPortCount = std::min<uint32_t>(n, kMstpMaxPorts);
  bridge_records(mac);
  port_records();
  FE_SetConfigDigest(e.configId.digest);
  e.VG_MstpRunState = 2;
  MstpEvent ev = make_event(kMstpEvInit, 0, 0);
  FL_StateMachine(&ev);
}

void FL_MstpTimerTick() {
  for (uint16_t p = 0; p < nports(); ++p) {
    for (uint32_t s = 0; s <= configured(); ++s) port_timer(p, static_cast<uint16_t>(s));
  }
  // What the transmit hold count held back goes now that the count has
  // fallen, not at the port's next hello: a proposal or agreement of a root
  // move would otherwise wait up to a hello time.
  FL_MstpTransmitPending();
}

void FL_MstpPortStateChange(uint16_t port, uint32_t up) {
  if (port >= nports() || E().PortMstp[port].portEnabled == up) return;
  uint32_t state = up;
  MstpEvent ev = make_event(kMstpEvPortState, port, 0);
  ev.data = &state;
  FL_StateMachine(&ev);
}

void FL_MstpPortMerged(uint16_t port) {
  if (port >= nports() || E().PortMstp[port].portEnabled == 0) return;
  // Down as at a link loss, less the topology change: nothing the bridge
  // reaches went away.
  MstpEvent ev = make_event(kMstpEvConfig, port, 0);
  port_state_change(&ev, 0);
  FL_MstpTransmitPending();
}

void FL_MstpReapplyPortState(uint16_t port) {
  MstpEngine& e = E();
  if (port >= nports() || e.ops.set_port_state == nullptr) return;
  for (uint32_t s = 0; s <= configured(); ++s) {
    const MstpPortTree& t = e.PortXstParam[port][s];
    const uint32_t state = t.forwarding != 0 ? 4u : t.learning != 0 ? 3u : 1u;
    e.ops.set_port_state(e.ops.ctx, port, e.VG_MstpInstanceTable[s].stgId, state);
  }
}

bool FL_MstpPortTakeOver(uint16_t from, uint16_t to) {
  MstpEngine& e = E();
  if (e.VG_MstpRunState != 2 || from == to || from >= nports() || to >= nports()) return false;
  if (e.PortMstp[from].portEnabled == 0) return false;
  // The bridge port goes on: its machines' states, timers and information
  // in every tree move to `to`, which keeps its identifiers and settings.
  // Nothing runs for `to`, so the trunk never passes through discarding.
  MstpPort& T = e.PortMstp[to];
  const MstpPort own = T;
  T = e.PortMstp[from];
  T.portNumber = own.portNumber;
  T.AdminEdge = own.AdminEdge;
  for (uint32_t s = 0; s < kMstpSlots; ++s) {
    MstpPortTree& t = e.PortXstParam[to][s];
    const MstpPortTree mine = t;
    t = e.PortXstParam[from][s];
    t.portId = mine.portId;
    t.portPriorityValue = mine.portPriorityValue;
    t.InternalPortPathCost = mine.InternalPortPathCost;
    t.ExternalPortPathCost = mine.ExternalPortPathCost;
    t.mstiId = mine.mstiId;
    // Received on `to` from now on; what the bridge sends is worked out
    // again with `to`'s identifier by the selection below.
    t.portPriority.rcvPortId = t.msgPriority.rcvPortId = t.portId;
    t.reselect = 1;
    t.selected = 0;
  }
  // `from` stands for nothing now; each tree's selection gives `to` the
  // role `from` had.
  MstpEvent ev = make_event(kMstpEvConfig, from, 0);
  port_state_change(&ev, 0);
  for (uint32_t s = 0; s <= configured(); ++s) {
    MstpEvent one = make_event(kMstpEvConfig, to, static_cast<uint16_t>(s));
    FE_MSTP_PortRoleSelectionSM(&one);
  }
  FL_MstpTransmitPending();
  FL_MstpReapplyPortState(to);
  return true;
}

void FL_MstpReselectTree(uint16_t slot) {
  if (slot >= kMstpSlots || nports() == 0) return;
  MstpPortTree& first = E().PortXstParam[0][slot];
  first.reselect = 1;
  first.selected = 0;
  MstpEvent ev = make_event(kMstpEvConfig, 0, slot);
  FE_MSTP_PortRoleSelectionSM(&ev);
  FL_MstpTransmitPending();
}

namespace {

void set_vid(uint16_t slot, uint16_t vid, bool on) {
  auto& map = E().VG_MstpVlanMap[slot];
  if (on) {
    map[vid / 8] = static_cast<uint8_t>(map[vid / 8] | (1u << (vid % 8)));
  } else {
    map[vid / 8] = static_cast<uint8_t>(map[vid / 8] & ~(1u << (vid % 8)));
  }
}

void stg_vlan(uint32_t stg, uint16_t vid, bool add) {
  const MstpPlatformOps& ops = E().ops;
  if (ops.stg_vlan != nullptr) ops.stg_vlan(ops.ctx, stg, vid, add);
}

}  // namespace

void FL_SetDefaults() {
  MstpEngine& e = E();
  e.VG_MstpInstanceMask = 0;
  for (auto& m : e.VG_MstpVlanMap) m.fill(0);
  e.configId.formatSelector = 0;
  std::memset(e.configId.name, 0, sizeof e.configId.name);
  std::memcpy(e.configId.name, "Region_One", 10);
  e.configId.revision = 0;
  if (e.VG_MstpNextStg == 0) e.VG_MstpNextStg = e.VG_MstpDefaultStg = 1;
  FE_SetVidToMstId(0, 0, 1, 4094);
  e.settings = MstpBridgeSettings{3, 7, 3, 3, 2, 20, 15};
  e.trees[0].BridgeIdentifier.priority = 0x8000;
  for (uint32_t k = 1; k < kMstpSlots; ++k) e.trees[k].BridgeIdentifier.priority = static_cast<uint16_t>(0x1000 | k);
  for (uint32_t p = 0; p < kMstpMaxPorts; ++p) {
    MstpPort& port = e.PortMstp[p];
    port.AdminEdge = port.mcheck = 0;
    port.txCount = 0;
    for (uint32_t s = 0; s < kMstpSlots; ++s) {
      MstpPortTree& t = e.PortXstParam[p][s];
      t.portPriorityValue = s == 0 ? 128 : 1;
      t.InternalPortPathCost = 2000000;
      if (s == 0) t.ExternalPortPathCost = 2000000;
    }
  }
  for (uint32_t k = configured() + 1; k < kMstpSlots; ++k) e.VG_MstpInstanceTable[k].mstiId = kMstpSlotFree;
}

void FE_SetVidToMstId(uint16_t slot, uint16_t msti, uint16_t first, uint16_t last) {
  MstpEngine& e = E();
  if (slot >= kMstpSlots) return;
  if (slot != 0) e.VG_MstiCount = static_cast<uint8_t>(e.VG_MstiCount + 1);
  for (uint32_t v = first; v <= last && v <= 4094; ++v) {
    set_vid(slot, static_cast<uint16_t>(v), true);
    if (msti != 0) {
      set_vid(0, static_cast<uint16_t>(v), false);
      stg_vlan(e.VG_MstpNextStg, static_cast<uint16_t>(v), true);
    }
  }
  e.VG_MstpInstanceTable[slot] = MstpInstanceEntry{static_cast<uint8_t>(e.VG_MstpNextStg), msti};
  ++e.VG_MstpNextStg;
  e.VG_MstpInstanceMask = static_cast<uint16_t>(e.VG_MstpInstanceMask | (1u << slot));
  FE_SetConfigDigest(e.configId.digest);
  if (slot == 0) return;
  MstpTree& tree = e.trees[slot];
  tree.BridgeIdentifier.priority = static_cast<uint16_t>((tree.BridgeIdentifier.priority & 0xF000) | (msti & 0x0FFF));
  tree.BridgePriority.regionalRootId = tree.BridgePriority.designatedBridgeId = tree.BridgeIdentifier;
  tree.BridgeTimes = MstpTimes{e.settings.MaxHops, 0, 0, 0, 0};
  for (uint16_t p = 0; p < nports(); ++p) e.PortXstParam[p][slot].mstiId = msti;
  if (e.VG_MstpRunState != 2 || nports() == 0) return;
  MstpPortTree& first_port = e.PortXstParam[0][slot];
  first_port.reselect = 1;
  first_port.selected = 0;
  for (uint16_t p = 0; p < nports(); ++p) {
    MstpEvent ev = make_event(kMstpEvConfig, p, slot);
    FE_MSTP_PortInformationSM(&ev);
  }
  FL_MstpTransmitPending();
}

void FL_MstpMoveVlans(uint16_t slot, uint16_t first, uint16_t last, bool add) {
  MstpEngine& e = E();
  if (slot == 0 || slot >= kMstpSlots) return;
  for (uint32_t v = first; v <= last && v <= 4094; ++v) {
    set_vid(slot, static_cast<uint16_t>(v), add);
    set_vid(0, static_cast<uint16_t>(v), !add);
    stg_vlan(e.VG_MstpInstanceTable[slot].stgId, static_cast<uint16_t>(v), add);
  }
  FE_SetConfigDigest(e.configId.digest);
}

void FL_SetBridgePriority(uint16_t slot, uint32_t priority) {
  MstpEngine& e = E();
  if (slot >= kMstpSlots) return;
  MstpTree& tree = e.trees[slot];
  tree.BridgeIdentifier.priority =
      slot == 0 ? static_cast<uint16_t>(priority)
                : static_cast<uint16_t>((priority << 12) | (e.VG_MstpInstanceTable[slot].mstiId & 0x0FFF));
  tree.BridgePriority.regionalRootId = tree.BridgePriority.designatedBridgeId = tree.BridgeIdentifier;
  if (slot == 0) tree.BridgePriority.rootId = tree.BridgeIdentifier;
  if (e.VG_MstpRunState == 2) FL_MstpReselectTree(slot);
}

void FL_SetPortInstParam(uint16_t port, uint16_t slot, uint32_t priority, uint32_t internal_cost, uint32_t external_cost) {
  MstpEngine& e = E();
  if (port >= kMstpMaxPorts || slot >= kMstpSlots) return;
  MstpPortTree& t = e.PortXstParam[port][slot];
  if (internal_cost != 0xFFFFFFFFu) t.InternalPortPathCost = internal_cost;
  if (external_cost != 0xFFFFFFFFu && slot == 0) t.ExternalPortPathCost = external_cost;
  if (priority != 0xFFFFFFFFu) {
    t.portPriorityValue = static_cast<uint8_t>(priority);
    t.portId = slot == 0 ? static_cast<uint16_t>((t.portPriorityValue << 8) | (port + 1))
                         : static_cast<uint16_t>((t.portPriorityValue << 12) | (port + 1));
  }
  if (e.VG_MstpRunState != 2 || port >= nports()) return;
  t.reselect = 1;
  t.selected = 0;
  MstpEvent ev = make_event(kMstpEvConfig, port, slot);
  FE_MSTP_PortRoleSelectionSM(&ev);
  FL_MstpTransmitPending();
}

uint32_t FL_MstpRcvBpdu(uint16_t port, const uint8_t* bpdu, uint16_t len) {
  if (E().VG_MstpRunState != 2) return kMstpErrRcvRejected;
  if (port >= nports()) return kMstpErrRcvPort;
  MstpEvent ev = make_event(kMstpEvRcvBpdu, port, 0);
  ev.length = len;
  ev.data = const_cast<uint8_t*>(bpdu);
  const uint32_t rc = FE_MSTP_ReceiveSM(&ev);
  FL_MstpTransmitPending();
  return rc;
}
