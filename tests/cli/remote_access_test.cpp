// Remote access and password commands beyond their transcript: the password
// line reader key by key, the serial console's line ends, the password and
// SSH items in NVRAM, and the running configuration read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/ssh/ssh_item.h"
#include "cli/ssh/sshd.h"
#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "commands/password_line.h"
#include "commands/xc_remote_access.h"
#include "core/system/system_name.h"
#include "core/system/account.h"
#include "web/server/httpd_item.h"
#include "tests/cli/cli_test_support.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/factory_qos.h"
#include "tests/support/switch_session.h"

namespace {

struct LineCase {
  const char* name;
  std::string keys;
  uint32_t size;
  uint32_t masked;
  int result;
  std::string line;
  std::string echo;  // rendered
  size_t keys_left;
};

TEST(PasswordLine, EditsOneLineOnASessionConsole) {
  const std::vector<LineCase> cases = {
      {"masked", "abc\r", 256, 1, 1, "abc", "***\n", 0},
      {"plain", "abc\r", 256, 0, 1, "abc", "abc\n", 0},
      {"erase at the end", "abx\bc\r", 256, 1, 1, "abc", "***\\b \\b*\n", 0},
      {"erase inside", "axbc\e[D\e[D\x7f\r", 256, 0, 1, "abc", "axbc\\b\\b\\bbc \\b\\b\\b\n", 0},
      {"insert inside", "ac\e[Db\e[C\r", 256, 1, 1, "abc", "**\\b**\\b*\n", 0},
      {"steps stop at the ends", "\e[Da\e[C\e[C\r", 256, 0, 1, "a", "a\n", 0},
      {"unknown sequences dropped", "a\e[Xb\eZ\r", 256, 0, 1, "ab", "ab\n", 0},
      {"tabs kept, other controls not",
       std::string("\ta\x01\x02\x00"
                   "b\r",
                   7),
       256, 0, 1, "\tab", "\\x09ab\n", 0},
      {"line feed is no line end", "\nab\r\n", 256, 1, 1, "ab", "**\n", 1},
      {"full buffer ends the line", "abcdef", 4, 1, 1, "abc", "***\n", 3},
      {"end of text ends the session", "ab\x04\r", 256, 1, 0, "", "**", 1},
      {"no more input", "ab", 256, 1, 0, "", "**", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemConsole console;
    console.feed(c.keys);
    std::vector<char> buf(c.size, 'z');
    int r;
    {
      ConsoleScope scope(console);
      r = password_line_read(buf.data(), c.size, c.masked);
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(std::string(buf.data()), c.line);
    EXPECT_EQ(render(console.output()), c.echo);
    EXPECT_EQ(console.keys_left(), c.keys_left);
  }
}

TEST(PasswordLine, RefusesUnusableBuffers) {
  char one[1] = {'z'};
  EXPECT_EQ(password_line_read(nullptr, 16, 1), 0);
  EXPECT_EQ(password_line_read(one, 1, 1), 0);
  EXPECT_EQ(one[0], 'z');
}

// On the serial console a line feed ends the line too, and key 4 is nothing.
TEST(PasswordLine, SerialConsoleEndsOnLineFeed) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  os_console_set_fds(in[0], out[1]);
  const std::string keys =
      "a\x04"
      "b\ncd\r";
  ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  char buf[16];
  EXPECT_EQ(password_line_read(buf, sizeof buf, 1), 1);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(password_line_read(buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "cd");
  os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

TEST(RemoteAccessHandlers, RefuseIdsOfOtherCommands) {
  xcmd_ctx ctx{};
  for (auto h : {xchandler_configure_ssh, xchandler_configure_https, xchandler_configure_user})
    EXPECT_EQ(h(62, &ctx), XCMD_E_WRONG_COMMAND);
  for (auto s : {xcsave_configure_ssh, xcsave_configure_https, xcsave_configure_user})
    EXPECT_EQ(s(62, 0, &ctx), XCMD_E_WRONG_COMMAND);
}

// The system's command set on a store with the two items of this group.
class RemoteAccessStore : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    config_register_item("password", 0xf0000000, password_item_cb, 0, 0);
    config_register_item("ssh", 0x02000000, ssh_item_cb, 0, 0);
    account_reset();
    ssh_enabled_set(1);
    https_set_mode(0);
    load_factory_qos();
    xcmd_command_set_install(&xcmd_command_set());
  }
  void TearDown() override {
    account_reset();
    ssh_enabled_set(1);
    https_set_mode(0);
    ConfigTest::TearDown();
  }
  static std::string session(const std::string& keys) { return switch_session(keys); }
};

TEST_F(RemoteAccessStore, NewPasswordIsSavedAtOnce) {
  ASSERT_EQ(nv("password"), "<unset>");
  session("configuration\ruser password\r\rn3w-pass\rn3w-pass\rexit\r");
  EXPECT_NE(nv("password"), "<unset>");
  EXPECT_EQ(nv("password").find("n3w-pass"), std::string::npos);
  // What NVRAM holds logs in after the running account is gone.
  account_reset();
  EXPECT_EQ(account_check_password("admin", "n3w-pass"), 0);
  ASSERT_EQ(config_load_item("password"), 1);
  EXPECT_EQ(account_check_password("admin", "n3w-pass"), 1);
  EXPECT_EQ(account_check_password("admin", ""), 0);
}

TEST_F(RemoteAccessStore, RefusedDialogueChangesNothing) {
  session("configuration\ruser password\r\rn3w-pass\rn3w-past\rexit\r");
  EXPECT_EQ(nv("password"), "<unset>");
  EXPECT_EQ(account_check_password("admin", ""), 1);
}

TEST_F(RemoteAccessStore, SshFlagWaitsForSave) {
  session("configuration\rssh disable\rexit\r");
  EXPECT_EQ(ssh_enabled_get(), 0u);
  EXPECT_EQ(nv("ssh"), "<unset>");
  ASSERT_EQ(config_save_item("ssh"), 1);
  ssh_enabled_set(1);
  ASSERT_EQ(config_load_item("ssh"), 1);
  EXPECT_EQ(ssh_enabled_get(), 0u);
  ssh_enabled_set(1);
  ASSERT_EQ(config_save_item("ssh"), 1);
  ssh_enabled_set(0);
  ASSERT_EQ(config_load_item("ssh"), 1);
  EXPECT_EQ(ssh_enabled_get(), 1u);
}

TEST_F(RemoteAccessStore, RunningConfigurationReadBack) {
  // Only this group's lines differ from the factory's (a transcript of
  // another group leaves its settings).
  factory_command_state();
  ssh_enabled_set(0);
  sysname_set_name("KT4780VX");  // the factory texts, which have no line
  sysname_set_location("Brasil");
  const std::string text = "!\nssh enable\n!\nhttps enable\n!\nsntp timezone 26\n!\n";
  // A password line in a text read back asks nobody: the keys waiting at
  // the console stay there.
  const std::string with_password = text + "user password\n";
  {
    MemConsole console;
    console.feed("\rx\rx\r");
    ConsoleScope scope(console);
    ASSERT_EQ(xcli_config_load(with_password.data(), static_cast<uint32_t>(with_password.size())), XCMD_OK);
    EXPECT_EQ(console.keys_left(), 5u);
    EXPECT_EQ(render(console.output()).find("Password"), std::string::npos);
  }
  EXPECT_EQ(nv("password"), "<unset>");
  EXPECT_EQ(ssh_enabled_get(), 1u);
  EXPECT_EQ(https_get_mode(), 1u);
  std::vector<char> buf(4096);
  auto len = static_cast<uint32_t>(buf.size());
  ASSERT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
  EXPECT_EQ(std::string(buf.data(), len), text);
}

}  // namespace
