#include "core/proto/pdep_lock.h"

#include <cstring>
#include <mutex>

#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

struct LockRecord {
  char owner[16];
  LockId id;
  sal_mutex_t mutex;
  LockRecord* next;
};

// The kit mutex "mainLock" guards the list as the firmware expects; the
// host mutex beside it keeps "mainLock" itself alive while it is used, since
// it is destroyed whenever the last lock goes.
std::mutex g_guard;
sal_mutex_t g_main_lock = nullptr;
LockRecord* PG_LockInfoList = nullptr;
uint32_t TotalLocks = 0;
LockId g_next_id = 1;

class MainLock {
 public:
  MainLock() { sal_mutex_take(g_main_lock, sal_mutex_FOREVER); }
  ~MainLock() { sal_mutex_give(g_main_lock); }
};

// g_guard held.
LockRecord* find(LockId id) {
  for (LockRecord* r = PG_LockInfoList; r != nullptr; r = r->next) {
    if (r->id == id) return r;
  }
  return nullptr;
}

void drop_main_lock_if_unused() {
  if (TotalLocks == 0 && g_main_lock != nullptr) {
    sal_mutex_destroy(g_main_lock);
    g_main_lock = nullptr;
  }
}

// The mutex of a registered id, or null after reporting the id.
sal_mutex_t lookup(LockId id, int line, const char* file) {
  sal_mutex_t m = nullptr;
  if (id != 0) {
    // The host guard alone keeps the list still: takes and gives are the
    // engines' hot path and skip "mainLock".
    std::lock_guard<std::mutex> g(g_guard);
    if (LockRecord* r = find(id)) m = r->mutex;
  }
  if (m == nullptr) con_printf("Invalid lock passed:%d, %s\n", line, file != nullptr ? file : "");
  return m;
}

}  // namespace

LockId FE_PdepLockCreate(const char* name) {
  std::lock_guard<std::mutex> g(g_guard);
  if (g_main_lock == nullptr) {
    g_main_lock = sal_mutex_create("mainLock");
    if (g_main_lock == nullptr) {
      con_printf("FE_PdepLockCreate: failed to create mainLock\n");
      return 0;
    }
  }
  auto* r = static_cast<LockRecord*>(sal_alloc(sizeof(LockRecord), "Proto"));
  if (r == nullptr) {
    con_printf("FE_PdepLockCreate:FE_PdepMalloc failed\n");
    drop_main_lock_if_unused();
    return 0;
  }
  const char* n = name != nullptr ? name : "";
  r->mutex = sal_mutex_create(n);
  if (r->mutex == nullptr) {
    drop_main_lock_if_unused();
    sal_free(r);
    con_printf("FE_PdepLockCreate:sal_mutex_create failed\n");
    return 0;
  }
  std::strncpy(r->owner, n, 15);
  r->owner[15] = '\0';
  MainLock ml;
  r->id = g_next_id++;
  if (g_next_id == 0) g_next_id = 1;
  r->next = PG_LockInfoList;
  PG_LockInfoList = r;
  ++TotalLocks;
  return r->id;
}

int FE_PdepLockCheck(LockId id) {
  std::lock_guard<std::mutex> g(g_guard);
  if (g_main_lock == nullptr) return -1;
  MainLock ml;
  return find(id) != nullptr ? 0 : -1;
}

void FE_PdepLockDelete(LockId id) {
  std::lock_guard<std::mutex> g(g_guard);
  LockRecord* found = nullptr;
  if (g_main_lock != nullptr) {
    MainLock ml;
    for (LockRecord** link = &PG_LockInfoList; *link != nullptr; link = &(*link)->next) {
      if ((*link)->id == id) {
        found = *link;
        *link = found->next;
        --TotalLocks;
        break;
      }
    }
  }
  if (found != nullptr) {
    sal_mutex_destroy(found->mutex);
    sal_free(found);
  } else {
    con_printf("FE_PdepLockDelete: Invalid lockId:0x%x\n", id);
  }
  drop_main_lock_if_unused();
}

int FE_PdepLockTake(LockId id, int line, const char* file) {
  sal_mutex_t m = lookup(id, line, file);
  if (m == nullptr) return -1;
  return sal_mutex_take(m, sal_mutex_FOREVER) == 0 ? 0 : -1;
}

int FE_PdepLockGive(LockId id, int line, const char* file) {
  sal_mutex_t m = lookup(id, line, file);
  if (m == nullptr) return -1;
  return sal_mutex_give(m) == 0 ? 0 : -1;
}

int wpMutexCreate(LockId* out) {
  LockId id = FE_PdepLockCreate("RSTPGARP");
  if (out != nullptr) *out = id;
  return id != 0 ? 0 : -1;
}

int wpMutexTake(LockId id) {
  FE_PdepLockTake(id, 30, "wpMutex");
  return 0;
}

int wpMutexGive(LockId id) {
  FE_PdepLockGive(id, 40, "wpMutex");
  return 0;
}

int wpMutexDelete(LockId id) {
  FE_PdepLockDelete(id);
  return 0;
}

uint32_t pdep_lock_total() {
  std::lock_guard<std::mutex> g(g_guard);
  return TotalLocks;
}

bool pdep_main_lock_exists() {
  std::lock_guard<std::mutex> g(g_guard);
  return g_main_lock != nullptr;
}

bool pdep_lock_name(LockId id, char out[16]) {
  std::lock_guard<std::mutex> g(g_guard);
  if (g_main_lock == nullptr) return false;
  MainLock ml;
  LockRecord* r = find(id);
  if (r == nullptr) return false;
  std::memcpy(out, r->owner, 16);
  return true;
}
