// Formatted output on the calling thread's console: the serial console, unless
// the thread's console has been bound elsewhere (a Telnet or SSH session).
#pragma once

#include <cstdarg>
#include <cstddef>

int con_write(const void* data, size_t len);
int con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int con_vprintf(const char* fmt, va_list ap);
// Writes the text and a line end, as puts does.
int con_puts(const char* text);

// Where a thread's console output goes instead of the serial console.
struct ConsoleSink {
  int (*write)(void* ctx, const void* data, size_t len);
  void* ctx;
};
// Binds the calling thread's console output (null: back to the serial console).
void con_sink_set(const ConsoleSink* sink);
const ConsoleSink* con_sink_get();
