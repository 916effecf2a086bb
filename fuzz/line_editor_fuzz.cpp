// The line editor on any keys from a session's peer, under the login shell's
// rules (plain or masked) or the configuration language's, in a buffer sized
// by the first byte. Lines are edited until the keys run out (the end reads
// as Ctrl-D); a line that came back after '?' or TAB is edited on, as the
// session does. The text must stay NUL-terminated inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/console/line_editor.h"
#include "cli/console/line_history.h"
#include "tests/support/mem_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static LineHistory history;
  const uint8_t mode = data[0];
  const uint32_t capacity = 2 + (mode >> 2) % 64;
  LineEditRules rules;
  rules.history = &history;
  rules.store = true;
  switch (mode & 3) {
    case 0:
      break;
    case 1:
      rules.mask = true;
      rules.history = nullptr;
      break;
    default:
      rules.help_keys = true;
      rules.enter_when_full = true;
      rules.wrap_prompt = (mode & 1) != 0 ? "Switch(Config)# " : "Switch# ";
      break;
  }
  MemConsole console;
  console.feed(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  ConsoleScope scope(console);
  // The buffer exactly as large as the editor is told, so a write past it is
  // caught.
  const std::unique_ptr<char[]> buf(new char[capacity]);
  std::memset(buf.get(), 0, capacity);
  LineEditor editor(buf.get(), capacity, rules);
  bool resume = false;
  for (size_t lines = 0;; ++lines) {
    if (lines > size) std::abort();  // every line takes at least one key
    const int rv = editor.run(resume);
    if (rv < kLineComplete || rv > kLineEntered) std::abort();
    if (memchr(buf.get(), '\0', capacity) == nullptr) std::abort();
    if (rv == kLineInputEnded) break;
    resume = rv != kLineEntered;
  }
  return 0;
}
