// Start-up of the RMON probe: the table registry, the fixed rows of
// etherStats and historyControl, the probe's two threads, and the locks.
#include <cstring>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/rmon/rmon_internal.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/os/os.h"

rmon_table* rmon_mibtree[kRmonTableCount] = {};

namespace {

bool g_ready = false;
uint32_t g_ports = 0;

struct TableDef {
  uint32_t group;
  uint8_t table;
};
constexpr TableDef kTableDefs[kRmonTableCount] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {9, 1}, {9, 2}};

void table_free(rmon_table* t) {
  if (t == nullptr) return;
  while (t->first != nullptr) {
    rmon_entry* r = t->first;
    t->first = r->next;
    rmon_row_free(r);
  }
  for (rmon_aux_info* a = t->aux_info; a != nullptr;) {
    rmon_aux_info* n = a->next;
    sal_free(a);
    a = n;
  }
  if (t->mutex != nullptr) sal_mutex_destroy(t->mutex);
  if (t->aux_mutex != nullptr) sal_mutex_destroy(t->aux_mutex);
  sal_free(t);
}

}  // namespace

uint32_t rmon_port_count() { return g_ports; }

int32_t rmon_table_magic(uint32_t group, uint32_t table) {
  switch (group) {
    case 1:
      return table == 1 ? static_cast<int32_t>(kRmonEtherStats) : -1;
    case 3:
      return table == 1 ? static_cast<int32_t>(kRmonAlarm) : -1;
    case 2:
      return table == 1 || table == 2 ? static_cast<int32_t>(table) : -1;
    case 9:
      return table == 1 || table == 2 ? static_cast<int32_t>(table + 3) : -1;
    default:
      return -1;
  }
}

rmon_table* rmon_table_get(uint32_t group, uint32_t table) {
  int32_t m = rmon_table_magic(group, table);
  return m < 0 ? nullptr : rmon_mibtree[m];
}

RmonCellLock::RmonCellLock() { os_sched_lock(); }
RmonCellLock::~RmonCellLock() { os_sched_unlock(); }

RmonTableLock::RmonTableLock(rmon_table* t) : t_(t) {
  if (t_ != nullptr) sal_mutex_take(t_->mutex, sal_mutex_FOREVER);
}
RmonTableLock::~RmonTableLock() {
  if (t_ != nullptr) sal_mutex_give(t_->mutex);
}

void rmon_histctrl_defaults_write(rmon_entry* row, uint32_t index) {
  const uint32_t n = g_ports;
  const uint32_t port = index > n ? index - n : index;
  rmon_data_source_write(row, 1, port);
  rmon_cell_set_u32(row, 2, kRmonHistoryQuota);
  rmon_cell_set_u32(row, 3, kRmonHistoryQuota);
  rmon_cell_set_u32(row, 4, index > n ? 3600 : 1800);
  rmon_cell_set(row, 5, "monitor", 7);
}

void rmon_etherstats_defaults_write(rmon_entry* row, uint32_t port) {
  {
    RmonCellLock cl;
    row->flags = kRmonFlagBaseline;
  }
  rmon_data_source_write(row, 1, port);
  for (uint32_t c = 2; c <= 18; ++c) rmon_cell_set_u64(row, c, 0);
  rmon_cell_set(row, 19, "monitor", 7);
}

void rmon_data_source_write(rmon_entry* row, uint32_t column, uint32_t port) {
  const uint32_t src[kRmonDataSourceSubids] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, port};
  rmon_cell_set(row, column, src, kRmonDataSourceSubids);
}

namespace {

int default_table_setup(uint32_t group, uint32_t table) {
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr) {
    event_logf(1, kRmonLogModule, "%s\n", "Tabela padrao nao pre-definida");
    return -1;
  }
  t->group = group;
  t->table = static_cast<uint8_t>(table);
  const uint32_t n = g_ports;
  switch (rmon_table_magic(group, table)) {
    case kRmonEtherStats:
      t->create = rmon_etherstats_row_create;
      t->del = rmon_etherstats_row_delete;
      t->activate = rmon_etherstats_row_activate;
      t->column_handler = rmon_mib_etherstats;
      t->control = 1;
      t->row_limit = static_cast<uint16_t>(n);
      t->row_count = 0;
      for (uint32_t p = 1; p <= n; ++p) {
        rmon_entry* row = rmon_row_ctrl_create(t, static_cast<int32_t>(p));
        if (row == nullptr) return -1;
        rmon_port_entry_register(p - 1, row);
        rmon_etherstats_defaults_write(row, p);
      }
      event_logf(2, kRmonLogModule, "%d %s\n", static_cast<int>(n),
                 "entradas etherStats criadas com status desativado!");
      return 0;
    case kRmonHistControl:
      t->create = rmon_histctrl_row_create;
      t->del = rmon_histctrl_row_delete;
      t->activate = rmon_histctrl_row_activate;
      t->column_handler = rmon_mib_histcontrol;
      t->control = 1;
      t->row_limit = static_cast<uint16_t>(2 * n);
      for (uint32_t i = 1; i <= 2 * n; ++i) {
        rmon_entry* row = rmon_row_ctrl_create(t, static_cast<int32_t>(i));
        if (row == nullptr) return -1;
        rmon_histctrl_defaults_write(row, i);
      }
      event_logf(2, kRmonLogModule, "%d %s\n", static_cast<int>(2 * n),
                 "entradas historyControl criadas com status desativado!");
      return 0;
    case kRmonEtherHistory:
      t->column_handler = rmon_mib_etherhistory;
      return 0;
    case kRmonAlarm:
      t->create = rmon_alarm_row_create;
      t->del = rmon_alarm_row_delete;
      t->activate = rmon_alarm_row_activate;
      t->column_handler = rmon_mib_alarm;
      t->control = 1;
      t->row_limit = kRmonAlarmRowLimit;
      return 0;
    case kRmonEvent:
      t->create = rmon_event_row_create;
      t->del = rmon_event_row_delete;
      t->activate = rmon_event_row_activate;
      t->column_handler = rmon_mib_event;
      t->control = 1;
      t->row_limit = kRmonEventRowLimit;
      return 0;
    case kRmonLog:
      t->column_handler = rmon_mib_log;
      return 0;
    default:
      return -1;
  }
}

}  // namespace

int rmon_probe_init(bool start_threads) {
  if (g_ready) return 0;
  int32_t n = board_info().uport_count;
  g_ports = n < 0 ? 0 : static_cast<uint32_t>(n > kMaxUports ? kMaxUports : n);

  for (uint32_t m = 0; m < kRmonTableCount; ++m) {
    auto* t = static_cast<rmon_table*>(sal_alloc(sizeof(rmon_table), "rmon_probe"));
    if (t == nullptr) {
      event_logf(1, kRmonLogModule, "%s\n", "Init: falha ao alocar tabelas");
      rmon_probe_fini();
      return -1;
    }
    std::memset(t, 0, sizeof(*t));
    t->group = kTableDefs[m].group;
    t->table = kTableDefs[m].table;
    t->mutex = sal_mutex_create("rmon table mutex");
    t->aux_mutex = sal_mutex_create("rmon aux_info mutex");
    rmon_mibtree[m] = t;
  }
  if (rmon_port_entries_alloc() != 0 || rmon_counter_base_alloc() != 0) {
    event_logf(1, kRmonLogModule, "%s\n", "Init: falha ao alocar contadores");
    rmon_probe_fini();
    return -1;
  }
  for (const TableDef& d : kTableDefs) {
    if (default_table_setup(d.group, d.table) != 0) {
      rmon_probe_fini();
      return -1;
    }
  }
  g_ready = true;
  if (start_threads) {
    if (sal_thread_create("rmon_counter", 16384, 50, rmon_counter_thread, nullptr) == SAL_THREAD_ERROR) {
      event_logf(1, kRmonLogModule, "%s\n", "Init: falha ao criar thread do contador");
      return -2;
    }
    if (sal_thread_create("rmon_resource_reclaim", 16384, 50, rmon_resource_reclaim_thread, nullptr) ==
        SAL_THREAD_ERROR) {
      event_logf(1, kRmonLogModule, "%s.\n", "rmon_init: falha ao criar thread de recuperacao de recursos");
      return -2;
    }
  }
  event_logf(2, kRmonLogModule, "%s\n", "Inicio de sondagem RMON pronta!");
  return 0;
}

void rmon_probe_fini() {
  if (rmon_mibtree[kRmonEtherStats] != nullptr) rmon_tables_reset();
  rmon_counter_state_free();
  for (rmon_table*& t : rmon_mibtree) {
    table_free(t);
    t = nullptr;
  }
  rmon_counter_period_set(kRmonCounterPeriodDefault);
  rmon_reclaim_period_set(kRmonReclaimPeriodDefault);
  g_ready = false;
}
