// The console login of the shell: the local account's name-then-password
// dialogue, the remote methods and their fall-backs, and the end of input.
#include <string>

#include "auth/tacacs/tac_login.h"
#include "cli/shell/cli_shell.h"
#include "cli/shell/shell_line.h"
#include "core/system/account.h"
#include "tests/cli_shell/shell_fixture.h"

namespace {

using LoginTest = ShellTest;

TEST_F(LoginTest, LocalLoginAsksTheNameUntilItIsTheAdministratorsThenThePassword) {
  user_set_password("s3cret");
  const std::string out = run_shell(
      "root\r"                  // not the administrator
      "admin\rwrong\rs3cret\r"  // one wrong password, then the right one
      "help\r",
      0);
  EXPECT_EQ(out,
            "Username: root\n"
            "Incorrect username!\n"
            "Username: admin\n"
            "Password: *****\n"
            "Incorrect password!\n"
            "Password: ******\n"
            "COMMAND> help\n"
            "help\t\t  Displays Help information\n\\r"
            "?\t\t  Displays Help information\n\\r"
            "logout\t\t  Exit\n\\r"
            "ping\t\t  Pings a remote host\n\\r"
            "save\t\t  Save configurations\n\\r"
            "show\t\t  Display commands\n\\r"
            "enable\t\t  Enter XCLI interface\n\\r"
            "COMMAND> \n");
}

TEST_F(LoginTest, ThreeWrongPasswordsLeadBackToTheUserName) {
  const std::string out = run_shell("admin\ra\rb\rc\radmin\r\r", 0);
  EXPECT_EQ(out,
            "Username: admin\nPassword: *\nIncorrect password!\nPassword: *\nIncorrect password!\n"
            "Password: *\nIncorrect password!\nUsername: admin\nPassword: \nCOMMAND> \n");
}

// The history is shared by every session: nothing typed at the login (the
// name, a password typed at the name prompt and refused, the password) may
// enter it, and Up at the login shows none of it.
TEST_F(LoginTest, NothingTypedAtTheLoginEntersOrShowsTheHistory) {
  user_set_password("hidden");
  run_shell("\t\tadmin\rhidden\rshow\r", 0);
  const std::string out = run_shell("hidden\r\x1b[A\radmin\rhidden\r", 0);
  EXPECT_EQ(out,
            "Username: hidden\nIncorrect username!\nUsername: \nIncorrect username!\n"
            "Username: admin\nPassword: ******\nCOMMAND> \n");
  char line[kShellLineSize];
  ASSERT_TRUE(shell_history_get(0, line, sizeof line));
  EXPECT_STREQ(line, "show");
  EXPECT_FALSE(shell_history_get(1, line, sizeof line)) << line;
}

TEST_F(LoginTest, EndOfInputAtTheLoginEndsTheShellBeforeThePrompt) {
  EXPECT_EQ(run_shell("", 0), "Username: \n\n");
  EXPECT_EQ(run_shell("admin\r", 0), "Username: admin\nPassword: \n\n");
}

TEST_F(LoginTest, RemoteMethodsAndTheirFallBacks) {
  struct Case {
    const char* what;
    uint8_t method;
    int32_t tacacs;
    int32_t radius;
    const char* password;  // typed; the local account has the empty password
    bool logged_in;
  };
  const Case cases[] = {
      {"TACACS+ accepts", kLoginTacacs, kTacAccepted, 3, "x", true},
      {"TACACS+ refuses", kLoginTacacs, kTacRefused, 3, "", false},
      {"TACACS+ unreachable, no fall-back", kLoginTacacs, kTacNoServer, 3, "", false},
      {"TACACS+ then local: unreachable, local matches", kLoginTacacsThenLocal, kTacNoServer, 3, "", true},
      {"TACACS+ then local: unreachable, local differs", kLoginTacacsThenLocal, kTacNoServer, 3, "x", false},
      {"TACACS+ then local: refused, no fall-back", kLoginTacacsThenLocal, kTacRefused, 3, "", false},
      {"RADIUS accepts", kLoginRadius, 8, 1, "x", true},
      {"RADIUS rejects", kLoginRadius, 8, 2, "", false},
      {"RADIUS without server, no fall-back", kLoginRadius, 8, 3, "", false},
      {"RADIUS then local: no server, local matches", kLoginRadiusThenLocal, 8, 3, "", true},
      {"RADIUS then local: rejected, no fall-back", kLoginRadiusThenLocal, 8, 2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install_fake_servers();
    fake_servers().method = c.method;
    fake_servers().tacacs = c.tacacs;
    fake_servers().radius = c.radius;
    const std::string out = run_shell(std::string("admin\r") + c.password + "\r", 0);
    const std::string stars(std::string(c.password).size(), '*');
    const std::string first = "Username: admin\nPassword: " + stars + "\n";
    if (c.logged_in) {
      EXPECT_EQ(out, first + "COMMAND> \n");
    } else {
      EXPECT_EQ(out, first + "Incorrect username or password!\nUsername: \n\n");
    }
  }
}

TEST_F(LoginTest, MethodChangedDuringTheLoginStartsItAgain) {
  install_fake_servers();
  FakeServers& f = fake_servers();
  f.method = kLoginTacacs;
  f.tacacs = kTacAccepted;
  // The first read chooses TACACS+; before the check it is local.
  f.change_after = 1;
  f.method_later = kLoginLocal;
  const std::string out = run_shell("admin\rx\radmin\r\r", 0);
  EXPECT_EQ(out, "Username: admin\nPassword: *\nUsername: admin\nPassword: \nCOMMAND> \n");
  EXPECT_EQ(f.tacacs_calls, 0);
}

TEST_F(LoginTest, MethodsAboveFourAreLocal) {
  install_fake_servers();
  fake_servers().method = 9;
  EXPECT_EQ(run_shell("root\radmin\r\r", 0),
            "Username: root\nIncorrect username!\nUsername: admin\nPassword: \nCOMMAND> \n");
  EXPECT_EQ(fake_servers().tacacs_calls + fake_servers().radius_calls, 0);
}

}  // namespace
