// The event table: create, delete and activate operations, the column
// handler and the firing of an event by an alarm (log row and trap).
#include <array>
#include <cstdio>
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_alarm.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/clock/clock.h"

namespace {

// Event columns, 0-based.
constexpr uint32_t kIndex = 0;
constexpr uint32_t kDescription = 1;
constexpr uint32_t kType = 2;
constexpr uint32_t kCommunity = 3;
constexpr uint32_t kLastTimeSent = 4;
constexpr uint32_t kOwner = 5;
constexpr uint32_t kStatus = 6;

// Log columns.
constexpr uint32_t kLogTime = 2;
constexpr uint32_t kLogDescription = 3;

// Alarm columns read when an event fires.
constexpr uint32_t kAlarmIndex = 0;
constexpr uint32_t kAlarmVariable = 2;
constexpr uint32_t kAlarmSampleType = 3;
constexpr uint32_t kAlarmValue = 4;
constexpr uint32_t kAlarmRising = 6;
constexpr uint32_t kAlarmFalling = 7;

bool string_column(uint32_t c) { return c == kDescription || c == kCommunity || c == kOwner; }

int32_t event_check(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  if (column != kStatus && row->status != kRmonUnderCreation) {
    *status = kRmonNoCreation;
    return 0;
  }
  if (column == kIndex || column == kLastTimeSent) {
    *status = kRmonNotWritable;
    return 0;
  }
  if (string_column(column)) {
    if (v->type != kRmonAsnOctetStr) *status = kRmonWrongType;
    else if (v->length > kRmonOwnerMax) *status = kRmonWrongLength;
    if (!rmon_detail::printable(v)) *status = kRmonWrongValue;
    return 0;
  }
  // Type and status.
  uint32_t x = 0;
  if (v->type != kRmonAsnInteger) *status = kRmonWrongType;
  else if (!rmon_detail::value_u32(v, &x)) *status = kRmonWrongLength;
  else if (x < 1 || x > 4) *status = kRmonWrongValue;
  return 0;
}

int32_t event_commit(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  if (column == kType) {
    uint32_t x = 0;
    if (!rmon_detail::value_u32(v, &x)) {
      *status = kRmonWrongLength;
      return 1;
    }
    rmon_cell_set_u32(row, column, x);
    return 0;
  }
  if (string_column(column)) {
    const auto* s = static_cast<const char*>(v->value);
    const size_t len = s != nullptr ? strnlen(s, v->length) : 0;
    if (v->type != kRmonAsnOctetStr || len > kRmonOwnerMax ||
        rmon_cell_set(row, column, s, static_cast<uint16_t>(len)) != 0) {
      *status = kRmonWrongLength;
      return 1;
    }
    return 0;
  }
  *status = kRmonNoAccess;
  return 0;
}

// The log text of a firing, built as the log table shows it.
void describe(rmon_entry* alarm, uint32_t direction, char* buf, size_t cap) {
  std::array<uint32_t, kRmonAlarmVarSubids> var{};
  int n = rmon_cell_get(alarm, kAlarmVariable, var.data(), sizeof var);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) > var.size()) n = static_cast<int>(var.size());
  size_t at = 0;
  auto put = [&](int w) {
    if (w > 0) at += static_cast<size_t>(w);
    if (at >= cap) at = cap - 1;
  };
  put(std::snprintf(buf, cap, "Alarm(#id=%u) %s event!  [Variable=", rmon_cell_u32(alarm, kAlarmIndex),
                    direction == 1 ? "rising" : "falling"));
  for (int i = 0; i < n; ++i) {
    put(std::snprintf(buf + at, cap - at, "%u%s", var[static_cast<size_t>(i)], i + 1 < n ? "." : "; "));
  }
  put(std::snprintf(buf + at, cap - at, " type=%s;",
                    rmon_cell_u32(alarm, kAlarmSampleType) == 1 ? "absolute(1)" : "delta(2)"));
  put(std::snprintf(buf + at, cap - at, " value=%u;", rmon_cell_u32(alarm, kAlarmValue)));
  put(std::snprintf(buf + at, cap - at, " threshold=%u]\n",
                    rmon_cell_u32(alarm, direction == 1 ? kAlarmRising : kAlarmFalling)));
}

}  // namespace

int32_t rmon_event_row_create(tbl_magic t, uint32_t index, int32_t* status) {
  *status = kRmonNoError;
  if (index < 1 || index > 65535) {
    *status = kRmonWrongValue;
    event_logf(LOG_INFO, kRmonLogModule, "%s %u\n", "Criacao de linha do evento falhou, index_id", index);
    return 5;
  }
  rmon_entry* row = t < kRmonTableCount ? rmon_row_ctrl_create(rmon_mibtree[t], static_cast<int32_t>(index))
                                        : nullptr;
  if (row == nullptr) {
    *status = kRmonResourceUnavailable;
    event_logf(LOG_INFO, kRmonLogModule, "%s %u\n",
               "Limitacao de Espec! Falha na criacao de entrada na tabela de eventos, index", index);
    return 8;
  }
  rmon_cell_set_u32(row, kType, 1);
  event_logf(LOG_INFO, kRmonLogModule, "%s %u\n", "Entrada na tabela de eventos criada.", index);
  return 0;
}

int32_t rmon_event_row_delete(tbl_magic t, rmon_entry* row, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr || t >= kRmonTableCount) {
    *status = kRmonGenErr;
    return 4;
  }
  const uint32_t index = rmon_cell_u32(row, kIndex);
  const int32_t rc = row->status == kRmonValid ? 5 : rmon_row_ctrl_delete(rmon_mibtree[t], row);
  if (rc == 0) {
    event_logf(LOG_INFO, kRmonLogModule, "%s %u\n", "Entrada na tabela de eventos excluida.", index);
  } else {
    *status = kRmonGenErr;
    event_logf(LOG_INFO, kRmonLogModule, "%s %u\n", "Falha ao excluir entrada na tabela de eventos.", index);
  }
  return rc;
}

int32_t rmon_event_row_activate(tbl_magic, rmon_entry* row, uint32_t enable, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr) {
    *status = kRmonGenErr;
    return 4;
  }
  const int32_t rc = enable != 0 ? rmon_row_ctrl_enable(row) : rmon_row_ctrl_modify(row);
  if (rc == 0) {
    event_logf(LOG_INFO, kRmonLogModule, "%s %s, %s %u\n", "Entrada na tabela de eventos",
               enable != 0 ? "Ativado" : "Desativado", "indice", rmon_cell_u32(row, kIndex));
  }
  return rc;
}

int32_t rmon_mib_event(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  *status = kRmonNoError;
  if (column > kStatus) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s: %s:%u\n", "rmon_mib_event", "id do evento", column);
    *status = kRmonNoSuchName;
    return 0;
  }
  if (row == nullptr || value == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  switch (mode) {
    case kRmonModeRead: return rmon_detail::read_cell(row, column, value, status);
    case kRmonModeCheck: return event_check(row, column, value, status);
    case kRmonModeCommit: return event_commit(row, column, value, status);
    case kRmonModeNothing: return 0;
    default: return 5;
  }
}

void rmon_mib_event_trigger(uint32_t event_index, rmon_entry* alarm, uint32_t direction) {
  if (event_index == 0 || alarm == nullptr) return;
  rmon_table* events = rmon_mibtree[kRmonEvent];
  // The event row stays while it fires (deletion takes this lock).
  RmonTableLock lock(events);
  rmon_entry* ev = rmon_idx_row_lookup(1, 9, 1, event_index, 0);
  if (ev == nullptr) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s,%s\n", "rmon_mib_event_trigger", "nenhuma entrada de evento");
    return;
  }
  if (ev->status != kRmonValid) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s,%s.\n", "rmon_mib_event_trigger", "entrada de evento inativo");
    return;
  }
  rmon_cell_set_u32(ev, kLastTimeSent, clk_ticks());
  const uint32_t type = rmon_cell_u32(ev, kType);
  if (type == 2 || type == 4) {
    rmon_table* log = rmon_mibtree[kRmonLog];
    const uint32_t log_index = rmon_idx_next_data_index(log, event_index);
    rmon_entry* entry = rmon_row_data_create(log, event_index, static_cast<int32_t>(log_index), kRmonLogQuota);
    if (entry == nullptr) {
      // No memory for the row: this firing is not logged.
      event_logf(LOG_WARNING, kRmonLogModule, "%s,%s %u\n", "rmon_mib_event_trigger",
                 "falha ao criar entrada de log do evento", event_index);
    } else {
      rmon_cell_set_u32(entry, kLogTime, clk_ticks());
      char text[256];
      describe(alarm, direction, text, sizeof text);
      size_t len = std::strlen(text);
      if (len > kRmonLogDescrMax) len = kRmonLogDescrMax;
      rmon_cell_set(entry, kLogDescription, text, static_cast<uint16_t>(len));
    }
  }
  if (type == 3 || type == 4) {
    char community[kRmonOwnerMax + 2] = {};
    const int n = rmon_cell_get(ev, kCommunity, community, kRmonOwnerMax + 1);
    community[n > 0 && n <= kRmonOwnerMax ? n : 0] = 0;
    const uint32_t alarm_index = rmon_cell_u32(alarm, kAlarmIndex);
    event_logf(LOG_DEBUG, kRmonLogModule, "%s - %s %s (%s %u, %s %u)\n", "Alarme",
               direction == 1 ? "rising" : "falling", "emissao de trap de evento", "id do alarme", alarm_index,
               "id do evento", event_index);
    rmon_alarm_trap_send(community, alarm, direction);
  }
}
