// Golden transcripts: a session on an in-memory console, driven by the keys
// of NAME.in, must print exactly NAME.out (beside this file). transcripts/
// holds those of the engine, on the test command set; transcripts/commands/
// those of the system's command groups, on the system's command set.
//
// NAME.in: one line of keys per line, in the notation of keys_from_notation
// (\r \n \t \b \e \\ \xNN, \u for 40 backspaces); Enter is added at the end of each line unless the
// line ends with "\c"; lines starting with "#" are comments. The session ends
// when the keys run out (the console then reports no more input).
// NAME.out: the console output rendered by render(), then "[result N]" with
// the session's result. XCLI_GOLDEN_UPDATE=1 rewrites the .out files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/ports/board.h"
#include "tests/cli/cli_test_support.h"

#include "tests/support/temp_dir.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

// An absolute path set by the build: the program runs from any directory.
fs::path transcript_dir() { return fs::path(CLI_TRANSCRIPT_DIR); }

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string keys_of(const std::string& script) {
  std::string keys;
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    bool no_enter = line.size() >= 2 && line.compare(line.size() - 2, 2, "\\c") == 0;
    if (no_enter) line.resize(line.size() - 2);
    keys += keys_from_notation(line);
    if (!no_enter) keys += '\r';
  }
  return keys;
}

std::vector<std::string> transcripts(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".in") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs NAME.in of dir on the installed command set and compares with NAME.out.
void check_transcript(const fs::path& dir, const std::string& name) {
  xcli_history_clear();
  // "save" writes an NVRAM of the program's own, as on the switch.
  static TempDir state{"transcript-state"};
  ASSERT_EQ(os_state_dir_set(state.path()), 0);
  nvram_init();
  const fs::path in = dir / (name + ".in");
  const fs::path out = dir / (name + ".out");
  MemConsole console;
  console.feed(keys_of(read_file(in)));
  uint32_t result;
  {
    ConsoleScope scope(console);
    result = xcli_session_run("Switch# ");
  }
  std::string got = render(console.output()) + "[result " + std::to_string(result) + "]\n";
  const char* update = std::getenv("XCLI_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(out, std::ios::binary) << got;
    return;
  }
  ASSERT_TRUE(fs::exists(out)) << out;
  EXPECT_EQ(got, read_file(out));
}

std::string param_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

// The engine and its frame, on the test command set.
class Transcript : public testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesGoldenOutput) {
  install_test_command_set();
  check_transcript(transcript_dir(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cli, Transcript, testing::ValuesIn(transcripts(transcript_dir())), param_name);

// The system's own command groups (transcripts/commands/), each from the
// factory state of the settings they touch.
fs::path command_transcript_dir() { return transcript_dir() / "commands"; }

class CommandTranscript : public testing::TestWithParam<std::string> {};

TEST_P(CommandTranscript, MatchesGoldenOutput) {
  board_select_port_map(1u << 21);
  factory_command_state();
  xcmd_command_set_install(&xcmd_command_set());
  check_transcript(command_transcript_dir(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandTranscript, testing::ValuesIn(transcripts(command_transcript_dir())), param_name);

}  // namespace
