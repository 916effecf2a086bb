// The sink interface of the event log: every sink kind (console, RAM ring,
// flash log, syslog) is an object that starts with the same table of nine
// operations, copied from the kind's template when the sink is made.
#pragma once

#include <cstdint>

// One stored event as a reader gets it back.
struct LogEntry {
  uint32_t sequence = 0;  // in: the wanted sequence number; out: the same
  uint8_t level = 0;
  uint32_t module = 0;
  uint32_t time = 0;      // seconds since 1 January 1970, system clock
  char* text = nullptr;   // points into the caller's buffer, or null
};

struct LogSink;
// Called by set_mask so that the core can recompute its union mask.
using LogNotifier = void (*)();

// Slot order is fixed.
struct LogSinkOps {
  const char* (*name)();
  uint32_t (*kind)();
  void (*set_mask)(uint32_t mask, LogSink* self);
  uint32_t (*get_mask)(LogSink* self);
  void (*write)(uint8_t level, uint32_t module, uint32_t time, const char* text, LogSink* self);
  void (*clear)(LogSink* self);
  uint32_t (*count)(uint32_t* first, LogSink* self);
  int (*read)(LogEntry* entry, char* buf, uint32_t size, LogSink* self);
  void (*set_notifier)(LogNotifier fn, LogSink* self);
};

struct LogSink {
  LogSinkOps ops;
};

// Kind names as `name` answers them.
inline constexpr const char* kLogSinkConsole = "CONSOLE";
inline constexpr const char* kLogSinkRam = "RAM";
inline constexpr const char* kLogSinkFlash = "FLASH";
inline constexpr const char* kLogSinkSyslog = "SYSLOG";
// `kind` of the sinks that keep entries.
inline constexpr uint32_t kLogSinkStores = 3;

// True when the sink is of the named kind.
bool log_sink_is(const LogSink* sink, const char* kind);
