// The historyControl table (fixed rows: activate operation, column handler
// and its checks) and the etherHistory buckets it samples.
#include <array>
#include <cmath>
#include <cstring>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/rmon/rmon_alarm.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/clock/clock.h"

namespace {

// historyControl columns, 0-based.
constexpr uint32_t kIndex = 0;
constexpr uint32_t kDataSource = 1;
constexpr uint32_t kBucketsRequested = 2;
constexpr uint32_t kBucketsGranted = 3;
constexpr uint32_t kInterval = 4;
constexpr uint32_t kOwner = 5;
constexpr uint32_t kStatus = 6;

// etherHistory columns: 3 interval start, 4..14 counters, 15 utilization
// (0-based 2, 3..13, 14); the counters are the port's own of etherStats
// columns 3..13, whatever the state of its etherStats row.
constexpr uint32_t kHistIntervalStart = 2;
constexpr uint32_t kHistFirstCounter = 3;
constexpr uint32_t kHistCounters = 11;
constexpr uint32_t kHistOctets = 4;
constexpr uint32_t kHistPkts = 5;
constexpr uint32_t kHistUtilization = 14;
constexpr uint32_t kMaxInterval = 3600;

// The interval a historyControl row is in: the port's counters and the
// time at its start. The first interval starts at the activation.
struct HistorySpan {
  std::array<uint64_t, kHistCounters> base{};
  uint32_t start = 0;  // clk_ticks()
  bool based = false;
};
// By historyControl index - 1; under the cell lock.
std::array<HistorySpan, 2 * static_cast<size_t>(kMaxUports)> g_spans;

void history_dpc(rmon_entry* row) { rmon_history_sample(row); }

bool same_type(const rmon_entry* row, uint32_t column, const oid_val* v) {
  return column < row->mib_var_count && row->vars[column].type == v->type;
}

HistorySpan* span_of(uint32_t index) { return index >= 1 && index <= g_spans.size() ? &g_spans[index - 1] : nullptr; }

// The user port a row's data source names (1.3.6.1.2.1.2.2.1.1.p), 0 for
// none.
uint32_t source_port(rmon_entry* row) {
  static constexpr uint32_t kIfIndex[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
  uint32_t source[kRmonDataSourceSubids + 1] = {};
  const int n = rmon_cell_get(row, kDataSource, source, sizeof source);
  if (n != kRmonDataSourceSubids || std::memcmp(source, kIfIndex, sizeof kIfIndex) != 0) return 0;
  const uint32_t port = source[kRmonDataSourceSubids - 1];
  return port >= 1 && port <= rmon_port_count() ? port : 0;
}

// The port's counters now and the time they were read; false when they
// could not be read.
bool port_now(uint32_t port, std::array<uint64_t, kHistCounters>* values, uint32_t* ticks) {
  *ticks = clk_ticks();
  return rmon_port_counters_read(port, values->data(), kHistCounters) == 0;
}

// Starts the row's first interval now.
void span_begin(rmon_entry* row, uint32_t index) {
  std::array<uint64_t, kHistCounters> now{};
  uint32_t ticks = 0;
  const uint32_t port = source_port(row);
  const bool read = port != 0 && port_now(port, &now, &ticks);
  RmonCellLock lock;
  if (HistorySpan* span = span_of(index); span != nullptr) {
    span->base = now;
    span->start = ticks;
    span->based = read;
  }
}

// A bucket of the interval from the span's start to `now`.
void fill(rmon_entry* bucket, const HistorySpan& span, const std::array<uint64_t, kHistCounters>& now,
          uint32_t interval_us) {
  rmon_cell_set_u32(bucket, kHistIntervalStart, span.start);
  uint32_t values[kHistCounters] = {};
  {
    RmonCellLock cells;
    for (uint32_t i = 0; i < kHistCounters; ++i) {
      const uint32_t hc = kHistFirstCounter + i;
      if (hc >= bucket->mib_var_count) continue;
      const auto raw = static_cast<uint32_t>(now[i]);
      const auto value = static_cast<uint32_t>(now[i] - span.base[i]);
      rmon_var& c = bucket->vars[hc];
      if (c.value == nullptr || c.size < 8) continue;
      std::memcpy(c.value, &value, 4);
      std::memcpy(c.value + 4, &raw, 4);
      c.length = 4;
      values[i] = value;
    }
  }
  const double packets = values[kHistPkts - kHistFirstCounter];
  const double octets = values[kHistOctets - kHistFirstCounter];
  const uint32_t seconds = interval_us / 1000000;
  double util = seconds > 0 ? (packets * 16.0 + octets * 0.8) / (seconds * 10000.0) : 0.0;
  if (!(util > 0.0)) util = 0.0;  // negative and NaN
  if (util > 4294967295.0) util = 4294967295.0;
  rmon_cell_set_u32(bucket, kHistUtilization, static_cast<uint32_t>(util));
}

}  // namespace

// ---- operations --------------------------------------------------------------------

int32_t rmon_histctrl_row_create(tbl_magic, uint32_t, int32_t* status) {
  *status = kRmonResourceUnavailable;
  return 0;
}

int32_t rmon_histctrl_row_delete(tbl_magic, rmon_entry*, int32_t* status) {
  *status = kRmonResourceUnavailable;
  return 0;
}

int32_t rmon_histctrl_row_activate(tbl_magic, rmon_entry* row, uint32_t enable, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr) {
    *status = kRmonGenErr;
    return 4;
  }
  const uint32_t index = rmon_cell_u32(row, kIndex);
  int32_t rc = 0;
  uint32_t deleted = 0;
  if (enable == 0) {
    rc = rmon_row_ctrl_modify(row);
    rmon_detail::cancel_samples(row);
    deleted = rmon_row_data_delete_by_ctrl(2, 2, index);
  } else {
    rc = rmon_row_ctrl_enable(row);
    // Never two sampling chains on one row.
    rmon_detail::cancel_samples(row);
    span_begin(row, index);
    const uint64_t interval = rmon_cell_u32(row, kInterval);
    if (interval == 0) {
      // Only a direct commit can leave 0 here: such a row takes no buckets
      // rather than sampling without pause.
      event_logf(LOG_WARNING, kRmonLogModule, "%s %u\n", "HistoryControl sem intervalo de amostragem, indice", index);
    } else {
      rmon_detail::schedule_sample(row, interval * 1000000ull, history_dpc);
    }
  }
  if (rc == 0) {
    event_logf(LOG_INFO, kRmonLogModule, "%s %s, %s %u\n", "Entrada da tabela HistoryControl",
               enable != 0 ? "Ativado" : "Desativado", "indice", index);
    if (deleted > 0) {
      event_logf(LOG_INFO, kRmonLogModule, "%s %u %s\n", "EtherHistory", deleted,
                 "Desativada exclusao das entradas para esta entrada");
    }
  }
  return rc;
}

// ---- column checks and commits ----------------------------------------------------------

// Each check applies all its tests in order; the last failing one sets the
// status.
int32_t rmon_histctrl_interval_check(rmon_entry* row, oid_val* v, int32_t* status) {
  if (row == nullptr || v == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  if (row->vars[kInterval].access != kRmonReadWrite) *status = kRmonNotWritable;
  if (!same_type(row, kInterval, v)) *status = kRmonWrongType;
  uint32_t x = 0;
  if (!rmon_detail::value_u32(v, &x) || x < 1 || x > kMaxInterval) *status = kRmonWrongValue;
  return 0;
}

int32_t rmon_histctrl_owner_check(rmon_entry* row, oid_val* v, int32_t* status) {
  if (row == nullptr || v == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  if (row->vars[kOwner].access != kRmonReadWrite) *status = kRmonNotWritable;
  if (!same_type(row, kOwner, v)) *status = kRmonWrongType;
  if (v->length > kRmonOwnerMax) *status = kRmonWrongLength;
  if (!rmon_detail::printable(v)) *status = kRmonWrongValue;
  if (v->length < 7 || v->value == nullptr || std::memcmp(v->value, "monitor", 7) != 0) *status = kRmonWrongValue;
  return 0;
}

int32_t rmon_histctrl_status_check(rmon_entry* row, oid_val* v, int32_t* status) {
  if (row == nullptr || v == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  if (row->vars[kStatus].access != kRmonReadWrite) *status = kRmonNotWritable;
  if (!same_type(row, kStatus, v)) *status = kRmonWrongType;
  uint32_t x = 0;
  if (!rmon_detail::value_u32(v, &x) || x < 1 || x > 4) *status = kRmonWrongValue;
  return 0;
}

int32_t rmon_histctrl_interval_commit(rmon_entry* row, oid_val* v, int32_t* status) {
  uint32_t x = 0;
  if (row == nullptr || !rmon_detail::value_u32(v, &x)) {
    *status = kRmonWrongLength;
    return 1;
  }
  rmon_cell_set_u32(row, kInterval, x);
  return 0;
}

int32_t rmon_histctrl_owner_commit(rmon_entry* row, oid_val* v, int32_t* status) {
  const auto* s = v != nullptr ? static_cast<const char*>(v->value) : nullptr;
  const size_t len = s != nullptr ? strnlen(s, v->length) : 0;
  if (row == nullptr || v == nullptr || v->type != kRmonAsnOctetStr || len > kRmonOwnerMax ||
      rmon_cell_set(row, kOwner, s, static_cast<uint16_t>(len)) != 0) {
    *status = kRmonWrongLength;
    return 1;
  }
  return 0;
}

int32_t rmon_mib_histcontrol(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr || value == nullptr || column > kStatus || column >= row->mib_var_count) {
    *status = kRmonNoSuchName;
    return 0;
  }
  if (mode == kRmonModeRead) return rmon_detail::read_cell(row, column, value, status);
  if (mode != kRmonModeCheck && mode != kRmonModeCommit) return 0;
  if (column != kStatus && row->status != kRmonUnderCreation) {
    *status = kRmonNoAccess;
    return 0;
  }
  const bool check = mode == kRmonModeCheck;
  switch (column) {
    case kIndex:
    case kBucketsGranted: *status = kRmonNoAccess; return 0;
    // The data source and the bucket count keep their start-up values.
    case kDataSource:
    case kBucketsRequested: *status = kRmonGenErr; return 0;
    case kInterval:
      return check ? rmon_histctrl_interval_check(row, value, status)
                   : rmon_histctrl_interval_commit(row, value, status);
    case kOwner:
      return check ? rmon_histctrl_owner_check(row, value, status) : rmon_histctrl_owner_commit(row, value, status);
    case kStatus:
      if (check) return rmon_histctrl_status_check(row, value, status);
      // Status changes go through the EntryStatus path.
      *status = kRmonNoAccess;
      return 0;
    default: *status = kRmonNoSuchName; return 0;
  }
}

// ---- sampling ------------------------------------------------------------------------------

void rmon_history_sample(rmon_entry* row) {
  if (row == nullptr) return;
  {
    RmonCellLock lock;
    if (row->status != kRmonValid) return;
  }
  const uint32_t interval = rmon_cell_u32(row, kInterval);
  const uint32_t quota = rmon_cell_u32(row, kBucketsRequested);
  const uint32_t index = rmon_cell_u32(row, kIndex);
  const uint64_t interval_us = uint64_t{interval} * 1000000ull;
  const uint32_t interval_us32 = interval_us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(interval_us);

  const uint32_t port = source_port(row);
  std::array<uint64_t, kHistCounters> now{};
  uint32_t ticks = 0;
  if (port == 0) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s %u\n", "Sem interface espelhada para amostragem, interval",
               interval_us32);
  } else if (!port_now(port, &now, &ticks)) {
    // No bucket for this interval; the next one starts at the next read.
    event_logf(LOG_WARNING, kRmonLogModule, "%s %u\n", "Falha na leitura de contadores da porta", port);
    RmonCellLock lock;
    if (HistorySpan* span = span_of(index); span != nullptr) span->based = false;
  } else {
    HistorySpan span;
    bool based = false;
    {
      RmonCellLock lock;
      if (HistorySpan* s = span_of(index); s != nullptr) {
        span = *s;
        based = s->based;
        s->base = now;
        s->start = ticks;
        s->based = true;
      }
    }
    if (based) {
      rmon_table* hist = rmon_mibtree[kRmonEtherHistory];
      const uint32_t sample = rmon_idx_next_data_index(hist, index);
      rmon_entry* bucket =
          rmon_row_data_create(hist, index, static_cast<int32_t>(sample), static_cast<int32_t>(quota));
      if (bucket == nullptr) {
        // No memory for the bucket: this interval is skipped.
        event_logf(LOG_WARNING, kRmonLogModule, "%s %u\n", "Falha ao criar amostra EtherHistory, indice", index);
      } else {
        RmonTableLock lock(hist);
        fill(bucket, span, now, interval_us32);
      }
    }
  }
  bool again = false;
  {
    RmonCellLock lock;
    again = row->status == kRmonValid;
  }
  if (again && interval > 0) rmon_detail::schedule_sample(row, interval_us, history_dpc);
}

// ---- etherHistory -------------------------------------------------------------------------

int32_t rmon_mib_etherhistory(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr || value == nullptr || column >= row->mib_var_count) {
    *status = kRmonNoSuchName;
    return 0;
  }
  if (mode != kRmonModeRead) {
    *status = kRmonGenErr;
    return 1;
  }
  return rmon_detail::read_cell(row, column, value, status);
}
