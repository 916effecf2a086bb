#include "platform/os/printf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"

namespace {
thread_local const ConsoleSink* t_sink = nullptr;

// The serial terminal turns LF into CR LF itself; a bound console gets the
// same bytes a terminal would.
int sink_write_crlf(const ConsoleSink* sink, const char* p, size_t len) {
  size_t start = 0;
  for (size_t i = 0; i < len; ++i) {
    if (p[i] != '\n') continue;
    if (i > start && sink->write(sink->ctx, p + start, i - start) < 0) return -1;
    if (sink->write(sink->ctx, "\r\n", 2) < 0) return -1;
    start = i + 1;
  }
  if (start < len && sink->write(sink->ctx, p + start, len - start) < 0) return -1;
  return static_cast<int>(len);
}

}  // namespace

void con_sink_set(const ConsoleSink* sink) { t_sink = sink; }
const ConsoleSink* con_sink_get() { return t_sink; }

int con_write(const void* data, size_t len) {
  if (len == 0) return 0;
  if (t_sink != nullptr && t_sink->write != nullptr)
    return sink_write_crlf(t_sink, static_cast<const char*>(data), len);
  return os_console_write(data, len);
}

int con_getc(uint8_t* c, int64_t timeout_us) {
  if (c == nullptr) return 0;
  if (t_sink != nullptr && t_sink->getc != nullptr) return t_sink->getc(t_sink->ctx, c, timeout_us);
  return os_console_read(c, 1, timeout_us) == 1 ? 1 : 0;
}

int con_vprintf(const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return n;
  if (static_cast<size_t>(n) < sizeof small) return con_write(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  return con_write(big.data(), static_cast<size_t>(n));
}

int con_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = con_vprintf(fmt, ap);
  va_end(ap);
  return n;
}

int con_puts(const char* text) {
  int n = con_write(text, std::strlen(text));
  con_write("\n", 1);
  return n < 0 ? n : n + 1;
}
