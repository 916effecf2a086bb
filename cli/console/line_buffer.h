// The editing core of the console's line editors (the shells' LineEditor,
// the password dialogue): the line being typed, its cursor, and the echo that
// keeps the terminal showing both. The editor reads the keys and decides when
// a line is over; this class only changes the text and redraws what the
// change moved on the screen.
#pragma once

#include <cstddef>
#include <cstdint>

class LineBuffer {
 public:
  // buf holds capacity bytes with the NUL (capacity >= 2); it always holds the
  // line NUL-terminated. With mask every character echoes as "*". Nothing is
  // written before start(), resume() or wipe(). On a console whose peer
  // shows its own typing (console_echo_wanted) the edits echo nothing.
  LineBuffer(char* buf, uint32_t capacity, bool mask = false);

  // An empty line.
  void start();
  // Takes the text already in the buffer as the line, shows it (also where
  // edits echo nothing: it is output, not an echo) and puts the cursor after
  // it (a line coming back for more typing).
  void resume();
  // Zeros the whole buffer and empties the line, so no typed secret stays.
  void wipe();

  // Where erasing the last character of a line that fills the screen line
  // after prompt leaves the terminal's cursor on the next line: erasing at
  // that column (the screen width less the prompt) draws prompt and line anew.
  void redraw_at_wrap(const char* prompt, size_t column) {
    wrap_prompt_ = prompt;
    wrap_column_ = column;
  }

  const char* text() const { return buf_; }
  size_t length() const { return end_; }
  size_t cursor() const { return cursor_; }
  uint32_t capacity() const { return cap_; }
  // The edits echo (the peer does not show its own typing): the editor's
  // own echoes of a line's end follow this too.
  bool echoes() const { return echo_; }
  // No room for another character.
  bool full() const { return end_ + 1 >= cap_; }

  // Puts c at the cursor and redraws the rest of the line; false (and nothing
  // changes) when the line is full.
  bool insert(char c);
  // Removes the character before the cursor.
  void erase();
  void left();
  void right();
  // Shows text (n characters, cut to what fits) in place of the line, the
  // cursor at its end: a history recall.
  void replace(const char* text, size_t n);

 private:
  // draw writes the text (or its "*"s) always, show only where edits echo.
  void draw(const char* s, size_t n) const;
  void show(const char* s, size_t n) const;
  void echo(const char* s, size_t n) const;
  void echo(const char* s) const;
  void backspaces(size_t n) const;

  char* buf_;
  uint32_t cap_;
  bool mask_;
  bool echo_;
  size_t end_ = 0;
  size_t cursor_ = 0;
  const char* wrap_prompt_ = nullptr;
  size_t wrap_column_ = 0;
};
