// The settings' one writer lock, which a restore owns while it runs.
//
// A restore replaces every setting and either saves the whole text or puts
// every item back; a change another operator made in the middle would be
// undone by it, and a save made in the middle would store a half-loaded
// text. So every writer (a command line of any session, an SNMP SET, a web
// form, an upload, a second restore) passes here first: while a restore is
// announced (from the moment its text is accepted) or runs, a writer waits
// for it to end or is refused, and a restore begins only once the writers
// already inside have left. The restore's own thread writes freely, and so
// does a writer already inside (a command that calls another).
#pragma once

#include <cstdint>

// What a front end answers a writer refused while a restore runs.
inline constexpr const char* kConfigRestoreRunningText = "a restore is running";
// How long a command line waits for a restore before it is refused.
inline constexpr uint32_t kConfigWriterWaitMs = 30000;

// One writer's passage, for the scope of the change (and its save). With
// wait_ms 0 it is refused at once while a restore is announced or runs.
class ConfigWriterPass {
 public:
  explicit ConfigWriterPass(uint32_t wait_ms = kConfigWriterWaitMs);
  ~ConfigWriterPass();
  ConfigWriterPass(const ConfigWriterPass&) = delete;
  ConfigWriterPass& operator=(const ConfigWriterPass&) = delete;
  bool admitted() const { return admitted_; }

 private:
  bool admitted_ = false;
  bool counted_ = false;
};

// A restore accepted and still to end (announced or running).
bool config_restore_pending();

// A restore's text was accepted: from now on writers wait. Each announce is
// ended by one ConfigRestoreOwner made with announced true, or by
// config_restore_withdraw when the restore will not run.
void config_restore_announce();
void config_restore_withdraw();

// The restore itself, on its own thread: waits for another restore to end
// and for the writers inside to leave (at most wait_ms), then owns the
// lock until it is destroyed.
class ConfigRestoreOwner {
 public:
  explicit ConfigRestoreOwner(bool announced, uint32_t wait_ms = 60000);
  ~ConfigRestoreOwner();
  ConfigRestoreOwner(const ConfigRestoreOwner&) = delete;
  ConfigRestoreOwner& operator=(const ConfigRestoreOwner&) = delete;
  // False when the writers inside did not leave in time: nothing may change.
  bool owned() const { return owned_; }

 private:
  bool owned_ = false;
  bool announced_ = false;
};

// For the configuration store: while a restore runs, a save asked for on
// another thread (a background task, never a front end) is held and made
// as the items then stand once the restore ends. True when it was held.
bool config_restore_hold_save(const char* item, uint32_t group_mask);
