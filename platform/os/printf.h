// Input and formatted output on the calling thread's console: the serial
// console, unless the thread's console has been bound elsewhere (a Telnet or
// SSH session, or a test's in-memory console).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

int con_write(const void* data, size_t len);
int con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int con_vprintf(const char* fmt, va_list ap);
// Writes the text and a line end, as puts does.
int con_puts(const char* text);

// Reads one key: 1 with *c set, 0 when none came within timeout_us
// (kOsForever waits for ever).
int con_getc(uint8_t* c, int64_t timeout_us);

// Where a thread's console goes instead of the serial console.
struct ConsoleSink {
  int (*write)(void* ctx, const void* data, size_t len);
  // As con_getc.
  int (*getc)(void* ctx, uint8_t* c, int64_t timeout_us);
  void* ctx;
};
// Binds the calling thread's console (null: back to the serial console).
void con_sink_set(const ConsoleSink* sink);
const ConsoleSink* con_sink_get();

