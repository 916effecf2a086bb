// Temporary stand-ins for the statistics, history, alarm, event and log
// operations until their real files land (delete this file then). They keep
// the row engine's generic behaviour: create/delete/activate switch rows,
// the column handlers read and commit cells without checks.
#include <cstring>

#include "managers/rmon/rmon_probe.h"

namespace {

int32_t generic_create(tbl_magic t, uint32_t index, int32_t* status) {
  if (t >= kRmonTableCount || rmon_row_ctrl_create(rmon_mibtree[t], static_cast<int32_t>(index)) == nullptr) {
    *status = kRmonResourceUnavailable;
    return 1;
  }
  *status = 0;
  return 0;
}

int32_t generic_delete(tbl_magic t, rmon_entry* row, int32_t* status) {
  if (t >= kRmonTableCount) {
    *status = kRmonGenErr;
    return 1;
  }
  int32_t r = rmon_row_ctrl_delete(rmon_mibtree[t], row);
  *status = r == 0 ? 0 : kRmonGenErr;
  return r;
}

int32_t generic_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status) {
  (void)t;
  int32_t r = enable != 0 ? rmon_row_ctrl_enable(row) : rmon_row_ctrl_modify(row);
  *status = r == 0 ? 0 : kRmonGenErr;
  return r;
}

int32_t refuse(int32_t* status) {
  *status = kRmonResourceUnavailable;
  return 1;
}

int32_t generic_column(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || value == nullptr) {
    *status = kRmonNoSuchName;
    return 1;
  }
  *status = 0;
  if (mode == kRmonModeRead) {
    size_t cap = value->type == kRmonAsnOid ? size_t{value->length} * 4 : value->length;
    int n = rmon_cell_get(row, column, value->value, cap);
    if (n < 0) {
      *status = kRmonGenErr;
      return 1;
    }
    value->length = static_cast<uint16_t>(n);
    return 0;
  }
  if (mode == kRmonModeCommit) {
    if (rmon_cell_set(row, column, value->value, value->length) != 0) {
      *status = kRmonWrongLength;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int32_t rmon_etherstats_row_create(tbl_magic, uint32_t, int32_t* status) { return refuse(status); }
int32_t rmon_etherstats_row_delete(tbl_magic, rmon_entry*, int32_t* status) { return refuse(status); }
int32_t rmon_etherstats_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status) {
  return generic_activate(t, row, enable, status);
}
int32_t rmon_histctrl_row_create(tbl_magic, uint32_t, int32_t* status) { return refuse(status); }
int32_t rmon_histctrl_row_delete(tbl_magic, rmon_entry*, int32_t* status) { return refuse(status); }
int32_t rmon_histctrl_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status) {
  if (enable == 0 && row != nullptr) rmon_row_data_delete_by_ctrl(2, 2, rmon_cell_u32(row, 0));
  return generic_activate(t, row, enable, status);
}
int32_t rmon_alarm_row_create(tbl_magic t, uint32_t index, int32_t* status) {
  return generic_create(t, index, status);
}
int32_t rmon_alarm_row_delete(tbl_magic t, rmon_entry* row, int32_t* status) {
  return generic_delete(t, row, status);
}
int32_t rmon_alarm_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status) {
  return generic_activate(t, row, enable, status);
}
int32_t rmon_event_row_create(tbl_magic t, uint32_t index, int32_t* status) {
  return generic_create(t, index, status);
}
int32_t rmon_event_row_delete(tbl_magic t, rmon_entry* row, int32_t* status) {
  return generic_delete(t, row, status);
}
int32_t rmon_event_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status) {
  return generic_activate(t, row, enable, status);
}

int32_t rmon_mib_etherstats(rmon_entry* r, uint32_t c, uint32_t m, oid_val* v, int32_t* s) {
  return generic_column(r, c, m, v, s);
}
int32_t rmon_mib_histcontrol(rmon_entry* r, uint32_t c, uint32_t m, oid_val* v, int32_t* s) {
  return generic_column(r, c, m, v, s);
}
int32_t rmon_mib_etherhistory(rmon_entry* r, uint32_t c, uint32_t m, oid_val* v, int32_t* s) {
  return generic_column(r, c, m, v, s);
}
int32_t rmon_mib_alarm(rmon_entry* r, uint32_t c, uint32_t m, oid_val* v, int32_t* s) {
  return generic_column(r, c, m, v, s);
}
int32_t rmon_mib_event(rmon_entry* r, uint32_t c, uint32_t m, oid_val* v, int32_t* s) {
  return generic_column(r, c, m, v, s);
}
int32_t rmon_mib_log(rmon_entry* r, uint32_t c, uint32_t m, oid_val* v, int32_t* s) {
  return generic_column(r, c, m, v, s);
}

int32_t rmon_histctrl_interval_check(rmon_entry*, oid_val*, int32_t* status) { *status = 0; return 0; }
int32_t rmon_histctrl_owner_check(rmon_entry*, oid_val*, int32_t* status) { *status = 0; return 0; }
int32_t rmon_histctrl_status_check(rmon_entry*, oid_val*, int32_t* status) { *status = 0; return 0; }
int32_t rmon_histctrl_interval_commit(rmon_entry* row, oid_val* value, int32_t* status) {
  return generic_column(row, 4, kRmonModeCommit, value, status);
}
int32_t rmon_histctrl_owner_commit(rmon_entry* row, oid_val* value, int32_t* status) {
  return generic_column(row, 5, kRmonModeCommit, value, status);
}

void rmon_counter_thread(void*) {
  for (;;) {
    uint32_t p = rmon_counter_period_get();
    sal_usleep(p == 0 ? 1000000 : p);
  }
}
int rmon_port_entries_alloc() { return 0; }
int rmon_counter_base_alloc() { return 0; }
void rmon_port_entry_register(uint32_t, rmon_entry*) {}
void rmon_counter_state_free() {}

void rmon_history_sample(rmon_entry*) {}
void rmon_history_bucket_fill(uint32_t, rmon_entry*, rmon_entry*, uint32_t) {}
void rmon_alarm_sample(rmon_entry*) {}
void rmon_mib_event_trigger(uint32_t, rmon_entry*, uint32_t) {}
void rmon_alarm_trap_send(const char*, rmon_entry*, uint32_t) {}

namespace {
rmon_trap_sender_fn g_stub_trap_sender = nullptr;
}
void rmon_trap_sender_set(rmon_trap_sender_fn fn) { g_stub_trap_sender = fn; }
rmon_trap_sender_fn rmon_trap_sender_get() { return g_stub_trap_sender; }
