// The RSTP configuration and status interface: engine-level functions with
// their checks and events, the bridge-0 convenience functions, and the
// "rstpconf" configuration item.
#include "stp/rstp_intf.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "stp/rstp_engine.h"

namespace {

const RstpPlatformOps& ops() { return rstp_engine()->ops; }

bool unchanged32(uint32_t v) { return v == kRstpUnchanged32; }

uint32_t now_s() { return ops().now_s != nullptr ? ops().now_s(ops().ctx) : 0; }

void set_hw_discarding(uint16_t port) {
  if (ops().set_port_state != nullptr) ops().set_port_state(ops().ctx, port, kRstpHwDiscarding);
}

// Root guard is what blocks the port: it holds received information that
// would make it the Root port.
bool root_guard_blocks(const RstpPort& P) {
  if (P.B_adminRootGuard == 0 || P.B_infoIs != kRstpInfoReceived || P.B_role == kRstpRoleDesignated) return false;
  RstpPriorityVector offered = P.B_portPriority;
  const uint64_t sum = static_cast<uint64_t>(offered.B_rootPathCost) + P.B_operPathCost;
  offered.B_rootPathCost = sum > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(sum);
  return FL_RstpComparePriority(offered, rstp_bridge(0).B_rootPriority) < 0;
}

void warn(const char* text) { event_logf(LOG_WARNING, LOGMOD_RSTP, "%s", text); }
void warn_value(const char* text, int32_t value) { event_logf(LOG_WARNING, LOGMOD_RSTP, "%s: %d", text, value); }

uint32_t check_bridge_param(uint8_t b, const RstpBridgeParamSet* p) {
  const RstpBridge& br = rstp_bridge(b);
  if (!unchanged32(p->priority) && (p->priority > 61440 || p->priority % 4096 != 0)) {
    warn("Verificar Parametros da Bridge: Prioridade da Bridge invalida");
    return kRstpErrBridgePriority;
  }
  const uint32_t fd = unchanged32(p->forwardDelay) ? br.B_bridgeFwdDelay >> 8 : p->forwardDelay;
  if (fd < 4 || fd > 30) {
    warn("Verificar Parametros da Bridge: fwdDelay fora do intervalo");
    return kRstpErrFwdDelay;
  }
  const uint32_t hello = unchanged32(p->helloTime) ? br.B_bridgeHelloTime >> 8 : p->helloTime;
  if (hello < 1 || hello > 10) {
    warn("Verificar Parametros da Bridge: hellotime fora do intervalo");
    return kRstpErrHello;
  }
  const uint32_t max_age = unchanged32(p->maxAge) ? br.B_bridgeTimes.B_maxAge >> 8 : p->maxAge;
  if (max_age < 6 || max_age > 40) {
    warn("Verificar Parametros da Bridge: maxAge fora do intervalo");
    return kRstpErrMaxAge;
  }
  const int32_t fv = p->forceVersion == kRstpUnchanged8 ? br.B_forceVersion : p->forceVersion;
  if (fv < 0 || fv > 2) {
    warn("Verificar Parametros da Bridge: forceVersion fora do intervalo");
    return kRstpErrForceVersion;
  }
  return 0;
}

uint32_t check_bridge_port(uint8_t b, uint16_t port) {
  if (b != 0) {
    warn_value("Verificar Parametros da Bridge: Num. da bridge invalido, valor", b);
    return kRstpErrBridgeNum;
  }
  if (port < 1 || port > kRstpMaxPorts) {
    warn_value("Verificar Parametros da Bridge:para num invalida, valor", port);
    return kRstpErrPortNum;
  }
  return 0;
}

// The port fields; unchanged markers pass.
uint32_t check_port_param(uint8_t b, uint16_t port, uint32_t cost, int32_t priority, int32_t edge,
                          int32_t admin_state, int32_t mac_enabled, int32_t p2p) {
  if (uint32_t rc = check_bridge_port(b, port); rc != 0) return rc;
  if (!unchanged32(cost) && cost > 200000000u) {
    warn_value("Verificar Parametros da Bridge: Path cost invalido, valor", static_cast<int32_t>(cost));
    return kRstpErrPathCost;
  }
  if (priority != kRstpUnchanged16 && (priority < 0 || priority > 240)) {
    warn_value("Verificar Parametros da Bridge: Prioridade da porta invalido, valor", priority);
    return kRstpErrPortPriority;
  }
  if (edge != kRstpUnchanged8 && edge != 0 && edge != 1) {
    warn_value("Verificar Parametros da Bridge: Admin Port Fast Port invalido, valor", edge);
    return kRstpErrEdge;
  }
  if (admin_state != kRstpUnchanged8 && admin_state != 0 && admin_state != 1) {
    warn_value("Verificar Parametros da Bridge: Estado da Porta Admin invalido, valor", admin_state);
    return kRstpErrAdminState;
  }
  if (mac_enabled != kRstpUnchanged8 && mac_enabled != 0 && mac_enabled != 1) {
    warn_value("Verificar Parametros da Bridge: MAC ativo invalido, valor", mac_enabled);
    return kRstpErrMacEnabled;
  }
  if (p2p != kRstpUnchanged8 && (p2p < 0 || p2p > 2)) {
    warn_value("Verificar Parametros da Bridge: P2P Admin invalido, valor", p2p);
    return kRstpErrP2P;
  }
  return 0;
}

uint32_t check_root_guard(uint8_t b, uint16_t port, int32_t root_guard) {
  if (uint32_t rc = check_bridge_port(b, port); rc != 0) return rc;
  if (root_guard != kRstpUnchanged8 && root_guard != 0 && root_guard != 1) {
    warn_value("Verificar Parametros da Bridge: Porta Admin Root Guard invalida, valor", root_guard);
    return kRstpErrRootGuard;
  }
  return 0;
}

void apply_bridge_param(uint8_t b, const RstpBridgeParamSet* p) {
  RstpBridge& br = rstp_bridge(b);
  if (!unchanged32(p->priority)) {
    br.B_bridgeId[0] = static_cast<uint8_t>(p->priority >> 8);
    br.B_bridgeId[1] = static_cast<uint8_t>(p->priority);
    std::memcpy(br.B_bridgePriority.B_rootId, br.B_bridgeId, 8);
    std::memcpy(br.B_bridgePriority.B_designatedBridgeId, br.B_bridgeId, 8);
  }
  if (!unchanged32(p->maxAge)) br.B_bridgeTimes.B_maxAge = static_cast<uint16_t>(p->maxAge << 8);
  if (!unchanged32(p->helloTime)) {
    br.B_bridgeHelloTime = static_cast<uint16_t>(p->helloTime << 8);
    br.B_bridgeTimes.B_helloTime = br.B_bridgeHelloTime;
  }
  if (!unchanged32(p->forwardDelay)) {
    br.B_bridgeFwdDelay = static_cast<uint16_t>(p->forwardDelay << 8);
    br.B_bridgeTimes.B_forwardDelay = br.B_bridgeFwdDelay;
  }
  if (p->forceVersion == 0 || p->forceVersion == 2) br.B_forceVersion = static_cast<uint8_t>(p->forceVersion);
}

struct Queue {
  std::unique_ptr<RstpCallQueue> q = std::make_unique<RstpCallQueue>();
  Queue() { FL_RstpCallQueueInit(q.get()); }
  RstpCallQueue* get() { return q.get(); }
  void drain() { FE_Rstp_RunCallQueue(q.get(), nullptr); }
};

bool running() { return rstp_engine()->running != 0; }

const char* gig_or_fe(uint16_t port, uint16_t* number) {
  const uint32_t n = rstp_engine()->numPorts;
  const uint32_t gig = board_info().gig_count;
  if (gig > 0 && gig <= n && port > n - gig) {
    *number = static_cast<uint16_t>(port - (n - gig));
    return "G";
  }
  *number = port;
  return "";
}

uint32_t secs(uint16_t t) { return t >> 8; }

}  // namespace

// ---- engine level -----------------------------------------------------------

uint32_t FE_Rstp_CreateBridge(uint8_t b, const RstpBridgeParamSet* param) {
  if (param == nullptr || b != 0) return kRstpErrBridgeNum;
  RstpLockGuard guard;
  if (uint32_t rc = check_bridge_param(b, param); rc != 0) return rc;
  if (rstp_bridge(b).B_enabled == 1) return kRstpErrBridgeExists;
  FL_RstpBridgeReset(b);
  apply_bridge_param(b, param);
  rstp_bridge(b).B_enabled = 1;
  return 0;
}

uint32_t FE_Rstp_SetBridgeParam(uint8_t b, const RstpBridgeParamSet* param) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (param == nullptr || b != 0) return kRstpErrBridgeNum;
  if (uint32_t rc = check_bridge_param(b, param); rc != 0) return rc;
  apply_bridge_param(b, param);
  RstpBridge& br = rstp_bridge(b);
  br.B_reselect = 1;
  Queue q;
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    br.ports[p].B_selected = 0;
    FE_Rstp_PortMigrateSM(b, p, q.get());
    q.drain();
  }
  FE_Rstp_PortRoleSelectionSM(b, q.get());
  q.drain();
  return 0;
}

uint32_t FE_Rstp_GetBridgeInfo(uint8_t b, RstpBridgeInfo* out) {
  RstpLockGuard guard;
  if (!running() || b != 0) return kRstpErrNotRunning;
  const RstpBridge& br = rstp_bridge(b);
  std::memset(out, 0, sizeof(*out));
  out->priority = static_cast<uint32_t>((br.B_bridgeId[0] << 8) | br.B_bridgeId[1]);
  out->maxAge = secs(br.B_bridgeTimes.B_maxAge);
  out->helloTime = secs(br.B_bridgeHelloTime);
  out->forwardDelay = secs(br.B_bridgeFwdDelay);
  out->forceVersion = br.B_forceVersion;
  std::memcpy(out->bridgeId, br.B_bridgeId, 8);
  std::memcpy(out->rootId, br.B_rootPriority.B_rootId, 8);
  const uint32_t now = now_s();
  out->timeSinceTc = now >= br.B_tcTime ? now - br.B_tcTime : 0;
  out->tcCount = br.B_tcCount;
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
    if (br.ports[p].B_tcWhile != 0) out->tcInProgress = 1;
  }
  out->rootPathCost = br.B_rootPriority.B_rootPathCost;
  out->rootPortId = static_cast<uint16_t>((br.B_rootPriority.B_bridgePortId[0] << 8) |
                                          br.B_rootPriority.B_bridgePortId[1]);
  if (br.B_rootPortId == 0) out->rootPortId = 0;
  out->rootMaxAge = secs(br.B_rootTimes.B_maxAge);
  out->rootHelloTime = secs(br.B_rootTimes.B_helloTime);
  out->rootForwardDelay = secs(br.B_rootTimes.B_forwardDelay);
  out->holdTime = 3;
  return 0;
}

uint32_t FE_Rstp_CreatePort(uint8_t b, uint16_t port, const RstpPortCreateParam* param) {
  if (param == nullptr) return kRstpErrPortNum;
  RstpLockGuard guard;
  if (uint32_t rc = check_port_param(b, port, param->adminPathCost, param->priority, param->adminEdge,
                                     param->adminState, param->macEnabled, param->adminP2P);
      rc != 0) {
    return rc;
  }
  RstpBridge& br = rstp_bridge(b);
  if (br.B_enabled == 0) return kRstpErrNotRunning;
  if (br.ports[port].B_created != 0) return kRstpErrPortExists;
  FL_RstpInitPortVars(b, port);
  RstpPort& P = br.ports[port];
  P.B_portEnabled = 0;
  P.B_portId[0] = static_cast<uint8_t>(param->priority);
  P.B_adminPathCost = param->adminPathCost;
  P.B_operPathCost = param->adminPathCost != 0 ? param->adminPathCost : 200000000u;
  switch (param->adminP2P) {
    case 0:
      P.B_adminP2P = P.B_operP2P = 1;
      break;
    case 1:
      P.B_adminP2P = P.B_operP2P = 0;
      break;
    default:
      P.B_adminP2P = 2;
      P.B_operP2P = ops().full_duplex != nullptr ? ops().full_duplex(ops().ctx, port) : 1;
      break;
  }
  P.B_adminEdge = P.B_operEdge = param->adminEdge != 0 ? 1 : 0;
  P.B_macEnabled = param->macEnabled != 0 ? 1 : 0;
  if (param->adminState == 0) {
    P.B_adminState = 0;
    P.B_portEnabled = 0;
  } else {
    P.B_adminState = 1;
    P.B_portEnabled = (P.B_macOperational != 0 && P.B_macEnabled != 0) ? 1 : 0;
  }
  if (P.B_portEnabled == 0) P.B_updtInfo = 1;
  FL_RstpPortListAdd(b, port);
  P.B_created = 1;
  Queue q;
  FE_Rstp_PortMigrateSM(b, port, q.get());
  FE_Rstp_PortInformationSM(b, port, nullptr, q.get());
  q.drain();
  return 0;
}

uint32_t FE_Rstp_SetPortParam(uint8_t b, uint16_t port, const RstpPortParamSet* param) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (param == nullptr) return kRstpErrPortNum;
  const uint32_t rc_port = check_port_param(b, port, param->adminPathCost, param->priority, param->adminEdge,
                                            kRstpUnchanged8, param->macEnabled, param->adminP2P);
  const uint32_t rc_rg = check_root_guard(b, port, param->rootGuard);
  if (rc_port != 0) return rc_port;
  if (rc_rg != 0) return rc_rg;
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  if (P.B_created == 0) return kRstpErrNoPort;

  if (!unchanged32(param->adminPathCost)) {
    P.B_adminPathCost = param->adminPathCost;
    P.B_operPathCost = param->adminPathCost != 0 ? param->adminPathCost : FE_Rstp_GetAutoPathCost(port);
    event_logf(LOG_INFO, LOGMOD_RSTP, "%s: %d", "Conf. param de porta: Admin Path Cost, Valor",
               static_cast<int32_t>(param->adminPathCost));
  }
  if (param->priority != kRstpUnchanged16) {
    const uint8_t prio = static_cast<uint8_t>(param->priority);
    P.B_portId[0] = prio;
    if (std::memcmp(P.B_portPriority.B_designatedBridgeId, br.B_bridgeId, 8) == 0 &&
        std::memcmp(P.B_portId, P.B_portPriority.B_designatedPortId, 2) < 0) {
      std::memcpy(P.B_portPriority.B_designatedPortId, P.B_portId, 2);
    }
    P.B_portPriority.B_bridgePortId[0] = prio;
    event_logf(LOG_INFO, LOGMOD_RSTP, "%s: %d", "Conf. param de porta: Prioridade da porta, valor:", param->priority);
  }
  if (param->adminEdge != kRstpUnchanged8) {
    P.B_adminEdge = param->adminEdge != 0 ? 1 : 0;
    P.B_rcvdMsg = 0;
    P.B_edgeState = 0;
    FE_Rstp_EdgeSM(b, port);
    event_logf(LOG_INFO, LOGMOD_RSTP, P.B_adminEdge != 0 ? "%s: TRUE" : "%s: FALSE",
               "Conf. param de porta: Admin Ponto Fast Ponto,valor");
  }
  if (param->rootGuard != kRstpUnchanged8) {
    P.B_adminRootGuard = param->rootGuard != 0 ? 1 : 0;
    P.B_rcvdMsg = 0;
    P.B_edgeState = 0;
    FE_Rstp_EdgeSM(b, port);
    if (P.B_adminRootGuard == 1) {
      event_logf(LOG_INFO, LOGMOD_RSTP, "%s", "Conf. param de porta: Porta Admin Root Guard, valor: VERDADEIRO");
    }
  }
  if (param->macEnabled != kRstpUnchanged8) {
    P.B_macEnabled = param->macEnabled != 0 ? 1 : 0;
    event_logf(LOG_INFO, LOGMOD_RSTP, P.B_macEnabled != 0 ? "%s : TRUE" : "%s: FALSE",
               "Conf. param de porta: MAC ativado, valor: VERDADEIRO");
  }
  if (param->adminP2P != kRstpUnchanged8) {
    const char* text = "Conf. param de porta: Admin Ponto a Ponto, valor: FALSO";
    if (param->adminP2P == 0) {
      P.B_adminP2P = P.B_operP2P = 1;
      event_logf(LOG_INFO, LOGMOD_RSTP, "%s: TRUE", text);
    } else if (param->adminP2P == 1) {
      P.B_adminP2P = P.B_operP2P = 0;
      event_logf(LOG_INFO, LOGMOD_RSTP, "%s: FALSE", text);
    } else {
      P.B_adminP2P = 2;
      P.B_operP2P = ops().full_duplex != nullptr ? ops().full_duplex(ops().ctx, port) : 1;
      event_logf(LOG_INFO, LOGMOD_RSTP, "%s: AUTO", text);
    }
  }
  br.B_reselect = 1;
  P.B_selected = 0;
  Queue q;
  FE_Rstp_PortRoleSelectionSM(b, q.get());
  q.drain();
  return 0;
}

uint32_t FE_Rstp_GetPortEntry(uint8_t b, uint16_t port, RstpPortEntry* out) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (b != 0 || port < 1 || port > kRstpMaxPorts || out == nullptr) return kRstpErrNoPort;
  const RstpPort& P = rstp_port(b, port);
  if (P.B_created == 0) return kRstpErrNoPort;
  std::memset(out, 0, sizeof(*out));
  out->adminPathCost = P.B_adminPathCost;
  out->priority = P.B_portId[0];
  out->adminEdge = static_cast<uint8_t>(P.B_adminEdge);
  out->macEnabled = static_cast<uint8_t>(P.B_macEnabled);
  out->adminP2P = P.B_adminP2P == 1 ? 0 : (P.B_adminP2P == 0 ? 1 : 2);
  out->operPathCost = P.B_operPathCost;
  const uint32_t now = now_s();
  out->uptime = now >= P.B_createTime ? now - P.B_createTime : 0;
  if (P.B_portEnabled == 0) {
    out->state = 0;
  } else if (P.B_forwarding != 0) {
    out->state = 3;
  } else if (P.B_learning != 0) {
    out->state = 2;
  } else {
    out->state = 4;
  }
  std::memcpy(out->portId, P.B_portId, 2);
  std::memcpy(out->designatedRoot, P.B_portPriority.B_rootId, 8);
  out->designatedCost = P.B_role == kRstpRoleDesignated ? P.B_designatedPriority.B_rootPathCost
                                                         : P.B_portPriority.B_rootPathCost;
  std::memcpy(out->designatedBridge, P.B_portPriority.B_designatedBridgeId, 8);
  std::memcpy(out->designatedPort, P.B_portPriority.B_designatedPortId, 2);
  out->tcAck = static_cast<uint8_t>(P.B_tcAck);
  out->operEdge = static_cast<uint8_t>(P.B_operEdge);
  out->linkUp = static_cast<uint8_t>(P.B_macOperational);
  out->operP2P = static_cast<uint8_t>(P.B_operP2P);
  out->protocol = P.B_sendRSTP != 0 ? 2 : 0;
  out->role = P.B_role;
  return 0;
}

uint32_t FE_Rstp_DeletePort(uint8_t b, uint16_t port) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (b != 0 || port < 1 || port > kRstpMaxPorts) return kRstpErrNoPort;
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  if (P.B_created == 0) return kRstpErrNoPort;
  FL_RstpPortListRemove(b, port);
  P.B_portEnabled = 0;
  P.B_created = 0;
  P.B_adminState = 0;
  br.B_reselect = 1;
  Queue q;
  FE_Rstp_PortRoleSelectionSM(b, q.get());
  q.drain();
  uint16_t number = 0;
  const char* g = gig_or_fe(port, &number);
  if (g[0] != '\0') {
    event_logf(LOG_INFO, LOGMOD_RSTP, "RSTP %s G%d %s Done", "portas", number, "Desativado");
  } else {
    event_logf(LOG_INFO, LOGMOD_RSTP, "RSTP %s %d %s Done", "portas", number, "Desativado");
  }
  return 0;
}

uint32_t FE_Rstp_PortMcheck(uint8_t b, uint16_t port) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (b != 0 || port < 1 || port > kRstpMaxPorts || rstp_port(b, port).B_created == 0) return kRstpErrNoPort;
  if (rstp_bridge(b).B_forceVersion < 2) return kRstpErrMcheck;
  rstp_port(b, port).B_mcheck = 1;
  Queue q;
  FE_Rstp_PortMigrateSM(b, port, q.get());
  q.drain();
  return 0;
}

uint32_t FE_Rstp_SetPortAdminState(uint8_t b, uint16_t port, uint32_t state) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (b != 0 || port < 1 || port > kRstpMaxPorts || rstp_port(b, port).B_created == 0) return kRstpErrNoPort;
  RstpPort& P = rstp_port(b, port);
  if (P.B_adminState == state) return kRstpErrSameState;
  P.B_adminState = state;
  P.B_portEnabled = state == 1 ? P.B_macOperational : 0;
  Queue q;
  FE_Rstp_PortMigrateSM(b, port, q.get());
  FE_Rstp_PortInformationSM(b, port, nullptr, q.get());
  q.drain();
  return 0;
}

namespace {

void link_change(uint8_t b, uint16_t port, uint32_t up) {
  RstpPort& P = rstp_port(b, port);
  if (P.B_created == 0) return;
  bool changed = false;
  if (up == 0) {
    // A port that is not MAC-operational discards (802.1D-2004 17.13).
    set_hw_discarding(port);
    if (P.B_macOperational != 0) {
      P.B_portEnabled = 0;
      P.B_macOperational = 0;
      FE_Rstp_EdgeSM(b, port);
      changed = true;
    }
  } else if (P.B_macOperational == 0) {
    P.B_macOperational = 1;
    if (P.B_macEnabled != 0 && P.B_adminState != 0) {
      changed = true;
      P.B_portEnabled = 1;
      P.B_begin = 1;
      FE_Rstp_PortStateTransitionSM(b, port, nullptr);
      FE_Rstp_PortRoleTransitionSM(b, port, nullptr);
      FE_Rstp_TopologyChangeSM(b, port, nullptr);
      FE_Rstp_PortMigrateSM(b, port, nullptr);
      FE_Rstp_PortTransmitSM(b, port, nullptr);
      FE_Rstp_PortInformationSM(b, port, nullptr, nullptr);
      FE_Rstp_EdgeSM(b, port);
      P.B_begin = 0;
    }
  }
  if (changed) {
    Queue q;
    FE_Rstp_PortMigrateSM(b, port, q.get());
    q.drain();
    FE_Rstp_PortInformationSM(b, port, nullptr, q.get());
    q.drain();
    FE_Rstp_EdgeSM(b, port);
  }
}

}  // namespace

void FE_Rstp_PortLinkChange(uint8_t b, uint16_t port, uint32_t up) {
  RstpLockGuard guard;
  if (!running() || b != 0 || port < 1 || port > kRstpMaxPorts) return;
  link_change(b, port, up);
}

bool FE_Rstp_PortTakeOver(uint8_t b, uint16_t from, uint16_t to) {
  RstpLockGuard guard;
  if (!running() || b != 0 || from == to || from < 1 || from > kRstpMaxPorts || to < 1 || to > kRstpMaxPorts) {
    return false;
  }
  RstpPort& F = rstp_port(b, from);
  RstpPort& T = rstp_port(b, to);
  if (F.B_created == 0 || T.B_created == 0 || F.B_macOperational == 0) return false;
  // The bridge port goes on: its machines' states, timers and information
  // move to `to`, which keeps its own identifier and settings. Nothing runs
  // for `to`, so the trunk's ports never pass through discarding.
  FL_RstpClearReRoot(b, to);
  const RstpPort own = T;
  T = F;
  T.B_created = own.B_created;
  T.B_createTime = own.B_createTime;
  std::memcpy(T.B_portId, own.B_portId, 2);
  T.B_adminEdge = own.B_adminEdge;
  T.B_adminRootGuard = own.B_adminRootGuard;
  T.B_adminP2P = own.B_adminP2P;
  T.B_macEnabled = own.B_macEnabled;
  T.B_adminState = own.B_adminState;
  T.B_adminPathCost = own.B_adminPathCost;
  T.B_operPathCost = own.B_operPathCost;
  T.B_mcheck = own.B_mcheck;
  T.B_reRoot = 0;
  if (F.B_reRoot != 0) FL_RstpSetReRoot(b, to);
  // Received information was received on `to` from now on; the vectors
  // this bridge sends are worked out again with `to`'s identifier below.
  std::memcpy(T.B_portPriority.B_bridgePortId, T.B_portId, 2);
  std::memcpy(T.B_msgPriority.B_bridgePortId, T.B_portId, 2);
  RstpBridge& br = rstp_bridge(b);
  br.B_reselect = 1;
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) br.ports[p].B_selected = 0;
  // `from` stands for nothing now: it goes down, and the role selection that
  // follows gives `to` the role `from` had.
  link_change(b, from, 0);
  Queue q;
  FE_Rstp_PortRoleSelectionSM(b, q.get());
  q.drain();
  if (ops().set_port_state != nullptr) {
    const uint32_t state = T.B_forwarding != 0 ? kRstpHwForwarding
                           : T.B_learning != 0 ? kRstpHwLearning
                                               : kRstpHwDiscarding;
    ops().set_port_state(ops().ctx, to, state);
  }
  return true;
}

void FE_Rstp_TickAll() {
  RstpLockGuard guard;
  if (!running() || rstp_bridge(0).B_enabled == 0) return;
  RstpBridge& br = rstp_bridge(0);
  for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) FE_Rstp_PortTimerSM(0, p);
  FL_RstpRapidAgeingTick(0);
}

// ---- bridge 0 ---------------------------------------------------------------

namespace {

template <typename F>
int bridge_value(uint16_t* out, F pick) {
  RstpBridgeInfo info{};
  *out = FE_Rstp_GetBridgeInfo(0, &info) == 0 ? static_cast<uint16_t>(pick(info)) : 0;
  return 0;
}

uint32_t set_bridge_field(uint32_t RstpBridgeParamSet::*field, uint32_t value) {
  RstpBridgeParamSet p{kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged8};
  p.*field = value;
  return FE_Rstp_SetBridgeParam(0, &p);
}

}  // namespace

int FE_Rstp_GetBridgePriority(uint16_t* out) { return bridge_value(out, [](auto& i) { return i.priority; }); }
int FE_Rstp_GetMaxAge(uint16_t* out) { return bridge_value(out, [](auto& i) { return i.maxAge; }); }
int FE_Rstp_GetHelloTime(uint16_t* out) { return bridge_value(out, [](auto& i) { return i.helloTime; }); }
int FE_Rstp_GetForwardDelay(uint16_t* out) { return bridge_value(out, [](auto& i) { return i.forwardDelay; }); }
int FE_Rstp_GetForceVersion(uint16_t* out) { return bridge_value(out, [](auto& i) { return i.forceVersion; }); }
int FE_Rstp_GetRootMaxAge(uint16_t* out) { return bridge_value(out, [](auto& i) { return i.rootMaxAge; }); }
int FE_Rstp_GetRootForwardDelay(uint16_t* out) {
  return bridge_value(out, [](auto& i) { return i.rootForwardDelay; });
}

int FE_Rstp_GetRootIdText(char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  RstpBridgeInfo info{};
  if (FE_Rstp_GetBridgeInfo(0, &info) != 0) {
    out[0] = '\0';
    return 0;
  }
  const uint8_t* r = info.rootId;
  std::snprintf(out, size, "%5u-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>((r[0] << 8) | r[1]), r[2], r[3],
                r[4], r[5], r[6], r[7]);
  return 0;
}

uint32_t FE_Rstp_SetBridgePriority(uint32_t value) { return set_bridge_field(&RstpBridgeParamSet::priority, value); }
uint32_t FE_Rstp_SetMaxAge(uint32_t value) { return set_bridge_field(&RstpBridgeParamSet::maxAge, value); }
uint32_t FE_Rstp_SetHelloTime(uint32_t value) { return set_bridge_field(&RstpBridgeParamSet::helloTime, value); }
uint32_t FE_Rstp_SetForwardDelay(uint32_t value) {
  return set_bridge_field(&RstpBridgeParamSet::forwardDelay, value);
}
uint32_t FE_Rstp_SetForceVersion(uint32_t value) {
  RstpBridgeParamSet p{kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged32,
                       static_cast<int8_t>(value & 0xff)};
  return FE_Rstp_SetBridgeParam(0, &p);
}

int FE_Rstp_GetMemberPorts(uint8_t* bitmap) {
  RstpLockGuard guard;
  const uint32_t n = rstp_engine()->numPorts;
  std::memset(bitmap, 0, (n + 7) / 8);
  for (uint32_t p = 1; p <= n && p <= kRstpMaxPorts; ++p) {
    if (rstp_port(0, static_cast<uint16_t>(p)).B_created != 0) bitmap[(p - 1) / 8] |= static_cast<uint8_t>(1u << ((p - 1) % 8));
  }
  return 0;
}

int FL_RstpAddPort(uint8_t b, uint16_t port) {
  const RstpPortCreateParam param{port, 128, 0, 2, 0, 1, 1};
  const uint32_t rc = FE_Rstp_CreatePort(b, port, &param);
  uint16_t number = 0;
  const bool gig = gig_or_fe(port, &number)[0] != '\0';
  if (rc == 0) {
    if (gig) {
      event_logf(LOG_INFO, LOGMOD_RSTP, "RSTP Port G%d Creation Done", number);
    } else {
      event_logf(LOG_INFO, LOGMOD_RSTP, "RSTP Port %d Creation Done", number);
    }
    return 0;
  }
  if (gig) {
    event_logf(LOG_WARNING, LOGMOD_RSTP, "RSTP Porta G%d falha na criacao", number);
  } else {
    event_logf(LOG_WARNING, LOGMOD_RSTP, "RSTP %s %d %s", "portas", number, "Falha na criacao");
  }
  return -1;
}

namespace {

// Adds or removes one port; true when its member flag changed.
bool change_member(uint16_t port, uint32_t add) {
  RstpLockGuard guard;
  uint8_t& flag = rstp_engine()->member[port];
  if (add != 0 && flag != 1) {
    if (FL_RstpAddPort(0, port) != 0) return false;
    flag = 1;
    return true;
  }
  if (add == 0 && flag != 0) {
    if (FE_Rstp_DeletePort(0, port) != 0) return false;
    flag = 0;
    return true;
  }
  return false;
}

void refresh_ports() {
  if (ops().refresh_ports != nullptr) ops().refresh_ports(ops().ctx);
}

}  // namespace

int FE_Rstp_SetMemberPorts(const uint8_t* bitmap, uint32_t add) {
  const uint32_t n = rstp_engine()->numPorts;
  bool changed = false;
  for (uint32_t p = 1; p <= n && p <= kRstpMaxPorts; ++p) {
    if ((bitmap[(p - 1) / 8] & (1u << ((p - 1) % 8))) == 0) continue;
    if (change_member(static_cast<uint16_t>(p), add)) changed = true;
  }
  if (changed) refresh_ports();
  return 0;
}

int FE_Rstp_SetPortMember(uint8_t port, uint32_t member) {
  if (port < 1 || port > rstp_engine()->numPorts) return 0;
  if (change_member(port, member)) refresh_ports();
  return 0;
}

int FE_Rstp_GetPortMember(uint8_t port, uint32_t* out) {
  if (port == 0 || port > rstp_engine()->numPorts) return -1;
  *out = rstp_engine()->member[port] == 1 ? 1 : 0;
  return 0;
}

uint32_t FE_Rstp_GetNumPorts() { return rstp_engine()->numPorts; }

uint32_t FE_Rstp_GetPortInfo(uint16_t port, void* out, uint32_t field, size_t out_size) {
  RstpLockGuard guard;
  if (!running()) return kRstpErrNotRunning;
  if (port < 1 || port > kRstpMaxPorts) return kRstpErrNoPort;
  uint16_t rec = port;
  if (ops().record_port != nullptr) rec = ops().record_port(ops().ctx, port);
  if (rec < 1 || rec > kRstpMaxPorts) rec = port;
  const RstpPort& P = rstp_port(0, rec);
  if (P.B_created == 0) return kRstpErrNoPort;
  const bool up = ops().port_up != nullptr ? ops().port_up(ops().ctx, port) != 0 : P.B_macOperational != 0;
  auto text = [&](const char* t) {
    if (out != nullptr && out_size > 0) std::snprintf(static_cast<char*>(out), out_size, "%s", t);
  };
  auto word = [&](uint32_t v) {
    if (out != nullptr && out_size >= sizeof(uint32_t)) std::memcpy(out, &v, sizeof(v));
  };
  switch (field) {
    case 0:
      text(up && P.B_portEnabled != 0 && P.B_forwarding != 0  ? "Encaminhando"
           : up && P.B_portEnabled != 0 && P.B_learning != 0 ? "Aprendendo"
                                                             : "Descartando");
      break;
    case 1:
      word(P.B_operPathCost);
      break;
    case 2:
      word(P.B_operP2P);
      break;
    case 3:
      word(P.B_operEdge);
      break;
    case 4:
      word(P.B_operRootGuard);
      break;
    case 5: {
      const char* role = "Desativada";
      if (up) {
        switch (P.B_role) {
          case kRstpRoleRoot:
            role = "Root";
            break;
          case kRstpRoleDesignated:
            role = "Designada";
            break;
          case kRstpRoleAlternate:
            role = "Substituta";
            break;
          case kRstpRoleBackup:
            role = "Backup";
            break;
          default:
            break;
        }
      }
      text(role);
      break;
    }
    case 6:
      word(P.B_portId[0]);
      break;
    case 7:
      word(P.B_adminPathCost);
      break;
    case 8:
      word(P.B_adminP2P == 1 ? 0 : P.B_adminP2P == 0 ? 1 : P.B_adminP2P == 2 ? 2 : 0);
      break;
    case 9:
      word(P.B_adminEdge);
      break;
    case 10:
      word(P.B_adminRootGuard);
      break;
    case 11:
      word(up && root_guard_blocks(P) ? 1 : 0);
      break;
    default:
      break;
  }
  return 0;
}

uint32_t rstp_port_info(uint16_t port, uint32_t field) {
  uint32_t v = 0;
  FE_Rstp_GetPortInfo(port, &v, field, sizeof(v));
  return v;
}

bool rstp_port_member(uint32_t port) {
  uint32_t m = 0;
  return port <= 0xff && FE_Rstp_GetPortMember(static_cast<uint8_t>(port), &m) == 0 && m == 1;
}

namespace {

uint32_t set_port_field(uint16_t port, RstpPortParamSet p) { return FE_Rstp_SetPortParam(0, port, &p); }

RstpPortParamSet all_unchanged() {
  return RstpPortParamSet{kRstpUnchanged32, kRstpUnchanged16, kRstpUnchanged8,
                          kRstpUnchanged8,  kRstpUnchanged8,  kRstpUnchanged8};
}

}  // namespace

int32_t FE_Rstp_SetPortPriority(uint16_t port, uint32_t priority) {
  if (priority % 16 != 0) return -1;
  RstpPortParamSet p = all_unchanged();
  p.priority = priority > 0x7fff ? 0x7fff : static_cast<int16_t>(priority);
  return static_cast<int32_t>(set_port_field(port, p));
}

uint32_t FE_Rstp_SetPortPathCost(uint16_t port, uint32_t cost) {
  RstpPortParamSet p = all_unchanged();
  // The unchanged marker is no cost an operator can give; let it fail the check.
  p.adminPathCost = cost == kRstpUnchanged32 ? cost - 1 : cost;
  return set_port_field(port, p);
}

uint32_t FE_Rstp_SetPortAdminEdge(uint16_t port, uint32_t edge) {
  RstpPortParamSet p = all_unchanged();
  p.adminEdge = edge != 0 ? 1 : 0;
  return set_port_field(port, p);
}

uint32_t FE_Rstp_SetPortRootGuard(uint16_t port, uint32_t on) {
  RstpPortParamSet p = all_unchanged();
  p.rootGuard = on != 0 ? 1 : 0;
  return set_port_field(port, p);
}

uint32_t FE_Rstp_SetPortAdminP2P(uint16_t port, uint32_t p2p) {
  RstpPortParamSet p = all_unchanged();
  p.adminP2P = p2p > 127 ? 127 : static_cast<int8_t>(p2p);
  return set_port_field(port, p);
}

int FE_Rstp_Mcheck(uint32_t port) {
  if (port != 0) {
    FE_Rstp_PortMcheck(0, static_cast<uint16_t>(port));
    return 0;
  }
  for (uint32_t p = 1; p <= rstp_engine()->numPorts; ++p) FE_Rstp_PortMcheck(0, static_cast<uint16_t>(p));
  return 0;
}

uint32_t FE_Rstp_GetAutoPathCost(uint16_t port) {
  return ops().auto_path_cost != nullptr ? ops().auto_path_cost(ops().ctx, port) : 200000u;
}

uint32_t FE_Rstp_PathCostFromSpeed(uint32_t speed) {
  if (speed <= 9) return 20000000;
  if (speed <= 10) return 2000000;
  if (speed <= 100) return 200000;
  if (speed <= 1000) return 20000;
  if (speed <= 10000) return 2000;
  if (speed <= 100000) return 200;
  if (speed <= 1000000) return 20;
  if (speed <= 10000000) return 2;
  return 1;
}

uint32_t FL_RstpStartEngine(uint32_t n) {
  RstpEngine* e = rstp_engine();
  if (n > kRstpMaxPorts) n = kRstpMaxPorts;
  {
    RstpLockGuard guard;
    e->running = 0;
    rstp_bridge(0).B_enabled = 0;
    e->numPorts = n;
  }
  const RstpBridgeParamSet defaults{32768, 20, 2, 15, 2};
  if (uint32_t rc = FE_Rstp_CreateBridge(0, &defaults); rc != 0) return rc;
  for (uint32_t p = 1; p <= n; ++p) {
    const RstpPortCreateParam port_defaults{static_cast<uint16_t>(p), 128, 0, 2, 0, 1, 1};
    FE_Rstp_CreatePort(0, static_cast<uint16_t>(p), &port_defaults);
  }
  {
    RstpLockGuard guard;
    e->running = 1;
  }
  for (uint32_t p = 1; p <= n; ++p) {
    const uint16_t port = static_cast<uint16_t>(p);
    if (rstp_port(0, port).B_created == 0) continue;
    if (ops().link_up != nullptr && ops().link_up(ops().ctx, port) != 0) {
      FE_Rstp_PortLinkChange(0, port, 1);
    } else {
      // Until its link comes up and the machines take it over, a port
      // discards: a loop cable plugged between two such ports must not storm.
      RstpLockGuard guard;
      set_hw_discarding(port);
    }
  }
  return 0;
}

void FL_RstpStopEngine() {
  RstpLockGuard guard;
  RstpEngine* e = rstp_engine();
  if (e->running == 0) return;
  e->running = 0;
  rstp_bridge(0).B_enabled = 0;
  FL_RstpRapidAgeingEnd(0);
}
