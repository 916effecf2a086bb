// The row engine: rows built from their table's template, kept in index
// order, data rows recycled when their control index's quota is full,
// deletion with dependent data rows, and the cell accessors.
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_internal.h"
#include "managers/rmon/rmon_probe.h"

namespace {

struct CellSpec {
  uint8_t access;
  uint8_t type;
  uint16_t length;  // initial length (units)
  uint16_t size;    // buffer octets
};

constexpr CellSpec kInt{kRmonReadOnly, kRmonAsnInteger, 4, 4};
constexpr CellSpec kIntRw{kRmonReadWrite, kRmonAsnInteger, 4, 4};
constexpr CellSpec kStatCounter{kRmonReadOnly, kRmonAsnCounter32, 8, 8};
constexpr CellSpec kHistCounter{kRmonReadOnly, kRmonAsnCounter32, 4, 8};
constexpr CellSpec kTicks{kRmonReadOnly, kRmonAsnTimeTicks, 4, 4};
constexpr CellSpec kOwner{kRmonReadWrite, kRmonAsnOctetStr, 0, kRmonOwnerMax};
constexpr CellSpec kDataSource{kRmonReadWrite, kRmonAsnOid, kRmonDataSourceSubids, kRmonDataSourceSubids * 4};
constexpr CellSpec kAlarmVar{kRmonReadWrite, kRmonAsnOid, 0, kRmonAlarmVarSubids * 4};
constexpr CellSpec kLogDescr{kRmonReadOnly, kRmonAsnOctetStr, 0, kRmonLogDescrMax};

constexpr uint32_t kColCounts[kRmonTableCount] = {kRmonEtherStatsCols, kRmonHistControlCols,
                                                   kRmonEtherHistoryCols, kRmonAlarmCols,
                                                   kRmonEventCols, kRmonLogCols};

// Template cell of a 0-based column.
CellSpec cell_spec(tbl_magic t, uint32_t c) {
  switch (t) {
    case kRmonEtherStats:
      if (c == 0) return kInt;
      if (c == 1) return kDataSource;
      if (c <= 18) return kStatCounter;
      if (c == 19) return kOwner;
      return kIntRw;
    case kRmonHistControl:
      if (c == 0 || c == 3) return kInt;
      if (c == 1) return kDataSource;
      if (c == 5) return kOwner;
      return kIntRw;
    case kRmonEtherHistory:
      if (c <= 1 || c == 14) return kInt;
      if (c == 2) return kTicks;
      return kHistCounter;
    case kRmonAlarm:
      if (c == 0 || c == 4) return kInt;
      if (c == 2) return kAlarmVar;
      if (c == 10) return kOwner;
      return kIntRw;
    case kRmonEvent:
      if (c == 0) return kInt;
      if (c == 1 || c == 3 || c == 5) return kOwner;
      if (c == 4) return kTicks;
      return kIntRw;
    default:  // log
      if (c == 2) return kTicks;
      if (c == 3) return kLogDescr;
      return kInt;
  }
}

const uint32_t kDefaultSource[kRmonDataSourceSubids] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 0};

void log_refusal(const char* op, int pos, const char* text) {
  event_logf(3, kRmonLogModule, "%s,%d, %s\n", op, pos, text);
}

tbl_magic magic_of(const rmon_table* t) {
  return static_cast<tbl_magic>(rmon_table_magic(t->group, t->table));
}

// Unlinks a row from its table; caller holds the table mutex.
void unlink_row(rmon_table* t, rmon_entry* r) {
  if (r->prev != nullptr) r->prev->next = r->next;
  else t->first = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  r->prev = r->next = nullptr;
}

// Links r before `before`, or after the last row when before is null.
void link_before(rmon_table* t, rmon_entry* r, rmon_entry* before) {
  if (t->first == nullptr) {
    t->first = r;
    r->prev = r->next = nullptr;
    return;
  }
  if (before != nullptr) {
    r->next = before;
    r->prev = before->prev;
    if (before->prev != nullptr) before->prev->next = r;
    else t->first = r;
    before->prev = r;
    return;
  }
  rmon_entry* last = t->first;
  while (last->next != nullptr) last = last->next;
  last->next = r;
  r->prev = last;
  r->next = nullptr;
}

// First and second index of a row, read under the cell lock.
void row_keys(rmon_entry* r, uint32_t* i1, uint32_t* i2) {
  RmonCellLock cl;
  uint32_t a = 0;
  uint32_t b = 0;
  if (r->mib_var_count > 0 && r->vars[0].value != nullptr) std::memcpy(&a, r->vars[0].value, 4);
  if (i2 != nullptr && r->mib_var_count > 1 && r->vars[1].value != nullptr) std::memcpy(&b, r->vars[1].value, 4);
  *i1 = a;
  if (i2 != nullptr) *i2 = b;
}

void set_status(rmon_entry* row, uint8_t st) {
  RmonCellLock cl;
  row->status = st;
  rmon_var& c = row->vars[row->mib_var_count - 1];
  uint32_t v = st;
  std::memcpy(c.value, &v, 4);
  c.length = 4;
}

}  // namespace

// ---- cells -----------------------------------------------------------------------

rmon_var* rmon_cell(rmon_entry* row, uint32_t column) {
  if (row == nullptr || row->vars == nullptr || column >= row->mib_var_count) return nullptr;
  return &row->vars[column];
}

uint32_t rmon_cell_u32(rmon_entry* row, uint32_t column) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || c->value == nullptr || c->size < 4) return 0;
  uint32_t v;
  RmonCellLock cl;
  std::memcpy(&v, c->value, 4);
  return v;
}

int rmon_cell_set_u32(rmon_entry* row, uint32_t column, uint32_t v) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || c->value == nullptr || c->size < 4) return -1;
  RmonCellLock cl;
  std::memcpy(c->value, &v, 4);
  c->length = 4;
  return 0;
}

uint64_t rmon_cell_u64(rmon_entry* row, uint32_t column) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || c->value == nullptr || c->size < 8) return 0;
  uint64_t v;
  RmonCellLock cl;
  std::memcpy(&v, c->value, 8);
  return v;
}

int rmon_cell_set_u64(rmon_entry* row, uint32_t column, uint64_t v) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || c->value == nullptr || c->size < 8) return -1;
  RmonCellLock cl;
  std::memcpy(c->value, &v, 8);
  return 0;
}

int rmon_cell_set(rmon_entry* row, uint32_t column, const void* data, uint16_t len) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || c->value == nullptr) return -1;
  size_t bytes = c->type == kRmonAsnOid ? size_t{len} * 4 : len;
  if (bytes > c->size || (bytes > 0 && data == nullptr)) return -1;
  RmonCellLock cl;
  if (bytes > 0) std::memcpy(c->value, data, bytes);
  if (bytes < c->size) std::memset(c->value + bytes, 0, c->size - bytes);
  c->length = len;
  return 0;
}

int rmon_cell_get(rmon_entry* row, uint32_t column, void* buf, size_t cap) {
  rmon_var* c = rmon_cell(row, column);
  if (c == nullptr || c->value == nullptr) return -1;
  RmonCellLock cl;
  size_t bytes = c->type == kRmonAsnOid ? size_t{c->length} * 4 : c->length;
  if (bytes > c->size) bytes = c->size;
  if (bytes > cap) bytes = cap;
  if (bytes > 0 && buf != nullptr) std::memcpy(buf, c->value, bytes);
  return c->length;
}

// ---- building and freeing rows ------------------------------------------------------

void rmon_row_free(rmon_entry* row) {
  if (row == nullptr) return;
  if (row->vars == nullptr) {
    event_logf(1, kRmonLogModule, "%s\n", "Falha ao liberar a lista de variaveis.");
  } else {
    for (uint32_t i = 0; i < row->mib_var_count; ++i) {
      if (row->vars[i].value == nullptr) {
        event_logf(1, kRmonLogModule, "%s %u\n", "Falha ao liberar a rmon_var", static_cast<unsigned>(i));
      } else {
        sal_free(row->vars[i].value);
      }
    }
    sal_free(row->vars);
  }
  if (row->mutex != nullptr) sal_mutex_destroy(row->mutex);
  sal_free(row);
}

int32_t _rowp_default_row_setup(rmon_entry** row, tbl_magic t) {
  if (t >= kRmonTableCount) {
    event_logf(3, kRmonLogModule, "%s,tbl_magic=%d, %s\n", "_rowp_default_row_setup", static_cast<int>(t),
               "tabela invalido");
    return 1;
  }
  if (row == nullptr) return 1;
  if (*row != nullptr) return 0;
  auto fail = [](rmon_entry* r, int pos) {
    event_logf(3, kRmonLogModule, "%s,%d,%s\n", "_rowp_default_row_setup", pos, "Alocacao de Memoria falhou");
    if (r != nullptr) {
      if (r->vars != nullptr) {
        for (uint32_t i = 0; i < r->mib_var_count; ++i)
          if (r->vars[i].value != nullptr) sal_free(r->vars[i].value);
        sal_free(r->vars);
      }
      if (r->mutex != nullptr) sal_mutex_destroy(r->mutex);
      sal_free(r);
    }
    return int32_t{8};
  };
  auto* r = static_cast<rmon_entry*>(sal_alloc(sizeof(rmon_entry), "rmon_entry"));
  if (r == nullptr) return fail(nullptr, 1);
  std::memset(r, 0, sizeof(*r));
  r->status = kRmonCreateRequest;
  const uint32_t n = kColCounts[t];
  r->vars = static_cast<rmon_var*>(sal_alloc(n * sizeof(rmon_var), "rmon_var"));
  if (r->vars == nullptr) return fail(r, 2);
  std::memset(r->vars, 0, n * sizeof(rmon_var));
  r->mib_var_count = n;
  for (uint32_t c = 0; c < n; ++c) {
    CellSpec s = cell_spec(t, c);
    rmon_var& v = r->vars[c];
    v.column = c;
    v.access = s.access;
    v.type = s.type;
    v.length = s.length;
    v.size = s.size;
    v.value = static_cast<uint8_t*>(sal_alloc(s.size, "rmon_var_val"));
    if (v.value == nullptr) return fail(r, 3);
    std::memset(v.value, 0, s.size);
    if (s.type == kRmonAsnOid && s.length == kRmonDataSourceSubids) {
      std::memcpy(v.value, kDefaultSource, sizeof(kDefaultSource));
    }
  }
  r->mutex = sal_mutex_create("rmon entry mutex");
  if (r->mutex == nullptr) return fail(r, 4);
  *row = r;
  return 0;
}

// ---- creation ---------------------------------------------------------------------

rmon_entry* rmon_row_ctrl_create(rmon_table* t, int32_t index) {
  static const char* const kOp = "rmon_row_ctrl_create";
  if (t == nullptr) {
    log_refusal(kOp, 1, "tabela e NULL.");
    return nullptr;
  }
  if (t->control == 0) {
    log_refusal(kOp, 2, "nao e tabela de controle");
    return nullptr;
  }
  if (index < 1) {
    log_refusal(kOp, 3, "indice(s) invalido(s)");
    return nullptr;
  }
  rmon_entry* row = nullptr;
  if (_rowp_default_row_setup(&row, magic_of(t)) != 0) {
    log_refusal(kOp, 5, "falha ao definir linha padrao");
    return nullptr;
  }
  rmon_cell_set_u32(row, 0, static_cast<uint32_t>(index));
  {
    RmonTableLock tl(t);
    if (t->row_limit != 0 && t->row_count >= t->row_limit) {
      log_refusal(kOp, 4, "excedido max de linhas na tabela");
      rmon_row_free(row);
      return nullptr;
    }
    rmon_entry* before = nullptr;
    for (rmon_entry* r = t->first; r != nullptr; r = r->next) {
      uint32_t i1;
      row_keys(r, &i1, nullptr);
      if (i1 == static_cast<uint32_t>(index)) {
        // Two creators raced for one index: the first one keeps it.
        log_refusal(kOp, 6, "indice(s) invalido(s)");
        rmon_row_free(row);
        return nullptr;
      }
      if (i1 > static_cast<uint32_t>(index)) {
        before = r;
        break;
      }
    }
    link_before(t, row, before);
    ++t->row_count;
    set_status(row, kRmonUnderCreation);
  }
  return row;
}

rmon_entry* rmon_row_data_create(rmon_table* t, uint32_t ctrl_index, int32_t data_index, int32_t quota) {
  static const char* const kOp = "rmon_row_data_create";
  if (t == nullptr) {
    log_refusal(kOp, 1, "tabela e NULL.");
    return nullptr;
  }
  if (t->control != 0) {
    log_refusal(kOp, 2, "nao e tabela de dados");
    return nullptr;
  }
  if (data_index < 1) {
    log_refusal(kOp, 3, "indice(s) invalido(s)");
    return nullptr;
  }
  const uint32_t di = static_cast<uint32_t>(data_index);
  rmon_entry* row = nullptr;
  rmon_entry* fresh = nullptr;
  // One hold of the table mutex: the recycled row cannot vanish between the
  // quota count and its move.
  RmonTableLock tl(t);
  if (quota > 0) {
    rmon_entry* oldest = nullptr;
    int32_t count = 0;
    for (rmon_entry* r = t->first; r != nullptr; r = r->next) {
      uint32_t i1;
      row_keys(r, &i1, nullptr);
      if (i1 < ctrl_index) continue;
      if (i1 > ctrl_index) break;
      if (oldest == nullptr) oldest = r;
      ++count;
    }
    if (count >= quota) row = oldest;
  }
  if (row == nullptr) {
    if (t->row_limit != 0 && t->row_count >= t->row_limit) {
      log_refusal(kOp, 4, "excedido max de linhas na tabela");
      return nullptr;
    }
    if (_rowp_default_row_setup(&fresh, magic_of(t)) != 0) {
      log_refusal(kOp, 5, "falha ao definir linha padrao");
      return nullptr;
    }
    row = fresh;
  } else {
    unlink_row(t, row);
  }
  rmon_cell_set_u32(row, 0, ctrl_index);
  rmon_cell_set_u32(row, 1, di);
  rmon_entry* before = nullptr;
  for (rmon_entry* r = t->first; r != nullptr; r = r->next) {
    uint32_t i1;
    uint32_t i2;
    row_keys(r, &i1, &i2);
    if (i1 > ctrl_index || (i1 == ctrl_index && i2 > di)) {
      before = r;
      break;
    }
  }
  link_before(t, row, before);
  if (fresh != nullptr) ++t->row_count;
  return row;
}

// ---- deletion ---------------------------------------------------------------------

int32_t rmon_row_data_delete(rmon_table* t, rmon_entry* row) {
  static const char* const kOp = "rmon_row_data_delete";
  if (t == nullptr) {
    event_logf(1, kRmonLogModule, "%s,%d, %s\n", kOp, 1, "tabela e NULL.");
    return 1;
  }
  if (t->control != 0) {
    event_logf(1, kRmonLogModule, "%s,%d, %s\n", kOp, 2, "nao e tabela de dados");
    return 2;
  }
  if (row == nullptr) {
    event_logf(1, kRmonLogModule, "%s,%d, %s\n", kOp, 4, "Entrada nula atualmente.");
    return 4;
  }
  {
    RmonTableLock tl(t);
    unlink_row(t, row);
    --t->row_count;
  }
  rmon_row_free(row);
  return 0;
}

uint32_t rmon_row_data_delete_by_ctrl(uint32_t group, uint32_t table, uint32_t ctrl_index) {
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr || t->control != 0 || ctrl_index < 1) return 0;
  uint32_t deleted = 0;
  RmonTableLock tl(t);
  rmon_entry* r = t->first;
  while (r != nullptr) {
    uint32_t i1;
    row_keys(r, &i1, nullptr);
    rmon_entry* next = r->next;
    if (i1 > ctrl_index) break;
    if (i1 == ctrl_index) {
      unlink_row(t, r);
      --t->row_count;
      rmon_row_free(r);
      ++deleted;
    }
    r = next;
  }
  return deleted;
}

int32_t rmon_row_ctrl_delete(rmon_table* t, rmon_entry* row) {
  static const char* const kOp = "rmon_row_ctrl_delete";
  if (t == nullptr) {
    event_logf(1, kRmonLogModule, "%s,%d, %s\n", kOp, 1, "tabela e NULL.");
    return 1;
  }
  if (t->control == 0) {
    event_logf(1, kRmonLogModule, "%s,%d, %s\n", kOp, 2, "nao e tabela de controle");
    return 2;
  }
  if (row == nullptr) {
    event_logf(1, kRmonLogModule, "%s,%d, %s\n", kOp, 4, "Entrada nula ");
    return 4;
  }
  uint32_t index;
  {
    RmonTableLock tl(t);
    {
      RmonCellLock cl;
      if (row->status == kRmonValid) return 5;
    }
    row_keys(row, &index, nullptr);
    unlink_row(t, row);
    --t->row_count;
  }
  rmon_row_free(row);
  uint32_t n = 0;
  const tbl_magic m = magic_of(t);
  if (m == kRmonHistControl) n = rmon_row_data_delete_by_ctrl(2, 2, index);
  else if (m == kRmonEvent) n = rmon_row_data_delete_by_ctrl(9, 2, index);
  if (n > 0) {
    event_logf(1, kRmonLogModule, "%s,%d, %d %s.\n", kOp, 7, static_cast<int>(n),
               "entrada(s) de  tabela(s) associada(s) foi(ram) tambem excluidas");
  }
  return 0;
}

int32_t rmon_row_ctrl_modify(rmon_entry* row) {
  if (row == nullptr || row->vars == nullptr || row->mib_var_count == 0) return 4;
  set_status(row, kRmonUnderCreation);
  return 0;
}

int32_t rmon_row_ctrl_enable(rmon_entry* row) {
  if (row == nullptr || row->vars == nullptr || row->mib_var_count == 0) return 4;
  set_status(row, kRmonValid);
  return 0;
}
