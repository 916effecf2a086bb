// An operator's session of the configuration language on an in-memory
// console, for tests of command groups: the keys typed, the rendered output.
#pragma once

#include <string>

#include "cli/xcli/xcmd.h"
#include "tests/support/mem_console.h"

inline std::string cli_session_output(const std::string& keys) {
  MemConsole console;
  console.feed(keys);
  ConsoleScope scope(console);
  xcli_session_run("Switch# ");
  return render(console.output());
}
