// Figures of the command engine: the time to build all three mode trees of a
// command set the size of the full language (82, 163 and 44 commands), and
// how many lines per second a large configuration text is imported at.
#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "cli/xcli/xcmd_types.h"
#include "commands/xc_session.h"
#include "core/ports/board.h"
#include "platform/os/printf.h"

namespace {

// head followed by the number (built by appending: GCC 12 warns falsely on
// "literal" + std::string in optimised builds).
std::string numbered(const char* head, int64_t n) {
  std::string s = head;
  s += std::to_string(n);
  return s;
}

constexpr std::array<uint32_t, kXcmdModeCount> kCommands = {82, 163, 44};
constexpr xcmd_enum_choice kChoices[] = {{"enable", "Enable", 1}, {"disable", "Disable", 0}};
std::array<uint32_t, 8> g_sink{};

uint32_t take_all(uint32_t, xcmd_ctx* ctx) {
  for (uint32_t id = 0; id < 2; ++id) {
    char buf[32];
    void* out = buf;
    if (xcmd_param_get(ctx, id, out) != XCMD_OK) continue;
    ++g_sink[id];
  }
  return XCMD_OK;
}
uint32_t save_nothing(uint32_t, uint32_t, xcmd_ctx*) { return XCMD_SAVE_END; }

// A generated command set shaped like the full language: per mode a number of
// features, each with sub-commands ending in a parameter of a kind that
// varies with the command.
class GeneratedSet {
 public:
  GeneratedSet() {
    for (uint32_t m = 0; m < kXcmdModeCount; ++m) {
      auto mode = static_cast<XcmdModeId>(m);
      auto& rows = rows_[m];
      for (uint32_t i = 0; i < kCommands[m]; ++i) {
        std::vector<XcmdToken>& t = tokens_.emplace_back();
        t.push_back(xkw(text(numbered("f", i / 8)), "Feature"));
        t.push_back(xkw(text(numbered("sub", i % 8)), "Sub-command"));
        switch (i % 5) {
          case 0:
            t.push_back(xint(0, "<1..4094>", "Number", 1, 4094));
            break;
          case 1:
            t.push_back(xword(0, nullptr, "Name", 1, 32));
            break;
          case 2:
            t.push_back(xtyped(0, "A.B.C.D", "Address", &xc_type_ipstr));
            break;
          case 3:
            t.push_back(xtyped(0, "1-24,g1-g2", "Ports", &xc_type_uportlist));
            break;
          default:
            t.push_back(xchoice(0, kChoices));
            break;
        }
        if (i % 3 == 0) {
          t.push_back(xkw("value", "Value"));
          t.push_back(xint(1, nullptr, "Second number", 0, 65535));
        }
        XcmdRow row{1000 + i, {}, take_all, mode == XcmdModeId::global ? nullptr : save_nothing};
        row.token_span = t;
        rows.push_back(row);
      }
      groups_.push_back({"generated", mode, rows_[m]});
    }
    groups_.push_back(xc_session_configure);
    groups_.push_back(xc_session_interface);
    set_ = {groups_, {}};
  }
  const XcmdCommandSet* set() const { return &set_; }

 private:
  const char* text(std::string s) { return words_.emplace_back(std::move(s)).c_str(); }
  std::deque<std::string> words_;
  std::deque<std::vector<XcmdToken>> tokens_;
  std::array<std::vector<XcmdRow>, kXcmdModeCount> rows_;
  std::vector<XcmdGroup> groups_;
  XcmdCommandSet set_;
};

GeneratedSet& generated() {
  static GeneratedSet s;
  return s;
}

void BM_BuildAllTrees(benchmark::State& state) {
  const XcmdCommandSet* set = generated().set();
  for (auto _ : state) benchmark::DoNotOptimize(xcmd_command_set_verify(set));
  state.counters["commands"] = kCommands[0] + kCommands[1] + kCommands[2];
}
BENCHMARK(BM_BuildAllTrees)->Unit(benchmark::kMicrosecond);

// The words of generated command i with a valid value.
std::string command(uint32_t i, int rep) {
  std::string cmd = numbered("f", i / 8);
  cmd += numbered(" sub", i % 8);
  cmd += ' ';
  switch (i % 5) {
    case 0:
      cmd += std::to_string(1 + (i * 7 + static_cast<uint32_t>(rep)) % 4094);
      break;
    case 1:
      cmd += numbered("name", rep);
      break;
    case 2:
      cmd += numbered("192.0.2.", 1 + rep % 254);
      break;
    case 3:
      cmd += "1-3,5,g1-g2";
      break;
    default:
      cmd += rep % 2 ? "enable" : "disable";
      break;
  }
  if (i % 3 == 0) cmd += numbered(" value ", rep);
  return cmd;
}

// Exported form: "!" lines between top-level commands, interface blocks
// indented by one space.
std::string large_text(uint32_t* lines) {
  std::string text;
  *lines = 0;
  auto line = [&](const std::string& s) {
    text += s;
    text += '\n';
    ++*lines;
  };
  for (int rep = 0; rep < 40; ++rep) {
    for (uint32_t i = 0; i < kCommands[1]; ++i) {
      line("!");
      line(command(i, rep));
    }
  }
  for (int p = 1; p <= 24; ++p) {
    line("!");
    line(numbered("interface ", p));
    for (uint32_t i = 0; i < kCommands[2]; ++i) {
      std::string l = " ";
      l += command(i, p);
      line(l);
    }
  }
  line("!");
  return text;
}

void BM_ImportConfiguration(benchmark::State& state) {
  board_select_port_map(1u << 21);
  xcmd_command_set_install(generated().set());
  uint32_t lines = 0;
  const std::string text = large_text(&lines);
  // Handlers print nothing here, but keep any output off the terminal.
  ConsoleSink quiet{[](void*, const void*, size_t n) { return static_cast<int>(n); },
                    [](void*, uint8_t*, int64_t) { return 0; }, nullptr};
  con_sink_set(&quiet);
  g_sink = {};
  for (auto _ : state) {
    uint32_t r = xcli_config_load(text.data(), static_cast<uint32_t>(text.size()));
    benchmark::DoNotOptimize(r);
  }
  con_sink_set(nullptr);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
  state.counters["lines"] = lines;
  // Commands that ran, per import: every line but the "!" lines.
  state.counters["ran"] = static_cast<double>(g_sink[0]) / static_cast<double>(state.iterations());
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
