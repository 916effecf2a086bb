// The LLDP receive path: the receive hook, the per-port receive machine and
// the remote systems table (one neighbour per port) with its ageing.
#include "lldp/lldp_rx.h"

#include <atomic>
#include <cstring>

#include "lldp/lldp_engine.h"
#include "lldp/lldp_tlv.h"

namespace {

constexpr uint8_t kLldpMulticast[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};
constexpr uint32_t kCrcLength = 4;

std::atomic<uint32_t> g_rx_pending{0};

void count_discard(uint16_t port) {
  g_lldp.rx_stats[port].frames_discarded++;
  g_lldp.table_stats.drops++;
  FL_LLDP_NotifyRemTableChange();
}

void FL_LLDP_AgeOutTimerHandler(wpTimer* timer, void* arg) {
  auto** field = static_cast<LldpAgeoutCookie**>(arg);
  uint16_t port = 0;
  {
    LldpLock lock;
    LldpAgeoutCookie* cookie = *field;
    if (cookie == nullptr) {
      FG_LLDP_DebugPrintf(1, "%s: Invalid Cookie\n", __func__);
      lldp_timer_delete(timer);
      return;
    }
    port = cookie->port;
    if (g_lldp.table[port].slot.ageout != timer) {
      FG_LLDP_DebugPrintf(1, "%s: Un-recognized MSAP Ageout timer expired on Port(%d)\n", __func__, port);
      lldp_timer_delete(timer);
      return;
    }
  }
  lldp_queue_event(AGEOUT, port, reinterpret_cast<uintptr_t>(field), __func__,
                   "%s: Allocation for AGEOUT event Failed on Port(%d)\n",
                   "%s: Enqueue AGEOUT event failed on Port(%d)\n");
}

}  // namespace

void FL_LLDP_RxInitializeLLDP(uint16_t port) {
  LldpLock lock;
  LldpMsapSlot& slot = g_lldp.table[port].slot;
  if (slot.ageout != nullptr) lldp_timer_delete(slot.ageout);
  slot.ageout = nullptr;
  if (slot.cookie != nullptr) FG_LLDP_Free(slot.cookie);
  slot.cookie = nullptr;
  slot.time_mark = 0;
  FG_LLDP_FreeRemoteSystemData(slot.data);
  slot.data = nullptr;
}

namespace {

void FL_LLDP_RxInitialize(uint16_t port) {
  FL_LLDP_RxInitializeLLDP(port);
  g_lldp.machines[port].rx_state = RX_LLDP_INITIALIZE;
}

void FL_LLDP_RxWaitForFrame(uint16_t port) {
  g_lldp.machines[port].bad_frame = 0;
  g_lldp.machines[port].rx_state = RX_WAIT_FOR_FRAME;
}

// 0 when the port's slot holds new's MSAP. Engine lock held.
int FL_LLDP_FindMSAP(uint16_t port, const LldpRemoteData* candidate) {
  const LldpRemoteData* stored = g_lldp.table[port].slot.data;
  if (candidate == nullptr || stored == nullptr) return -1;
  return FG_LLDP_MemCmp(candidate, stored, kLldpMsapSize) == 0 ? 0 : -1;
}

int FL_LLDP_RxProcessFrame(uint16_t port, LldpRemoteData* candidate, const uint8_t* lldpdu, uint32_t length) {
  uint32_t dropped = 0;
  uint32_t unrecognised = 0;
  uint32_t error = 0;
  const int valid = FL_LLDP_ValidateTLV(port, lldpdu, static_cast<int32_t>(length), candidate, &dropped,
                                        &unrecognised, &error);
  LldpLock lock;
  LldpPortRxStats& stats = g_lldp.rx_stats[port];
  if (valid == 0) {
    stats.frames_discarded++;
    if (error == 1) stats.frames_in_error++;
    g_lldp.table_stats.drops++;
    FL_LLDP_NotifyRemTableChange();
    return 0;
  }
  LldpPortMachine& m = g_lldp.machines[port];
  const LldpRemoteData* stored = g_lldp.table[port].slot.data;
  if (FL_LLDP_FindMSAP(port, candidate) == 0) {
    if (FG_LLDP_MSAPCompare(candidate, stored) != 0) {
      m.rx_changes = 0;
      return 1;
    }
  } else if (stored != nullptr) {
    count_discard(port);  // too many neighbours
    return 0;
  }
  stats.tlvs_discarded += dropped;
  stats.tlvs_unrecognised += unrecognised;
  m.rx_changes = 1;
  return 1;
}

void FL_LLDP_RxFrame(uint16_t port, LldpRemoteData* candidate, const uint8_t* lldpdu, uint32_t length) {
  g_lldp.machines[port].rx_changes = 0;
  if (FL_LLDP_RxProcessFrame(port, candidate, lldpdu, length) == 0) g_lldp.machines[port].bad_frame = 1;
  g_lldp.machines[port].rx_state = RX_FRAME;
}


// A new age-out timer and cookie for the slot's entry, running for ttl
// seconds. False when either cannot be made (nothing changed then). Engine
// lock held.
bool restart_ageout(uint16_t port, uint32_t ttl) {
  LldpMsapSlot& slot = g_lldp.table[port].slot;
  auto* cookie = lldp_new<LldpAgeoutCookie>();
  if (cookie == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to allocate cookie for Port(%d)\n", "FL_LLDP_MibUpdateObjects", port);
    return false;
  }
  cookie->slot = 0;
  cookie->port = port;
  wpTimer* timer = lldp_timer_create(FL_LLDP_AgeOutTimerHandler, &slot.cookie);
  if (timer == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Create Ageout timer failed for Port(%d)\n", "FL_LLDP_MibUpdateObjects", port);
    FG_LLDP_Free(cookie);
    return false;
  }
  lldp_timer_start(timer, ttl * 1000u);
  if (slot.ageout != nullptr) lldp_timer_delete(slot.ageout);
  if (slot.cookie != nullptr) FG_LLDP_Free(slot.cookie);
  slot.ageout = timer;
  slot.cookie = cookie;
  return true;
}

int FL_LLDP_MibUpdateObjects(uint16_t port, LldpRemoteData* candidate) {
  const char* fn = __func__;
  LldpLock lock;
  LldpMsapSlot& slot = g_lldp.table[port].slot;
  const bool known = FL_LLDP_FindMSAP(port, candidate) == 0;
  if (!known && slot.data != nullptr) {
    count_discard(port);
    FG_LLDP_FreeRemoteSystemData(candidate);
    return 0;
  }
  if (!known) {
    if (candidate->med != nullptr) {
      LldpPortMachine& m = g_lldp.machines[port];
      wpTimer* fast = lldp_timer_create(FL_LLDP_MedFastStartTimeoutHandler, reinterpret_cast<void*>(uintptr_t{port}));
      if (fast == nullptr) {
        FG_LLDP_DebugPrintf(1, "%s: Create MedFastStart timer failed for Port(%d)\n", fn, port);
      } else {
        m.med_on = 1;
        if (m.med_fast_start != nullptr) lldp_timer_delete(m.med_fast_start);
        m.med_fast_start = fast;
        lldp_timer_start(fast, g_lldp.med_fast_start * 1000u);
      }
      auto* note = lldp_new<LldpNotification>();
      if (note == nullptr) {
        FG_LLDP_DebugPrintf(1, "%s: Allocation for Topo Change Notification Failed on Port(%d)\n", fn, port);
      } else {
        note->kind = TOPOLOGY_CHANGE;
        note->port = port;
        if (FG_LLDP_QueueAppend(&g_lldp.notifications, note) != 0) FG_LLDP_Free(note);
      }
    }
    slot.data = candidate;
  }
  if (!restart_ageout(port, candidate->ttl)) {
    count_discard(port);
    if (!known) slot.data = nullptr;
    FG_LLDP_FreeRemoteSystemData(candidate);
    return 0;
  }
  if (!known) {
    g_lldp.table_stats.inserts++;
    FL_LLDP_NotifyRemTableChange();
  } else {
    FG_LLDP_FreeRemoteSystemData(slot.data);
    slot.data = candidate;
  }
  slot.time_mark = lldp_now_s() - g_lldp.start_time;
  return 1;
}

void FL_LLDP_MibDeleteObjects(uint16_t port, uint32_t slot_index, uint32_t aged) {
  if (slot_index != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid Table index(%d) for Port(%d)\n", __func__, static_cast<int>(slot_index),
                        port);
    return;
  }
  LldpLock lock;
  LldpMsapSlot& slot = g_lldp.table[port].slot;
  if (slot.data != nullptr) {
    FG_LLDP_FreeRemoteSystemData(slot.data);
    slot.data = nullptr;
    if (aged == 1) {
      g_lldp.rx_stats[port].ageouts++;
      g_lldp.table_stats.ageouts++;
    } else {
      g_lldp.table_stats.deletes++;
    }
    FL_LLDP_NotifyRemTableChange();
  }
  if (slot.ageout != nullptr) {
    lldp_timer_delete(slot.ageout);
    slot.ageout = nullptr;
    if (slot.cookie != nullptr) FG_LLDP_Free(slot.cookie);
    slot.cookie = nullptr;
    slot.time_mark = 0;
  }
}

// The slot index an AGEOUT event refers to, or -1 when its cookie is gone.
int32_t ageout_slot(uint16_t port, uintptr_t value) {
  LldpLock lock;
  auto** field = reinterpret_cast<LldpAgeoutCookie**>(value);
  if (field != &g_lldp.table[port].slot.cookie || *field == nullptr) return -1;
  return static_cast<int32_t>((*field)->slot);
}

}  // namespace

void FG_LLDP_WaitForPortOperational(uint16_t port) { g_lldp.machines[port].rx_state = RX_WAIT_PORT_OPERATIONAL; }

void FG_LLDP_RxStateMachine(uint16_t port, uint32_t kind, uintptr_t value, uint32_t length) {
  LldpPortMachine& m = g_lldp.machines[port];
  if (kind == PORTSTATE_CHANGE) {
    if (value == 0) {
      FG_LLDP_WaitForPortOperational(port);
      return;
    }
    FL_LLDP_RxInitialize(port);
  }
  uint32_t admin;
  {
    LldpLock lock;
    admin = g_lldp.port_config[port].admin_status;
  }
  const bool receives = admin == LLDP_ADMIN_RX_ONLY || admin == LLDP_ADMIN_TX_RX;
  const bool no_receive = admin == LLDP_ADMIN_TX_ONLY || admin == LLDP_ADMIN_DISABLED;
  LldpRemoteData* candidate = nullptr;
  for (;;) {
    switch (m.rx_state) {
      case RX_WAIT_PORT_OPERATIONAL: {
        const int32_t slot = kind == AGEOUT ? ageout_slot(port, value) : -1;
        if (slot < 0) return;
        FL_LLDP_MibDeleteObjects(port, static_cast<uint32_t>(slot), 1);
        m.rx_state = DELETE_AGED_INFO;
        kind = UINT32_MAX;  // the event is used up
        break;
      }
      case DELETE_AGED_INFO:
        FG_LLDP_WaitForPortOperational(port);
        return;
      case RX_LLDP_INITIALIZE:
        if (receives) FL_LLDP_RxWaitForFrame(port);
        return;
      case RX_WAIT_FOR_FRAME:
        if (no_receive) {
          FL_LLDP_RxInitialize(port);
          break;
        }
        if (kind == AGEOUT) {
          const int32_t slot = ageout_slot(port, value);
          if (slot < 0) return;
          FL_LLDP_MibDeleteObjects(port, static_cast<uint32_t>(slot), 1);
          m.rx_state = DELETE_INFO;
          kind = UINT32_MAX;
          break;
        }
        if (kind == RXFRAME) {
          kind = UINT32_MAX;
          candidate = FG_LLDP_AllocateRemoteSystemData();
          if (candidate == nullptr) {
            FG_LLDP_DebugPrintf(1, "%s: Memory allocation failed for remote MSAP\n", __func__);
            return;
          }
          FL_LLDP_RxFrame(port, candidate, reinterpret_cast<const uint8_t*>(value), length);
          break;
        }
        return;
      case RX_FRAME:
        if (m.bad_frame == 1) {
          FG_LLDP_FreeRemoteSystemData(candidate);
          FL_LLDP_RxWaitForFrame(port);
          return;
        }
        if (candidate->ttl == 0) {
          bool found;
          {
            LldpLock lock;
            found = FL_LLDP_FindMSAP(port, candidate) == 0;
          }
          if (found) {
            FL_LLDP_MibDeleteObjects(port, 0, 0);
            m.rx_state = DELETE_INFO;
          }
          FG_LLDP_FreeRemoteSystemData(candidate);
          FL_LLDP_RxWaitForFrame(port);
          return;
        }
        if (m.rx_changes == 1) {
          FL_LLDP_MibUpdateObjects(port, candidate);
          candidate = nullptr;
          m.rx_state = UPDATE_INFO;
          break;
        }
        {
          LldpLock lock;
          if (g_lldp.table[port].slot.data != nullptr) restart_ageout(port, candidate->ttl);
        }
        FG_LLDP_FreeRemoteSystemData(candidate);
        FL_LLDP_RxWaitForFrame(port);
        return;
      default:  // DELETE_INFO, UPDATE_INFO
        FL_LLDP_RxWaitForFrame(port);
        return;
    }
  }
}

int lldp_rx_lldpdu(uint16_t port, const uint8_t* lldpdu, uint32_t length) {
  if (port >= g_lldp.port_count || g_lldp.running == 0) return 1;
  if (length > kLldpMaxLldpdu) length = kLldpMaxLldpdu;
  if (g_rx_pending.fetch_add(1) >= kLldpRxQueueMax) {
    g_rx_pending.fetch_sub(1);
    LldpLock lock;
    g_lldp.rx_stats[port].frames_in++;
    count_discard(port);
    return 2;
  }
  auto* event = lldp_new<LldpEvent>();
  auto* copy = static_cast<uint8_t*>(FG_LLDP_Malloc(length == 0 ? 1u : length));
  if (event == nullptr || copy == nullptr) {
    if (event != nullptr) FG_LLDP_Free(event);
    if (copy != nullptr) FG_LLDP_Free(copy);
    g_rx_pending.fetch_sub(1);
    return 2;
  }
  if (length > 0) std::memcpy(copy, lldpdu, length);
  event->kind = RXFRAME;
  event->port = port;
  event->length = length;
  event->value = reinterpret_cast<uintptr_t>(copy);
  if (FG_LLDP_QueueAppend(&g_lldp.events, event) != 0) {
    FG_LLDP_Free(copy);
    FG_LLDP_Free(event);
    g_rx_pending.fetch_sub(1);
    return 2;
  }
  LldpLock lock;
  g_lldp.rx_stats[port].frames_in++;
  return 2;
}

void lldp_rx_pending_done() { g_rx_pending.fetch_sub(1); }
void lldp_rx_pending_reset() { g_rx_pending.store(0); }
uint32_t lldp_rx_pending_count() { return static_cast<uint32_t>(g_rx_pending.load()); }

bool lldp_is_lldp_frame(const uint8_t* frame, uint32_t size) {
  if (frame == nullptr || size < 14 || std::memcmp(frame, kLldpMulticast, 6) != 0) return false;
  const uint32_t type_at = frame[12] == 0x81 && frame[13] == 0x00 ? 16 : 12;
  return size >= type_at + 2 && frame[type_at] == 0x88 && frame[type_at + 1] == 0xcc;
}

int lldp_rx_frame(uint16_t port, const uint8_t* frame, uint32_t size) {
  if (!lldp_is_lldp_frame(frame, size)) return 1;
  const uint32_t start = (frame[12] == 0x81 && frame[13] == 0x00 ? 16u : 12u) + 2u;
  // The frame ends with its CRC, which is not part of the LLDPDU.
  const uint32_t end = size >= start + kCrcLength ? size - kCrcLength : start;
  return lldp_rx_lldpdu(port, frame + start, end - start);
}
