// The call queue through which the RSTP machines ask for each other, and
// its dispatch.
#include <cstring>

#include "core/log/event_log.h"
#include "platform/kit/sal.h"
#include "stp/rstp_engine.h"

namespace {

RstpEngine g_switch_engine{};
RstpEngine* g_engine = &g_switch_engine;

void check(bool ok, const char* expr, int line) {
  if (!ok) sal_assert(expr, "rstp_sm", line);
}

}  // namespace

RstpEngine* rstp_engine() { return g_engine; }
void rstp_engine_use(RstpEngine* engine) { g_engine = engine != nullptr ? engine : &g_switch_engine; }

void rstp_engine_reset(RstpEngine* engine, const RstpPlatformOps& ops) {
  std::memset(static_cast<void*>(engine), 0, sizeof(*engine));
  engine->ops = ops;
}

void rstp_lock() {
  const RstpPlatformOps& o = g_engine->ops;
  if (o.lock != nullptr) o.lock(o.ctx);
}

void rstp_unlock() {
  const RstpPlatformOps& o = g_engine->ops;
  if (o.unlock != nullptr) o.unlock(o.ctx);
}

void FL_RstpCallQueueInit(RstpCallQueue* q) {
  q->head = 0;
  q->tail = 0;
  q->full_reported = false;
}

void FL_RstpCallQueuePut(RstpCallQueue* q, uint32_t allPorts, uint8_t b, uint16_t port, uint32_t machine) {
  if (q == nullptr) return;
  const uint16_t next = static_cast<uint16_t>((q->tail + 1) % kRstpCallQueueSize);
  if (next == q->head) {
    // The machines whose calls are lost catch up on their next trigger.
    if (!q->full_reported) {
      q->full_reported = true;
      event_logf(LOG_ERROR, LOGMOD_RSTP, "%s", "Fila de chamadas do RSTP esta cheia");
    }
    return;
  }
  q->slots[next] = RstpCallEntry{allPorts, b, port, machine};
  q->tail = next;
}

bool FL_RstpCallQueueGet(RstpCallQueue* q, RstpCallEntry* out) {
  if (q->head == q->tail) return false;
  q->head = static_cast<uint16_t>((q->head + 1) % kRstpCallQueueSize);
  *out = q->slots[q->head];
  return true;
}

void FE_Rstp_RunCallQueue(RstpCallQueue* q, const void* arg) {
  check(q != nullptr, "PF_CallQueue != ((void *)0)", __LINE__);
  RstpCallEntry VL_Machine{};
  while (FL_RstpCallQueueGet(q, &VL_Machine)) {
    check(VL_Machine.B_bNum == 0 && rstp_bridge(VL_Machine.B_bNum).B_enabled != 0,
          "VG_RstpBridge[VL_Machine.B_bNum].B_enabled", __LINE__);
    RstpBridge& br = rstp_bridge(VL_Machine.B_bNum);
    if (VL_Machine.B_allPorts == 0) {
      FL_RstpDispatch(VL_Machine.B_bNum, VL_Machine.B_portNum, VL_Machine.B_machine, arg, q);
      continue;
    }
    for (uint16_t p = br.B_portListHead; p != 0; p = br.B_portNext[p]) {
      if (br.ports[p].B_portEnabled != 0 && p != VL_Machine.B_portNum) {
        FL_RstpDispatch(VL_Machine.B_bNum, p, VL_Machine.B_machine, arg, q);
      }
    }
  }
}

void FL_RstpDispatch(uint8_t b, uint16_t port, uint32_t machine, const void* arg, RstpCallQueue* q) {
  check(machine != EN_SM_PTMR, "VF_Machine != EN_SM_PTMR", __LINE__);
  switch (machine) {
    case EN_SM_PIM:
      FE_Rstp_PortInformationSM(b, port, arg, q);
      break;
    case EN_SM_PRS:
      FE_Rstp_PortRoleSelectionSM(b, q);
      break;
    case EN_SM_PRT:
      FE_Rstp_PortRoleTransitionSM(b, port, q);
      break;
    case EN_SM_PST:
      FE_Rstp_PortStateTransitionSM(b, port, q);
      break;
    case EN_SM_TCM:
      FE_Rstp_TopologyChangeSM(b, port, q);
      break;
    case EN_SM_PPM:
      FE_Rstp_PortMigrateSM(b, port, q);
      break;
    case EN_SM_PTX:
      FE_Rstp_PortTransmitSM(b, port, q);
      break;
    default:
      break;
  }
}
