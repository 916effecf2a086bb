// The LLDP engine's own records and the routines its parts share: the one
// global record, the per-port configuration and machines, the events of the
// event thread, the notifications, the remote systems table, the memory
// helpers and the machines' entry points.
#pragma once

#include <cstdint>

#include "lldp/lldp_list.h"
#include "lldp/lldp_platform.h"
#include "lldp/lldp_types.h"
#include "platform/kit/sal.h"

struct wpTimer;
using LldpTimer = wpTimer*;

// Administrative status (the LLDP MIB's values).
enum : uint32_t {
  LLDP_ADMIN_TX_ONLY = 1,
  LLDP_ADMIN_RX_ONLY = 2,
  LLDP_ADMIN_TX_RX = 3,
  LLDP_ADMIN_DISABLED = 4,
};

struct LldpPortConfig {
  uint32_t admin_status;
  uint32_t notify_enable;
  uint8_t basic_mask;
  uint8_t ieee8021_mask;
  uint8_t ieee8023_mask;
  uint32_t med_notify_enable;
  uint8_t med_mask;
};

// The factory's settings.
inline constexpr uint16_t kLldpDefaultTxInterval = 30;
inline constexpr uint8_t kLldpDefaultTxHold = 4;
inline constexpr uint8_t kLldpDefaultReinitDelay = 2;
inline constexpr uint16_t kLldpDefaultTxDelay = 2;
inline constexpr uint16_t kLldpDefaultNotifyInterval = 5;
inline constexpr uint8_t kLldpDefaultMedFastStart = 3;
inline constexpr LldpPortConfig kLldpDefaultPortConfig{LLDP_ADMIN_TX_RX, 0, 0, 0, 0, 0, 0};

enum : uint32_t {
  RX_WAIT_PORT_OPERATIONAL = 0,
  DELETE_AGED_INFO = 1,
  RX_LLDP_INITIALIZE = 2,
  RX_WAIT_FOR_FRAME = 3,
  RX_FRAME = 4,
  DELETE_INFO = 5,
  UPDATE_INFO = 6,
};

enum : uint32_t {
  TX_LLDP_INITIALIZE = 0,
  TX_IDLE = 1,
  TX_SHUTDOWN_FRAME = 2,
};

struct LldpPortMachine {
  uint32_t rx_state;
  uint32_t tx_state;
  LldpTimer tx_ttr;
  LldpTimer tx_delay;
  LldpTimer shutdown;
  LldpTimer med_fast_start;
  uint32_t rx_changes;
  uint32_t bad_frame;
  uint32_t med_on;
};

struct LldpAgeoutCookie {
  uint32_t slot;
  uint16_t port;
};

struct LldpMsapSlot {
  uint32_t time_mark;
  LldpTimer ageout;
  LldpAgeoutCookie* cookie;
  LldpRemoteData* data;
};

struct LldpMsapRow {
  LldpMsapSlot slot;
};

// Event kinds.
enum : uint32_t {
  PORTSTATE_CHANGE = 0,
  ADMIN_PORT_STATE = 1,
  RXFRAME = 2,
  TXFRAME = 3,
  SHUTDOWN = 4,
  AGEOUT = 5,
  STOP = 6,
};

struct LldpEvent {
  uint32_t kind;
  uint16_t port;
  uint32_t length;
  uintptr_t value;  // a number, or the address of an LLDPDU copy or a cookie field
};

// Notification kinds.
enum : uint32_t {
  REMOTE_TABLE_CHANGE = 1,
  TOPOLOGY_CHANGE = 2,
  NOTIFY_STOP = 3,
};

struct LldpNotification {
  uint32_t kind;
  uint16_t port;
  uint32_t zero;
  uint32_t slot;
};

struct LldpEngine {
  uint32_t port_count;
  uint32_t running;
  sal_sem_t api_lock;
  sal_sem_t lock;
  sal_sem_t count_lock;
  LldpQueue events;
  LldpQueue notifications;
  LldpTimer notify_timer;
  uint16_t msg_tx_interval;
  uint16_t tx_delay;
  uint16_t notify_interval;
  uint8_t med_fast_start;
  LldpPortConfig* port_config;
  uint8_t* tx_man_addr;
  uint8_t msg_tx_hold;
  uint8_t reinit_delay;
  uint32_t local_changed;
  uint32_t notify_pending;
  LldpRemChangeCallback rem_change_cb;
  LldpTopoChangeCallback topo_change_cb;
  LldpMsapRow* table;
  LldpPortMachine* machines;
  LldpRemoteTableStats table_stats;
  LldpPortTxStats* tx_stats;
  LldpPortRxStats* rx_stats;
  uint32_t start_time;
  LldpPlatformOps ops;
};

extern LldpEngine g_lldp;

// Received frames waiting in the event queue are capped: a flood of LLDPDUs
// beyond this many is dropped at the receive hook and counted as discarded.
inline constexpr uint32_t kLldpRxQueueMax = 256;
// The largest LLDPDU the receive hook copies.
inline constexpr uint32_t kLldpMaxLldpdu = 1500;
inline constexpr uint32_t kLldpTxBufferSize = 500;

// Engine lock guard (wait for ever).
class LldpLock {
 public:
  LldpLock() { sal_sem_take(g_lldp.lock, sal_sem_FOREVER); }
  ~LldpLock() { sal_sem_give(g_lldp.lock); }
  LldpLock(const LldpLock&) = delete;
  LldpLock& operator=(const LldpLock&) = delete;
};

// ---- the platform (through the engine's operations) --------------------------

inline wpTimer* lldp_timer_create(wpTimerCallback callback, void* arg) {
  return g_lldp.ops.timer_create != nullptr ? g_lldp.ops.timer_create(g_lldp.ops.ctx, callback, arg) : nullptr;
}
inline void lldp_timer_start(wpTimer* timer, uint32_t ms) {
  if (g_lldp.ops.timer_start != nullptr) g_lldp.ops.timer_start(g_lldp.ops.ctx, timer, ms);
}
inline void lldp_timer_delete(wpTimer* timer) {
  if (g_lldp.ops.timer_delete != nullptr) g_lldp.ops.timer_delete(g_lldp.ops.ctx, timer);
}
inline uint32_t lldp_now_s() { return g_lldp.ops.now_s != nullptr ? g_lldp.ops.now_s(g_lldp.ops.ctx) : 0; }

// ---- memory and library helpers ---------------------------------------------

void* FG_LLDP_Malloc(uint32_t size);
void FG_LLDP_Free(void* p);
void FG_LLDP_MemSet(void* p, int byte, uint32_t n);
void* FG_LLDP_MemCpy(void* dst, const void* src, uint32_t n);
int FG_LLDP_MemCmp(const void* a, const void* b, uint32_t n);
uint16_t FG_LLDP_Ntohs(uint16_t v);
uint32_t FG_LLDP_Ntohl(uint32_t v);
uint16_t FG_LLDP_Htons(uint16_t v);
uint32_t FG_LLDP_Htonl(uint32_t v);
int FG_LLDP_BitTest(const uint8_t* set, uint16_t bit);
void FG_LLDP_BitSet(uint8_t* set, uint16_t bit);
void FG_LLDP_BitClear(uint8_t* set, uint16_t bit);

// A zeroed block from FG_LLDP_Malloc, or null.
template <typename T>
T* lldp_new() {
  auto* p = static_cast<T*>(FG_LLDP_Malloc(sizeof(T)));
  if (p != nullptr) FG_LLDP_MemSet(p, 0, sizeof(T));
  return p;
}

int FG_LLDP_DebugPrintf(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The module's debug level (1: failures only). For tests and fuzzing.
void lldp_debug_level_set(int32_t level);
uint32_t FG_LLDP_IsRunning();

// ---- engine lifecycle (engine) --------------------------------------------------

int FG_LLDP_Init(uint16_t port_count);
int FG_LLDP_UnInit();
void FG_LLDP_SetDefaultConfig(uint16_t port_count);
int FG_LLDP_PacketStart();
int FG_LLDP_PacketStop();
void FG_LLDP_DestroyPortInfo(uint16_t port);

// ---- machines ---------------------------------------------------------------------

void FG_LLDP_TxStateMachine(uint16_t port, uint32_t kind, uintptr_t value, uint32_t length);
void FG_LLDP_TxInitialize(uint16_t port);
void FG_LLDP_RxStateMachine(uint16_t port, uint32_t kind, uintptr_t value, uint32_t length);
void FG_LLDP_WaitForPortOperational(uint16_t port);
int FG_LLDP_TxFrame(uint16_t port, const uint8_t* lldpdu, uint32_t length);
int32_t FL_LLDP_MibConstrInfoLLDPU(uint16_t port, uint8_t* buffer, uint32_t size);
int32_t FL_LLDP_MibConstrShutdownLLDPU(uint16_t port, uint8_t* buffer, uint32_t size);
// Called with the engine lock held.
void FL_LLDP_NotifyRemTableChange();
// Queues an event {kind, port, length 0, value}; on failure prints the
// message (with fn and port) and drops it.
void lldp_queue_event(uint32_t kind, uint16_t port, uintptr_t value, const char* fn, const char* alloc_failed,
                      const char* queue_failed);
// Empties the port's remote slot (timer, cookie, record) without counting.
void FL_LLDP_RxInitializeLLDP(uint16_t port);
void FL_LLDP_DeleteTxTimers(uint16_t port);
void FL_LLDP_MedFastStartTimeoutHandler(wpTimer* timer, void* arg);
void FL_LLDP_MedFastStartTimeoutHandler(wpTimer* timer, void* arg);
