#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli/console/console_channel.h"
#include "cli/shell/shell_line.h"
#include "cli/xcli/xcli_session.h"
#include "commands/password_line.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A connected pair: the session's end (bound as the console) and the peer
// the test plays.
class ConsoleChannel : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    session_ = fds[0];
    peer_ = fds[1];
  }
  void TearDown() override {
    console_socket_unbind();
    console_read_timeout_set(180);
    clk_manual_enable(false);
    if (session_ >= 0) close(session_);
    if (peer_ >= 0) close(peer_);
  }

  void peer_send(const Bytes& b) const { ASSERT_EQ(write(peer_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // What the session sent, waiting up to wait_ms for the first byte.
  Bytes peer_received(int wait_ms = 200) const {
    Bytes out;
    struct pollfd p = {peer_, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? wait_ms : 20) == 1) {
      uint8_t buf[256];
      ssize_t n = read(peer_, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Every key delivered until the input is used up (a short poll finds none).
  Bytes keys() const {
    Bytes out;
    uint8_t c;
    while (con_getc(&c, 50000) == 1) out.push_back(c);
    return out;
  }

  int session_ = -1;
  int peer_ = -1;
};

TEST_F(ConsoleChannel, TelnetCommandsAreAnsweredAndDeliverTheirKeys) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes keys;
    Bytes answer;
  };
  const Case cases[] = {
      {"DO ECHO", {255, 253, 1}, {}, {255, 251, 1}},
      {"DONT ECHO", {255, 254, 1}, {}, {255, 252, 1}},
      {"DO SGA", {255, 253, 3}, {}, {255, 251, 3}},
      {"DO TTYPE", {255, 253, 24}, {}, {255, 252, 24}},
      {"WILL SGA", {255, 251, 3}, {}, {255, 253, 3}},
      {"WONT SGA", {255, 252, 3}, {}, {255, 254, 3}},
      {"WILL TTYPE", {255, 251, 24}, {}, {255, 254, 24}},
      {"WILL NAWS", {255, 251, 31}, {}, {255, 254, 31}},
      {"IP", {255, 244}, {3}, {255, 252, 6}},
      {"IAC IAC", {255, 255}, {255}, {}},
      {"IAC ctrl-D", {255, 4}, {4}, {}},
      {"DO option 4", {255, 253, 4}, {4}, {}},
      {"WILL option 4", {255, 251, 4}, {4}, {}},
      {"NOP then data", {255, 241, 'a'}, {'a'}, {}},
      {"CR NUL", {'\r', 0, 'x'}, {'\r', 'x'}, {}},
      {"plain text", {'l', 's', 127, 254}, {'l', 's', 127, 254}, {}},
  };
  console_socket_bind(session_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_send(c.in);
    EXPECT_EQ(keys(), c.keys);
    EXPECT_EQ(peer_received(c.answer.empty() ? 20 : 200), c.answer);
  }
}

// What the server offered at connect is in force: the peer's agreement is
// not answered, and a refusal is answered once (RFC 1143), so a client that
// refuses echo or suppress-go-ahead is not offered it again in a loop.
TEST_F(ConsoleChannel, OfferedOptionsAreAcknowledgedOnceAndRefusalsEndTheExchange) {
  struct Step {
    const char* what;
    Bytes in;
    Bytes answer;
  };
  const Step steps[] = {
      {"DO ECHO acknowledges the offer", {255, 253, 1}, {}},
      {"DO SGA acknowledges the offer", {255, 253, 3}, {}},
      {"DONT ECHO switches echo off", {255, 254, 1}, {255, 252, 1}},
      {"DONT ECHO again: already off", {255, 254, 1}, {}},
      {"DO ECHO turns it on again", {255, 253, 1}, {255, 251, 1}},
      {"WONT SGA of the peer: never on", {255, 252, 3}, {}},
      {"WILL SGA of the peer", {255, 251, 3}, {255, 253, 3}},
      {"WILL SGA again: already on", {255, 251, 3}, {}},
  };
  console_socket_bind(session_);
  static constexpr uint8_t kOffer[] = {255, 251, 1, 255, 251, 3};
  ASSERT_EQ(console_socket_send_command(kOffer, sizeof kOffer), 0);
  ASSERT_EQ(peer_received(), Bytes(std::begin(kOffer), std::end(kOffer)));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    peer_send(s.in);
    EXPECT_EQ(keys(), Bytes{});
    EXPECT_EQ(peer_received(s.answer.empty() ? 20 : 200), s.answer);
  }
}

TEST_F(ConsoleChannel, OutputGoesToTheSocketWithLineEnds) {
  console_socket_bind(session_);
  EXPECT_EQ(console_socket_get(), session_);
  con_printf("COMMAND> %s\nnext", "x");
  const std::string got = [&] {
    Bytes b = peer_received();
    return std::string(b.begin(), b.end());
  }();
  EXPECT_EQ(got, "COMMAND> x\r\nnext");
}

TEST_F(ConsoleChannel, DataByte255GoesOutDoubledAndCommandsAsTheyStand) {
  console_socket_bind(session_);
  const char text[] = {'a', '\xff', 'b', '\xff', '\xff'};
  EXPECT_EQ(con_write(text, sizeof text), static_cast<int>(sizeof text));
  EXPECT_EQ(peer_received(), (Bytes{'a', 255, 255, 'b', 255, 255, 255, 255}));
  static constexpr uint8_t kWillEcho[] = {255, 251, 1};
  EXPECT_EQ(console_socket_send_command(kWillEcho, sizeof kWillEcho), 0);
  EXPECT_EQ(peer_received(), (Bytes{255, 251, 1}));
  console_socket_unbind();
  EXPECT_EQ(console_socket_send_command(kWillEcho, sizeof kWillEcho), -1);
}

// A peer that stops reading must not hold its session: once its window stays
// shut for a read time-out, the output gives up and the session reads Ctrl-D.
TEST_F(ConsoleChannel, PeerThatStopsReadingLosesTheSessionAfterTheReadTimeout) {
  const int small = 4096;
  setsockopt(session_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  clk_manual_enable(true);
  console_read_timeout_set(30);
  struct Writer {
    int sock;
    std::atomic<int> writes{0};
    std::promise<std::pair<int, uint8_t>> result;
  } w{session_, 0, {}};
  auto done = w.result.get_future();
  OsThread* t = os_thread_create("stuck writer", 8, 65536, [](void* arg) {
    auto* w = static_cast<Writer*>(arg);
    console_socket_bind(w->sock);
    const std::string block(1024, 'x');
    int rv = 0;
    for (int i = 0; i < 4096 && rv >= 0; ++i) {
      rv = con_write(block.data(), block.size());
      w->writes.fetch_add(1);
    }
    uint8_t c = 0;
    con_getc(&c, kOsForever);
    w->result.set_value({rv, c});
  }, &w);
  ASSERT_NE(t, nullptr);
  const uint64_t id = os_thread_id(t);
  os_thread_resume(t);
  // The read time-out counts from where the writer blocks on the full
  // buffers: its count of writes standing still for 200 ms says it has, on a
  // busy machine too (a fixed wait let the clock move on while it still
  // wrote, and the time-out then fell after the test's 30 s).
  for (int i = 0, last = -1, still = 0; i < 10000 && still < 200; ++i) {
    const int now = w.writes.load();
    still = now == last && now > 0 ? still + 1 : 0;
    last = now;
    usleep(1000);
  }
  clk_advance_us(29'000'000);
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clk_advance_us(1'000'000);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(done.get(), std::make_pair(-1, uint8_t{4}));
  EXPECT_LT(w.writes.load(), 4096);
  for (int i = 0; i < 500 && os_thread_alive(id); ++i) usleep(1000);  // w outlives the thread
}

TEST_F(ConsoleChannel, ClosedConnectionReadsAsCtrlDOnEveryRead) {
  console_socket_bind(session_);
  peer_send({'a'});
  close(peer_);
  peer_ = -1;
  uint8_t c = 0;
  ASSERT_EQ(con_getc(&c, kOsForever), 1);
  EXPECT_EQ(c, 'a');
  for (int i = 0; i < 3; ++i) {
    c = 0;
    ASSERT_EQ(con_getc(&c, kOsForever), 1);
    EXPECT_EQ(c, 4);
  }
  con_printf("nobody listens\n");  // must not raise SIGPIPE
}

TEST_F(ConsoleChannel, IdleSessionReadsCtrlDAfterTheReadTimeout) {
  clk_manual_enable(true);
  console_read_timeout_set(30);
  struct Reader {
    int sock;
    std::promise<std::pair<int, uint8_t>> result;
  } r{session_, {}};
  auto done = r.result.get_future();
  // A platform thread, so that an advance starts only once it waits.
  OsThread* t = os_thread_create("idle reader", 8, 65536, [](void* arg) {
    auto* r = static_cast<Reader*>(arg);
    console_socket_bind(r->sock);
    uint8_t c = 0;
    const int rv = con_getc(&c, kOsForever);
    r->result.set_value({rv, c});
  }, &r);
  ASSERT_NE(t, nullptr);
  const uint64_t id = os_thread_id(t);
  os_thread_resume(t);
  clk_advance_us(29'000'000);
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  clk_advance_us(1'000'000);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(done.get(), std::make_pair(1, uint8_t{4}));
  for (int i = 0; i < 500 && os_thread_alive(id); ++i) usleep(1000);  // r outlives the thread
}

TEST_F(ConsoleChannel, ShortPollFindsNoKeyWithoutEndingTheSession) {
  console_socket_bind(session_);
  uint8_t c = 0;
  EXPECT_EQ(con_getc(&c, 0), 0);
  EXPECT_EQ(con_getc(&c, 20000), 0);
  peer_send({'q'});
  EXPECT_EQ(con_getc(&c, 500000), 1);
  EXPECT_EQ(c, 'q');
}

TEST_F(ConsoleChannel, NegativeSocketAndUnbindMeanTheSerialConsole) {
  console_socket_bind(session_);
  console_socket_bind(-1);
  EXPECT_EQ(console_socket_get(), -1);
  EXPECT_EQ(con_sink_get(), nullptr);
  console_socket_bind(session_);
  console_socket_unbind();
  EXPECT_EQ(console_socket_get(), -1);
  EXPECT_EQ(con_sink_get(), nullptr);
}

TEST_F(ConsoleChannel, BindingIsPerThreadAndTheSinkServesHelperThreads) {
  console_socket_bind(session_);
  const ConsoleSink* sink = con_sink_get();
  std::atomic<int> other_thread_socket{0};
  std::thread([&] { other_thread_socket = console_socket_get(); }).join();
  EXPECT_EQ(other_thread_socket.load(), -1);

  // A worker running a command for the session binds the session's sink.
  std::atomic<int> worker_socket{0};
  std::thread([&] {
    con_sink_set(sink);
    worker_socket = console_socket_get();
    con_printf("from worker\n");
    con_sink_set(nullptr);
  }).join();
  EXPECT_EQ(worker_socket.load(), session_);
  const Bytes got = peer_received();
  EXPECT_EQ(std::string(got.begin(), got.end()), "from worker\r\n");
}

// An SSH client's Enter is LF from a terminal in line mode and CR from a raw
// one (some send CR LF): each is one end of line, delivered as CR. Telnet
// keeps its bytes: its editors ignore LF.
TEST_F(ConsoleChannel, AnyLineEndIsOneCrWhereThePeerMaySendEither) {
  struct Case {
    const char* what;
    bool any_line_end;
    Bytes in;
    Bytes keys;
  };
  const Case cases[] = {
      {"LF", true, {'a', '\n', 'b'}, {'a', '\r', 'b'}},
      {"CR", true, {'a', '\r', 'b'}, {'a', '\r', 'b'}},
      {"CR LF is one", true, {'a', '\r', '\n', 'b'}, {'a', '\r', 'b'}},
      {"LF CR is two", true, {'\n', '\r'}, {'\r', '\r'}},
      {"two LF are two lines", true, {'\n', '\n'}, {'\r', '\r'}},
      {"CR CR LF", true, {'\r', '\r', '\n'}, {'\r', '\r'}},
      {"Telnet: as sent", false, {'a', '\r', '\n', '\n'}, {'a', '\r', '\n', '\n'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console_socket_bind(session_);
    console_socket_typing_set(c.any_line_end, false);
    peer_send(c.in);
    EXPECT_EQ(keys(), c.keys);
  }
  // A CR at the end of one read pairs with the LF that comes later.
  console_socket_bind(session_);
  console_socket_typing_set(true, false);
  peer_send({'\r'});
  EXPECT_EQ(keys(), Bytes{'\r'});
  peer_send({'\n', 'x'});
  EXPECT_EQ(keys(), Bytes{'x'});
}

TEST_F(ConsoleChannel, EchoIsWantedUnlessTheBoundPeerShowsItsOwnTyping) {
  EXPECT_TRUE(console_echo_wanted());  // the serial console
  console_socket_bind(session_);
  EXPECT_TRUE(console_echo_wanted());
  console_socket_typing_set(true, true);
  EXPECT_FALSE(console_echo_wanted());
  // A helper thread serving the session sees the session's setting.
  std::atomic<bool> worker{true};
  const ConsoleSink* sink = con_sink_get();
  std::thread([&] {
    con_sink_set(sink);
    worker = console_echo_wanted();
    con_sink_set(nullptr);
  }).join();
  EXPECT_FALSE(worker.load());
  // Every bind starts with the defaults.
  console_socket_bind(session_);
  EXPECT_TRUE(console_echo_wanted());
  peer_send({'\n'});
  EXPECT_EQ(keys(), Bytes{'\n'});
}

// The line editors on an SSH session's console: a client whose terminal stays
// in line mode (its pseudo-terminal was refused) shows what is typed and
// sends whole lines ended by LF, so the editors echo nothing; a raw client
// gets the echo and may end a line with CR, LF or CR LF.
TEST_F(ConsoleChannel, EditorsTakeEitherLineEndAndEchoOnlyForARawPeer) {
  using Editor = std::function<int(char*, uint32_t)>;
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
    peer_send(Bytes(c.keys.begin(), c.keys.end()));
    for (const std::string& want : c.lines) {
      char buf[64] = {};
      EXPECT_EQ((*c.editor)(buf, sizeof buf), 1);
      EXPECT_EQ(std::string(buf), want);
    }
    const Bytes shown = peer_received(20);
    EXPECT_EQ(std::string(shown.begin(), shown.end()), c.shown);
  }
}

// After '?' the engine shows the line again for more typing. A line-mode
// peer sent its Enter right behind the '?': that is not the end of the line
// shown again, so the words typed next go on from it.
TEST_F(ConsoleChannel, LineShownAgainAfterHelpWaitsForTheNextWords) {
  for (bool peer_echoes : {true, false}) {
    SCOPED_TRACE(peer_echoes ? "line mode" : "raw");
    console_socket_bind(session_);
    console_socket_typing_set(true, peer_echoes);
    char buf[64] = {};
    const std::string keys = "show ?\nsntp\n";
    peer_send(Bytes(keys.begin(), keys.end()));
    EXPECT_EQ(xcli_line_edit(buf, sizeof buf, 0), -1);
    EXPECT_EQ(std::string(buf), "show ");
    EXPECT_EQ(xcli_line_edit(buf, sizeof buf, 1), 1);
    // A raw peer's Enter after the help runs the line as it stands.
    EXPECT_EQ(std::string(buf), peer_echoes ? "show sntp" : "show ");
    const Bytes shown = peer_received(20);
    EXPECT_EQ(std::string(shown.begin(), shown.end()), peer_echoes ? "show " : "show \r\nshow \r\n");
    if (!peer_echoes) {
      EXPECT_EQ(xcli_line_edit(buf, sizeof buf, 0), 1);  // the rest
      peer_received(20);
    }
  }
}

}  // namespace
