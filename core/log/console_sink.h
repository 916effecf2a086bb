// The console log: one line per event on the serial console, whatever the
// calling thread's console is bound to (a Telnet or SSH session's events
// still reach the serial line).
#pragma once

#include <cstdint>
#include <string>

#include "core/log/log_sink.h"

// Null when memory runs out. The prefix is copied when not empty. Mask 0.
LogSink* logger_console_create(const char* prefix);
void logger_console_destroy(LogSink* sink);
// The line of one event: prefix, "%s %d/%d %d:%d:%d %s: %s" (level, month,
// day, hour, minute, second, module, text; no leading zeros) and a newline
// unless the text ends with one. The clock holds local time already.
std::string console_log_line(const char* prefix, uint8_t level, uint32_t module, uint32_t time,
                             const char* text);
