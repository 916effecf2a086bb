#include "platform/os/printf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"

namespace {
thread_local const ConsoleSink* t_sink = nullptr;
}

void con_sink_set(const ConsoleSink* sink) { t_sink = sink; }
const ConsoleSink* con_sink_get() { return t_sink; }

int con_write(const void* data, size_t len) {
  if (len == 0) return 0;
  if (t_sink != nullptr && t_sink->write != nullptr) return t_sink->write(t_sink->ctx, data, len);
  return os_console_write(data, len);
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
