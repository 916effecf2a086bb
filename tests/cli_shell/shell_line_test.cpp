// The shell's line reader and how a line becomes commands: editing keys,
// history, the length limit, word splitting, quotes, ';' and the lookup of
// abbreviated and ambiguous command words.
#include "cli/shell/shell_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "cli/shell/cli_shell.h"
#include "platform/os/os.h"
#include "tests/cli_shell/shell_fixture.h"

namespace {

using LineTest = ShellTest;

// One line read on a bound console: what it returned, the text, the echo.
struct Read {
  int rv;
  std::string text;
  std::string echo;
};

Read read_line(const std::string& keys, uint32_t mask = 0, uint32_t capacity = kShellLineSize) {
  MemConsole c;
  c.feed(keys);
  std::string buf(capacity, '\0');
  int rv;
  {
    ConsoleScope scope(c);
    rv = shell_line_read(buf.data(), capacity, mask);
  }
  return {rv, buf.c_str(), render(c.output())};
}

TEST_F(LineTest, EditingKeys) {
  struct Case {
    const char* what;
    std::string keys;
    int rv;
    std::string text;
    std::string echo;
  };
  const Case cases[] = {
      {"plain", "abc\r", 1, "abc", "abc\n"},
      {"backspace at the end", "abc\bd\r", 1, "abd", "abc\\b \\bd\n"},
      {"DEL at the start does nothing",
       "\x7f"
       "a\r",
       1, "a", "a\n"},
      {"insert before the cursor", "ac\x1b[Db\r", 1, "abc", "ac\\bbc\\b\n"},
      {"erase in the middle", "abc\x1b[D\x7f\r", 1, "ac", "abc\\b\\bc \\b\\b\n"},
      {"right moves over a character", "ab\x1b[D\x1b[Cc\r", 1, "abc", "ab\\bbc\n"},
      {"tab is ignored", "a\tb\r", 1, "ab", "ab\n"},
      {"LF is ignored on a connection", "a\nb\r", 1, "ab", "ab\n"},
      {"Ctrl-D ends the input", "ab\x04", 0, "ab", "ab\n"},
      {"escape without '[' is dropped", "a\x1bxb\r", 1, "ab", "ab\n"},
      {"masked", "pw\r", 1, "pw", "**\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read_line(c.keys, std::string(c.what) == "masked" ? 1 : 0);
    EXPECT_EQ(r.rv, c.rv);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.echo, c.echo);
  }
}

TEST_F(LineTest, FullLineEndsWithoutEchoingALineEnd) {
  const Read r = read_line(std::string(300, 'x'), 0, 8);
  EXPECT_EQ(r.rv, 1);
  EXPECT_EQ(r.text, "xxxxxxx");
  EXPECT_EQ(r.echo, "xxxxxxx");
  const Read full = read_line(std::string(256, 'y') + "\r");
  EXPECT_EQ(full.text, std::string(255, 'y'));
}

TEST_F(LineTest, HistoryUpAndDownWrapAndMaskedLinesStayOut) {
  read_line("one\r");
  read_line("two\r");
  read_line("secret\r", 1);
  // Up shows the newest line and steps back; the second Up the one before.
  EXPECT_EQ(read_line("\x1b[A\x1b[A\r").text, "one");
  // The ring is one, two, one: Down steps forward from the newest, wrapping.
  EXPECT_EQ(read_line("\x1b[B\x1b[B\r").text, "two");
  // one, two, one, two: the fifth Up has wrapped from the oldest to the newest.
  EXPECT_EQ(read_line("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\r").text, "two");
  // Up or Down is ignored in a masked line.
  EXPECT_EQ(read_line("\x1b[Ax\r", 1).text, "x");
  shell_history_clear();
  EXPECT_EQ(read_line("\x1b[A\x1b[Bz\r").text, "z");
}

TEST_F(LineTest, HistoryRingHoldsTenLines) {
  for (int i = 0; i < 12; ++i) {
    std::string line = "l";
    line += std::to_string(i);
    read_line(line + "\r");
  }
  char line[kShellLineSize];
  ASSERT_TRUE(shell_history_get(0, line, sizeof line));
  EXPECT_STREQ(line, "l11");
  ASSERT_TRUE(shell_history_get(9, line, sizeof line));
  EXPECT_STREQ(line, "l2");
  EXPECT_FALSE(shell_history_get(10, line, sizeof line));
}

TEST_F(LineTest, CommandSplittingAndLookup) {
  struct Case {
    const char* line;
    const char* out;
  };
  const std::string usage_show =
      "usage:\tshow port [<port#>|all ]  ................. Display port status\n"
      "\tshow network  ............................. Display switch IP configuration\n"
      "\tshow system  .............................. Display system information.\n"
      "\tshow port statistics [<port#>|all]......... Display port statistics\n";
  const Case cases[] = {
      {"s", "Ambiguous command 's', choices are: save show\n**Error: Illegal command:\"s\"\n"},
      {"xyz 1 2", "**Error: Illegal command:\"xyz\"\n"},
      {"SHOW", usage_show.c_str()},
      {"sh", usage_show.c_str()},
      {"e;?", ""},  // "e" is "enable", whose login ends with the input
      {"ping", "usage: ping <host>\n"},
      {"ping -help", "usage: ping <host>\n"},
      {"ping 1.2.3", "Invalid IP address!\n"},
      {"p \"01.2.3.4\"", "Invalid IP address!\n"},
      {"ping \"a;b\";ping -h", "Invalid IP address!\nusage: ping <host>\n"},
      {"ping \"-\\h\"", "usage: ping <host>\n"},
      {"ping \"-h", "Unbalanced string!\nusage: ping <host>\n"},
      {";;  ; ping", "usage: ping <host>\n"},
      {"mii storm get; mii storm",
       "MII Storm Control Rate = 0 kbps\nUnfinished command! \n"
       "usage: mii storm set <storm_control_value> ...... Configure MII Storm Control Rate, 0 means No Limit \n"
       "       mii storm get ............................ Dispaly MII Storm Control Rate, 0 means No Limit \n"},
      {"ping 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17;ping",
       "Too many arguments - stopped at: '16 17'\nToo many arguments - stopped at: '17'\n"
       "Invalid IP address!\nusage: ping <host>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string out = run_shell(std::string(c.line) + "\r");
    const std::string head = "COMMAND> " + std::string(c.line) + "\n";
    if (std::string(c.line) == "e;?") {
      // The login ends with the input: back to the shell, which goes on.
      EXPECT_EQ(out.rfind(head + "Username: \n\nhelp\t\t  Displays Help information\n", 0), 0u) << out;
      continue;
    }
    EXPECT_EQ(out, head + c.out + "COMMAND> \n");
  }
}

TEST_F(LineTest, BcmEndsTheShellAtOnceSkippingTheRestOfTheLine) {
  EXPECT_EQ(run_shell("bcm;help\rhelp\r"), "COMMAND> bcm;help\n");
  EXPECT_EQ(run_shell("B\r"), "COMMAND> B\n");
}

// The serial console: LF works as Enter, Ctrl-D is only a key, "logout" asks
// for the login again and the shell stays.
TEST_F(LineTest, SerialConsoleLineEndsAndLogout) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  os_console_set_fds(in[0], serial_fd_);
  const std::string keys = "he\x04lp\nlogout\radmin\r\rbcm\r";
  ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  cli_shell_run(1);
  const std::string out = serial();
  EXPECT_NE(out.find("COMMAND> help\nhelp\t\t  Displays Help information\n\r"), std::string::npos) << out;
  EXPECT_NE(out.find("COMMAND> logout\nUsername: admin\nPassword: \nCOMMAND> bcm\n"), std::string::npos) << out;
  os_console_set_fds(STDIN_FILENO, serial_fd_);
  close(in[1]);
  close(in[0]);
}

}  // namespace
