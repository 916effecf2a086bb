#include "commands/password_line.h"

#include "cli/console/key_decoder.h"
#include "cli/console/line_buffer.h"
#include "cli/xcli/xcli_keys.h"
#include "platform/os/printf.h"

namespace {

// Each key after an escape is awaited this long (5000 polls of 100 us), else
// the sequence is dropped.
constexpr int64_t kEscapeWaitUs = 5000 * 100;

class PasswordLine {
 public:
  PasswordLine(char* buf, uint32_t size, bool masked) : line_(buf, size, masked) { line_.wipe(); }

  int run() {
    const bool bound = xcli_console_bound();
    for (;;) {
      uint8_t key = 0;
      // A bound console reads a lost peer or its idle time-out as key 4,
      // which ends the wait; on the serial console key 4 is nothing.
      if (xcli_key_wait(&key) == 0) return ended();
      switch (key) {
        case 13:
          return done();
        case 10:
          // Sessions end their lines with CR LF: the LF is not a line.
          if (!bound) return done();
          break;
        case 8:
        case 127:
          line_.erase();
          break;
        case 27:
          escape();
          break;
        default:
          // Tabs are kept in the line; the dialogue decides what they mean.
          // The line is over once the buffer is full.
          if ((key == 9 || key >= 32) && line_.insert(static_cast<char>(key)) && line_.full()) return done();
          break;
      }
    }
  }

 private:
  int done() {
    if (line_.echoes()) con_write("\n", 1);
    return 1;
  }

  int ended() {
    line_.wipe();
    return 0;
  }

  void escape() {
    const EditKey key = escape_key_read(xcli_key_wait_for, kEscapeWaitUs);
    if (key == EditKey::right) {
      line_.right();
    } else if (key == EditKey::left) {
      line_.left();
    }
  }

  LineBuffer line_;
};

}  // namespace

int password_line_read(char* buf, uint32_t size, uint32_t masked) {
  if (buf == nullptr || size < 2) return 0;
  PasswordLine line(buf, size, masked != 0);
  return line.run();
}
