// A fresh state directory and empty NVRAM per test, the product board, an
// empty item registry, and the console captured in a file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/config/serialize.h"
#include "core/log/console_sink.h"
#include "core/log/log_core.h"
#include "core/ports/board.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    nvram_init();
    console_path_ = dir_.path() + "/console.txt";
    console_fd_ = open(console_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ASSERT_GE(console_fd_, 0);
    os_console_set_fds(STDIN_FILENO, console_fd_);
    board_map_kt4780vx();
    config_registry_reset();
    // Every event of the store reaches the captured console.
    logcore_init();
    log_sink_ = logger_console_create("*** ");
    ASSERT_NE(log_sink_, nullptr);
    logcore_register(log_sink_);
    log_sink_->ops.set_mask(0xff, log_sink_);
  }
  void TearDown() override {
    logcore_shutdown();
    logger_console_destroy(log_sink_);
    config_registry_reset();
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    close(console_fd_);
    board_info_reset();
  }
  // Everything the console got since the last call.
  std::string console() {
    std::string all;
    char buf[4096];
    ssize_t n;
    off_t pos = 0;
    while ((n = pread(console_fd_, buf, sizeof buf, pos)) > 0) {
      all.append(buf, static_cast<size_t>(n));
      pos += n;
    }
    std::string fresh = all.substr(seen_ < all.size() ? seen_ : all.size());
    seen_ = all.size();
    return fresh;
  }
  static std::string nv(const char* name) {
    const char* v = nvram_get(name);
    return v != nullptr ? v : "<unset>";
  }

  TempDir dir_{"switchd-config"};
  std::string console_path_;
  int console_fd_ = -1;
  size_t seen_ = 0;
  LogSink* log_sink_ = nullptr;
};
