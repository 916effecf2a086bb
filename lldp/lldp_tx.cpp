// The LLDP transmit machine, its timers, the two LLDPDUs the switch builds
// and the frame that carries them.
#include <cstring>
#include <initializer_list>

#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_tlv.h"

namespace {

constexpr uint8_t kLldpMulticast[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};

void* port_arg(uint16_t port) { return reinterpret_cast<void*>(uintptr_t{port}); }
uint16_t arg_port(void* arg) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(arg)); }

bool transmits(uint32_t admin) { return admin == LLDP_ADMIN_TX_ONLY || admin == LLDP_ADMIN_TX_RX; }

// The common body of the four transmit timers.
void tx_timeout(wpTimer* timer, uint16_t port, LldpTimer LldpPortMachine::*field, uint32_t kind,
                const char* fn, const char* stale, const char* alloc_failed, const char* queue_failed) {
  {
    LldpLock lock;
    if (port >= g_lldp.port_count || g_lldp.machines[port].*field != timer) {
      FG_LLDP_DebugPrintf(1, stale, fn, port);
      return;
    }
    lldp_timer_delete(timer);
    g_lldp.machines[port].*field = nullptr;
  }
  lldp_queue_event(kind, port, 0, fn, alloc_failed, queue_failed);
}

void FL_LLDP_TxTtrTimeoutHandler(wpTimer* timer, void* arg) {
  tx_timeout(timer, arg_port(arg), &LldpPortMachine::tx_ttr, TXFRAME, __func__,
             "%s: Un-recognized TTR timer expired on Port(%d)\n", "%s: Allocation for TXFRAME event Failed on Port(%d)\n",
             "%s: Enqueue TXFRAME event failed on Port(%d)\n");
}

void FL_LLDP_TxDelayTimeoutHandler(wpTimer* timer, void* arg) {
  tx_timeout(timer, arg_port(arg), &LldpPortMachine::tx_delay, TXFRAME, __func__,
             "%s: Un-recognized Delay timer expired on Port(%d)\n",
             "%s: Allocation for TXFRAME event Failed on Port(%d)\n", "%s: Enqueue TXFRAME event failed on Port(%d)\n");
}

void FL_LLDP_ShutdownTimeoutHandler(wpTimer* timer, void* arg) {
  tx_timeout(timer, arg_port(arg), &LldpPortMachine::shutdown, SHUTDOWN, __func__,
             "%s: Un-recognized Shutdown timer expired on Port(%d)\n",
             "%s: Allocation for SHUTDOWN event Failed on Port(%d)\n",
             "%s: Enqueue SHUTDOWN event failed on Port(%d)\n");
}

void FL_LLDP_TxInitializeLLDP(uint16_t port) {
  {
    LldpLock lock;
    g_lldp.local_changed = 0;
  }
  FL_LLDP_DeleteTxTimers(port);
}

void FL_LLDP_TxIdle(uint16_t port) {
  FL_LLDP_DeleteTxTimers(port);
  LldpLock lock;
  g_lldp.local_changed = 0;
  LldpPortMachine& m = g_lldp.machines[port];
  m.tx_ttr = lldp_timer_create(FL_LLDP_TxTtrTimeoutHandler, port_arg(port));
  if (m.tx_ttr == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Create TxTTR timer failed for Port(%d)\n", __func__, port);
    return;
  }
  lldp_timer_start(m.tx_ttr, g_lldp.msg_tx_interval * 1000u);
  m.tx_delay = lldp_timer_create(FL_LLDP_TxDelayTimeoutHandler, port_arg(port));
  if (m.tx_delay == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Create TxDelay timer failed for Port(%d)\n", __func__, port);
    return;
  }
  lldp_timer_start(m.tx_delay, m.med_fast_start != nullptr ? 1000u : g_lldp.tx_delay * 1000u);
  m.tx_state = TX_IDLE;
}

void FL_LLDP_TxInfoFrame(uint16_t port) {
  auto* buffer = static_cast<uint8_t*>(FG_LLDP_Malloc(kLldpTxBufferSize));
  if (buffer == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Allocation for Info Frame failed for Port(%d)\n", __func__, port);
    return;
  }
  const int32_t length = FL_LLDP_MibConstrInfoLLDPU(port, buffer, kLldpTxBufferSize);
  if (length < 0) {
    FG_LLDP_DebugPrintf(1, "%s: Info PDU construction failed for Port(%d)\n", __func__, port);
  } else if (FG_LLDP_TxFrame(port, buffer, static_cast<uint32_t>(length)) != 1) {
    FG_LLDP_DebugPrintf(1, "%s: TxFrame failed for Port(%d)\n", __func__, port);
  }
  FG_LLDP_Free(buffer);
}

void FL_LLDP_TxShutdownFrame(uint16_t port) {
  auto* buffer = static_cast<uint8_t*>(FG_LLDP_Malloc(kLldpTxBufferSize));
  if (buffer == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Allocation for ShutdownFrame failed for Port(%d)\n", __func__, port);
    return;
  }
  const int32_t length = FL_LLDP_MibConstrShutdownLLDPU(port, buffer, kLldpTxBufferSize);
  if (length < 0) {
    FG_LLDP_DebugPrintf(1, "%s: Shutdown PDU construction failed for Port(%d)\n", __func__, port);
    FG_LLDP_Free(buffer);
    return;
  }
  if (FG_LLDP_TxFrame(port, buffer, static_cast<uint32_t>(length)) != 1) {
    FG_LLDP_DebugPrintf(1, "%s: TxFrame failed for Port(%d)\n", __func__, port);
    FG_LLDP_Free(buffer);
    return;
  }
  FG_LLDP_Free(buffer);
  LldpLock lock;
  LldpPortMachine& m = g_lldp.machines[port];
  if (m.shutdown == nullptr) {
    m.shutdown = lldp_timer_create(FL_LLDP_ShutdownTimeoutHandler, port_arg(port));
    if (m.shutdown == nullptr) {
      FG_LLDP_DebugPrintf(1, "%s: Create TxShutdown timer failed for Port(%d)\n", __func__, port);
      return;
    }
    lldp_timer_start(m.shutdown, g_lldp.reinit_delay * 1000u);
  }
  m.tx_state = TX_SHUTDOWN_FRAME;
}


}  // namespace

void FL_LLDP_MedFastStartTimeoutHandler(wpTimer* timer, void* arg) {
  tx_timeout(timer, arg_port(arg), &LldpPortMachine::med_fast_start, TXFRAME, __func__,
             "%s: Un-recognized MED Fast start timer expired on Port(%d)\n",
             "%s: Allocation for TXFRAME event Failed on Port(%d)\n", "%s: Enqueue TXFRAME event failed on Port(%d)\n");
}

void FL_LLDP_DeleteTxTimers(uint16_t port) {
  LldpLock lock;
  LldpPortMachine& m = g_lldp.machines[port];
  for (LldpTimer* t : {&m.shutdown, &m.tx_ttr, &m.tx_delay}) {
    if (*t != nullptr) lldp_timer_delete(*t);
    *t = nullptr;
  }
}

void FG_LLDP_TxInitialize(uint16_t port) {
  FL_LLDP_TxInitializeLLDP(port);
  LldpPortMachine& m = g_lldp.machines[port];
  m.med_on = 0;
  {
    LldpLock lock;
    if (m.med_fast_start != nullptr) lldp_timer_delete(m.med_fast_start);
    m.med_fast_start = nullptr;
  }
  m.tx_state = TX_LLDP_INITIALIZE;
}

void FG_LLDP_TxStateMachine(uint16_t port, uint32_t kind, uintptr_t value, uint32_t /*length*/) {
  LldpPortMachine& m = g_lldp.machines[port];
  uint32_t admin;
  {
    LldpLock lock;
    admin = g_lldp.port_config[port].admin_status;
  }
  switch (kind) {
    case PORTSTATE_CHANGE:
      if (value == 0) {
        FG_LLDP_TxInitialize(port);
      } else if (transmits(admin)) {
        FL_LLDP_TxIdle(port);
      }
      break;
    case ADMIN_PORT_STATE:
      if (m.tx_state == TX_LLDP_INITIALIZE && transmits(admin)) {
        FL_LLDP_TxIdle(port);
      } else if (m.tx_state == TX_IDLE && !transmits(admin)) {
        FL_LLDP_TxShutdownFrame(port);
      }
      break;
    case TXFRAME: {
      if (m.tx_state != TX_IDLE) break;
      bool send;
      {
        LldpLock lock;
        send = m.tx_delay == nullptr && (m.tx_ttr == nullptr || g_lldp.local_changed == 1 || m.med_fast_start != nullptr);
      }
      if (!send) break;
      uint32_t man_addr = 0;
      if (FE_LLDP_GetPortEnableTxManAddr(port, &man_addr) == 0 && man_addr == 1) FL_LLDP_TxInfoFrame(port);
      FL_LLDP_TxIdle(port);
      break;
    }
    case SHUTDOWN:
      if (m.tx_state != TX_SHUTDOWN_FRAME) break;
      FG_LLDP_TxInitialize(port);
      // A status set back to transmit while the shutdown timer ran is acted
      // on now, when the port is operational.
      if (transmits(admin) && m.rx_state != RX_WAIT_PORT_OPERATIONAL) FL_LLDP_TxIdle(port);
      break;
    default:
      break;
  }
}

int32_t FL_LLDP_MibConstrInfoLLDPU(uint16_t port, uint8_t* buffer, uint32_t size) {
  const char* fn = __func__;
  if (buffer == nullptr || size < 14) {
    FG_LLDP_DebugPrintf(1, "%s: Insufficient Buffer size for Info PDU\n", fn);
    return -1;
  }
  std::memset(buffer, 0, size);
  bool med_on;
  {
    LldpLock lock;
    med_on = g_lldp.machines != nullptr && g_lldp.machines[port].med_on == 1;
  }
  struct Step {
    int32_t (*encode)(uint16_t, uint8_t*, uint32_t);
    const char* failure;
  };
  const Step steps[] = {
      {FG_LLDP_SetChassisIDTLV, "%s: Cannot Construct Chassis ID TLV\n"},
      {FG_LLDP_SetPortIDTLV, "%s: Cannot Construct Port ID TLV\n"},
      {[](uint16_t p, uint8_t* pos, uint32_t left) { return FG_LLDP_SetTtlTLV(p, pos, left, 0); },
       "%s: Cannot Construct TTL TLV\n"},
      {FG_LLDP_SetBasicTLV, "%s: Cannot Construct Basic Management TLV\n"},
      {FG_LLDP_Set8021TLV, "%s: Cannot Construct Organization specific 802.1 TLV\n"},
      {FG_LLDP_Set8023TLV, "%s: Cannot Construct Organization specific 802.3 TLV\n"},
      {med_on ? FG_LLDP_SetMEDTLV : nullptr, "%s: Cannot Construct Organization specific MED TLV\n"},
      {FG_LLDP_SetEndTLV, "%s: Cannot Construct End TLV\n"},
  };
  uint32_t used = 0;
  for (const Step& s : steps) {
    if (s.encode == nullptr) continue;
    const int32_t n = s.encode(port, buffer + used, size - used);
    if (n < 0) {
      FG_LLDP_DebugPrintf(1, s.failure, fn);
      return -1;
    }
    used += static_cast<uint32_t>(n);
  }
  if (used > size) {
    FG_LLDP_DebugPrintf(1, "%s: Out of Buffer space\n", fn);
    return -1;
  }
  return static_cast<int32_t>(used);
}

int32_t FL_LLDP_MibConstrShutdownLLDPU(uint16_t port, uint8_t* buffer, uint32_t size) {
  const char* fn = __func__;
  if (buffer == nullptr || size < 14) {
    FG_LLDP_DebugPrintf(1, "%s: Insufficient Buffer size for Shutdown PDU\n", fn);
    return -1;
  }
  std::memset(buffer, 0, size);
  uint32_t used = 0;
  int32_t n = FG_LLDP_SetChassisIDTLV(port, buffer, size);
  if (n < 0) {
    FG_LLDP_DebugPrintf(1, "%s: Cannot Construct Chassis ID TLV\n", fn);
    return -1;
  }
  used += static_cast<uint32_t>(n);
  n = FG_LLDP_SetPortIDTLV(port, buffer + used, size - used);
  if (n < 0) {
    FG_LLDP_DebugPrintf(1, "%s: Cannot Construct Port ID TLV\n", fn);
    return -1;
  }
  used += static_cast<uint32_t>(n);
  n = FG_LLDP_SetTtlTLV(port, buffer + used, size - used, 1);
  if (n < 0) {
    FG_LLDP_DebugPrintf(1, "%s: Cannot Construct TTL TLV\n", fn);
    return -1;
  }
  used += static_cast<uint32_t>(n);
  n = FG_LLDP_SetEndTLV(port, buffer + used, size - used);
  if (n < 0) {
    FG_LLDP_DebugPrintf(1, "%s: Cannot Construct End TLV\n", fn);
    return -1;
  }
  return static_cast<int32_t>(used + static_cast<uint32_t>(n));
}

int FG_LLDP_TxFrame(uint16_t port, const uint8_t* lldpdu, uint32_t length) {
  if (port >= g_lldp.port_count || length > kLldpTxBufferSize) return 0;
  uint8_t frame[14 + kLldpTxBufferSize];
  std::memcpy(frame, kLldpMulticast, 6);
  g_lldp.ops.port_mac(g_lldp.ops.ctx, port, frame + 6);
  frame[12] = 0x88;
  frame[13] = 0xcc;
  std::memcpy(frame + 14, lldpdu, length);
  if (g_lldp.ops.send_frame(g_lldp.ops.ctx, port, frame, length + 14) != 0) return 0;
  LldpLock lock;
  g_lldp.tx_stats[port].frames_out++;
  return 1;
}
