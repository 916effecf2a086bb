// A fresh state directory (empty NVRAM, erased flash, empty "/") per test,
// the serial console captured in a pipe, and the event log torn down after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/log/logger.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "tests/support/capture_sink.h"
#include "tests/support/serial_capture.h"
#include "tests/support/temp_dir.h"

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(nvram_init(), 0);
    ASSERT_EQ(flash_reload(), 0);
    flash_fail_clear();
    ASSERT_TRUE(serial_.ok());
  }
  void TearDown() override {
    logger_teardown();
    flash_fail_clear();
    if (clk_is_manual()) clk_manual_enable(false);
  }
  // What the serial console printed since the last call.
  std::string console_text() { return serial_.text(); }
  // A restart of the board: the flash comes back from the state directory.
  void reload_flash() { ASSERT_EQ(flash_reload(), 0); }

  TempDir dir_{"switchd-log"};
  SerialCapture serial_;
};


