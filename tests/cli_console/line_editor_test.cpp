// The line editor under the login shell's rules and the configuration
// language's: for each row of keys, what the editor returns, the line it
// leaves and the exact echo. The rows are those both shells echo on a Telnet
// session; when the keys run out the console reads as Ctrl-D.
#include "cli/console/line_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/console/line_history.h"
#include "tests/support/mem_console.h"

namespace {

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";

struct Edit {
  int rv;
  std::string text;
  std::string echo;  // rendered: \b for a backspace, a line end for CR LF
};

bool operator==(const Edit& a, const Edit& b) { return a.rv == b.rv && a.text == b.text && a.echo == b.echo; }

void PrintTo(const Edit& e, std::ostream* os) { *os << "{" << e.rv << ", \"" << e.text << "\", \"" << e.echo << "\"}"; }

Edit edit(const LineEditRules& rules, const std::string& keys, uint32_t capacity = 64,
          const std::string& resume_text = "") {
  MemConsole console;
  console.feed(keys);
  std::string buf(capacity, '\0');
  buf.replace(0, resume_text.size(), resume_text);
  int rv;
  {
    ConsoleScope scope(console);
    rv = LineEditor(buf.data(), capacity, rules).run(!resume_text.empty());
  }
  return {rv, buf.c_str(), render(console.output())};
}

LineEditRules login_shell(LineHistory* history) {
  LineEditRules r;
  r.history = history;
  r.store = true;
  return r;
}

LineEditRules configuration(LineHistory* history) {
  LineEditRules r;
  r.history = history;
  r.store = true;
  r.help_keys = true;
  r.enter_when_full = true;
  r.wrap_prompt = "Switch# ";
  return r;
}

TEST(LineEditor, KeysOfBothShells) {
  struct Row {
    const char* what;
    std::string keys;
    uint32_t capacity;
    Edit login;
    std::optional<Edit> config;  // none: as the login shell
  };
  const std::string x72(72, 'x');
  const Row rows[] = {
      {"printable text", "show vlan 1", 64, {0, "show vlan 1", "show vlan 1\n"}, {}},
      {"Enter", "ab\rcd", 64, {1, "ab", "ab\n"}, {}},
      {"backspace and DEL at the start", "\b\x7f" "ab", 64, {0, "ab", "ab\n"}, {}},
      {"backspace at the end", "abc\b", 64, {0, "ab", "abc\\b \\b\n"}, {}},
      {"DEL at the end", "abc\x7f", 64, {0, "ab", "abc\\b \\b\n"}, {}},
      {"backspace in the middle", "abcd" + kLeft + kLeft + "\b", 64, {0, "acd", "abcd\\b\\b\\bcd \\b\\b\\b\n"}, {}},
      {"DEL in the middle", "abcd" + kLeft + "\x7f", 64, {0, "abd", "abcd\\b\\bd \\b\\b\n"}, {}},
      {"insert in the middle", "ac" + kLeft + "b", 64, {0, "abc", "ac\\bbc\\b\n"}, {}},
      {"left at the start, right at the end", kLeft + kRight + "a" + kRight + kLeft + kLeft + "b", 64,
       {0, "ba", "a\\bba\\b\n"}, {}},
      {"control keys are typed", "ab\x01\x05\x15\x17" "c", 64,
       {0, "ab\x01\x05\x15\x17" "c", "ab\\x01\\x05\\x15\\x17c\n"}, {}},
      {"home, end and delete keys do nothing", "abc\x1b[H\x1b[F\x1b[3~\x1b[1~\x1b[4~d", 64, {0, "abcd", "abcd\n"}, {}},
      {"escape without '['", "a\x1bxb", 64, {0, "ab", "ab\n"}, {}},
      {"unknown escape sequences", "a\x1b[5~\x1b[1;5Cb", 64, {0, "ab", "ab\n"}, {}},
      {"NUL and LF on a session", std::string("a\0b\nc", 5), 64, {0, "abc", "abc\n"}, {}},
      {"Up and Down with an empty history", "a" + kUp + kDown + "b", 64, {0, "ab", "ab\n"}, {}},
      {"'?'", "sh?", 64, {0, "sh?", "sh?\n"}, Edit{-1, "sh", "sh\n"}},
      {"TAB", "sh\tx", 64, {0, "shx", "shx\n"}, Edit{-2, "sh", "sh\n"}},
      // The last character erased on a line that fills the screen line after
      // "Switch# ": the configuration language draws prompt and line anew.
      {"erasing at 80 columns less the prompt", x72 + "\b\b", 128,
       {0, std::string(70, 'x'), x72 + "\\b \\b\\b \\b\n"},
       Edit{0, std::string(70, 'x'), x72 + "\nSwitch# " + std::string(71, 'x') + "\\b \\b\n"}},
      {"a line longer than the buffer", std::string(10, 'y'), 8, {1, "yyyyyyy", "yyyyyyy"}, {}},
      // Full with the cursor back: the login shell drops the key, the
      // configuration language enters the line.
      {"inserting into a full line", "yyyyyy" + kLeft + "ab\r", 8, {1, "yyyyyay", "yyyyyy\\bay\\b\n"},
       Edit{1, "yyyyyay", "yyyyyy\\bay\\b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LineHistory login_history;
    LineHistory config_history;
    EXPECT_EQ(edit(login_shell(&login_history), row.keys, row.capacity), row.login);
    EXPECT_EQ(edit(configuration(&config_history), row.keys, row.capacity), row.config.value_or(row.login));
  }
}

TEST(LineEditor, MaskedInputEchoesStars) {
  LineEditRules masked;
  masked.mask = true;
  EXPECT_EQ(edit(masked, "pw\b" + kUp + "x" + kLeft + "y\r"), (Edit{1, "pyx", "**\\b \\b*\\b**\\b\n"}));
}

TEST(LineEditor, HistoryBrowsingAndWhatAnEnteredLineLeavesThere) {
  LineHistory history;
  const LineEditRules rules = login_shell(&history);
  edit(rules, "one\r");
  edit(rules, "two\r");
  // Up shows the newest line and steps back; Down steps forward first. The
  // text the line had is rubbed out from its end, wherever the cursor was.
  EXPECT_EQ(edit(rules, "abc" + kLeft + kLeft + kUp + kUp + kDown),
            (Edit{0, "one", "abc\\b\\bbc\\b \\b\\b \\b\\b \\btwo\\b \\b\\b \\b\\b \\bone\\b \\b\\b \\b\\b \\bone\n"}));
  // A line entered with the cursor at its start is not kept.
  edit(rules, "zz" + kLeft + kLeft + "\r");
  char newest[LineHistory::kLineSize];
  ASSERT_TRUE(history.get(0, newest, sizeof newest));
  EXPECT_STREQ(newest, "two");

  // Without store the line stays out, and the editor says whether it would
  // have joined.
  LineEditRules deferred = configuration(&history);
  deferred.store = false;
  MemConsole console;
  console.feed("three\rab" + kLeft + kLeft + "\r");
  ConsoleScope scope(console);
  char buf[16] = {};
  LineEditor editor(buf, sizeof buf, deferred);
  EXPECT_EQ(editor.run(), 1);
  EXPECT_TRUE(editor.entered_text());
  EXPECT_EQ(editor.run(), 1);
  EXPECT_FALSE(editor.entered_text());
  ASSERT_TRUE(history.get(0, newest, sizeof newest));
  EXPECT_STREQ(newest, "two");
}

TEST(LineEditor, ResumedLineIsShownAndEditedOn) {
  LineHistory history;
  EXPECT_EQ(edit(configuration(&history), "\bx\r", 64, "show "), (Edit{1, "showx", "show \\b \\bx\n"}));
}

}  // namespace
