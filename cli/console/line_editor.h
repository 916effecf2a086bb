// The key loop shared by the line editors of the login shell and of the
// configuration language: one line from the calling thread's console, with
// echo, the cursor keys, Backspace and DEL, a history browsed with Up and
// Down, and the rules for Enter, LF and Ctrl-D on the serial console and on
// a session connection. What the two shells do differently is in the rules.
#pragma once

#include <cstdint>

#include "cli/console/line_buffer.h"

class LineHistory;

struct LineEditRules {
  // Up and Down browse this history; null: they do nothing.
  LineHistory* history = nullptr;
  // An entered line with text before the cursor joins the history at once;
  // otherwise the caller asks entered_text() and stores it when it will.
  bool store = false;
  // Every typed character echoes as "*".
  bool mask = false;
  // '?' and TAB end the line with help and completion; otherwise TAB is
  // ignored and '?' is typed like any key.
  bool help_keys = false;
  // The line counts as entered once it is full, wherever the cursor is.
  // Otherwise once the cursor reaches the last place; a key on a full line
  // with the cursor further back is dropped.
  bool enter_when_full = false;
  // The prompt in front of the line on an 80-column terminal: erasing the
  // last character of a line that fills the screen line draws the prompt and
  // the line anew. Null: no such redraw.
  const char* wrap_prompt = nullptr;
};

// What ended a line.
inline constexpr int kLineInputEnded = 0;  // Ctrl-D, a lost peer or its time-out
inline constexpr int kLineEntered = 1;     // Enter, or a full line
inline constexpr int kLineHelp = -1;       // '?' (help_keys)
inline constexpr int kLineComplete = -2;   // TAB (help_keys)

class LineEditor {
 public:
  // buf holds capacity bytes with the NUL (capacity >= 2).
  LineEditor(char* buf, uint32_t capacity, const LineEditRules& rules);

  // Edits one line. With resume the text already in the buffer is shown
  // first and editing goes on after it (a line that comes back after '?' or
  // TAB). Returns one of the kLine results above.
  int run(bool resume = false);

  // After an Enter: the line had text before the cursor, which is what a
  // history keeps.
  bool entered_text() const { return entered_text_; }

 private:
  int enter(bool echo_line_end);
  bool insert(char c);
  void escape();
  void history_step(bool down);
  void echo_typed(const char* s) const;

  LineBuffer line_;
  LineEditRules rules_;
  int browse_ = -1;
  bool entered_text_ = false;
};
