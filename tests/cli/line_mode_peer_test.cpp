// The line editors on an SSH session's console: a client whose terminal stays
// in line mode (its pseudo-terminal was refused) shows what is typed and
// sends whole lines ended by LF, so the editors echo nothing; a raw client
// gets the echo and may end a line with CR, LF or CR LF.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "cli/console/console_channel.h"
#include "cli/shell/shell_line.h"
#include "cli/xcli/xcli_session.h"
#include "commands/password_line.h"

namespace {

class LineModePeer : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    session_ = fds[0];
    peer_ = fds[1];
  }
  void TearDown() override {
    console_socket_unbind();
    close(session_);
    close(peer_);
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(peer_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the session has sent so far.
  std::string shown() const {
    std::string out;
    struct pollfd p = {peer_, POLLIN, 0};
    while (poll(&p, 1, 20) == 1) {
      char buf[256];
      const ssize_t n = read(peer_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  int session_ = -1;
  int peer_ = -1;
};

using Editor = std::function<int(char*, uint32_t)>;

TEST_F(LineModePeer, EditorsTakeEitherLineEndAndEchoOnlyForARawPeer) {
  const Editor shell = [](char* b, uint32_t n) { return shell_line_read(b, n, 0); };
  const Editor shell_masked = [](char* b, uint32_t n) { return shell_field_read(b, n, 1); };
  const Editor xcli = [](char* b, uint32_t n) { return xcli_line_edit(b, n, 0); };
  const Editor password = [](char* b, uint32_t n) { return password_line_read(b, n, 1); };
  struct Case {
    const char* what;
    const Editor* editor;
    bool peer_echoes;
    std::string keys;
    std::string lines[2];  // two reads
    std::string shown;
  };
  const Case cases[] = {
      {"shell, line mode", &shell, true, "show system\nshow port\n", {"show system", "show port"}, ""},
      {"shell, raw, CR LF", &shell, false, "ab\r\ncd\r", {"ab", "cd"}, "ab\r\ncd\r\n"},
      {"shell, raw, LF", &shell, false, "ab\ncd\r", {"ab", "cd"}, "ab\r\ncd\r\n"},
      {"masked field, line mode", &shell_masked, true, "pw\nx\n", {"pw", "x"}, ""},
      {"masked field, raw", &shell_masked, false, "pw\r\nx\r", {"pw", "x"}, "**\r\n*\r\n"},
      {"configuration language, line mode", &xcli, true, "show vlan\nexit\n", {"show vlan", "exit"}, ""},
      {"configuration language, raw", &xcli, false, "ex\r\nit\n", {"ex", "it"}, "ex\r\nit\r\n"},
      {"password dialogue, line mode", &password, true, "secret\r\nnext\n", {"secret", "next"}, ""},
      {"password dialogue, raw", &password, false, "ab\r\ncd\n", {"ab", "cd"}, "**\r\n**\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console_socket_bind(session_);
    console_socket_typing_set(true, c.peer_echoes);
    type(c.keys);
    for (const std::string& want : c.lines) {
      char buf[64] = {};
      EXPECT_EQ((*c.editor)(buf, sizeof buf), 1);
      EXPECT_EQ(std::string(buf), want);
    }
    EXPECT_EQ(shown(), c.shown);
  }
}

// After '?' the engine shows the line again for more typing. A line-mode
// peer sent its Enter right behind the '?': that is not the end of the line
// shown again, so the words typed next go on from it.
TEST_F(LineModePeer, LineShownAgainAfterHelpWaitsForTheNextWords) {
  for (bool peer_echoes : {true, false}) {
    SCOPED_TRACE(peer_echoes ? "line mode" : "raw");
    console_socket_bind(session_);
    console_socket_typing_set(true, peer_echoes);
    char buf[64] = {};
    type("show ?\nsntp\n");
    EXPECT_EQ(xcli_line_edit(buf, sizeof buf, 0), -1);
    EXPECT_EQ(std::string(buf), "show ");
    EXPECT_EQ(xcli_line_edit(buf, sizeof buf, 1), 1);
    // A raw peer's Enter after the help runs the line as it stands.
    EXPECT_EQ(std::string(buf), peer_echoes ? "show sntp" : "show ");
    EXPECT_EQ(shown(), peer_echoes ? "show " : "show \r\nshow \r\n");
    if (!peer_echoes) {
      EXPECT_EQ(xcli_line_edit(buf, sizeof buf, 0), 1);  // the rest
      shown();
    }
  }
}

}  // namespace
