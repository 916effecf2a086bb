// Types keys at the "Switch# " prompt of a session on the installed command
// set; what the console showed, rendered as a terminal would. Header-only for
// several test programs.
#pragma once

#include <string>

#include "cli/xcli/xcmd.h"
#include "tests/support/mem_console.h"

inline std::string switch_session(const std::string& keys) {
  MemConsole console;
  console.feed(keys);
  ConsoleScope scope(console);
  xcli_session_run("Switch# ");
  return render(console.output());
}
