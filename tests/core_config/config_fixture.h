// A fresh state directory and empty NVRAM per test, the product board, an
// empty item registry, and the serial console captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/config/serialize.h"
#include "core/log/console_sink.h"
#include "core/log/log_core.h"
#include "core/ports/board.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/serial_capture.h"
#include "tests/support/temp_dir.h"

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    nvram_init();
    ASSERT_TRUE(serial_.ok());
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
    // The sink's repeat check goes through the core: the sink goes first.
    logcore_unregister(log_sink_);
    logger_console_destroy(log_sink_);
    logcore_shutdown();
    config_registry_reset();
    board_info_reset();
  }
  // Everything the console got since the last call.
  std::string console() { return serial_.text(); }
  static std::string nv(const char* name) {
    const char* v = nvram_get(name);
    return v != nullptr ? v : "<unset>";
  }

  TempDir dir_{"switchd-config"};
  SerialCapture serial_;
  LogSink* log_sink_ = nullptr;
};
