#include "cli/xcli/xcli_keys.h"

#include "platform/os/os.h"
#include "platform/os/printf.h"

bool xcli_console_bound() { return con_sink_get() != nullptr; }

int xcli_key_wait(uint8_t* key) {
  if (key == nullptr) return 0;
  if (con_getc(key, kOsForever) == 0) return 0;
  if (*key == 4 && xcli_console_bound()) return 0;
  return 1;
}

int xcli_key_wait_for(uint8_t* key, int64_t timeout_us) {
  if (key == nullptr) return 0;
  return con_getc(key, timeout_us);
}
