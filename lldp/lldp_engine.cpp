// The LLDP engine's lifecycle, its event thread "802.1AB Events" and its
// notification thread "802.1AB Notifications".
#include "lldp/lldp_engine.h"

#include "core/proto/sys_events.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_rx.h"
#include "lldp/lldp_tlv.h"
#include "platform/os/con_frame.h"

LldpEngine g_lldp{};

namespace {

// Whether the engine runs its own threads (else its owner polls it).
bool threaded() { return g_lldp.ops.start_thread != nullptr; }

void* queue_alloc(uint32_t size) { return FG_LLDP_Malloc(size); }
void queue_release(void* p) { FG_LLDP_Free(p); }

void FL_LLDP_DestroyEvent(void* message) {
  auto* event = static_cast<LldpEvent*>(message);
  if (event == nullptr) return;
  if (event->kind == RXFRAME) {
    lldp_rx_pending_done();
    if (event->value != 0) FG_LLDP_Free(reinterpret_cast<void*>(event->value));
  }
  FG_LLDP_Free(event);
}

void FL_LLDP_DestroyNotify(void* message) {
  if (message != nullptr) FG_LLDP_Free(message);
}

void FL_LLDP_EventHandler(void*);
void FL_LLDP_NotifyHandler(void*);

void free_port_arrays() {
  if (g_lldp.table != nullptr) FG_LLDP_Free(g_lldp.table);
  if (g_lldp.machines != nullptr) FG_LLDP_Free(g_lldp.machines);
  if (g_lldp.rx_stats != nullptr) FG_LLDP_Free(g_lldp.rx_stats);
  if (g_lldp.tx_stats != nullptr) FG_LLDP_Free(g_lldp.tx_stats);
  g_lldp.table = nullptr;
  g_lldp.machines = nullptr;
  g_lldp.rx_stats = nullptr;
  g_lldp.tx_stats = nullptr;
}

template <typename T>
T* zeroed_array(uint32_t count) {
  auto* p = static_cast<T*>(FG_LLDP_Malloc(static_cast<uint32_t>(sizeof(T) * count)));
  if (p != nullptr) FG_LLDP_MemSet(p, 0, static_cast<uint32_t>(sizeof(T) * count));
  return p;
}

}  // namespace

void lldp_port_link_event(uint16_t port, uint32_t up) {
  auto* event = lldp_new<LldpEvent>();
  if (event == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to allocate PORTSTATE_CHANGE event\n", "FG_LLDP_LinkScanHandler");
    return;
  }
  event->kind = PORTSTATE_CHANGE;
  event->port = port;
  event->value = up != 0 ? 1 : 0;
  if (FG_LLDP_QueueAppend(&g_lldp.events, event) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to enqueue PORTSTATE_CHANGE event\n", "FG_LLDP_LinkScanHandler");
    FG_LLDP_Free(event);
  }
}

// ---- start-up and start / stop ----------------------------------------------------------

int FE_LLDP_Init() { return lldp_engine_init(lldp_switch_ops()); }

int lldp_engine_init(const LldpPlatformOps& ops) {
  FG_LLDP_MemSet(&g_lldp, 0, sizeof(g_lldp));
  g_lldp.ops = ops;
  const uint32_t count = ops.port_count != nullptr ? ops.port_count(ops.ctx) : 0;
  g_lldp.port_config = zeroed_array<LldpPortConfig>(count == 0 ? 1 : count);
  if (g_lldp.port_config == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to allocate memory for Port configuration\n", __func__);
    return 0;
  }
  g_lldp.tx_man_addr = zeroed_array<uint8_t>((count + 7) / 8 == 0 ? 1 : (count + 7) / 8);
  if (g_lldp.tx_man_addr == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to allocate memory for ManagementAdress configuration\n", __func__);
    FG_LLDP_Free(g_lldp.port_config);
    g_lldp.port_config = nullptr;
    return 0;
  }
  g_lldp.port_count = count;
  g_lldp.api_lock = sal_sem_create("LLDP_LOCK", sal_sem_BINARY, 1);
  FG_LLDP_SetDefaultConfig(static_cast<uint16_t>(count));
  return 1;
}

int FE_LLDP_UnInit() {
  if (g_lldp.running != 0) FE_LLDP_Stop();
  if (g_lldp.port_config != nullptr) FG_LLDP_Free(g_lldp.port_config);
  if (g_lldp.tx_man_addr != nullptr) FG_LLDP_Free(g_lldp.tx_man_addr);
  if (g_lldp.api_lock != nullptr) sal_sem_destroy(g_lldp.api_lock);
  FG_LLDP_MemSet(&g_lldp, 0, sizeof(g_lldp));
  return 1;
}

void FG_LLDP_SetDefaultConfig(uint16_t port_count) {
  g_lldp.msg_tx_interval = kLldpDefaultTxInterval;
  g_lldp.msg_tx_hold = kLldpDefaultTxHold;
  g_lldp.reinit_delay = kLldpDefaultReinitDelay;
  g_lldp.tx_delay = kLldpDefaultTxDelay;
  g_lldp.notify_interval = kLldpDefaultNotifyInterval;
  g_lldp.med_fast_start = kLldpDefaultMedFastStart;
  if (g_lldp.port_config == nullptr) return;
  for (uint16_t p = 0; p < port_count; ++p) {
    FG_LLDP_BitClear(g_lldp.tx_man_addr, p);
    g_lldp.port_config[p] = kLldpDefaultPortConfig;
  }
}

int FE_LLDP_Start() {
  if (g_lldp.api_lock == nullptr) return 0;
  sal_sem_take(g_lldp.api_lock, sal_sem_FOREVER);
  int started = 0;
  if (FG_LLDP_Init(static_cast<uint16_t>(g_lldp.port_count)) == 0) {
    if (FG_LLDP_PacketStart() != 0) {
      FG_LLDP_UnInit();
    } else if (g_lldp.ops.link_watch(g_lldp.ops.ctx) != 0) {
      FG_LLDP_PacketStop();
      FG_LLDP_UnInit();
    } else {
      started = 1;
    }
  }
  sal_sem_give(g_lldp.api_lock);
  return started;
}

int FE_LLDP_Stop() {
  if (g_lldp.api_lock == nullptr) return 0;
  sal_sem_take(g_lldp.api_lock, sal_sem_FOREVER);
  g_lldp.ops.link_unwatch(g_lldp.ops.ctx);
  FG_LLDP_PacketStop();
  FG_LLDP_UnInit();
  sal_sem_give(g_lldp.api_lock);
  return 0;
}

int FE_LLDP_SetLocalInfoChanged() {
  if (g_lldp.running == 0) return -17;
  LldpLock lock;
  g_lldp.local_changed = 1;
  return 0;
}

int FG_LLDP_PacketStart() { return g_lldp.ops.rx_start(g_lldp.ops.ctx); }

int FG_LLDP_PacketStop() { return g_lldp.ops.rx_stop(g_lldp.ops.ctx); }

int FG_LLDP_Init(uint16_t n) {
  const char* fn = __func__;
  if (g_lldp.running == 1) {
    FG_LLDP_DebugPrintf(1, "%s: 802.1AB already initialized\n", fn);
    return -17;
  }
  g_lldp.table = zeroed_array<LldpMsapRow>(n);
  g_lldp.machines = g_lldp.table != nullptr ? zeroed_array<LldpPortMachine>(n) : nullptr;
  g_lldp.rx_stats = g_lldp.machines != nullptr ? zeroed_array<LldpPortRxStats>(n) : nullptr;
  g_lldp.tx_stats = g_lldp.rx_stats != nullptr ? zeroed_array<LldpPortTxStats>(n) : nullptr;
  if (g_lldp.tx_stats == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Unable to allocate memory\n", fn);
    free_port_arrays();
    return -2;
  }
  g_lldp.notify_timer = nullptr;
  g_lldp.notify_pending = 0;
  g_lldp.local_changed = 0;
  g_lldp.table_stats = LldpRemoteTableStats{};
  lldp_rx_pending_reset();
  if (FG_LLDP_QueueInit(&g_lldp.events, FL_LLDP_DestroyEvent, nullptr, queue_alloc, queue_release) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to initialize Event Queue\n", fn);
    free_port_arrays();
    return -17;
  }
  if (FG_LLDP_QueueInit(&g_lldp.notifications, FL_LLDP_DestroyNotify, nullptr, queue_alloc, queue_release) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Notification Queue\n", fn);
    free_port_arrays();
    FG_LLDP_QueueDestroy(&g_lldp.events);
    return -17;
  }
  g_lldp.count_lock = sal_sem_create("LLDP_COUNT_LOCK", sal_sem_COUNTING, 0);
  g_lldp.lock = sal_sem_create("LLDP_LOCK", sal_sem_BINARY, 1);
  g_lldp.port_count = n;
  auto destroy_all = [] {
    FG_LLDP_QueueDestroy(&g_lldp.events);
    FG_LLDP_QueueDestroy(&g_lldp.notifications);
    if (g_lldp.count_lock != nullptr) sal_sem_destroy(g_lldp.count_lock);
    if (g_lldp.lock != nullptr) sal_sem_destroy(g_lldp.lock);
    g_lldp.count_lock = nullptr;
    g_lldp.lock = nullptr;
    free_port_arrays();
  };
  if (g_lldp.count_lock == nullptr || g_lldp.lock == nullptr) {
    destroy_all();
    return -17;
  }
  for (uint16_t p = 0; p < n; ++p) {
    FG_LLDP_WaitForPortOperational(p);
    FG_LLDP_TxInitialize(p);
    const int up = g_lldp.ops.link_up(g_lldp.ops.ctx, p);
    if (up == -1) FG_LLDP_DebugPrintf(1, "%s: Failed to retreive Port status for Port(%d)\n", fn, p);
    if (up == 1) {
      lldp_queue_event(PORTSTATE_CHANGE, p, 1, fn, "%s: Failed to Allocate Port Event\n",
                  "%s: Enqueue PORTSTATE_CHANGE event failed on Port(%d)\n");
    }
  }
  if (!threaded()) {
    sal_sem_destroy(g_lldp.count_lock);
    g_lldp.count_lock = nullptr;
    g_lldp.running = 1;
    g_lldp.start_time = lldp_now_s();
    return 0;
  }
  if (g_lldp.ops.start_thread(g_lldp.ops.ctx, "802.1AB Notifications", FL_LLDP_NotifyHandler) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to create Notification Handler thread\n", fn);
    destroy_all();
    return -17;
  }
  if (g_lldp.ops.start_thread(g_lldp.ops.ctx, "802.1AB Events", FL_LLDP_EventHandler) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to create EventHandler thread\n", fn);
    sal_sem_take(g_lldp.count_lock, sal_sem_FOREVER);
    auto* stop = lldp_new<LldpNotification>();
    if (stop != nullptr) {
      stop->kind = NOTIFY_STOP;
      if (FG_LLDP_QueueAppend(&g_lldp.notifications, stop) == 0) {
        sal_sem_take(g_lldp.count_lock, sal_sem_FOREVER);
      } else {
        FG_LLDP_Free(stop);
      }
    }
    destroy_all();
    return -17;
  }
  sal_sem_take(g_lldp.count_lock, sal_sem_FOREVER);
  sal_sem_take(g_lldp.count_lock, sal_sem_FOREVER);
  sal_sem_destroy(g_lldp.count_lock);
  g_lldp.count_lock = nullptr;
  if (g_lldp.running != 1) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Initialize EventHandler thread\n", fn);
    destroy_all();
    return -17;
  }
  g_lldp.start_time = lldp_now_s();
  return 0;
}

namespace {

// Stops the event and notification threads; 1 when both have ended.
int stop_threads() {
  const char* fn = "FG_LLDP_UnInit";
  g_lldp.count_lock = sal_sem_create("LLDP_COUNT_LOCK", sal_sem_COUNTING, 0);
  auto* note = lldp_new<LldpNotification>();
  auto* event = lldp_new<LldpEvent>();
  auto drop = [&] {
    if (note != nullptr) FG_LLDP_Free(note);
    if (event != nullptr) FG_LLDP_Free(event);
    sal_sem_destroy(g_lldp.count_lock);
    g_lldp.count_lock = nullptr;
  };
  if (note == nullptr || event == nullptr || g_lldp.count_lock == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Allocate Port Event\n", fn);
    drop();
    return 0;
  }
  note->kind = NOTIFY_STOP;
  event->kind = STOP;
  if (FG_LLDP_QueueAppend(&g_lldp.notifications, note) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Enqueue STOP Notification failed\n", fn);
    drop();
    return 0;
  }
  note = nullptr;
  if (FG_LLDP_QueueAppend(&g_lldp.events, event) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Enqueue STOP event failed\n", fn);
    drop();
    return 0;
  }
  sal_sem_take(g_lldp.count_lock, sal_sem_FOREVER);
  sal_sem_take(g_lldp.count_lock, sal_sem_FOREVER);
  sal_sem_destroy(g_lldp.count_lock);
  g_lldp.count_lock = nullptr;
  return 1;
}

}  // namespace

int FG_LLDP_UnInit() {
  const char* fn = __func__;
  if (g_lldp.running == 0) {
    FG_LLDP_DebugPrintf(1, "%s: 802.1AB not initialized\n", fn);
    return 0;
  }
  if (threaded() && stop_threads() == 0) return 0;
  for (uint16_t p = 0; p < g_lldp.port_count; ++p) FG_LLDP_DestroyPortInfo(p);
  if (g_lldp.notify_timer != nullptr) lldp_timer_delete(g_lldp.notify_timer);
  g_lldp.notify_timer = nullptr;
  g_lldp.notify_pending = 0;
  sal_sem_destroy(g_lldp.lock);
  g_lldp.lock = nullptr;
  FG_LLDP_QueueDestroy(&g_lldp.events);
  FG_LLDP_QueueDestroy(&g_lldp.notifications);
  free_port_arrays();
  g_lldp.running = 0;
  return 1;
}

void FG_LLDP_DestroyPortInfo(uint16_t port) {
  LldpPortMachine& m = g_lldp.machines[port];
  {
    LldpLock lock;
    if (m.med_fast_start != nullptr) lldp_timer_delete(m.med_fast_start);
    m.med_fast_start = nullptr;
    m.med_on = 0;
  }
  FL_LLDP_DeleteTxTimers(port);
  FL_LLDP_RxInitializeLLDP(port);
}

void lldp_queue_event(uint32_t kind, uint16_t port, uintptr_t value, const char* fn, const char* alloc_failed,
                      const char* queue_failed) {
  auto* event = lldp_new<LldpEvent>();
  if (event == nullptr) {
    FG_LLDP_DebugPrintf(1, alloc_failed, fn, port);
    return;
  }
  event->kind = kind;
  event->port = port;
  event->value = value;
  if (FG_LLDP_QueueAppend(&g_lldp.events, event) != 0) {
    FG_LLDP_DebugPrintf(1, queue_failed, fn, port);
    FG_LLDP_Free(event);
  }
}

// ---- the event thread ------------------------------------------------------------------

namespace {

// Handles and frees one event; false for the stop event.
bool handle_event(LldpEvent* event) {
  {
    const uint16_t port = event->port;
    const bool valid_port = port < g_lldp.port_count;
    switch (event->kind) {
      case PORTSTATE_CHANGE:
        if (!valid_port) break;
        FG_LLDP_RxStateMachine(port, event->kind, event->value, event->length);
        FG_LLDP_TxStateMachine(port, event->kind, event->value, event->length);
        break;
      case ADMIN_PORT_STATE: {
        if (!valid_port) break;
        {
          LldpLock lock;
          if (g_lldp.port_config[port].admin_status == event->value) break;
          g_lldp.port_config[port].admin_status = static_cast<uint32_t>(event->value);
        }
        FG_LLDP_RxStateMachine(port, event->kind, event->value, event->length);
        FG_LLDP_TxStateMachine(port, event->kind, event->value, event->length);
        break;
      }
      case RXFRAME: {
        ConFrameScope from_network;
        if (valid_port) FG_LLDP_RxStateMachine(port, event->kind, event->value, event->length);
        break;
      }
      case AGEOUT:
        if (valid_port) FG_LLDP_RxStateMachine(port, event->kind, event->value, event->length);
        break;
      case TXFRAME:
      case SHUTDOWN:
        if (valid_port) FG_LLDP_TxStateMachine(port, event->kind, event->value, event->length);
        break;
      case STOP:
        FL_LLDP_DestroyEvent(event);
        return false;
      default:
        break;
    }
    FL_LLDP_DestroyEvent(event);
  }
  return true;
}

void FL_LLDP_EventHandler(void*) {
  g_lldp.running = 1;
  sal_sem_give(g_lldp.count_lock);
  for (;;) {
    auto* event = static_cast<LldpEvent*>(FG_LLDP_QueueGet(&g_lldp.events));
    if (event == nullptr) continue;
    if (!handle_event(event)) {
      sal_sem_give(g_lldp.count_lock);
      return;
    }
  }
}

// ---- notifications ---------------------------------------------------------------------

void FL_LLDP_NotifyTimeoutHandler(wpTimer* timer, void*) {
  {
    LldpLock lock;
    if (timer != g_lldp.notify_timer) {
      FG_LLDP_DebugPrintf(1, "%s: Un-recognized Notification timer expired\n", __func__);
      return;
    }
    lldp_timer_delete(timer);
    g_lldp.notify_timer = nullptr;
  }
  auto* note = lldp_new<LldpNotification>();
  if (note == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Allocation for Remote Table Change Notification Failed\n", __func__);
    return;
  }
  note->kind = REMOTE_TABLE_CHANGE;
  bool pending = false;
  {
    LldpLock lock;
    pending = g_lldp.notify_pending == 1;
    g_lldp.notify_pending = 0;
  }
  if (!pending) {
    FG_LLDP_Free(note);
    return;
  }
  if (FG_LLDP_QueueAppend(&g_lldp.notifications, note) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Enqueue Remote Table Change Notification failed\n", __func__);
    FG_LLDP_Free(note);
  }
}

void notify_table_change() {
  LldpRemoteTableStats stats;
  {
    LldpLock lock;
    g_lldp.notify_pending = 0;
    stats = g_lldp.table_stats;
  }
  const int heard = sys_event_post_lldp_remote_change(stats.inserts, stats.deletes, stats.drops, stats.ageouts);
  LldpRemChangeCallback cb = g_lldp.rem_change_cb;
  if (cb != nullptr) cb(stats.inserts, stats.deletes, stats.drops, stats.ageouts);
  // Nobody listening: nothing to space out.
  if (cb == nullptr && heard == 0) return;
  wpTimer* timer = lldp_timer_create(FL_LLDP_NotifyTimeoutHandler, nullptr);
  if (timer == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Create Notification timer failed\n", "FL_LLDP_NotifyHandler");
    return;
  }
  uint32_t ms;
  {
    LldpLock lock;
    if (g_lldp.notify_timer != nullptr) lldp_timer_delete(g_lldp.notify_timer);
    g_lldp.notify_timer = timer;
    ms = g_lldp.notify_interval * 1000u;
    lldp_timer_start(timer, ms);
  }
}

void notify_topology_change(const LldpNotification& note) {
  uint8_t chassis[kLldpIdSize];
  uint8_t subtype = 0;
  uint8_t device_class = 0;
  {
    LldpLock lock;
    if (note.port >= g_lldp.port_count || note.slot != 0) return;
    const LldpRemoteData* data = g_lldp.table[note.port].slot.data;
    if (data == nullptr || data->med == nullptr) return;
    FG_LLDP_MemCpy(chassis, data->chassis_id, kLldpIdSize);
    subtype = data->chassis_subtype;
    device_class = data->med->device_class;
  }
  if (LldpTopoChangeCallback cb = g_lldp.topo_change_cb; cb != nullptr) cb(subtype, chassis, device_class);
}

// Handles and frees one notification; false for the stop notification.
bool handle_notification(LldpNotification* note) {
  {
    switch (note->kind) {
      case REMOTE_TABLE_CHANGE:
        notify_table_change();
        break;
      case TOPOLOGY_CHANGE:
        notify_topology_change(*note);
        break;
      case NOTIFY_STOP:
        FL_LLDP_DestroyNotify(note);
        return false;
      default:
        break;
    }
    FL_LLDP_DestroyNotify(note);
  }
  return true;
}

void FL_LLDP_NotifyHandler(void*) {
  sal_sem_give(g_lldp.count_lock);
  for (;;) {
    auto* note = static_cast<LldpNotification*>(FG_LLDP_QueueGet(&g_lldp.notifications));
    if (note == nullptr) continue;
    if (!handle_notification(note)) {
      sal_sem_give(g_lldp.count_lock);
      return;
    }
  }
}

}  // namespace

void FL_LLDP_NotifyRemTableChange() {
  if (g_lldp.notify_timer != nullptr) {
    g_lldp.notify_pending = 1;
    return;
  }
  auto* note = lldp_new<LldpNotification>();
  if (note == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Allocation for Remote Table Change notification Failed\n", __func__);
    return;
  }
  note->kind = REMOTE_TABLE_CHANGE;
  if (FG_LLDP_QueueAppend(&g_lldp.notifications, note) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Enqueue Remote Table change notification failed\n", __func__);
    FG_LLDP_Free(note);
  }
}

uint32_t lldp_engine_poll() {
  if (threaded() || g_lldp.running == 0) return 0;
  uint32_t handled = 0;
  for (bool more = true; more;) {
    more = false;
    while (auto* event = static_cast<LldpEvent*>(FG_LLDP_QueueTryGet(&g_lldp.events))) {
      handle_event(event);
      ++handled;
      more = true;
    }
    while (auto* note = static_cast<LldpNotification*>(FG_LLDP_QueueTryGet(&g_lldp.notifications))) {
      handle_notification(note);
      ++handled;
      more = true;
    }
  }
  return handled;
}
