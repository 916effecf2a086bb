// Start-up loads the saved settings into services that already run. Until
// the load is done the services that let a client log in (Telnet, SSH, the
// web server) take no connection: a client's connection waits in the
// listen queue, so that every login is decided by the saved account,
// access list, login methods and known addresses, never by the factory
// defaults that stand in before the load.
//
// The load never waits for a held service: the load's thread and every
// thread it starts (directly or through others, BootSettingsLoad) are
// refused the hold's wait at once, so a load step that would wait for a
// held service through one of them cannot hang the start. Work a load step
// starts that needs a held service goes after the load (boot_settings_after).
// A load that takes longer than kBootLoadReportUs says on the console and in
// the event log what it is still loading, again every kBootLoadReportUs;
// the services stay closed until it is done.
#pragma once

#include <cstdint>

// The bound of a load's silence (see above).
inline constexpr uint64_t kBootLoadReportUs = 20000000;

// Start-up, before the services start: they hold their connections.
void boot_settings_hold();
// Start-up, once the saved settings are loaded: the services go on, and the
// work put after the load runs (on the caller's thread, in its order).
void boot_settings_loaded();
// Returns once the saved settings are loaded (at once when nothing holds):
// true. A thread of the load is refused at once (it could be what the load
// waits for): false, and the refusal is logged.
bool boot_settings_wait();
// True while start-up holds the services (the saved settings not yet loaded).
bool boot_settings_held();

// The load itself, on the thread that runs it: while one lives, that thread
// and every thread it starts belong to the load.
class BootSettingsLoad {
 public:
  BootSettingsLoad();
  ~BootSettingsLoad();
  BootSettingsLoad(const BootSettingsLoad&) = delete;
  BootSettingsLoad& operator=(const BootSettingsLoad&) = delete;

 private:
  uint64_t outer_;
};

// What the load does now, for the report of a long load: a configuration
// item's name (a static text), or null between items.
void boot_settings_step(const char* item);

// Runs fn(arg) once the saved settings are loaded, at once when nothing
// holds. False when too much waits already (fn never runs then).
bool boot_settings_after(void (*fn)(void* arg), void* arg);
