// Shared by the command-line tests: an in-memory console, a renderer that
// makes terminal output readable, and a command set with test commands of
// every parameter kind next to the session commands.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "cli/xcli/xcmd_tree.h"
#include "platform/os/printf.h"

// A console with scripted keys. getc gives the keys in order, then reports
// "no key" (0), which a session takes as the end of its input.
class MemConsole {
 public:
  MemConsole();
  void feed(const std::string& keys);
  std::string output();
  std::string take_output();
  size_t keys_left();
  const ConsoleSink* sink() const { return &sink_; }

 private:
  static int write(void* ctx, const void* data, size_t len);
  static int getc(void* ctx, uint8_t* c, int64_t timeout_us);
  std::mutex m_;
  std::string in_;
  size_t pos_ = 0;
  std::string out_;
  ConsoleSink sink_;
};

// Binds a console to the calling thread for the scope.
class ConsoleScope {
 public:
  explicit ConsoleScope(MemConsole& c) : previous_(con_sink_get()) { con_sink_set(c.sink()); }
  ~ConsoleScope() { con_sink_set(previous_); }
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

 private:
  const ConsoleSink* previous_;
};

// Terminal bytes as text: CR LF becomes a line end; other control bytes and
// bytes above 126 are shown as \r, \b, \e, \xNN.
std::string render(const std::string& raw);
// Key notation of the transcripts: \r \n \t \b \e \\ \xNN, and \u for 40
// backspaces (clears the line being typed); everything else as is.
std::string keys_from_notation(const std::string& text);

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
