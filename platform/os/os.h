// Operating-system layer: threads, locks, semaphores, event flags, alarms, the
// scheduler lock, the console device and the RAM filesystem root.
//
// Threads are real host threads with names; priorities are recorded, not
// enforced. Every blocking call here waits on the platform clock
// (platform/clock), so manual time drives them in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"

// ---- threads -------------------------------------------------------------

struct OsThread;
using OsThreadEntry = void (*)(void* arg);

// Creates a thread in the suspended state (it runs after os_thread_resume).
// Returns null when the thread cannot be created.
OsThread* os_thread_create(const char* name, int priority, size_t stack_size, OsThreadEntry entry,
                           void* arg);
void os_thread_resume(OsThread* t);
// Ends the calling thread (its C++ frames are unwound).
[[noreturn]] void os_thread_exit();
// The calling thread's record, or null for a thread the platform did not make.
OsThread* os_thread_self();
const char* os_thread_name(const OsThread* t);
int os_thread_priority(const OsThread* t);
// Sleeps the given number of 10 ms ticks.
void os_thread_delay_ticks(uint32_t ticks);
// Calls fn for every live thread (diagnostics, tests).
void os_thread_foreach(void (*fn)(const OsThread* t, void* ctx), void* ctx);
// Number of live threads made by os_thread_create.
int os_thread_count();

// Every thread (platform-made or not) has a unique id that is never reused,
// so a stale id can be checked safely where a stale OsThread* could not: a
// record is freed when its thread ends.
uint64_t os_thread_id(const OsThread* t);
uint64_t os_thread_self_id();
size_t os_thread_stack_size(const OsThread* t);
// True while the thread sits in a platform wait or an OsBlockingScope.
bool os_thread_is_blocked(const OsThread* t);
// True while a thread made by os_thread_create with this id lives.
bool os_thread_alive(uint64_t id);
// Copies the name of the live thread with this id into buf (truncated, NUL
// terminated). Returns 0, or -1 when no such thread lives.
int os_thread_name_of(uint64_t id, char* buf, size_t len);
// Ends another thread, as the RTOS's thread kill does: a thread in a platform
// wait ends at once (its C++ frames unwind; locks it holds stay held, as on
// the RTOS); a running one ends at its next platform wait. Waits up to about
// 2 s of real time for it to end, unless it sits in a host call
// (OsBlockingScope), which cannot be interrupted. Killing the calling thread
// is os_thread_exit. Returns 0, or -1 when no such thread lives.
int os_thread_kill(uint64_t id);

// A word each thread inherits from the thread that creates it (its value
// at the creation; 0 for a thread nothing set it in), for the firmware's
// bookkeeping of which work a thread was started for.
uint64_t os_thread_lineage();
void os_thread_lineage_set(uint64_t word);

// Marks the calling thread blocked while it sits in a host call (socket read,
// poll) so that manual-clock advances do not wait for it.
class OsBlockingScope {
 public:
  OsBlockingScope();
  ~OsBlockingScope();
  OsBlockingScope(const OsBlockingScope&) = delete;
  OsBlockingScope& operator=(const OsBlockingScope&) = delete;
};

// ---- locks ----------------------------------------------------------------

// Timeouts are microseconds; kOsForever waits for ever, 0 tries once.
inline constexpr int64_t kOsForever = -1;

class OsMutex {
 public:
  explicit OsMutex(bool recursive = false, const char* name = "");
  ~OsMutex();
  OsMutex(const OsMutex&) = delete;
  OsMutex& operator=(const OsMutex&) = delete;
  // True when taken.
  bool lock(int64_t timeout_us = kOsForever);
  void unlock();
  // For std::lock_guard / std::unique_lock.
  bool try_lock() { return lock(0); }
  const char* name() const;
  // True when the calling thread holds the mutex.
  bool held_by_caller() const;
  struct Impl;

 private:
  Impl* impl_;
};

class OsSemaphore {
 public:
  explicit OsSemaphore(uint32_t initial = 0, uint32_t max = UINT32_MAX, const char* name = "");
  ~OsSemaphore();
  OsSemaphore(const OsSemaphore&) = delete;
  OsSemaphore& operator=(const OsSemaphore&) = delete;
  // True when a unit was taken before the timeout.
  bool wait(int64_t timeout_us = kOsForever);
  // Adds one unit (saturates at max).
  void post();
  uint32_t value() const;
  struct Impl;

 private:
  Impl* impl_;
};

class OsEventFlags {
 public:
  enum WaitMode : uint32_t { kAnd = 0, kOr = 1, kClear = 2 };
  OsEventFlags();
  ~OsEventFlags();
  OsEventFlags(const OsEventFlags&) = delete;
  OsEventFlags& operator=(const OsEventFlags&) = delete;
  void set(uint32_t bits);
  void clear(uint32_t bits);
  uint32_t peek() const;
  // Waits until all (kAnd) or any (kOr) of bits are set; kClear clears the
  // matched bits. Returns the flags that satisfied the wait, 0 on timeout.
  uint32_t wait(uint32_t bits, uint32_t mode, int64_t timeout_us = kOsForever);
  struct Impl;

 private:
  Impl* impl_;
};

// ---- alarms and the tick ----------------------------------------------------

struct OsAlarm;
using OsAlarmFn = void (*)(void* arg);
// Calls fn(arg) from the platform's alarm thread after first_ticks, then every
// period_ticks (0 = once). Returns null on failure.
OsAlarm* os_alarm_create(uint32_t first_ticks, uint32_t period_ticks, OsAlarmFn fn, void* arg);
// Stops and frees the alarm; after return fn is not running and will not run.
void os_alarm_delete(OsAlarm* a);

// ---- scheduler lock ---------------------------------------------------------

// One global recursive lock standing in for the RTOS scheduler lock.
void os_sched_lock();
void os_sched_unlock();

// ---- console device -------------------------------------------------------

// Writes to the serial console (the process's stdout). Returns the bytes
// written, or for a thread other than the one reading the keys the bytes
// taken (written, or held back for their turn on the line).
int os_console_write(const void* data, size_t len);
// Formatted write to the serial console, cut at 1023 bytes: the platform's
// own reports, which go to the serial console whatever console the calling
// thread has bound. Returns bytes written.
int os_console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Reads up to len bytes from the serial console (stdin). Returns the count,
// 0 on timeout. End of input reads as nothing for ever (a serial line with
// nobody typing), never as an error.
int os_console_read(void* data, size_t len, int64_t timeout_us);
// Puts a terminal console into raw mode: no echo, no line mode, no signal
// keys except Ctrl-\ (SIGQUIT, so an operator can stop the program); "\n"
// is still written as "\r\n". Restored by os_console_restore, at exit, and
// on SIGQUIT, SIGTERM, SIGINT and SIGHUP when those had no handler yet (a
// later handler of the process must call os_console_restore itself).
// When stdout is a terminal whose locale (LC_ALL, LC_CTYPE, LANG) is UTF-8,
// the console converts from then on: the firmware's Latin-1 output goes out
// as UTF-8, and UTF-8 typed there comes in as Latin-1.
void os_console_setup();
void os_console_restore();
// Writes the output of other threads that waits for its turn on the screen
// now, whatever line is open: the last words before the board resets.
// Gives up after the device's stall time when another writer holds it.
void os_console_flush_held();
// Points the console at other descriptors (tests, a diagnostic harness);
// pending input is dropped, and bytes pass unconverted.
void os_console_set_fds(int in_fd, int out_fd);

// ---- state directory and RAM filesystem -----------------------------------

// Takes the state directory (created when missing) for this process: an
// exclusive lock on its lock file, held until the process ends, so that a
// second switchd on the same directory stops before it changes anything
// there. 0, or -1 after saying why on stderr (another process holds it).
int os_state_dir_lock(const std::string& dir);
// Sets the state directory (created when missing). Returns 0 or -1.
int os_state_dir_set(const std::string& dir);
const std::string& os_state_dir();
// Host path of the RAM filesystem's root ("/" inside the system).
std::string os_fs_root();
// Resolves a system path ("/https.pem") under the RAM filesystem root.
// Returns 0, or -1 when the path is empty or would leave the root.
int os_fs_resolve(const char* path, std::string& host_path);
