// The configuration language's line parser and text reader on any bytes.
// First byte: bits 0-1 choose execute (0), help (1), complete (2) or a
// configuration-text load (3); bits 2-3 the mode. The rest is the line (or
// the text), in a buffer of exactly its size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "platform/os/printf.h"
#include "tests/cli/cli_test_support.h"

namespace {

struct Quiet {
  xcmd_reader base{};
  Quiet(uint32_t nul) {
    base.enter = [](xcmd_reader*, const char*) -> uint32_t { return XCMD_OK; };
    base.leave = [](xcmd_reader*) -> uint32_t { return XCMD_OK; };
    base.error = [](xcmd_reader*, uint32_t, const char*, uint32_t) {};
    base.next = [](xcmd_reader*, char**, uint32_t*, uint32_t*) -> uint32_t { return XCMD_EXIT_MODE; };
    base.lines_end_with_nul = nul;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    install_test_command_set();
    static const ConsoleSink sink{[](void*, const void*, size_t n) { return static_cast<int>(n); },
                                  [](void*, uint8_t*, int64_t) { return 0; }, nullptr};
    con_sink_set(&sink);
    return true;
  }();
  (void)ready;
  if (size == 0 || size > 4096) return 0;
  // "reload" resets the board, which ends the process.
  static const char kReload[] = "reload";
  if (std::search(data, data + size, kReload, kReload + 6) != data + size) return 0;
  const uint32_t action = data[0] & 3;
  const auto mode = static_cast<XcmdModeId>(((data[0] >> 2) & 3) % 3);
  const size_t n = size - 1;
  if (action == 3) {
    std::unique_ptr<char[]> text(new char[n == 0 ? 1 : n]);
    std::memcpy(text.get(), data + 1, n);
    xcli_config_load(text.get(), static_cast<uint32_t>(n));
    test_feature().reset();
    return 0;
  }
  const uint32_t capacity = action == XCMD_ACTION_COMPLETE ? static_cast<uint32_t>(n + 1 + (data[0] >> 4)) : 0;
  std::unique_ptr<char[]> line(new char[capacity > n ? capacity : (n == 0 ? 1 : n)]);
  std::memcpy(line.get(), data + 1, n);
  if (capacity > n) line[n] = '\0';
  Quiet reader(action == XCMD_ACTION_COMPLETE ? 1 : 0);
  xcmd_execute_line(action, xcmd_mode_get(mode), line.get(), static_cast<uint32_t>(n), capacity, &reader.base, nullptr);
  test_feature().reset();
  return 0;
}
