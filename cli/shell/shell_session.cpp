#include "cli/shell/shell_session.h"

#include "cli/console/console_channel.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

ShellSession& shell_session() {
  thread_local ShellSession s;
  return s;
}

bool shell_console_is_socket() { return console_socket_get() >= 0; }

bool shell_console_bound() { return con_sink_get() != nullptr; }

int shell_key_read(uint8_t* key) {
  for (;;) {
    if (con_getc(key, kOsForever) == 1) return 1;
    if (shell_console_bound()) {
      *key = kKeyCtrlD;
      return 1;
    }
  }
}
