#include "cli/console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "cli/console/key_decoder.h"
#include "cli/console/line_history.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

// How long each byte of an escape sequence is waited for.
constexpr int64_t kEscapeWaitUs = 500000;
constexpr size_t kTerminalWidth = 80;

constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEsc = 27;

void echo(const char* s) { con_write(s, std::strlen(s)); }

}  // namespace

LineEditor::LineEditor(char* buf, uint32_t capacity, const LineEditRules& rules)
    : line_(buf, capacity, rules.mask), rules_(rules) {
  if (rules_.wrap_prompt != nullptr)
    line_.redraw_at_wrap(rules_.wrap_prompt, kTerminalWidth - std::min(std::strlen(rules_.wrap_prompt), kTerminalWidth));
}

// What answers a key: nothing where the peer shows its own typing.
void LineEditor::echo_typed(const char* s) const {
  if (line_.echoes()) echo(s);
}

int LineEditor::run(bool resume) {
  if (resume) {
    line_.resume();
  } else {
    line_.start();
  }
  entered_text_ = false;
  if (rules_.history != nullptr) browse_ = rules_.history->newest();
  // On a session connection Ctrl-D ends the input and LF is not a line end
  // (the peer ends its lines with CR LF); on the serial console Ctrl-D is
  // nothing and LF is Enter.
  const bool bound = con_sink_get() != nullptr;
  // A peer that types whole lines sent the line's end after the '?' or TAB
  // that brought the line back: it is not the end of the line shown again.
  bool skip_line_end = resume && !line_.echoes();
  for (;;) {
    uint8_t key = 0;
    // A console that gives nothing has lost its peer or timed out.
    if (con_getc(&key, kOsForever) == 0) key = kCtrlD;
    const bool skip = skip_line_end;
    skip_line_end = false;
    if (rules_.help_keys && (key == '?' || key == kTab)) {
      echo_typed("\n");
      return key == '?' ? kLineHelp : kLineComplete;
    }
    switch (key) {
      case kCtrlD:
        if (!bound) break;
        echo("\n");
        return kLineInputEnded;
      case kCr:
        if (skip) break;
        return enter(true);
      case kLf:
        if (!bound) return enter(true);
        break;
      case kTab:
      case 0:
        break;
      case 8:
      case 127:
        line_.erase();
        break;
      case kEsc:
        escape();
        break;
      default:
        if (insert(static_cast<char>(key))) return enter(false);
        break;
    }
  }
}

int LineEditor::enter(bool echo_line_end) {
  if (echo_line_end) echo_typed("\n");
  entered_text_ = line_.cursor() > 0;
  if (entered_text_ && rules_.store && rules_.history != nullptr) rules_.history->store(line_.text(), line_.length());
  return kLineEntered;
}

// True when the line is done by this key.
bool LineEditor::insert(char c) {
  if (rules_.enter_when_full) return !line_.insert(c) || line_.full();
  return line_.insert(c) && line_.cursor() + 1 >= line_.capacity();
}

void LineEditor::escape() {
  switch (escape_key_read(con_getc, kEscapeWaitUs)) {
    case EditKey::up:
      history_step(false);
      break;
    case EditKey::down:
      history_step(true);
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

void LineEditor::history_step(bool down) {
  if (rules_.history == nullptr) return;
  LineHistory::Line line{};
  if (rules_.history->step(&browse_, down, &line)) line_.replace(line.data(), strnlen(line.data(), line.size()));
}
