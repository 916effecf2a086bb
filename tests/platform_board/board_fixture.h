// A fresh state directory per test, and the console captured in a pipe.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/os/os.h"
#include "tests/support/temp_dir.h"

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(os_state_dir_set(dir_), 0);
    ASSERT_EQ(pipe2(console_, O_NONBLOCK), 0);
    os_console_set_fds(STDIN_FILENO, console_[1]);
  }
  void TearDown() override {
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    close(console_[0]);
    close(console_[1]);
  }
  // What the console printed since the last call.
  std::string console_text() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(console_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  TempDir tmp_{"switchd-board"};
  const std::string dir_ = tmp_.path();
  int console_[2] = {-1, -1};
};
