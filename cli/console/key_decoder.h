// The keys of a terminal's escape sequences, for the line editors of the
// console, Telnet and SSH sessions: ESC [ A..D are the arrows, ESC [ H and
// ESC [ F Home and End, ESC [ n ~ the editing keys of the VT220 keypad
// (1 or 7 Home, 4 or 8 End, 3 Delete). Any other sequence is read to its end
// and means nothing; so is ESC with anything but '[' after it.
#pragma once

#include <cstdint>

enum class EditKey : uint8_t { none, up, down, right, left, home, end, del };

class EscapeDecoder {
 public:
  // Takes the next byte after ESC. True once the sequence is complete; key()
  // then tells what it was.
  bool feed(uint8_t byte);
  EditKey key() const { return key_; }

 private:
  enum class State : uint8_t { start, parameters, done };
  State state_ = State::start;
  EditKey key_ = EditKey::none;
  uint32_t number_ = 0;     // the first parameter
  bool in_first_ = true;    // still reading the first parameter
  uint8_t parameter_bytes_ = 0;
};

// Reads the rest of an escape sequence (ESC already read) with read_for,
// waiting at most wait_us for each byte; a byte that does not come drops the
// sequence. read_for returns 0 when no byte came.
using KeyReadFor = int (*)(uint8_t* key, int64_t timeout_us);
EditKey escape_key_read(KeyReadFor read_for, int64_t wait_us);
