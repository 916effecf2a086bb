// Index search over the tables' ordered lists (exact for GET, next for
// GETNEXT) and the data-index counters of the data tables.
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_probe.h"

namespace {

constexpr uint32_t kRmonPrefix[7] = {1, 3, 6, 1, 2, 1, 16};

void keys(rmon_entry* r, uint32_t* i1, uint32_t* i2) {
  RmonCellLock cl;
  uint32_t a = 0;
  uint32_t b = 0;
  if (r->mib_var_count > 0 && r->vars[0].value != nullptr) std::memcpy(&a, r->vars[0].value, 4);
  if (r->mib_var_count > 1 && r->vars[1].value != nullptr) std::memcpy(&b, r->vars[1].value, 4);
  *i1 = a;
  *i2 = b;
}

}  // namespace

rmon_entry* rmon_idx_row_lookup(uint32_t exact, uint32_t group, uint32_t table, uint32_t index1,
                                uint32_t index2) {
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr) return nullptr;
  RmonTableLock tl(t);
  if (index1 == 0) return exact != 0 ? nullptr : t->first;
  const bool data = t->control == 0;
  for (rmon_entry* r = t->first; r != nullptr; r = r->next) {
    uint32_t i1;
    uint32_t i2;
    keys(r, &i1, &i2);
    if (i1 < index1) continue;
    if (i1 > index1) return exact != 0 ? nullptr : r;
    // Same first index.
    if (index2 == 0) {
      if (exact != 0) return r;
      if (data) return r;  // the first row of that control index
      return r->next;
    }
    if (!data) {
      // A control row has no second index: an instance that carries one
      // lies after the row and names nothing exactly.
      return exact != 0 ? nullptr : r->next;
    }
    if (i2 < index2) continue;
    if (i2 == index2) return exact != 0 ? r : r->next;
    return exact != 0 ? nullptr : r;
  }
  return nullptr;
}

bool rmon_idx_row_exists(rmon_table* t, uint32_t index) {
  if (t == nullptr) return false;
  return rmon_idx_row_lookup(1, t->group, t->table, index, 0) != nullptr;
}

rmon_entry* rmon_idx_oid_var_search(uint32_t exact, oid_string* id, uint32_t* found) {
  uint32_t dummy = 0;
  if (found == nullptr) found = &dummy;
  *found = 0;
  if (id == nullptr || id->subids == nullptr) return nullptr;
  if (id->count < 9) {
    event_logf(3, kRmonLogModule, "%s,%d: %s\n", "rmon_idx_oid_var_search", 1, "tamanho invalido de oid_string");
    return nullptr;
  }
  const uint32_t group = id->subids[7];
  const uint32_t table = id->subids[8];
  rmon_table* t = rmon_table_get(group, table);
  if (t == nullptr) return nullptr;
  if (id->count >= 14) return nullptr;
  const uint32_t column = id->count > 10 ? id->subids[10] : 0;
  const uint32_t index1 = id->count > 11 ? id->subids[11] : 0;
  const uint32_t index2 = id->count > 12 ? id->subids[12] : 0;
  const bool data = t->control == 0;

  if (exact != 0) {
    if (column == 0 || index1 == 0) return nullptr;
    // A data row is named by both indexes; a control row by one.
    if (data ? id->count != 13 : id->count != 12) return nullptr;
    rmon_entry* r = rmon_idx_row_lookup(1, group, table, index1, index2);
    *found = (r != nullptr && r->mib_var_count >= column) ? 1 : 0;
    return r;
  }
  rmon_entry* r = rmon_idx_row_lookup(0, group, table, index1, index2);
  if (r == nullptr) return nullptr;
  if (column == 0) {
    *found = 1;
    return r;
  }
  uint32_t i1;
  uint32_t i2;
  keys(r, &i1, &i2);
  std::memcpy(id->subids, kRmonPrefix, sizeof(kRmonPrefix));
  id->subids[7] = group;
  id->subids[8] = table;
  id->subids[9] = 1;
  id->subids[10] = column;
  id->subids[11] = i1;
  if (data) {
    id->subids[12] = i2;
    id->count = 13;
  } else {
    id->count = 12;
  }
  *found = r->mib_var_count >= column ? 1 : 0;
  return r;
}

uint32_t rmon_idx_next_data_index(rmon_table* t, uint32_t ctrl_index) {
  if (t == nullptr) return 0;
  sal_mutex_take(t->aux_mutex, sal_mutex_FOREVER);
  rmon_aux_info** link = &t->aux_info;
  while (*link != nullptr && (*link)->ctrl_index < ctrl_index) link = &(*link)->next;
  rmon_aux_info* a = *link;
  if (a == nullptr || a->ctrl_index != ctrl_index) {
    a = static_cast<rmon_aux_info*>(sal_alloc(sizeof(rmon_aux_info), "rmon_probe"));
    if (a == nullptr) {
      sal_mutex_give(t->aux_mutex);
      event_logf(3, kRmonLogModule, "%s,%d,%s\n", "rmon_idx_next_data_index", 1, "Alocacao de Memoria falhou");
      return 0;
    }
    a->ctrl_index = ctrl_index;
    a->next_data_index = 1;
    a->next = *link;
    *link = a;
  }
  if (a->next_data_index == 0xFFFFFFFFu) a->next_data_index = 1;
  uint32_t v = a->next_data_index++;
  sal_mutex_give(t->aux_mutex);
  return v;
}
