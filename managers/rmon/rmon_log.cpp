// The log table's column handler: rows are made by event firing
// (rmon_event.cpp) and never written from outside.
#include "core/log/event_log.h"
#include "managers/rmon/rmon_alarm.h"
#include "managers/rmon/rmon_probe.h"

int32_t rmon_mib_log(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr || value == nullptr || column >= row->mib_var_count || column >= kRmonLogCols) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s: %s:%u\n", "rmon_mib_log", "id do alarme", column);
    *status = kRmonNoSuchName;
    return 0;
  }
  if (mode != kRmonModeRead) {
    *status = kRmonNotWritable;
    return 5;
  }
  return rmon_detail::read_cell(row, column, value, status);
}
