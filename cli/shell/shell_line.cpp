#include "cli/shell/shell_line.h"

#include "cli/console/line_editor.h"
#include "cli/console/line_history.h"

namespace {

static_assert(kShellLineSize == LineHistory::kLineSize);

LineHistory& history() {
  static LineHistory h;
  return h;
}

// The login shell's keys: TAB is ignored, '?' is typed, and the line is done
// once the cursor reaches its last place. Without history the line neither
// joins the shared history nor can be replaced from it (login fields and
// masked input).
int read_line(char* buffer, uint32_t capacity, bool mask, bool with_history) {
  if (buffer == nullptr || capacity < 2) return 0;
  LineEditRules rules;
  rules.mask = mask;
  if (with_history && !mask) {
    rules.history = &history();
    rules.store = true;
  }
  return LineEditor(buffer, capacity, rules).run();
}

}  // namespace

int shell_line_read(char* buffer, uint32_t capacity, uint32_t mask) {
  return read_line(buffer, capacity, mask != 0, true);
}

int shell_field_read(char* buffer, uint32_t capacity, uint32_t mask) {
  return read_line(buffer, capacity, mask != 0, false);
}

bool shell_history_get(uint32_t back, char* out, uint32_t size) { return history().get(back, out, size); }

void shell_history_clear() { history().clear(); }
