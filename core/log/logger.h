// The system's sinks: the console, RAM and flash logs that logger_init
// builds from NVRAM at start-up, and up to four syslog servers in named
// slots.
#pragma once

#include <cstdint>

#include "core/log/console_sink.h"
#include "core/log/event_log.h"
#include "core/log/flash_log.h"
#include "core/log/log_core.h"
#include "core/log/log_sink.h"
#include "core/log/ram_sink.h"
#include "core/log/syslog_sink.h"

inline constexpr uint32_t kSyslogSlots = 4;
// A slot name has at most 12 characters.
inline constexpr uint32_t kSyslogNameSize = 13;
// The syslog facilities a server takes: 0..15 and local0..local7 (16..23).
inline constexpr uint32_t kSyslogFacilityMax = 23;

// Null when that sink was not made.
LogSink* logger_console();
LogSink* logger_ram();
LogSink* logger_flash();

// Slot 0-3 of the new server, or -1: empty or too long a name, a name
// already used before the first free slot, no free slot, a bad server
// address or no memory.
int logger_syslog_add(const char* name, const char* server, uint16_t port, uint8_t facility);
// Unregisters and destroys the slot's sink; empty or out-of-range slots are
// ignored.
void logger_syslog_delete(uint32_t slot);
// The slot's sink or null; *name (when given) the slot's 13-byte name.
LogSink* logger_syslog_get(uint32_t slot, char** name);

// Destroys every sink and the core, so that logger_init can run again
// (tests; the running system keeps its sinks until power-off).
void logger_teardown();
