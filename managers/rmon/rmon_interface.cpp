// The probe's interface: column reads and writes by (group, table), the
// EntryStatus changes, the application entries, the row-status operations
// of the command line and the pages, the table reset and the periods.
#include <atomic>
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_internal.h"
#include "managers/rmon/rmon_probe.h"

namespace {

std::atomic<uint32_t> g_counter_period{kRmonCounterPeriodDefault};
std::atomic<uint32_t> g_reclaim_period{kRmonReclaimPeriodDefault};

size_t value_bytes(uint8_t type, uint16_t length) {
  return type == kRmonAsnOid ? size_t{length} * 4 : length;
}

// A working value record with a zeroed buffer of `bytes` octets.
struct WorkValue {
  oid_val v{};
  uint8_t* buf = nullptr;
  explicit WorkValue(size_t bytes) {
    buf = static_cast<uint8_t*>(sal_alloc(static_cast<unsigned>(bytes == 0 ? 1 : bytes), "oid_val"));
    if (buf != nullptr) std::memset(buf, 0, bytes == 0 ? 1 : bytes);
    v.value = buf;
  }
  ~WorkValue() {
    if (buf != nullptr) sal_free(buf);
  }
  WorkValue(const WorkValue&) = delete;
  WorkValue& operator=(const WorkValue&) = delete;
};

}  // namespace

// ---- periods and the trap sender --------------------------------------------------

void rmon_counter_period_set(uint32_t usec) { g_counter_period.store(usec); }
uint32_t rmon_counter_period_get() { return g_counter_period.load(); }
void rmon_reclaim_period_set(uint32_t usec) { g_reclaim_period.store(usec); }
uint32_t rmon_reclaim_period_get() { return g_reclaim_period.load(); }

// ---- reads --------------------------------------------------------------------------

int32_t rmon_intf_get(uint32_t group, uint32_t table, uint32_t column, uint32_t* instance,
                      uint16_t* instance_len, oid_val* out, uint32_t exact, int32_t* status) {
  int32_t dummy = 0;
  if (status == nullptr) status = &dummy;
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr || instance == nullptr || instance_len == nullptr || out == nullptr ||
      column >= 0xFFFFu) {
    *status = kRmonNoSuchName;
    return 0;
  }
  uint32_t sub[kRmonSearchMaxSubids] = {};
  uint16_t len = *instance_len > kRmonSearchMaxSubids ? kRmonSearchMaxSubids : *instance_len;
  std::memcpy(sub, instance, size_t{len} * 4);
  // An instance longer than 13 sub-identifiers names no row exactly.
  const bool too_long = *instance_len > kRmonSearchMaxSubids;
  if (len < 11) len = 11;
  sub[7] = group;
  sub[8] = table;
  sub[9] = 1;
  sub[10] = column + 1;
  oid_string id{sub, len};
  uint32_t found = 0;
  rmon_entry* row = nullptr;
  {
    RmonTableLock tl(t);
    if (!(too_long && exact != 0)) row = rmon_idx_oid_var_search(exact, &id, &found);
    if (found != 0 && row != nullptr) {
      RmonCellLock cl;
      row->age = 0;
    }
    if (exact == 0) {
      if (found == 0 || row == nullptr) {
        // Past the last row of this column: the caller goes on with the
        // next column, from its beginning.
        instance[7] = group;
        instance[8] = table;
        instance[9] = 1;
        instance[10] = column + 2;
        instance[11] = 1;
        *instance_len = 11;
      } else {
        std::memcpy(instance, sub, size_t{id.count} * 4);
        *instance_len = id.count;
      }
    }
    if (found == 0 || row == nullptr) {
      *status = kRmonNoSuchName;
      return 0;
    }
    if (t->column_handler == nullptr) {
      *status = kRmonGenErr;
      return 1;
    }
    return t->column_handler(row, column, kRmonModeRead, out, status);
  }
}

// ---- writes ---------------------------------------------------------------------------

int32_t rmon_intf_set(uint32_t group, uint32_t table, uint32_t column, uint32_t index, oid_val* value,
                      int32_t phase, int32_t* status) {
  int32_t dummy = 0;
  if (status == nullptr) status = &dummy;
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr) {
    *status = kRmonNoSuchName;
    return 0;
  }
  if (phase < 1 || phase > 3 || value == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  RmonTableLock tl(t);
  rmon_entry* row = rmon_idx_row_lookup(1, group, table, index, 0);
  if (row == nullptr) {
    *status = kRmonNoSuchName;
    return 0;
  }
  if (t->control == 0 || t->column_handler == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  return t->column_handler(row, column, static_cast<uint32_t>(phase), value, status);
}

int32_t rmon_intf_status_set(uint32_t group, uint32_t table, uint32_t index, oid_val* value,
                             int32_t* status) {
  int32_t dummy = 0;
  if (status == nullptr) status = &dummy;
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr || t->control == 0) {
    *status = kRmonNoCreation;
    return 0;
  }
  if (value == nullptr || value->value == nullptr || value->length < 4) {
    *status = kRmonWrongValue;
    return 0;
  }
  int32_t want;
  std::memcpy(&want, value->value, 4);
  const tbl_magic m = static_cast<tbl_magic>(rmon_table_magic(group, table));
  // The operation runs under the table mutex so that no other thread frees
  // the row between the lookup and the change.
  RmonTableLock tl(t);
  if (want == kRmonCreateRequest) {
    if (rmon_idx_row_exists(t, index)) {
      *status = kRmonWrongValue;
      return 0;
    }
    if (t->create == nullptr) {
      *status = kRmonNoCreation;
      return 0;
    }
    return t->create(m, index, status);
  }
  rmon_entry* row = rmon_idx_row_lookup(1, group, table, index, 0);
  if (row == nullptr) {
    *status = kRmonNoCreation;
    return 0;
  }
  switch (want) {
    case kRmonUnderCreation:
      if (t->activate == nullptr) break;
      return t->activate(m, row, 0, status);
    case kRmonValid:
      if (t->activate == nullptr) break;
      return t->activate(m, row, 1, status);
    case kRmonInvalid:
      if (t->del == nullptr) break;
      return t->del(m, row, status);
    default:
      break;
  }
  *status = kRmonWrongValue;
  return 0;
}

// ---- application entries -----------------------------------------------------------------

int rmonprobe_applop_get(RmonApplRequest* req) {
  if (req == nullptr) {
    event_logf(1, kRmonLogModule, "%s: %s\n", "rmonprobe_applop_get", "sem parametros");
    return 1;
  }
  if (req->column == nullptr || req->column->subids == nullptr || req->column->count < 11 ||
      req->instance == nullptr || req->instance_len == nullptr || req->value == nullptr ||
      *req->value == nullptr || req->status == nullptr || req->result == nullptr) {
    event_logf(1, kRmonLogModule, "%s: %s\n", "rmonprobe_applop_get", "sem parametros");
    return 1;
  }
  const uint32_t group = req->column->subids[7];
  const uint32_t table = req->column->subids[8];
  const uint32_t col = req->column->subids[10];
  if (col == 0) {
    *req->status = kRmonNoSuchName;
    *req->result = 0;
    return 1;
  }
  oid_val* caller = *req->value;
  const size_t cap = value_bytes(caller->type, caller->length);
  WorkValue w(cap);
  if (w.buf == nullptr) {
    *req->status = kRmonGenErr;
    *req->result = 1;
    return 1;
  }
  w.v.type = caller->type;
  w.v.length = caller->length;
  *req->result = rmon_intf_get(group, table, col - 1, req->instance, req->instance_len, &w.v, req->exact,
                               req->status);
  if (*req->result != 0 || *req->status != 0) return 1;
  size_t bytes = value_bytes(w.v.type, w.v.length);
  if (bytes > cap) bytes = cap;  // never beyond the caller's buffer
  caller->type = w.v.type;
  caller->length = w.v.type == kRmonAsnOid ? static_cast<uint16_t>(bytes / 4) : static_cast<uint16_t>(bytes);
  if (bytes > 0 && caller->value != nullptr) std::memcpy(caller->value, w.buf, bytes);
  return 0;
}

int rmonprobe_applop_set(RmonApplSetRequest* req) {
  if (req == nullptr) {
    event_logf(1, kRmonLogModule, "%s:%s\n", "rmonprobe_applop_set", "sem parametros");
    return 1;
  }
  if (req->value == nullptr || req->instance == nullptr || req->status == nullptr || req->result == nullptr) {
    return 1;
  }
  if (req->instance_len < 12) {
    *req->status = kRmonNoSuchName;
    *req->result = 0;
    return 0;
  }
  const uint32_t group = req->instance[7];
  const uint32_t table = req->instance[8];
  const uint32_t col = req->instance[10];
  const uint32_t index = req->instance[11];
  const size_t bytes = value_bytes(req->value->type, req->value->length);
  WorkValue w(bytes);
  if (w.buf == nullptr) {
    *req->status = kRmonGenErr;
    *req->result = 1;
    return 0;
  }
  if (bytes > 0 && req->value->value != nullptr) std::memcpy(w.buf, req->value->value, bytes);
  w.v.type = req->value->type;
  w.v.length = req->value->length;
  if (req->action == 6) {
    *req->result = rmon_intf_status_set(group, table, index, &w.v, req->status);
    return 0;
  }
  int32_t phase;
  switch (req->action) {
    case 0: phase = 1; break;
    case 1: phase = 2; break;
    case 3: phase = 3; break;
    default:
      *req->status = kRmonGenErr;
      *req->result = 1;
      return 0;
  }
  if (col == 0) {
    *req->status = kRmonNoSuchName;
    *req->result = 0;
    return 0;
  }
  *req->result = rmon_intf_set(group, table, col - 1, index, &w.v, phase, req->status);
  return 0;
}

// ---- row-status operations -----------------------------------------------------------------

int32_t rmonlite_entry_status_set(uint32_t group, uint32_t table, uint32_t index, uint32_t op) {
  static constexpr uint8_t kSteps[6][2] = {{0, 0},
                                           {kRmonValid, 0},
                                           {kRmonCreateRequest, 0},
                                           {kRmonUnderCreation, 0},
                                           {kRmonUnderCreation, kRmonInvalid},
                                           {kRmonUnderCreation, kRmonValid}};
  if (op > 5) return kRmonWrongValue;
  int32_t status = 0;
  for (uint8_t step : kSteps[op]) {
    if (step == 0) break;
    uint32_t v = step;
    oid_val val{kRmonAsnInteger, 4, &v};
    rmon_intf_status_set(group, table, index, &val, &status);
    if (status != 0) break;
  }
  return status;
}

int rmon_port_stats_valid(uint32_t uport) {
  if (uport < 1) return 0;
  rmon_entry* row = rmon_idx_row_lookup(1, 1, 1, uport, 0);
  if (row == nullptr) return 0;
  RmonCellLock cl;
  return row->status == kRmonValid ? 1 : 0;
}

// ---- reset ---------------------------------------------------------------------------------

namespace {

constexpr int kResetTries = 11;

void reset_failed(tbl_magic m, uint32_t index) {
  event_logf(1, kRmonLogModule, "%s table_magic=%d, index=%d\n", "Falha ao realizar reset na entrada",
             static_cast<int>(m), static_cast<int>(index));
}

bool under_creation(rmon_entry* r) {
  RmonCellLock cl;
  return r->status == kRmonUnderCreation;
}

// Deactivates a row unless it already is underCreation. The result of the
// operation (0 when none was needed).
int32_t deactivate(rmon_table* t, tbl_magic m, rmon_entry* r, int32_t* last) {
  if (under_creation(r) || t->activate == nullptr) return 0;
  int32_t st = 0;
  int32_t res = 0;
  for (int i = 0; i < kResetTries; ++i) {
    res = t->activate(m, r, 0, &st);
    if (res == 0) break;
  }
  *last = res;
  return res;
}

}  // namespace

int32_t rmon_tables_reset() {
  rmon_counter_period_set(0);
  rmon_reclaim_period_set(0);
  int32_t last = 0;
  static constexpr tbl_magic kOrder[] = {kRmonHistControl, kRmonEtherStats, kRmonAlarm, kRmonEvent};
  for (tbl_magic m : kOrder) {
    rmon_table* t = rmon_mibtree[m];
    if (t == nullptr) continue;
    RmonTableLock tl(t);
    rmon_entry* r = t->first;
    while (r != nullptr) {
      rmon_entry* next = r->next;
      const uint32_t index = rmon_cell_u32(r, 0);
      if (deactivate(t, m, r, &last) != 0) {
        reset_failed(m, index);
        r = next;
        continue;
      }
      if (m == kRmonHistControl) {
        rmon_histctrl_defaults_write(r, index);
      } else if (m == kRmonEtherStats) {
        rmon_etherstats_defaults_write(r, index);
      } else if (t->del != nullptr) {
        int32_t st = 0;
        int32_t res = 0;
        for (int i = 0; i < kResetTries; ++i) {
          res = t->del(m, r, &st);
          if (res == 0) break;
        }
        last = res;
        if (res != 0) reset_failed(m, index);
      }
      r = next;
    }
  }
  event_logf(2, kRmonLogModule, "%s", "Reset de tabela RMON finalizado.");
  rmon_counter_period_set(kRmonCounterPeriodDefault);
  rmon_reclaim_period_set(kRmonReclaimPeriodDefault);
  return last;
}
