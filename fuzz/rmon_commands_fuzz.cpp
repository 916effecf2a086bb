// The RMON commands on any words: the first byte chooses an "rmon ..." line
// of the configure mode or a "show rmon ..." line, the rest is the line after
// those words; the running configuration is written after it, so the save
// handlers meet every row the line made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "fuzz/fuzz_chip.h"
#include "managers/rmon/rmon_probe.h"

namespace {

bool start() {
  fuzz_quiet_chip();
  rmon_probe_init(false);
  xcmd_command_set_install(&xcmd_command_set());
  return true;
}

struct Quiet {
  xcmd_reader base{};
  Quiet() {
    base.enter = [](xcmd_reader*, const char*) -> uint32_t { return XCMD_OK; };
    base.leave = [](xcmd_reader*) -> uint32_t { return XCMD_OK; };
    base.error = [](xcmd_reader*, uint32_t, const char*, uint32_t) {};
    base.next = [](xcmd_reader*, char**, uint32_t*, uint32_t*) -> uint32_t { return XCMD_EXIT_MODE; };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  static unsigned runs = 0;
  if (++runs % 500 == 0) rmon_tables_reset();
  if (size == 0 || size > 512) return 0;
  const bool show = (data[0] & 1) != 0;
  std::string line = show ? "show rmon " : "rmon ";
  line.append(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> buf(line.begin(), line.end());
  Quiet reader;
  xcmd_execute_line(XCMD_ACTION_EXECUTE, xcmd_mode_get(show ? XcmdModeId::global : XcmdModeId::configure),
                    buf.data(), static_cast<uint32_t>(buf.size()), 0, &reader.base, nullptr);
  std::vector<char> text(1 << 18);
  uint32_t length = static_cast<uint32_t>(text.size());
  xcli_config_build(text.data(), &length);
  return 0;
}
