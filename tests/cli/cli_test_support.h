// Shared by the command-line tests: the in-memory console, the key notation
// of the transcripts, and a command set with test commands of every
// parameter kind next to the session commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cli/xcli/xcmd_tree.h"
#include "tests/support/mem_console.h"

// Key notation of the transcripts: \r \n \t \b \e \\ \xNN, and \u for 40
// backspaces (clears the line being typed); everything else as is.
std::string keys_from_notation(const std::string& text);

// Types lines (each ending in "\r") in the "configure" mode of a session on
// the installed command set; what the console showed.
std::string configure_lines(const std::string& lines);
// The running configuration as the installed command set writes it (a
// marker text when it cannot be built).
std::string running_config_text();
// Every setting the system's command groups show, as the factory records
// leave it: what a test of their output starts from, whatever an earlier
// test of the program changed.
void factory_command_state();

// ---- the test command set ---------------------------------------------------------

// Settings of the test commands; reset() gives the factory state.
struct TestFeature {
  std::string name;
  uint32_t vlan = 1;
  int32_t offset = 0;
  uint32_t mask = 0;
  std::array<uint8_t, 6> mac{};
  std::string ip;
  std::array<bool, 27> ports{};
  uint32_t mode = 0;
  std::string note;
  std::array<std::string, 8> entries;
  std::array<uint32_t, 27> speed{};  // per user port; 0 = auto
  std::array<std::string, 27> description;
  void reset();
};
TestFeature& test_feature();

// The session commands plus the test groups.
const XcmdCommandSet& test_command_set();
// Installs it (and the board's 26-port map) for a test.
void install_test_command_set();
