// The LLDP settings while the engine runs: global timers, notification
// interval, LLDP-MED fast start, and per port the administrative status,
// notification enables, TLV masks and the management-address transmit flag.
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"

namespace {

int check(uint16_t port) {
  if (g_lldp.running == 0) return -17;
  if (port >= g_lldp.port_count) return -4;
  return 0;
}

// Stores value into the port's field under the engine lock.
template <typename T, typename V>
int set_port(uint16_t port, T LldpPortConfig::*field, V value) {
  if (int rc = check(port); rc != 0) return rc;
  LldpLock lock;
  g_lldp.port_config[port].*field = static_cast<T>(value);
  return 0;
}

template <typename T, typename O>
int get_port(uint16_t port, T LldpPortConfig::*field, O* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  LldpLock lock;
  *out = static_cast<O>(g_lldp.port_config[port].*field);
  return 0;
}

template <typename T>
int get_global(T LldpEngine::*field, T* out) {
  if (g_lldp.running == 0) return -17;
  if (out == nullptr) return -4;
  LldpLock lock;
  *out = g_lldp.*field;
  return 0;
}

template <typename T>
int set_global(T LldpEngine::*field, uint32_t value, uint32_t low, uint32_t high) {
  if (g_lldp.running == 0) return -17;
  if (value < low || value > high) return -4;
  LldpLock lock;
  g_lldp.*field = static_cast<T>(value);
  return 0;
}

}  // namespace

namespace {

// The three linked timers as they would stand: interval 5..32768, hold
// 2..10 with interval x hold at most 65535, txDelay 1..8192 and at most a
// quarter of the interval.
bool timers_ok(uint32_t interval, uint32_t hold, uint32_t delay) {
  if (interval < 5 || interval > 32768 || hold < 2 || hold > 10 || delay < 1 || delay > 8192) return false;
  return lldp_timers_related(interval, hold, delay);
}

}  // namespace

bool lldp_timers_related(uint32_t interval, uint32_t hold, uint32_t tx_delay) {
  return uint64_t{interval} * hold <= 65535 && tx_delay <= interval / 4;
}

int FE_LLDP_SetTTL(uint16_t interval, uint8_t hold) {
  if (g_lldp.running == 0) return -17;
  LldpLock lock;
  if (!timers_ok(interval, hold, g_lldp.tx_delay)) return -4;
  g_lldp.msg_tx_interval = interval;
  g_lldp.msg_tx_hold = hold;
  return 0;
}

int FE_LLDP_SetTimers(uint16_t interval, uint8_t hold, uint16_t tx_delay) {
  if (g_lldp.running == 0) return -17;
  if (!timers_ok(interval, hold, tx_delay)) return -4;
  LldpLock lock;
  g_lldp.msg_tx_interval = interval;
  g_lldp.msg_tx_hold = hold;
  g_lldp.tx_delay = tx_delay;
  return 0;
}

int FE_LLDP_GetTTL(uint16_t* interval, uint8_t* hold) {
  if (g_lldp.running == 0) return -17;
  if (interval == nullptr || hold == nullptr) return -4;
  LldpLock lock;
  *interval = g_lldp.msg_tx_interval;
  *hold = g_lldp.msg_tx_hold;
  return 0;
}

int FE_LLDP_SetReInitDelay(uint8_t seconds) { return set_global(&LldpEngine::reinit_delay, seconds, 1, 10); }
int FE_LLDP_GetReInitDelay(uint8_t* out) { return get_global(&LldpEngine::reinit_delay, out); }

int FE_LLDP_SetTxDelay(uint16_t seconds) {
  if (g_lldp.running == 0) return -17;
  LldpLock lock;
  if (!timers_ok(g_lldp.msg_tx_interval, g_lldp.msg_tx_hold, seconds)) return -4;
  g_lldp.tx_delay = seconds;
  return 0;
}

int FE_LLDP_GetTxDelay(uint16_t* out) { return get_global(&LldpEngine::tx_delay, out); }

int FE_LLDP_SetNotificationInterval(uint16_t seconds) {
  return set_global(&LldpEngine::notify_interval, seconds, 5, 3600);
}
int FE_LLDP_GetNotificationInterval(uint16_t* out) { return get_global(&LldpEngine::notify_interval, out); }

int FE_LLDP_SetPortMedFastStartConfig(uint8_t count) { return set_global(&LldpEngine::med_fast_start, count, 1, 10); }
int FE_LLDP_GetPortMedFastStartConfig(uint8_t* out) { return get_global(&LldpEngine::med_fast_start, out); }

int FE_LLDP_SetPortAdminState(uint16_t port, uint32_t status) {
  if (int rc = check(port); rc != 0) return rc;
  auto* event = lldp_new<LldpEvent>();
  if (event == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
    return -2;
  }
  event->kind = ADMIN_PORT_STATE;
  event->port = port;
  event->value = status;
  if (FG_LLDP_QueueAppend(&g_lldp.events, event) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Enqueue Admin Port State Event\n", __func__);
    FG_LLDP_Free(event);
    return -2;
  }
  return 0;
}

int FE_LLDP_GetPortAdminState(uint16_t port, uint32_t* out) {
  return get_port(port, &LldpPortConfig::admin_status, out);
}
int FE_LLDP_SetPortNotifyEnable(uint16_t port, uint32_t value) {
  return set_port(port, &LldpPortConfig::notify_enable, value);
}
int FE_LLDP_GetPortNotifyEnable(uint16_t port, uint32_t* out) {
  return get_port(port, &LldpPortConfig::notify_enable, out);
}
int FE_LLDP_SetPortMedNotifyEnable(uint16_t port, uint32_t value) {
  return set_port(port, &LldpPortConfig::med_notify_enable, value);
}
int FE_LLDP_GetPortMedNotifyEnable(uint16_t port, uint32_t* out) {
  return get_port(port, &LldpPortConfig::med_notify_enable, out);
}
int FE_LLDP_SetPortEnableTxTLVs(uint16_t port, uint8_t mask) {
  return set_port(port, &LldpPortConfig::basic_mask, mask & 0x0f);
}
int FE_LLDP_GetPortEnableTxTLVs(uint16_t port, uint8_t* out) { return get_port(port, &LldpPortConfig::basic_mask, out); }
int FE_LLDP_SetPortEnable8021TxTLVs(uint16_t port, uint8_t mask) {
  return set_port(port, &LldpPortConfig::ieee8021_mask, mask & 0x0f);
}
int FE_LLDP_GetPortEnable8021TxTLVs(uint16_t port, uint8_t* out) {
  return get_port(port, &LldpPortConfig::ieee8021_mask, out);
}
int FE_LLDP_SetPortEnable8023TxTLVs(uint16_t port, uint8_t mask) {
  return set_port(port, &LldpPortConfig::ieee8023_mask, mask & 0x0f);
}
int FE_LLDP_GetPortEnable8023TxTLVs(uint16_t port, uint8_t* out) {
  return get_port(port, &LldpPortConfig::ieee8023_mask, out);
}
int FE_LLDP_SetPortEnableMedTxTLVs(uint16_t port, uint8_t mask) {
  return set_port(port, &LldpPortConfig::med_mask, mask & 0x1f);
}
int FE_LLDP_GetPortEnableMedTxTLVs(uint16_t port, uint8_t* out) { return get_port(port, &LldpPortConfig::med_mask, out); }

int FE_LLDP_SetPortEnableTxManAddr(uint16_t port, uint32_t value) {
  if (int rc = check(port); rc != 0) return rc;
  LldpLock lock;
  if (value == 1) {
    FG_LLDP_BitSet(g_lldp.tx_man_addr, port);
  } else {
    FG_LLDP_BitClear(g_lldp.tx_man_addr, port);
  }
  return 0;
}

int FE_LLDP_GetPortEnableTxManAddr(uint16_t port, uint32_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  LldpLock lock;
  *out = FG_LLDP_BitTest(g_lldp.tx_man_addr, port) != 0 ? 1 : 0;
  return 0;
}

int FE_LLDP_GetPortMedDeviceClass(uint32_t* out) {
  if (g_lldp.running == 0) return -17;
  if (out == nullptr) return -4;
  *out = 4;
  return 0;
}
