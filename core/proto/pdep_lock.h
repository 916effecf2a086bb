// The registry of named locks through which the protocol engines create,
// check and delete their mutexes.
//
// A lock id is never reused while the process lives, so a deleted or
// unknown id can always be told from a live one: taking or giving it is
// reported ("Invalid lock passed:%d, %s") and does nothing.
#pragma once

#include <cstdint>

using LockId = uint32_t;  // 0: no lock

// Creates a recursive kit mutex named by the first 15 characters of name;
// 0 on failure (reported on the console).
LockId FE_PdepLockCreate(const char* name);
// 0 when the id is registered, -1 otherwise.
int FE_PdepLockCheck(LockId id);
// Unregisters and destroys the lock; an unknown id is reported.
void FE_PdepLockDelete(LockId id);

// Take (no time-out) and give of a named lock, reporting an unknown id with
// the caller's line and file name. 0 when taken or given, -1 when the id is
// unknown (nothing done) or the kit refused.
int FE_PdepLockTake(LockId id, int line, const char* file);
int FE_PdepLockGive(LockId id, int line, const char* file);

// The lock of the VLAN-to-instance snapshot, always named "RSTPGARP".
int wpMutexCreate(LockId* out);
int wpMutexTake(LockId id);
int wpMutexGive(LockId id);
int wpMutexDelete(LockId id);

// A named lock held for a scope (file is the short name reports show).
class PdepLockGuard {
 public:
  PdepLockGuard(LockId id, int line, const char* file) : id_(id), line_(line), file_(file) {
    held_ = FE_PdepLockTake(id_, line_, file_) == 0;
  }
  ~PdepLockGuard() {
    if (held_) FE_PdepLockGive(id_, line_, file_);
  }
  PdepLockGuard(const PdepLockGuard&) = delete;
  PdepLockGuard& operator=(const PdepLockGuard&) = delete;
  bool held() const { return held_; }

 private:
  LockId id_;
  int line_;
  const char* file_;
  bool held_;
};

// Diagnostics and tests: the number of registered locks, whether the master
// lock "mainLock" exists, and the stored name of a lock (false when the id
// is unknown).
uint32_t pdep_lock_total();
bool pdep_main_lock_exists();
bool pdep_lock_name(LockId id, char out[16]);
