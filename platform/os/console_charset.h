// The serial console's character set on a UTF-8 terminal. The firmware's
// texts are ISO-8859-1 (Latin-1); a terminal whose locale is UTF-8 shows
// them only when each byte above 0x7F goes out as its two UTF-8 bytes, and
// what is typed there comes in as UTF-8 and goes back to one Latin-1 byte.
// Only the serial console converts: Telnet, SSH and the web carry the
// firmware's bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the locale's variables name UTF-8 as the character set: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides, as
// for the C library.
bool console_locale_is_utf8();

// Latin-1 to UTF-8: writes at most 2 * len bytes to out; returns the count.
size_t console_latin1_to_utf8(const uint8_t* in, size_t len, uint8_t* out);

// UTF-8 to Latin-1, one byte at a time across reads (a character may arrive
// in two reads). A character outside Latin-1 and a broken sequence each
// give one '?'.
class Utf8ToLatin1 {
 public:
  // Takes the next input byte; writes 0, 1 or 2 Latin-1 bytes to out (2 when
  // the byte cuts a sequence short and starts something of its own) and
  // returns the count.
  size_t feed(uint8_t byte, uint8_t out[2]);

 private:
  uint32_t value_ = 0;
  uint8_t need_ = 0;  // continuation bytes still to come
  bool wide_ = false; // a sequence of three or four bytes
};
