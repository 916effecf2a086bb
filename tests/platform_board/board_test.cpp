#include "platform/board/board.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "board_fixture.h"
#include "platform/board/nvram.h"

#include "platform/kit/sal.h"
#include "platform/os/os.h"

namespace {

TEST(BoardGpio, HeldButtonReadsPressedForTheGivenPolls) {
  EXPECT_EQ(board_gpio_in() & kBoardGpioResetButton, kBoardGpioResetButton);
  board_button_hold(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(board_gpio_in() & kBoardGpioResetButton, 0u) << i;
  EXPECT_EQ(board_gpio_in() & kBoardGpioResetButton, kBoardGpioResetButton);
  board_button_hold(5);
  board_button_hold(0);
  EXPECT_EQ(board_gpio_in() & kBoardGpioResetButton, kBoardGpioResetButton);
}

using BoardInit = BoardTest;

TEST_F(BoardInit, SecondCallDoesNothing) {
  EXPECT_EQ(plf_board_init(), 0);
  nvram_set("only-in-memory", "1");
  EXPECT_EQ(plf_board_init(), 0);  // no reload
  EXPECT_STREQ(nvram_get("only-in-memory"), "1");
  nvram_unset("only-in-memory");
}

using BoardResetDeathTest = ::testing::Test;

TEST_F(BoardResetDeathTest, NoRebootExitsWithTheResetCode) {
  EXPECT_EXIT(
      {
        board_reset_setup({"switchd", "--no-reboot"}, true);
        board_reset();
      },
      ::testing::ExitedWithCode(kBoardResetExitCode), "");
}

// The reset re-executes this very program: with a filter that matches no
// test it exits 0 at once.
TEST_F(BoardResetDeathTest, ResetReexecutesTheProgram) {
  EXPECT_EXIT(
      {
        board_reset_setup({"test_platform_board", "--gtest_filter=NoSuchTest.None"}, false);
        board_reset();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BoardResetDeathTest, WatchdogResetsAfterItsTicks) {
  EXPECT_EXIT(
      {
        board_reset_setup({"switchd"}, true);
        clk_manual_enable(true);
        board_watchdog_arm(5);
        clk_advance_us(4 * kClkTickUs);
        board_watchdog_arm(0);  // disarmed in time: nothing happens
        clk_advance_us(100 * kClkTickUs);
        board_watchdog_arm(2);
        clk_advance_us(2 * kClkTickUs);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(kBoardResetExitCode), "");
}

// The system's reboot path: a message, one second, then the watchdog.
TEST_F(BoardResetDeathTest, SalRebootWaitsOneSecond) {
  EXPECT_EXIT(
      {
        board_reset_setup({"switchd"}, true);
        os_console_set_fds(STDIN_FILENO, STDERR_FILENO);
        clk_manual_enable(true);
        sal_thread_create("reboot", 8192, 0, [](void*) { sal_reboot(); }, nullptr);
        clk_advance_us(999999);
        static const char still[] = "still running\n";
        os_console_write(still, sizeof still - 1);
        clk_advance_us(1 + 2 * kClkTickUs);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(kBoardResetExitCode), "Resetting...\nstill running\n");
}

}  // namespace
