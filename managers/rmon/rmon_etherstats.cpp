// The etherStats table: its fixed rows' activate operation (create and
// delete are refused) and column handler.
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_alarm.h"
#include "managers/rmon/rmon_probe.h"

namespace {

constexpr uint32_t kIndex = 0;
constexpr uint32_t kDataSource = 1;
constexpr uint32_t kFirstCounter = 2;
constexpr uint32_t kLastCounter = 18;
constexpr uint32_t kOwner = 19;
constexpr uint32_t kStatus = 20;

int32_t etherstats_check(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  if (column != kStatus && row->status != kRmonUnderCreation) {
    *status = kRmonNoAccess;
    return 0;
  }
  if (column == kIndex || (column >= kFirstCounter && column <= kLastCounter)) {
    *status = kRmonNotWritable;
    return 0;
  }
  if (column == kDataSource) {
    *status = kRmonNoAccess;
    return 0;
  }
  if (column == kOwner) {
    if (v->type != kRmonAsnOctetStr) *status = kRmonWrongType;
    else if (v->length > kRmonOwnerMax) *status = kRmonWrongLength;
    else if (v->length < 7 || v->value == nullptr || std::memcmp(v->value, "monitor", 7) != 0) *status = kRmonWrongValue;
    if (!rmon_detail::printable(v)) *status = kRmonWrongValue;
    return 0;
  }
  uint32_t x = 0;
  if (v->type != kRmonAsnInteger) *status = kRmonWrongType;
  else if (!rmon_detail::value_u32(v, &x)) *status = kRmonWrongLength;
  else if (x < 1 || x > 4) *status = kRmonWrongValue;
  return 0;
}

int32_t etherstats_commit(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status) {
  if (column != kOwner) {
    *status = kRmonNoAccess;
    return 0;
  }
  const auto* s = static_cast<const char*>(v->value);
  const size_t len = s != nullptr ? strnlen(s, v->length) : 0;
  if (v->type != kRmonAsnOctetStr || len > kRmonOwnerMax ||
      rmon_cell_set(row, column, s, static_cast<uint16_t>(len)) != 0) {
    *status = kRmonWrongLength;
    return 1;
  }
  return 0;
}

}  // namespace

int32_t rmon_etherstats_row_create(tbl_magic, uint32_t, int32_t* status) {
  *status = kRmonResourceUnavailable;
  return 0;
}

int32_t rmon_etherstats_row_delete(tbl_magic, rmon_entry*, int32_t* status) {
  *status = kRmonResourceUnavailable;
  return 0;
}

int32_t rmon_etherstats_row_activate(tbl_magic, rmon_entry* row, uint32_t enable, int32_t* status) {
  *status = kRmonNoError;
  if (row == nullptr) {
    *status = kRmonGenErr;
    return 4;
  }
  int32_t rc = 0;
  if (enable == 0) {
    rc = rmon_row_ctrl_modify(row);
  } else {
    rc = rmon_row_ctrl_enable(row);
    // The counters restart from 0: the counter thread takes a new baseline
    // at its next pass (a pass already running on the row leaves the cells
    // alone once bit 0 is set, so no wait for it is needed here).
    RmonCellLock lock;
    if (rc == 0) ++row->op_state[rmon_detail::kStatsRestarts];
    if ((row->flags & kRmonFlagBaseline) == 0 && rc == 0) {
      row->flags |= kRmonFlagBaseline;
      for (uint32_t c = kFirstCounter; c <= kLastCounter && c < row->mib_var_count; ++c) {
        rmon_var& cell = row->vars[c];
        if (cell.value != nullptr) std::memset(cell.value, 0, cell.size);
      }
    }
  }
  if (rc == 0) {
    const uint32_t index = rmon_cell_u32(row, kIndex);
    const uint32_t n = rmon_port_count();
    const char* what = enable != 0 ? "Ativado" : "Desativado";
    if (n >= 2 && (index == n - 1 || index == n)) {
      event_logf(LOG_INFO, kRmonLogModule, "%s %s, %s%s\n", "Entrada da tabela EtherStats", what, "indice",
                 index == n - 1 ? "g1" : "g2");
    } else {
      event_logf(LOG_INFO, kRmonLogModule, "%s %s,%s %u\n", "Entrada da tabela EtherStats", what, "indice", index);
    }
  }
  return rc;
}

int32_t rmon_mib_etherstats(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  *status = kRmonNoError;
  if (column > kStatus) {
    event_logf(LOG_WARNING, kRmonLogModule, "%s: %s:%u\n", "rmon_mib_etherstats", "id do alarme", column);
    *status = kRmonNoSuchName;
    return 0;
  }
  if (row == nullptr || value == nullptr) {
    *status = kRmonGenErr;
    return 1;
  }
  switch (mode) {
    case kRmonModeRead: return rmon_detail::read_cell(row, column, value, status);
    case kRmonModeCheck: return etherstats_check(row, column, value, status);
    case kRmonModeCommit: return etherstats_commit(row, column, value, status);
    case kRmonModeNothing: return 0;
    default: return 5;
  }
}
