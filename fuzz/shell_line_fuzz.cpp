// The "COMMAND>" line splitter on any line: commands at ';' outside quotes,
// words at blanks, quotes and backslashes, the word limit. Each command's
// words must lie inside the line and be terminated there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/shell/cli_shell.h"
#include "platform/os/printf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    static const ConsoleSink sink{[](void*, const void*, size_t n) { return static_cast<int>(n); },
                                  [](void*, uint8_t*, int64_t) { return 0; }, nullptr};
    con_sink_set(&sink);
    return true;
  }();
  (void)quiet;
  // The shell's lines hold at most 255 characters and no NUL.
  if (size > 255) return 0;
  std::vector<char> line(data, data + size);
  line.push_back('\0');
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  char* pos = line.data();
  size_t commands = 0;
  while (pos != nullptr) {
    if (++commands > size + 1) std::abort();  // every command takes at least its ';'
    ShellCommandWords cmd;
    shell_split_command(&pos, cmd);
    if (cmd.argc < 0 || cmd.argc > kShellMaxWords || cmd.argv[static_cast<size_t>(cmd.argc)] != nullptr) std::abort();
    for (int32_t i = 0; i < cmd.argc; ++i) {
      const char* w = cmd.argv[static_cast<size_t>(i)];
      if (w < begin || w >= end || std::memchr(w, '\0', static_cast<size_t>(end - w)) == nullptr) std::abort();
    }
    if (pos != nullptr && (pos < begin || pos >= end)) std::abort();
  }
  return 0;
}
