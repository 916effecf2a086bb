// Shared by the login shell and Telnet tests: a login backend that plays
// the TACACS+ and RADIUS servers, and a fixture with the product board, a
// fresh chip, an empty NVRAM and the event log on a captured serial console.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/shell/login_methods.h"
#include "core/log/log_sink.h"
#include "tests/support/mem_console.h"
#include "tests/support/temp_dir.h"

// The servers of the remote login methods, as a test sets them.
struct FakeServers {
  uint8_t method = 0;
  int32_t tacacs = 8;  // kTacNoServer
  int32_t radius = 3;  // kRadiusNoServer
  int tacacs_calls = 0;
  int radius_calls = 0;
  // After this many method reads the method becomes method_later (-1: never).
  int change_after = -1;
  uint8_t method_later = 0;
  int method_reads = 0;
};
FakeServers& fake_servers();
// Installs a backend that answers from fake_servers() (reset to defaults).
void install_fake_servers();

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the shell on the scripted keys and returns what it printed.
  std::string run_shell(const std::string& keys, uint32_t skip_login = 1);
  // Everything the serial console (and so the event log) got since the last call.
  std::string serial();
  // Sets the registered items up in NVRAM (for "save").
  void start_store();
  // Forces a user port's link as the chip sees it.
  static void link(int32_t uport, int up, int speed = 100, int duplex = 1);

  TempDir dir_;
  int serial_fd_ = -1;
  std::string serial_path_;
  size_t serial_seen_ = 0;
  LogSink* log_sink_ = nullptr;
};
