// Folding of repeated lines for the outputs that a person reads (the
// console) or that go over the network (syslog), as syslog daemons do: an event
// equal to the one last shown (same level, module and text) within the
// window after it was shown is only counted, and the count goes out as one
// "last message repeated N times" line (with that level and module) when a
// different event comes or the window ends. The next equal event after that
// is shown again, and so is an equal event after a command was typed on any
// session since the last one was shown (it may be that command's answer).
// The RAM and flash logs keep every event.
// Not locked itself: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <string>

struct OsAlarm;

inline constexpr uint64_t kLogRepeatWindowUs = 30'000'000;

// Shows one line (an event or the note) the way the sink does.
using LogRepeatEmit = void (*)(uint8_t level, uint32_t module, uint32_t time, const char* text, void* ctx);

// A command line was typed on some session (the command interpreter calls it
// before it runs the line).
void log_repeat_command_typed();

// The count line of a window that ended, taken out to be sent later.
struct LogRepeatNote {
  uint8_t level = 0;
  uint32_t module = 0;
  uint32_t time = 0;
  char text[48] = {};
};

class LogRepeat {
 public:
  LogRepeat(LogRepeatEmit emit, void* ctx, uint64_t window_us = kLogRepeatWindowUs);
  ~LogRepeat();
  LogRepeat(const LogRepeat&) = delete;
  LogRepeat& operator=(const LogRepeat&) = delete;

  // Starts the once-a-second check that ends windows: check(arg) runs on the
  // alarm thread and calls end_window_if_due() under the lock that the
  // owner's writes hold. 0, or -1 when no alarm can be made (a count then
  // goes out with the next different line only).
  int start(void (*check)(void* arg), void* arg);
  // The check of a sink's folder (arg: the LogRepeat): the count is taken
  // out under the log core's mutex, as the sink's writes run, and sent after
  // the mutex is released, so the alarm thread holds no lock while the sink
  // writes.
  static void check_in_log_core(void* arg);
  // Stops that check; after return it is not running and will not run.
  void stop();
  // A line given to the folder: shown, or counted as a repeat. The owner
  // serialises the calls (a sink's writes run under the log core's mutex).
  void write(uint8_t level, uint32_t module, uint32_t time, const char* text);
  // Sends the pending count when the window has ended.
  void end_window_if_due();
  // Ends the window when due: true with the count line to send in *note
  // (sent with emit_note once the owner's lock is released).
  bool take_window_end(LogRepeatNote* note);
  void emit_note(const LogRepeatNote& note) { emit_(note.level, note.module, note.time, note.text, ctx_); }

 private:
  void flush(uint32_t time);
  bool take_count(uint32_t time, LogRepeatNote* note);

  LogRepeatEmit emit_;
  void* ctx_;
  uint64_t window_us_;
  OsAlarm* alarm_ = nullptr;
  bool shown_ = false;  // a line was shown and its window is open
  uint8_t level_ = 0;
  uint32_t module_ = 0;
  std::string text_;
  uint64_t shown_us_ = 0;
  uint32_t repeats_ = 0;
  uint64_t commands_ = 0;  // commands typed when the line was shown
};
