// Reclamation of control rows left underCreation: a row that no read has
// found for a whole period is deleted, unless its owner begins with
// "monitor". The fixed rows of etherStats and historyControl are never
// reclaimed (nothing could create them again).
#include <array>
#include <cstring>

#include "core/log/event_log.h"
#include "managers/rmon/rmon_probe.h"

namespace {

constexpr tbl_magic kReclaimed[] = {kRmonAlarm, kRmonEvent};

bool owner_is_monitor(rmon_entry* r) {
  if (r->mib_var_count < 2) return false;
  char owner[128] = {};
  int n = rmon_cell_get(r, r->mib_var_count - 2, owner, sizeof(owner) - 1);
  return n >= 7 && std::memcmp(owner, "monitor", 7) == 0;
}

// Every alarm that names the deleted event loses that event index.
void alarm_event_refs_clear(uint32_t event_index) {
  rmon_table* at = rmon_mibtree[kRmonAlarm];
  if (at == nullptr) return;
  RmonTableLock tl(at);
  for (rmon_entry* a = at->first; a != nullptr; a = a->next) {
    if (rmon_cell_u32(a, 8) == event_index) {
      rmon_cell_set_u32(a, 8, 0);
      event_logf(2, kRmonLogModule, "%s id=%d, %s %s!\n", "entrada(s) de alarme",
                 static_cast<int>(rmon_cell_u32(a, 0)), "sera(o) restaurada(s)", "alarmRisingEventIndex");
    }
    if (rmon_cell_u32(a, 9) == event_index) rmon_cell_set_u32(a, 9, 0);
  }
}

}  // namespace

void rmon_resource_reclaim_pass() {
  for (tbl_magic m : kReclaimed) {
    rmon_table* t = rmon_mibtree[m];
    if (t == nullptr) continue;
    // Mark under the table mutex; collect the rows already marked.
    std::array<uint32_t, kRmonEventRowLimit> doomed{};
    size_t ndoomed = 0;
    {
      RmonTableLock tl(t);
      for (rmon_entry* r = t->first; r != nullptr; r = r->next) {
        uint8_t st;
        uint32_t age;
        {
          RmonCellLock cl;
          st = r->status;
          age = r->age;
        }
        if (st != kRmonUnderCreation || owner_is_monitor(r)) continue;
        const uint32_t index = rmon_cell_u32(r, 0);
        if (age != 1) {
          {
            RmonCellLock cl;
            r->age = 1;
          }
          event_logf(2, kRmonLogModule, "%s!tid=%d,row_id=%d\n", "Recuperando set age", static_cast<int>(t->table),
                     static_cast<int>(index));
        } else if (ndoomed < doomed.size()) {
          doomed[ndoomed++] = index;
        }
      }
    }
    // Delete each one that is still unread and underCreation.
    for (size_t i = 0; i < ndoomed; ++i) {
      const uint32_t index = doomed[i];
      bool gone = false;
      {
        RmonTableLock tl(t);
        rmon_entry* r = rmon_idx_row_lookup(1, t->group, t->table, index, 0);
        if (r == nullptr) continue;
        bool still;
        {
          RmonCellLock cl;
          still = r->status == kRmonUnderCreation && r->age == 1;
        }
        if (!still) continue;
        event_logf(2, kRmonLogModule, "%s! gid=%d,tid:%d,row_id=%d\n", "Recuperando entrada(s)",
                   static_cast<int>(t->group), static_cast<int>(t->table), static_cast<int>(index));
        // Through the table's delete operation, so that it drops whatever
        // it keeps for the row.
        int32_t st = 0;
        gone = (t->del != nullptr ? t->del(m, r, &st) : rmon_row_ctrl_delete(t, r)) == 0;
      }
      if (gone && m == kRmonEvent) alarm_event_refs_clear(index);
    }
  }
}

void rmon_resource_reclaim_thread(void*) {
  for (;;) {
    while (rmon_reclaim_period_get() == 0) sal_sleep(1);
    sal_usleep(rmon_reclaim_period_get());
    if (rmon_reclaim_period_get() == 0) continue;
    rmon_resource_reclaim_pass();
  }
}
