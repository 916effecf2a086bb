#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/diag_shell.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"

// The system's hook, as the firmware defines it.
std::atomic<int> g_hook_calls{0};
int sh_product_cli_hook() {
  ++g_hook_calls;
  os_console_write("[hook]\n", 7);
  return 0;
}

namespace {

std::vector<std::string> g_args;
int my_command(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
  EXPECT_EQ(argv[argc], nullptr);
  return argc > 2 ? SH_CMD_OK : SH_CMD_USAGE;
}

// The console on pipes for the length of a test.
class ShellConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC | O_NONBLOCK), 0);
    os_console_set_fds(in_[0], out_[1]);
    sim::chip_reset(0);
  }
  void TearDown() override {
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    for (int fd : {in_[0], in_[1], out_[0], out_[1]}) ::close(fd);
  }
  void type(const std::string& s) {
    ASSERT_EQ(::write(in_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Everything written to the console so far.
  std::string output() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_[0], buf, sizeof buf)) > 0) out_text_.append(buf, static_cast<size_t>(n));
    return out_text_;
  }
  static int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
    return n;
  }
  // Waits until text has appeared `times` times.
  bool wait_for(const std::string& text, int times = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      if (count(output(), text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::string out_text_;
};

TEST_F(ShellConsole, HookFirstThenPromptEditingAndCommands) {
  ASSERT_EQ(diag_init(), 0);
  ASSERT_EQ(diag_init(), 0);
  ASSERT_EQ(sh_var_set_integer("units", 1), 0);
  static const int registered = sh_command_register("mycmd", "mycmd <a> <b>", my_command);
  ASSERT_EQ(registered, 0);  // once per process, even when the test repeats
  EXPECT_EQ(sh_command_register("MYCMD", "again", my_command), BCM_E_EXISTS);
  EXPECT_EQ(sh_command_register("bad name", "x", my_command), BCM_E_PARAM);
  EXPECT_EQ(sh_command_register("x", "x", nullptr), BCM_E_PARAM);

  const int hooks_before = g_hook_calls.load();
  std::atomic<int> rv{-99};
  std::thread shell([&] { rv = sh_process(-1, "BCM", 1); });
  ASSERT_TRUE(wait_for("BCM.0> "));
  EXPECT_EQ(g_hook_calls.load(), hooks_before + 1);
  EXPECT_EQ(output().find("[hook]\n"), 0u);  // before the first prompt

  type("hxx\x7f\x7f" "elp\r\n");             // backspace twice: "help"
  ASSERT_TRUE(wait_for("printenv"));
  type("garbage\x15ps\r");                   // Ctrl-U drops "garbage"
  ASSERT_TRUE(wait_for("PRI"));
  type("\x1b[Anosuch\r");                    // an arrow key is ignored
  ASSERT_TRUE(wait_for("Unknown command: nosuch\n"));
  type("SHell extra\r");
  ASSERT_TRUE(wait_for("Usage: SHell"));
  type("sh\r");
  ASSERT_TRUE(wait_for("[hook]\nBCM.0> ", 2));
  EXPECT_EQ(g_hook_calls.load(), hooks_before + 2);
  type("setenv greeting \"hello there\"\rprintenv\r");
  ASSERT_TRUE(wait_for("greeting=hello there\nunits=1\n"));
  type("MyCmd one two\r");
  ASSERT_TRUE(wait_for("MyCmd one two\n"));
  type("mycmd one\r");
  ASSERT_TRUE(wait_for("Usage: mycmd <a> <b>"));
  type("vlan\rcounters 99\r");
  ASSERT_TRUE(wait_for("counters: no such port: 99"));
  type(std::string(400, 'a') + "\r");        // longer than a line: cut, not a crash
  ASSERT_TRUE(wait_for("Unknown command: " + std::string(255, 'a') + "\n"));
  type("quit\r\n");
  shell.join();
  EXPECT_EQ(rv.load(), 0);
  EXPECT_EQ(g_args, (std::vector<std::string>{"mycmd", "one"}));

  // No prompt and no echo when not interactive; "exit" leaves as well.
  out_text_.clear();
  output();
  out_text_.clear();
  std::thread quiet([&] { rv = sh_process(0, "BCM", 0); });
  type("setenv x 1\rexit\r");
  quiet.join();
  EXPECT_EQ(output(), "[hook]\n");
  char value[8];
  EXPECT_EQ(sh_var_get("x", value, sizeof value), 1);
  EXPECT_STREQ(value, "1");
}

TEST(ShellVars, Rules) {
  char buf[4];
  EXPECT_EQ(sh_var_set("ok_name1", "a longer value"), 0);
  EXPECT_EQ(sh_var_get("ok_name1", buf, sizeof buf), 14);  // full length, truncated copy
  EXPECT_STREQ(buf, "a l");
  EXPECT_EQ(sh_var_set("bad-name", "v"), BCM_E_PARAM);
  EXPECT_EQ(sh_var_set("", "v"), BCM_E_PARAM);
  EXPECT_EQ(sh_var_set(std::string(32, 'n').c_str(), "v"), BCM_E_PARAM);
  EXPECT_EQ(sh_var_set("long", std::string(256, 'v').c_str()), BCM_E_PARAM);
  EXPECT_EQ(sh_var_set("ok_name1", nullptr), 0);
  EXPECT_EQ(sh_var_get("ok_name1", buf, sizeof buf), BCM_E_NOT_FOUND);
  EXPECT_EQ(sh_var_get("x", nullptr, 4), BCM_E_PARAM);
}

}  // namespace
