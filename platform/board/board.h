// Board support: one-time start, the reset-button GPIO, the watchdog and the
// board reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One-time board start: loads the NVRAM and the flash from the state
// directory (set it first). A second call does nothing. Returns 0.
int plf_board_init();

// ---- GPIO ----
// The reset button's bit in the GPIO input register: 0 while pressed.
inline constexpr uint32_t kBoardGpioResetButton = 0x40;
// Reads the GPIO input register.
uint32_t board_gpio_in();
// The next `polls` reads of the register see the button pressed (the
// control socket's "hold the reset button"); 0 releases it.
void board_button_hold(uint32_t polls);

// The GPIO core's status register. Bit 31 marks a warm start: set when the
// firmware was restarted by a board reset (the reboot command, the
// watchdog), clear after a cold start of the process. Read as a signed word,
// so a warm start reads negative.
int32_t sb_gpiocore_status_get();
// The environment mark a board reset hands to the restarted process.
inline constexpr const char* kBoardWarmStartEnv = "SWITCHD_WARM_START";

// ---- reset ----
// Exit code of a reset with --no-reboot; other exit codes of the process
// mean "stopped by the operator or a signal".
inline constexpr int kBoardResetExitCode = 3;
// How the process was started: a reset re-executes it with these arguments
// (the state directory comes with them); with no_reboot a reset ends the
// process with kBoardResetExitCode instead.
void board_reset_setup(const std::vector<std::string>& argv, bool no_reboot);
// The hardware reset: restores the console, closes every descriptor above 2
// and re-executes /proc/self/exe (or exits, see above). Without
// board_reset_setup it exits with kBoardResetExitCode.
[[noreturn]] void board_reset();
// Resets the board after `ticks` 10 ms ticks of the platform clock; 0
// disarms. Arming again restarts the count.
void board_watchdog_arm(uint32_t ticks);
// The board support's reset as the system calls it: arms the watchdog with a
// count of 1 and waits for it.
[[noreturn]] void board_reboot();
