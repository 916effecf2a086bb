// The alarm table: create, delete and activate operations, the column
// handler, the periodic sampling with its rising and falling edges, the
// trap request, and the sampling helpers shared with statistics and history.
#include "managers/rmon/rmon_alarm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/kit/sal.h"

namespace {

std::atomic<rmon_trap_sender_fn> g_trap_sender{nullptr};

constexpr uint8_t kAsnCounter64 = 0x46;

// Alarm columns, 0-based.
constexpr uint32_t kIndex = 0;
constexpr uint32_t kInterval = 1;
constexpr uint32_t kVariable = 2;
constexpr uint32_t kSampleType = 3;
constexpr uint32_t kValue = 4;
constexpr uint32_t kStartup = 5;
constexpr uint32_t kRising = 6;
constexpr uint32_t kFalling = 7;
constexpr uint32_t kRisingEvent = 8;
constexpr uint32_t kFallingEvent = 9;
constexpr uint32_t kOwner = 10;
constexpr uint32_t kStatus = 11;

// etherStatsCRCAlignErrors.1, the variable of a new alarm.
constexpr std::array<uint32_t, 12> kDefaultVariable = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 8, 1};

void* as_ptr(uint64_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }
uint64_t of_ptr(void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The deferred call: p2 holds the wait still to come (0: sample now), p3 the
// sampling routine.
void sample_dpc(void* owner, void* remaining, void* fn, void*) {
  auto* row = static_cast<rmon_entry*>(owner);
  auto sample = reinterpret_cast<rmon_detail::SampleFn>(fn);
  const uint64_t rest = of_ptr(remaining);
  if (rest > 0) {
    rmon_detail::schedule_sample(row, rest, sample);
    return;
  }
  {
    RmonCellLock lock;
    row->flags &= ~(kRmonFlagLongWait1 | kRmonFlagLongWait2);
  }
  sample(row);
}

uint32_t var_oid(rmon_entry* row, uint32_t* out, size_t cap) {
  const int n = rmon_cell_get(row, kVariable, out, cap * sizeof(uint32_t));
  if (n < 0) return 0;
  return static_cast<uint32_t>(n) < cap ? static_cast<uint32_t>(n) : static_cast<uint32_t>(cap);
}

}  // namespace

// ---- shared sampling helpers -----------------------------------------------------

namespace rmon_detail {

int schedule_sample(rmon_entry* row, uint64_t us, SampleFn fn) {
  uint64_t now = us;
  uint64_t rest = 0;
  if (us > kMaxDpcWaitUs) {
    now = kMaxDpcWaitUs;
    rest = us - kMaxDpcWaitUs;
  }
  {
    RmonCellLock lock;
    row->flags &= ~(kRmonFlagLongWait1 | kRmonFlagLongWait2);
    row->flags |= rest > 0 ? kRmonFlagLongWait1 : (us > kMaxDpcWaitUs / 2 ? kRmonFlagLongWait2 : 0);
  }
  const int rv = sal_dpc_time(static_cast<int>(now), sample_dpc, row, as_ptr(rest),
                              reinterpret_cast<void*>(fn), nullptr);
  if (rv != 0) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s %d\n", "Falha ao agendar amostragem, erro", rv);
    RmonCellLock lock;
    row->flags &= ~(kRmonFlagLongWait1 | kRmonFlagLongWait2);
  }
  return rv;
}

void cancel_samples(rmon_entry* row) {
  sal_dpc_cancel(row);
  RmonCellLock lock;
  row->flags &= ~(kRmonFlagLongWait1 | kRmonFlagLongWait2);
}

bool value_u32(const oid_val* v, uint32_t* out) {
  if (v == nullptr || v->value == nullptr || v->length != 4) return false;
  std::memcpy(out, v->value, 4);
  return true;
}

int32_t read_u32(oid_val* v, uint32_t x, int32_t* status) {
  if (v == nullptr || v->value == nullptr || v->length < 4) {
    *status = kRmonGenErr;
    return 1;
  }
  std::memcpy(v->value, &x, 4);
  v->length = 4;
  *status = kRmonNoError;
  return 0;
}

int32_t read_cell(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || v == nullptr || v->value == nullptr) {
    *status = kRmonNoSuchName;
    return 1;
  }
  if (c->type == kRmonAsnOctetStr || c->type == kRmonAsnOid) {
    const size_t cap = c->type == kRmonAsnOid ? size_t{v->length} * 4 : v->length;
    const int n = rmon_cell_get(row, column, v->value, cap);
    if (n < 0) {
      *status = kRmonGenErr;
      return 1;
    }
    const size_t units = c->type == kRmonAsnOid ? cap / 4 : cap;
    v->length = static_cast<uint16_t>(static_cast<size_t>(n) < units ? static_cast<size_t>(n) : units);
    *status = kRmonNoError;
    return 0;
  }
  return read_u32(v, rmon_cell_u32(row, column), status);
}

bool printable(const oid_val* v) {
  if (v == nullptr || (v->length > 0 && v->value == nullptr)) return false;
  const auto* p = static_cast<const uint8_t*>(v->value);
  for (uint16_t i = 0; i < v->length; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7e) return false;
  }
  return true;
}

VarRead alarm_variable_read(const uint32_t* oid, uint16_t len, uint32_t* raw, bool no_wait_alarm,
                            uint64_t* restarts) {
  static constexpr uint32_t kRmon[] = {1, 3, 6, 1, 2, 1, 16};
  if (oid == nullptr || len < 12 || len > kRmonAlarmVarSubids) return VarRead::kMissing;
  if (std::memcmp(oid, kRmon, sizeof kRmon) != 0 || oid[9] != 1 || oid[10] == 0) return VarRead::kMissing;
  rmon_table* t = rmon_table_get(oid[7], oid[8]);
  if (t == nullptr) return VarRead::kMissing;
  // A control row is named by one index, a data row by two.
  if (len != (t->control != 0 ? 12 : 13)) return VarRead::kMissing;
  std::array<uint32_t, kRmonAlarmVarSubids> id{};
  std::memcpy(id.data(), oid, size_t{len} * sizeof(uint32_t));
  oid_string search{id.data(), len};
  const bool try_only = no_wait_alarm && t == rmon_mibtree[kRmonAlarm];
  if (sal_mutex_take(t->mutex, try_only ? sal_mutex_NOWAIT : sal_mutex_FOREVER) != 0) return VarRead::kBusy;
  VarRead result = VarRead::kMissing;
  uint32_t found = 0;
  rmon_entry* row = rmon_idx_oid_var_search(1, &search, &found);
  rmon_var* c = row != nullptr && found != 0 ? rmon_cell(row, oid[10] - 1) : nullptr;
  if (c != nullptr && (c->type == kRmonAsnInteger || c->type == kRmonAsnCounter32 ||
                       c->type == kRmonAsnTimeTicks || c->type == kAsnCounter64)) {
    if (raw != nullptr) *raw = rmon_cell_u32(row, oid[10] - 1);
    if (restarts != nullptr) {
      RmonCellLock cells;
      *restarts = t == rmon_mibtree[kRmonEtherStats] ? row->op_state[kStatsRestarts] : 0;
    }
    result = VarRead::kFound;
  }
  sal_mutex_give(t->mutex);
  return result;
}

}  // namespace rmon_detail

using rmon_detail::printable;
using rmon_detail::value_u32;

// ---- trap sender --------------------------------------------------------------------

void rmon_trap_sender_set(rmon_trap_sender_fn fn) { g_trap_sender.store(fn); }
rmon_trap_sender_fn rmon_trap_sender_get() { return g_trap_sender.load(); }

// ---- operations ---------------------------------------------------------------------

int32_t rmon_alarm_row_create(tbl_magic t, uint32_t index, int32_t* status) {
  *status = kRmonNoError;
  if (index < 1 || index > 65535) {
    *status = kRmonWrongValue;
    event_logf(LOG_INFO, kRmonLogModule, "%s%u\n", "Falha na criacao de linha na tabela de alarme", index);
    return 5;
  }
  rmon_entry* row = t < kRmonTableCount ? rmon_row_ctrl_create(rmon_mibtree[t], static_cast<int32_t>(index))
                                        : nullptr;
  if (row == nullptr) {
    *status = kRmonResourceUnavailable;
    event_logf(LOG_INFO, kRmonLogModule, "%s%u\n",
               "Limitacao de Espec! Falha na criacao de entrada na tabela de alarme", index);
    return 8;
  }
  {
    RmonCellLock lock;
    row->flags = 0;
  }
  sal_mutex_take(row->mutex, sal_mutex_FOREVER);
  rmon_cell_set_u32(row, kSampleType, 1);
  rmon_cell_set_u32(row, kStartup, 1);
  rmon_cell_set(row, kVariable, kDefaultVariable.data(), static_cast<uint16_t>(kDefaultVariable.size()));
  sal_mutex_give(row->mutex);
  event_logf(LOG_INFO, kRmonLogModule, "%s%u\n", "Entrada na tabela de alarme criada", index);
  return 0;
}

int32_t rmon_alarm_row_delete(tbl_magic t, rmon_entry* row, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr || t >= kRmonTableCount) {
    *status = kRmonGenErr;
    return 4;
  }
  const uint32_t index = rmon_cell_u32(row, kIndex);
  // A valid row stays, and keeps sampling: only a row underCreation goes.
  int32_t rc = 5;
  if (row->status != kRmonValid) {
    rmon_detail::cancel_samples(row);
    rc = rmon_row_ctrl_delete(rmon_mibtree[t], row);
  }
  if (rc == 0) {
    event_logf(LOG_INFO, kRmonLogModule, "%s%u\n", "Entrada na tabela de alarme excluida", index);
  } else {
    *status = kRmonGenErr;
    event_logf(LOG_INFO, kRmonLogModule, "%s%u\n", "Falha na exclusao de entrada na tabela de alarme", index);
  }
  return rc;
}

int32_t rmon_alarm_row_activate(tbl_magic, rmon_entry* row, uint32_t enable, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr) {
    *status = kRmonGenErr;
    return 4;
  }
  const uint32_t index = rmon_cell_u32(row, kIndex);
  int32_t rc = 0;
  if (enable == 0) {
    rc = rmon_row_ctrl_modify(row);
    rmon_detail::cancel_samples(row);
  } else {
    // The variable must exist now: an alarm on nothing is refused and stays
    // underCreation rather than being dropped at its first sample.
    std::array<uint32_t, kRmonAlarmVarSubids> var{};
    const uint32_t n = var_oid(row, var.data(), var.size());
    uint32_t raw = 0;
    uint64_t restarts = 0;
    if (rmon_detail::alarm_variable_read(var.data(), static_cast<uint16_t>(n), &raw, false, &restarts) !=
        rmon_detail::VarRead::kFound) {
      rmon_detail::cancel_samples(row);
      rmon_row_ctrl_modify(row);
      *status = kRmonWrongValue;
      event_logf(LOG_WARNING, kRmonLogModule, "Alarm #%u: %s\n", index, "variavel inexistente");
      return 0;
    }
    rc = rmon_row_ctrl_enable(row);
    // Never two sampling chains on one row: a valid row set valid again
    // restarts its interval.
    rmon_detail::cancel_samples(row);
    const uint64_t interval = rmon_cell_u32(row, kInterval);
    {
      RmonCellLock lock;
      row->prev_sample = raw;
      row->op_state[rmon_detail::kAlarmVariableRestarts] = restarts;
    }
    rmon_detail::schedule_sample(row, interval * 1000000ull, rmon_alarm_sample);
  }
  if (rc == 0) {
    event_logf(LOG_INFO, kRmonLogModule, "%s %s, %s%u\n", "Entrada na tabela de alarme",
               enable != 0 ? "Ativado" : "Desativado", "indice", index);
  }
  return rc;
}

// ---- sampling ---------------------------------------------------------------------

void rmon_alarm_sample(rmon_entry* row) {
  if (row == nullptr) return;
  uint32_t interval = 0, type = 0, old = 0, startup = 0, rising = 0, falling = 0, index = 0;
  uint32_t rising_event = 0, falling_event = 0, prev = 0;
  uint64_t prev_restarts = 0;
  std::array<uint32_t, kRmonAlarmVarSubids> var{};
  const uint32_t n = var_oid(row, var.data(), var.size());
  {
    RmonCellLock lock;
    if (row->status != kRmonValid) return;
    prev = row->prev_sample;
    prev_restarts = row->op_state[rmon_detail::kAlarmVariableRestarts];
  }
  interval = rmon_cell_u32(row, kInterval);
  type = rmon_cell_u32(row, kSampleType);
  old = rmon_cell_u32(row, kValue);
  startup = rmon_cell_u32(row, kStartup);
  rising = rmon_cell_u32(row, kRising);
  falling = rmon_cell_u32(row, kFalling);
  index = rmon_cell_u32(row, kIndex);
  rising_event = rmon_cell_u32(row, kRisingEvent);
  falling_event = rmon_cell_u32(row, kFallingEvent);

  uint32_t raw = 0;
  uint64_t restarts = 0;
  const rmon_detail::VarRead got =
      rmon_detail::alarm_variable_read(var.data(), static_cast<uint16_t>(n), &raw, true, &restarts);
  if (got == rmon_detail::VarRead::kBusy) {
    // The alarm table is being changed: this sample is skipped.
    if (interval > 0) rmon_detail::schedule_sample(row, uint64_t{interval} * 1000000ull, rmon_alarm_sample);
    return;
  }
  if (got == rmon_detail::VarRead::kMissing) {
    // The variable is gone: the alarm ends. Whoever holds the alarm table
    // may be waiting for this call, so the row is only set underCreation
    // when the table cannot be had at once.
    rmon_row_ctrl_modify(row);
    rmon_table* t = rmon_mibtree[kRmonAlarm];
    if (sal_mutex_take(t->mutex, sal_mutex_NOWAIT) == 0) {
      int32_t st = 0;
      rmon_alarm_row_delete(kRmonAlarm, row, &st);
      sal_mutex_give(t->mutex);
    } else {
      event_logf(LOG_WARNING, kRmonLogModule, "Alarm #%u: %s\n", index, "variavel inexistente");
    }
    return;
  }
  // Counters that restarted from 0 since the last sample (their statistics
  // row was activated again) have counted raw since: a difference with the
  // old value would be a huge false delta.
  const uint32_t value = type == 1 || restarts != prev_restarts ? raw : raw - prev;
  rmon_cell_set_u32(row, kValue, value);

  auto rising_test = [&] {
    if (value >= rising && old < rising) {
      rmon_mib_event_trigger(rising_event, row, 1);
      event_logf(LOG_INFO, kRmonLogModule, "%s #%u: %s%u\n", "Alarme", index, "evento de subida decartado!",
                 rising_event);
    }
  };
  auto falling_test = [&] {
    if (value <= falling && old > falling) {
      rmon_mib_event_trigger(falling_event, row, 2);
      event_logf(LOG_INFO, kRmonLogModule, "%s #%u: %s%u\n", "Alarme", index, "evento de queda decartado!",
                 falling_event);
    }
  };
  switch (startup) {
    case 1: rising_test(); break;
    case 2: falling_test(); break;
    case 3:
      rising_test();
      falling_test();
      break;
    default:
      event_logf(LOG_WARNING, kRmonLogModule, "Alarm #%u: %s%u\n", index, "valor invalido para disparo de alarme",
                 startup);
      break;
  }
  bool again = false;
  {
    RmonCellLock lock;
    row->prev_sample = raw;
    row->op_state[rmon_detail::kAlarmVariableRestarts] = restarts;
    again = row->status == kRmonValid;
  }
  if (again && interval > 0) rmon_detail::schedule_sample(row, uint64_t{interval} * 1000000ull, rmon_alarm_sample);
}

void rmon_alarm_trap_send(const char* community, rmon_entry* row, uint32_t direction) {
  rmon_trap_sender_fn send = g_trap_sender.load();
  if (send == nullptr || row == nullptr) return;
  RmonTrapRequest trap{};
  trap.community = community != nullptr ? community : "";
  trap.direction = direction;
  trap.alarm_index = rmon_cell_u32(row, kIndex);
  trap.variable_len = static_cast<uint16_t>(var_oid(row, trap.variable, kRmonAlarmVarSubids));
  trap.sample_type = rmon_cell_u32(row, kSampleType);
  trap.value = rmon_cell_u32(row, kValue);
  trap.threshold = rmon_cell_u32(row, direction == 1 ? kRising : kFalling);
  send(&trap);
}

// ---- column handler -------------------------------------------------------------------

namespace {

bool int_ok(const oid_val* v, int32_t* status) {
  if (v->type != kRmonAsnInteger) {
    *status = kRmonWrongType;
    return false;
  }
  if (v->length != 4 || v->value == nullptr) {
    *status = kRmonWrongLength;
    return false;
  }
  return true;
}

bool int_in(const oid_val* v, uint32_t lo, uint32_t hi, int32_t* status) {
  if (!int_ok(v, status)) return false;
  uint32_t x = 0;
  value_u32(v, &x);
  if (x < lo || x > hi) {
    *status = kRmonWrongValue;
    return false;
  }
  return true;
}

int32_t alarm_check(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  if (column != kStatus && row->status != kRmonUnderCreation) {
    *status = kRmonNoCreation;
    return 0;
  }
  if (column == kIndex || column == kValue) {
    *status = kRmonNotWritable;
    return 0;
  }
  switch (column) {
    case kInterval:
      if (int_ok(v, status)) {
        uint32_t x = 0;
        value_u32(v, &x);
        if (static_cast<int32_t>(x) < 0) *status = kRmonWrongValue;
      }
      break;
    case kVariable:
      if (v->type != kRmonAsnOid) {
        *status = kRmonWrongType;
      } else if (v->value == nullptr ||
                 rmon_detail::alarm_variable_read(static_cast<const uint32_t*>(v->value), v->length, nullptr) !=
                     rmon_detail::VarRead::kFound) {
        *status = kRmonWrongValue;
      }
      break;
    case kSampleType: int_in(v, 1, 2, status); break;
    case kStartup: int_in(v, 1, 3, status); break;
    case kRising:
    case kFalling: int_ok(v, status); break;
    case kRisingEvent:
    case kFallingEvent: int_in(v, 0, 65535, status); break;
    case kOwner:
      if (v->type != kRmonAsnOctetStr) *status = kRmonWrongType;
      else if (v->length > kRmonOwnerMax) *status = kRmonWrongLength;
      if (!printable(v)) *status = kRmonWrongValue;
      break;
    case kStatus: int_in(v, 1, 4, status); break;
    default: *status = kRmonNotWritable; break;
  }
  return 0;
}

int32_t alarm_commit(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  switch (column) {
    case kInterval:
    case kSampleType:
    case kStartup:
    case kRising:
    case kFalling:
    case kRisingEvent:
    case kFallingEvent: {
      uint32_t x = 0;
      if (!value_u32(v, &x)) {
        *status = kRmonWrongLength;
        return 1;
      }
      rmon_cell_set_u32(row, column, x);
      return 0;
    }
    case kVariable:
      if (v->type != kRmonAsnOid || v->length > kRmonAlarmVarSubids || (v->length > 0 && v->value == nullptr) ||
          rmon_cell_set(row, column, v->value, v->length) != 0) {
        *status = kRmonWrongLength;
        return 1;
      }
      return 0;
    case kOwner: {
      const auto* s = static_cast<const char*>(v->value);
      const size_t len = s != nullptr ? strnlen(s, v->length) : 0;
      if (v->type != kRmonAsnOctetStr || len > kRmonOwnerMax ||
          rmon_cell_set(row, column, s, static_cast<uint16_t>(len)) != 0) {
        *status = kRmonWrongLength;
        return 1;
      }
      return 0;
    }
    default:
      *status = kRmonNoAccess;
      return 0;
  }
}

}  // namespace

int32_t rmon_mib_alarm(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  *status = kRmonNoError;
  if (column > kStatus) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s: %s:%u\n", "rmon_mib_alarm", "id do alarme", column);
    *status = kRmonNoSuchName;
    return 0;
  }
  if (row == nullptr || value == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  switch (mode) {
    case kRmonModeRead: return rmon_detail::read_cell(row, column, value, status);
    case kRmonModeCheck: return alarm_check(row, column, value, status);
    case kRmonModeCommit: return alarm_commit(row, column, value, status);
    case kRmonModeNothing: return 0;
    default: return 5;
  }
}

uint32_t rmon_alarm_naming_event(uint32_t event_index) { return rmon_alarm_naming_event_except(event_index, {}); }

uint32_t rmon_alarm_naming_event_except(uint32_t event_index, std::span<const uint32_t> leaving) {
  rmon_table* alarms = rmon_mibtree[kRmonAlarm];
  if (alarms == nullptr || event_index == 0) return 0;
  RmonTableLock lock(alarms);
  for (rmon_entry* row = alarms->first; row != nullptr; row = row->next) {
    bool valid = false;
    {
      RmonCellLock cell;
      valid = row->status == kRmonValid;
    }
    if (valid &&
        (rmon_cell_u32(row, kRisingEvent) == event_index || rmon_cell_u32(row, kFallingEvent) == event_index)) {
      const uint32_t index = rmon_cell_u32(row, kIndex);
      if (std::find(leaving.begin(), leaving.end(), index) == leaving.end()) return index;
    }
  }
  return 0;
}
