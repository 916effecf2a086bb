// The log core: the list of registered sinks, their union level mask and the
// one formatting buffer. Every event passes here under one mutex, so sinks
// see events whole and in one order.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/log/log_sink.h"

// Longest formatted text is kLogTextMax - 1 bytes.
inline constexpr uint32_t kLogTextMax = 1024;

// Makes the core mutex (nothing is logged before). A second call does nothing.
void logcore_init();
// 1, or 0 when the core is not initialised, the sink is null or memory runs out.
int logcore_register(LogSink* sink);
void logcore_unregister(LogSink* sink);
void logcore_update_mask();
void logcore_write(uint32_t level, uint32_t module, const char* text);
void logcore_vwritef(uint32_t level, uint32_t module, const char* format, va_list ap)
    __attribute__((format(printf, 3, 0)));
// Runs fn(arg) under the core mutex as a sink's write runs (events raised
// inside it are dropped), so that a sink's own timer sends what it held back
// in order with the events. Does nothing when the core is not initialised.
void logcore_run_locked(void (*fn)(void* arg), void* arg);
// The OR of every registered sink's mask.
uint32_t logcore_union_mask();
// True when some sink takes events of the level, without the mutex: a
// caller skips building an event's arguments no sink would take.
bool logcore_wants(uint32_t level);
// Unregisters every sink and drops the mutex (tests start over with it).
void logcore_shutdown();
