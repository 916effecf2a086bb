// The console output of frame handling (platform/os/printf.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Output made while a frame from the network is handled (an engine's report
// of a malformed frame, an event it raises) is limited per text, so that no
// rate of frames sets the rate of console lines: each text shows once per
// window (kConFrameWindowUs after it showed), its repeats in the window are
// counted, and when the window ends one line "N similar messages suppressed:
// <text>" gives the count. A small table holds the texts of open windows;
// texts that find it full are counted together. The RAM log is not touched:
// events still reach it whole.
inline constexpr uint64_t kConFrameWindowUs = 5'000'000;
inline constexpr size_t kConFrameTexts = 8;

// Marks the calling thread as handling one frame while the object lives.
class ConFrameScope {
 public:
  ConFrameScope();
  ~ConFrameScope();
  ConFrameScope(const ConFrameScope&) = delete;
  ConFrameScope& operator=(const ConFrameScope&) = delete;
};
// True while the calling thread handles a frame.
bool con_in_frame();
// Whether one line of frame output with this text may show now (counted
// when not). The counts of windows that ended go to the serial console
// first.
bool con_frame_line_allowed(std::string_view text);
// Sends the counts of the windows that ended (the once-a-second check calls
// it; tests on the manual clock call it themselves).
void con_frame_windows_check();
