// The log core: sink list, union mask and the shared formatting buffer, all
// under the core mutex.
#include "core/log/log_core.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/kit/sal_lock.h"
#include "core/log/log_alloc.h"
#include "core/log/printable.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kTopCoreLevel = 31;

struct SinkNode {
  LogSink* sink;
  SinkNode* next;
};

struct LogCore {
  std::atomic<sal_mutex_t> mutex{nullptr};
  SinkNode* head = nullptr;
  // Written under the mutex; read without it by logcore_wants.
  std::atomic<uint32_t> union_mask{0};
  // Set while sinks are being called: an event raised from inside a sink's
  // write (same thread, the mutex is recursive) would overwrite the text
  // being dispatched, so it is dropped.
  bool dispatching = false;
  std::array<char, kLogTextMax> text{};
};

LogCore& core() {
  static LogCore* c = new LogCore;
  return *c;
}

uint32_t core_level(uint32_t level) {
  level %= 256;
  return level > kTopCoreLevel ? kTopCoreLevel : level;
}

// An event may carry outside text (a refused line, a name a peer or a
// manager set): no terminal control goes through to a console, a log or a
// page (core/log/printable.h). Line ends and tabs of the system's own
// multi-line texts stay.
bool is_control(unsigned char ch) { return printable_is_control(ch, true); }

// Lock held. The text itself, or the core's buffer holding it made safe.
const char* without_controls(LogCore& c, const char* text) {
  const char* p = text;
  while (*p != '\0' && !is_control(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0') return text;
  if (text != c.text.data()) {
    const size_t n = std::min(std::strlen(text), c.text.size() - 1);
    std::memmove(c.text.data(), text, n);
    c.text[n] = '\0';
  }
  for (char* q = c.text.data(); *q != '\0'; ++q) {
    if (is_control(static_cast<unsigned char>(*q))) *q = kPrintableStandIn;
  }
  return c.text.data();
}

// Lock held.
void dispatch(LogCore& c, uint32_t level, uint32_t module, const char* text) {
  text = without_controls(c, text);
  c.dispatching = true;
  for (SinkNode* n = c.head; n != nullptr; n = n->next) {
    LogSink* s = n->sink;
    if ((s->ops.get_mask(s) & (1u << level)) == 0) continue;
    s->ops.write(static_cast<uint8_t>(level), module, static_cast<uint32_t>(clk_calendar_s()), text, s);
  }
  c.dispatching = false;
}

}  // namespace

bool log_sink_is(const LogSink* sink, const char* kind) {
  return sink != nullptr && kind != nullptr && std::strcmp(sink->ops.name(), kind) == 0;
}

char* log_strdup(const char* text, const char* tag) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  auto* copy = static_cast<char*>(sal_alloc(static_cast<unsigned>(len + 1), tag));
  if (copy != nullptr) std::memcpy(copy, text, len + 1);
  return copy;
}

void logcore_init() {
  LogCore& c = core();
  if (c.mutex.load() != nullptr) return;
  c.mutex.store(sal_mutex_create("logcore"));
}

int logcore_register(LogSink* sink) {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr || sink == nullptr) return 0;
  auto* node = static_cast<SinkNode*>(sal_alloc(sizeof(SinkNode), "logcore"));
  if (node == nullptr) return 0;
  node->sink = sink;
  node->next = nullptr;
  {
    SalLock lock(m);
    SinkNode** at = &c.head;
    while (*at != nullptr) at = &(*at)->next;
    *at = node;
    sink->ops.set_notifier(logcore_update_mask, sink);
  }
  logcore_update_mask();
  return 1;
}

void logcore_unregister(LogSink* sink) {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr || sink == nullptr) return;
  {
    SalLock lock(m);
    for (SinkNode** at = &c.head; *at != nullptr; at = &(*at)->next) {
      if ((*at)->sink != sink) continue;
      SinkNode* gone = *at;
      *at = gone->next;
      sal_free(gone);
      break;
    }
  }
  logcore_update_mask();
}

void logcore_update_mask() {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr) return;
  SalLock lock(m);
  uint32_t mask = 0;
  for (SinkNode* n = c.head; n != nullptr; n = n->next) mask |= n->sink->ops.get_mask(n->sink);
  c.union_mask = mask;
}

uint32_t logcore_union_mask() {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr) return 0;
  SalLock lock(m);
  return c.union_mask;
}

bool logcore_wants(uint32_t level) {
  LogCore& c = core();
  const uint32_t mask = c.union_mask.load(std::memory_order_relaxed);
  return c.mutex.load() != nullptr && (mask & (1u << core_level(level))) != 0;
}

void logcore_write(uint32_t level, uint32_t module, const char* text) {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr || text == nullptr) return;
  level = core_level(level);
  SalLock lock(m);
  if (c.dispatching || (c.union_mask & (1u << level)) == 0) return;
  dispatch(c, level, module, text);
}

void logcore_vwritef(uint32_t level, uint32_t module, const char* format, va_list ap) {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr || format == nullptr) return;
  level = core_level(level);
  SalLock lock(m);
  if (c.dispatching || (c.union_mask & (1u << level)) == 0) return;
  std::vsnprintf(c.text.data(), c.text.size(), format, ap);
  dispatch(c, level, module, c.text.data());
}

void logcore_run_locked(void (*fn)(void* arg), void* arg) {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr || fn == nullptr) return;
  SalLock lock(m);
  if (c.dispatching) return;
  c.dispatching = true;
  fn(arg);
  c.dispatching = false;
}

void logcore_shutdown() {
  LogCore& c = core();
  sal_mutex_t m = c.mutex.load();
  if (m == nullptr) return;
  {
    SalLock lock(m);
    while (c.head != nullptr) {
      SinkNode* gone = c.head;
      c.head = gone->next;
      sal_free(gone);
    }
    c.union_mask = 0;
    c.mutex.store(nullptr);
  }
  sal_mutex_destroy(m);
}
