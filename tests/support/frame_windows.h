// Ends the console's frame-line windows (platform/os/con_frame.h) that
// earlier tests of the program left open, so that a test's frame lines show
// as on a fresh console, whatever ran before it: the platform clock moves
// on by one window (it never goes back) and stays in the mode it was in.
// Header-only for several test programs.
#pragma once

#include "platform/clock/clock.h"
#include "platform/os/con_frame.h"

inline void end_frame_windows() {
  const bool manual = clk_is_manual();
  clk_manual_enable(true);
  clk_advance_us(kConFrameWindowUs);
  con_frame_windows_check();
  clk_manual_enable(manual);
}
