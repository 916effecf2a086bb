// The switch kit's OS layer: threads, mutexes, semaphores, tagged memory,
// deferred calls, sleeps, time, random numbers, configuration variables,
// assertions and reboot, on top of platform/os.
//
// Calls return 0 (or a handle) on success and a negative code (or null /
// SAL_THREAD_ERROR) on failure.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- threads ---------------------------------------------------------------

struct sal_thread_s;
using sal_thread_t = sal_thread_s*;
using sal_thread_entry_t = void (*)(void* arg);
// The value sal_thread_create returns when it cannot make the thread.
inline sal_thread_t const SAL_THREAD_ERROR = reinterpret_cast<sal_thread_t>(~uintptr_t{0});

// The OS priority every thread made through sal_thread_create gets, whatever
// it asks for.
inline constexpr int kSalThreadOsPriority = 8;

// Creates and starts a thread. The requested priority is ignored (see
// above); the stack size is recorded. A handle stays safe to pass to the
// calls below after its thread ended: they then do nothing.
sal_thread_t sal_thread_create(const char* name, int stack_size, int priority,
                               sal_thread_entry_t entry, void* arg);
// Ends the thread (the calling one: like sal_thread_exit). Returns 0, or -1
// when no such thread lives.
int sal_thread_destroy(sal_thread_t thread);
sal_thread_t sal_thread_self();
[[noreturn]] void sal_thread_exit(int rc);
void sal_thread_main_set(sal_thread_t thread);
sal_thread_t sal_thread_main_get();
// Copies the thread's name into buf. Returns buf, or null when no such
// thread lives.
char* sal_thread_name(sal_thread_t thread, char* buf, int buf_size);

// ---- mutexes (recursive) and semaphores -------------------------------------

struct sal_mutex_s;
using sal_mutex_t = sal_mutex_s*;
struct sal_sem_s;
using sal_sem_t = sal_sem_s*;

// Timeouts are microseconds.
inline constexpr int sal_mutex_FOREVER = -1;
inline constexpr int sal_mutex_NOWAIT = 0;
inline constexpr int sal_sem_FOREVER = -1;
inline constexpr int sal_sem_BINARY = 1;
inline constexpr int sal_sem_COUNTING = 0;

sal_mutex_t sal_mutex_create(const char* name);
void sal_mutex_destroy(sal_mutex_t m);
// 0 when taken, -1 on timeout or a null mutex.
int sal_mutex_take(sal_mutex_t m, int usec);
// 0, or -1 when the caller does not hold it.
int sal_mutex_give(sal_mutex_t m);

sal_sem_t sal_sem_create(const char* name, int binary, int initial_count);
void sal_sem_destroy(sal_sem_t s);
int sal_sem_take(sal_sem_t s, int usec);
int sal_sem_give(sal_sem_t s);

// ---- memory ------------------------------------------------------------------

// Tagged allocation from the one RTOS heap: null when the heap limit would
// be passed (the RTOS heap returns null when exhausted). Not zeroed.
void* sal_alloc(unsigned int size, const char* tag);
void sal_free(void* ptr);
// Memory the switch chip can reach by DMA (same heap and accounting).
void* soc_cm_salloc(int unit, int size, const char* tag);
void soc_cm_sfree(int unit, void* ptr);

// Accounting, for tests and diagnostics.
struct SalAllocStats {
  size_t blocks = 0;  // live blocks
  size_t bytes = 0;   // live bytes
};
// The live blocks of one tag (compared as text).
SalAllocStats sal_alloc_stats(const char* tag);
SalAllocStats sal_alloc_total();
// The heap's size in bytes (default 256 MiB).
void sal_alloc_limit_set(size_t bytes);
size_t sal_alloc_limit();
// Failure injection: the next `count` allocations (of `tag` only, when tag is
// not null) fail. count 0 clears.
void sal_alloc_fail_next(int count, const char* tag = nullptr);

// ---- time --------------------------------------------------------------------

void sal_usleep(uint32_t usec);
void sal_sleep(int sec);
// Seconds since start-up.
uint32_t sal_time();
// Microseconds since start-up, wrapping at 32 bits.
uint32_t sal_time_usecs();

// ---- random numbers and small helpers --------------------------------------

inline constexpr int SAL_RAND_MAX = 0x7fffffff;
int sal_rand();  // 0 .. SAL_RAND_MAX
void sal_srand(uint32_t seed);
// -1, 0 or 1 comparing unsigned bytes.
int sal_memcmp(const void* a, const void* b, size_t n);
int sal_strcasecmp(const char* a, const char* b);

// ---- deferred calls ------------------------------------------------------------

// Deferred calls run one after another in the kit's thread "bcmDPC" (OS
// priority 7): immediate ones in the order queued, timed ones when their time
// on the platform clock comes (ties in the order queued). One queue of 256
// entries holds both kinds.
using sal_dpc_fn_t = void (*)(void* owner, void* p2, void* p3, void* p4);
inline constexpr int kSalDpcQueueSize = 256;

// 0, or a negative code (BCM_E_FULL when the queue is full, BCM_E_PARAM for
// a null function or a negative delay).
int sal_dpc(sal_dpc_fn_t fn, void* owner, void* p2, void* p3, void* p4);
int sal_dpc_time(int usec, sal_dpc_fn_t fn, void* owner, void* p2, void* p3, void* p4);
// Drops every queued call whose first argument is owner. When such a call is
// running in "bcmDPC" and the caller is another thread, waits until it has
// returned, so the caller may free what the call uses.
void sal_dpc_cancel(void* owner);
// Calls queued, and the one running if any (tests, diagnostics): 0 once
// every call queued so far has returned.
int sal_dpc_pending();

// ---- configuration variables -------------------------------------------------

// The kit's configuration store. Returned texts stay valid for the life of
// the process.
int sal_config_set(const char* name, const char* value);  // value null: unset
const char* sal_config_get(const char* name);
// Empties the store and applies the board's defaults.
int sal_config_refresh();

// ---- start-up ----------------------------------------------------------------

// The kit's core (its deferred-call thread).
int sal_core_init();
// The kit's application layer: the flash, the RAM filesystem's image
// (ramfs_flash_mount_hook), and last the configuration store
// (sal_config_refresh).
int sal_appl_init();

// Provided by the system, not by the kit:
// the board's kit properties, set with sal_config_set on every refresh;
void sal_config_board_defaults();
// restores the RAM filesystem from its flash image at application start-up.
void ramfs_flash_mount_hook();

// ---- assertions and reboot ------------------------------------------------------

// Prints "ERROR: Assertion failed: (expr) at file:line" on the console and
// stops the calling thread for ever (the rest of the system goes on).
[[noreturn]] void sal_assert(const char* expr, const char* file, int line);
// Prints "Resetting...", waits 1 second on the platform clock and resets the
// board through the watchdog.
[[noreturn]] void sal_reboot();
