// Kit threads on platform threads. A handle is the thread's unique id, so a
// handle kept after its thread ended is harmless.
#include <atomic>
#include <cstdint>

#include "platform/kit/sal_internal.h"
#include "platform/os/os.h"

namespace {

std::atomic<uint64_t> g_main_thread{0};

sal_thread_t to_handle(uint64_t id) { return reinterpret_cast<sal_thread_t>(static_cast<uintptr_t>(id)); }

uint64_t to_id(sal_thread_t t) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t)); }

sal_thread_t create(const char* name, int stack_size, int os_priority, sal_thread_entry_t entry, void* arg) {
  if (entry == nullptr) return SAL_THREAD_ERROR;
  size_t stack = stack_size > 0 ? static_cast<size_t>(stack_size) : 0;
  OsThread* t = os_thread_create(name, os_priority, stack, entry, arg);
  if (t == nullptr) return SAL_THREAD_ERROR;
  uint64_t id = os_thread_id(t);
  os_thread_resume(t);
  return to_handle(id);
}

}  // namespace

sal_thread_t sal_thread_create(const char* name, int stack_size, int /*priority*/, sal_thread_entry_t entry,
                               void* arg) {
  return create(name, stack_size, kSalThreadOsPriority, entry, arg);
}

sal_thread_t sal_thread_create_kit(const char* name, int stack_size, sal_thread_entry_t entry, void* arg) {
  return create(name, stack_size, kSalKitThreadOsPriority, entry, arg);
}

int sal_thread_destroy(sal_thread_t thread) {
  if (thread == nullptr || thread == SAL_THREAD_ERROR) return -1;
  return os_thread_kill(to_id(thread));
}

sal_thread_t sal_thread_self() { return to_handle(os_thread_self_id()); }

void sal_thread_exit(int /*rc*/) { os_thread_exit(); }

void sal_thread_main_set(sal_thread_t thread) { g_main_thread.store(to_id(thread)); }

sal_thread_t sal_thread_main_get() { return to_handle(g_main_thread.load()); }

char* sal_thread_name(sal_thread_t thread, char* buf, int buf_size) {
  if (buf == nullptr || buf_size <= 0) return nullptr;
  if (os_thread_name_of(to_id(thread), buf, static_cast<size_t>(buf_size)) != 0) return nullptr;
  return buf;
}
