#include "cli/shell/shell_line.h"

#include <cstring>

#include "cli/console/key_decoder.h"
#include "cli/console/line_buffer.h"
#include "cli/console/line_history.h"
#include "cli/shell/shell_session.h"
#include "platform/os/printf.h"

namespace {

static_assert(kShellLineSize == LineHistory::kLineSize);

LineHistory& history() {
  static LineHistory h;
  return h;
}

// How long each byte of an escape sequence is waited for.
constexpr int64_t kEscapeWaitUs = 500000;

void echo(const char* s) { con_write(s, std::strlen(s)); }

class LineReader {
 public:
  // Without history the line neither joins the shared history nor can be
  // replaced from it (login fields and masked input).
  LineReader(char* buf, uint32_t capacity, bool mask, bool with_history)
      : line_(buf, capacity, mask), history_(with_history && !mask) {
    line_.start();
    browse_ = history().newest();
  }

  int run() {
    const bool bound = shell_console_bound();
    for (;;) {
      uint8_t key = 0;
      shell_key_read(&key);
      switch (key) {
        case kKeyCtrlD:
          if (!bound) break;
          echo("\n");
          return 0;
        case 13:
          return enter(true);
        case 10:
          if (!bound) return enter(true);
          break;
        case 9:
        case 0:
          break;
        case 8:
        case 127:
          line_.erase();
          break;
        case 27:
          escape();
          break;
        default:
          if (insert(static_cast<char>(key))) return enter(false);
          break;
      }
    }
  }

 private:
  int enter(bool echo_line_end) {
    if (echo_line_end && line_.echoes()) echo("\n");
    if (line_.cursor() > 0 && history_) history().store(line_.text(), line_.length());
    return 1;
  }

  // True when the cursor has reached the last place: the line is done. A key
  // on a full line with the cursor further back is dropped.
  bool insert(char c) { return line_.insert(c) && line_.cursor() + 1 >= line_.capacity(); }

  void escape() {
    switch (escape_key_read(shell_key_read_for, kEscapeWaitUs)) {
      case EditKey::up:
        if (history_) history_step(false);
        break;
      case EditKey::down:
        if (history_) history_step(true);
        break;
      case EditKey::right:
        line_.right();
        break;
      case EditKey::left:
        line_.left();
        break;
      default:
        break;
    }
  }

  void history_step(bool down) {
    LineHistory::Line line{};
    if (history().step(&browse_, down, &line)) line_.replace(line.data(), strnlen(line.data(), line.size()));
  }

  LineBuffer line_;
  bool history_;
  int browse_ = -1;
};

}  // namespace

int shell_line_read(char* buffer, uint32_t capacity, uint32_t mask) {
  if (buffer == nullptr || capacity < 2) return 0;
  LineReader r(buffer, capacity, mask != 0, true);
  return r.run();
}

int shell_field_read(char* buffer, uint32_t capacity, uint32_t mask) {
  if (buffer == nullptr || capacity < 2) return 0;
  LineReader r(buffer, capacity, mask != 0, false);
  return r.run();
}

bool shell_history_get(uint32_t back, char* out, uint32_t size) { return history().get(back, out, size); }

void shell_history_clear() { history().clear(); }
