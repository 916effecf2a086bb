// The Telnet server over loopback: the login of a connection, the shell on
// it, the events, the idle time-out, the management access list; and the
// outgoing client against a server the test plays.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/tacacs/tac_login.h"
#include "cli/console/console_channel.h"
#include "cli/telnet/telnet_client.h"
#include "cli/telnet/telnet_client_proto.h"
#include "cli/telnet/telnetd.h"
#include "core/config/ipaccess.h"
#include "core/config/session_timeout.h"
#include "core/log/event_log.h"
#include "core/net/login_policy.h"
#include "platform/clock/clock.h"
#include "platform/net/netmode.h"
#include "platform/os/os.h"
#include "tests/cli_shell/shell_fixture.h"
#include "tests/support/loopback_port.h"
#include "tests/support/wait_until.h"

namespace {

// One connection to the server, as a Telnet client that sends what it is told.
class Peer {
 public:
  // receive_buffer: a small window for a peer that will stop reading;
  // source: the peer's own address (any of 127/8).
  explicit Peer(uint16_t port, int receive_buffer = 0, const char* source = "127.0.0.1")
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, source, &own.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Peer() { close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& s) const {
    ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Reads until the text has arrived (true) or the connection ended or
  // nothing came for a few seconds (false). Everything read is kept.
  bool wait_for(const std::string& text) {
    while (got_.find(text, seen_) == std::string::npos) {
      if (!read_some()) return false;
    }
    seen_ = got_.find(text, seen_) + text.size();
    return true;
  }
  // True when the server closed the connection.
  bool closed() {
    while (read_some()) {
    }
    return eof_;
  }
  const std::string& received() const { return got_; }
  // True when data or the end of the connection is waiting to be read, or
  // arrives within wait_ms.
  bool has_news(int wait_ms = 20) const {
    pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, wait_ms) == 1;
  }

 private:
  bool read_some() {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    char buf[1024];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  bool eof_ = false;
  std::string got_;
  size_t seen_ = 0;
};

class TelnetTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    static const uint16_t port = [] {
      const uint16_t p = loopback_free_port();
      NetMode m;
      m.port_offset = static_cast<uint16_t>(p - 23);
      net_mode_set(m);
      telnetd_start();
      return p;
    }();
    port_ = port;
    test_wait::wait_until([this] { return telnetd_port() == port_; });
    ASSERT_EQ(telnetd_port(), port_);
    // Sessions of earlier tests end within a second of their connection.
    ASSERT_TRUE(test_wait::wait_until([] { return telnetd_session_count() == 0; }));
    session_set_timeout(300);
    ipaccess_set_enabled(0);
    std::array<uint8_t, kIpAccessListSize> empty{};
    ipaccess_set_list(empty.data());
    login_policy_reset();
  }
  void TearDown() override {
    clk_manual_enable(false);
    ipaccess_set_enabled(0);
    ShellTest::TearDown();
  }
  uint16_t port_ = 0;
};

TEST_F(TelnetTest, LoginShellAndLogoutWithTheirEvents) {
  Peer p(port_);
  ASSERT_TRUE(p.connected());
  ASSERT_TRUE(p.wait_for("Login: "));
  EXPECT_EQ(p.received(), "\xff\xfb\x01\xff\xfb\x03\r\nLogin: ");
  p.send("admin\r\n");
  ASSERT_TRUE(p.wait_for("Password: "));
  p.send("\r\n");
  ASSERT_TRUE(p.wait_for("COMMAND> "));
  p.send("ping -h\r\n");
  ASSERT_TRUE(p.wait_for("usage: ping <host>\r\nCOMMAND> "));
  p.send("logout\r\n");
  EXPECT_TRUE(p.closed());
  EXPECT_EQ(render(p.received()),
            "\\xff\\xfb\\x01\\xff\\xfb\\x03\nLogin: admin\nPassword: \nCOMMAND> ping -h\nusage: ping <host>\n"
            "COMMAND> logout\n");
  const std::string events = serial();
  const size_t in = events.find("INFO");
  EXPECT_NE(events.find("TELNETD: Um cliente telnet conectado de 127.0.0.1"), std::string::npos) << events;
  EXPECT_NE(events.find("TELNETD: Um cliente telnet desconectado de 127.0.0.1"), std::string::npos) << events;
  EXPECT_NE(in, std::string::npos);
}

TEST_F(TelnetTest, FieldsAreCutAtFifteenCharactersAndThePasswordIsMasked) {
  Peer p(port_);
  ASSERT_TRUE(p.wait_for("Login: "));
  // Control characters and bytes above 126 (a 255 arrives doubled) are not
  // printable and are ignored.
  p.send("admin67890\xff\xff\xe9" "abcdefghij\b\x7f\x01\r");
  ASSERT_TRUE(p.wait_for("Password: "));
  p.send("pw\r");
  ASSERT_TRUE(p.wait_for("Login incorrect!\r\n"));
  EXPECT_TRUE(p.closed());
  EXPECT_EQ(render(p.received()),
            "\\xff\\xfb\\x01\\xff\\xfb\\x03\nLogin: admin67890abcde\\b \\b\\b \\b\nPassword: **\nLogin incorrect!\n");
}

// Moves manual time in steps of step_us up to limit_us and returns the time
// moved when the peer got data or was closed (limit_us + 1 if never). The
// session may still be on its way into its wait when a step is made, so the
// figures are good to one step.
uint64_t advance_until_peer_hears(Peer& p, uint64_t step_us, uint64_t limit_us) {
  for (uint64_t t = step_us; t <= limit_us; t += step_us) {
    clk_advance_us(step_us);
    if (p.has_news()) return t;
  }
  return limit_us + 1;
}

// Moves the manual clock on in steps: the peer hears nothing from the server
// before early_us and something by late_us. At late_us the clock stands
// while the peer waits a few seconds of real time for what the server owed
// by then: on a busy machine the server's threads answer late in real time,
// never in the clock's.
testing::AssertionResult heard_between(Peer& p, uint64_t step_us, uint64_t early_us, uint64_t late_us) {
  for (uint64_t t = 0; t < late_us;) {
    const uint64_t step = std::min(step_us, late_us - t);
    clk_advance_us(step);
    t += step;
    if (p.has_news()) {
      if (t < early_us) return testing::AssertionFailure() << "heard at " << t << " us, before " << early_us << " us";
      return testing::AssertionSuccess();
    }
  }
  if (p.has_news(5000)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "nothing heard by " << late_us << " us";
}

TEST_F(TelnetTest, WrongPasswordClosesAfterOneSecond) {
  clk_manual_enable(true);
  Peer p(port_);
  ASSERT_TRUE(p.wait_for("Login: "));
  p.send("admin\rx\r");
  ASSERT_TRUE(p.wait_for("Login incorrect!\r\n"));
  EXPECT_TRUE(heard_between(p, 100000, 1000000, 1100000));
  EXPECT_TRUE(p.closed());
}

TEST_F(TelnetTest, IdleLoginPromptEndsTheSessionWithoutAMessage) {
  clk_manual_enable(true);
  session_set_timeout(30);
  Peer p(port_);
  ASSERT_TRUE(p.wait_for("Login: "));
  EXPECT_TRUE(heard_between(p, 1000000, 30000000, 31000000));
  ASSERT_TRUE(p.wait_for("\r\n"));
  advance_until_peer_hears(p, 100000, 2000000);
  EXPECT_TRUE(p.closed());
  EXPECT_EQ(render(p.received()), "\\xff\\xfb\\x01\\xff\\xfb\\x03\nLogin: \n");
}

// A connection that never logs in but sends a NUL byte now and then (so no
// read times out) is shut when the login grace time of 60 seconds has
// passed: sixteen such connections used to keep every operator out.
TEST_F(TelnetTest, LoginThatDoesNotEndWithinTheGraceTimeIsShut) {
  clk_manual_enable(true);
  Peer p(port_);
  ASSERT_TRUE(p.wait_for("Login: "));
  uint64_t t = 0;
  for (; t <= 120'000'000 && !p.has_news(); t += 1'000'000) {
    if (t % 10'000'000 == 0) p.send(std::string(1, '\0'));
    clk_advance_us(1'000'000);
  }
  EXPECT_GE(t, 59'000'000u);
  EXPECT_LE(t, 62'000'000u);
  ASSERT_TRUE(p.wait_for("\r\n"));
  advance_until_peer_hears(p, 100000, 2000000);
  EXPECT_TRUE(p.closed());
  // A shorter session time-out shortens the grace time with it.
  session_set_timeout(20);
  EXPECT_EQ(login_grace_time_s(), 20u);
  session_set_timeout(0);
  EXPECT_EQ(login_grace_time_s(), 60u);
}

// A client that stops reading its output loses its session after the read
// time-out, as an idle one does: the place is free again and the disconnect
// is logged. (Sixteen such clients used to lock every operator out.)
TEST_F(TelnetTest, ClientThatStopsReadingLosesItsSession) {
  clk_manual_enable(true);
  session_set_timeout(30);
  Peer p(port_, 4096);
  ASSERT_TRUE(p.wait_for("Login: "));
  p.send("admin\r\r");
  ASSERT_TRUE(p.wait_for("COMMAND> "));
  serial();
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += "help\r";  // megabytes of output
  p.send(flood);  // and never read again
  usleep(300000);
  EXPECT_EQ(telnetd_session_count(), 1);
  // The session waits a read time-out for room, ends its shell, and drains
  // the connection for half a second before it lets the place go.
  EXPECT_TRUE(test_wait::wait_until([] { return telnetd_session_count() == 0; },
                                    [] { clk_advance_us(500'000); }));
  EXPECT_NE(serial().find("TELNETD: Um cliente telnet desconectado de 127.0.0.1"), std::string::npos);
}

TEST_F(TelnetTest, BcmClosesTheSession) {
  Peer p(port_);
  ASSERT_TRUE(p.wait_for("Login: "));
  p.send("admin\r\r");
  ASSERT_TRUE(p.wait_for("COMMAND> "));
  p.send("bcm;ping\r");
  EXPECT_TRUE(p.closed());
  EXPECT_EQ(p.received().find("usage"), std::string::npos);
}

TEST_F(TelnetTest, RemoteMethodRefusalPrintsNothing) {
  install_fake_servers();
  fake_servers().method = kLoginTacacs;
  fake_servers().tacacs = kTacRefused;
  Peer p(port_);
  ASSERT_TRUE(p.wait_for("Login: "));
  p.send("admin\r\r");
  EXPECT_TRUE(p.closed());
  EXPECT_EQ(render(p.received()), "\\xff\\xfb\\x01\\xff\\xfb\\x03\nLogin: admin\nPassword: \n");
  EXPECT_EQ(fake_servers().tacacs_calls, 1);
}

TEST_F(TelnetTest, AccessListRefusesOtherAddressesAtOnce) {
  std::array<uint8_t, kIpAccessListSize> list{};
  std::memcpy(list.data(), "192.0.2.1", 9);
  ipaccess_set_list(list.data());
  ipaccess_set_enabled(1);
  {
    Peer p(port_);
    ASSERT_TRUE(p.connected());
    EXPECT_TRUE(p.closed());
    EXPECT_EQ(p.received(), "");
  }
  const std::string events = serial();
  EXPECT_NE(events.find("WARNING"), std::string::npos) << events;
  EXPECT_NE(events.find("TELNETD: Conexao telnet recusada pela lista de acesso: 127.0.0.1"), std::string::npos)
      << events;
  std::memcpy(list.data() + 16, "127.0.0.1", 9);
  ipaccess_set_list(list.data());
  Peer p(port_);
  EXPECT_TRUE(p.wait_for("Login: "));
}

// Telnet's places taken one per address: past them a stranger waits in
// line, since no address holds two places that a newcomer could take over;
// an address that logged in before takes the oldest stranger's place, once
// per window, once the stranger has had the time to say its first word and
// has not; a session that ends gives its place to the one waiting.
TEST_F(TelnetTest, SessionsBeyondTheLimitWaitForAPlace) {
  {
    Peer known(port_);
    ASSERT_TRUE(known.wait_for("Login: "));
    known.send("admin\r\r");
    ASSERT_TRUE(known.wait_for("COMMAND> "));
    known.send("logout\r");
    EXPECT_TRUE(known.closed());
  }
  ASSERT_TRUE(test_wait::wait_until([] { return telnetd_session_count() == 0; }));
  std::vector<std::unique_ptr<Peer>> open;
  for (int i = 0; i < kTelnetMaxSessions; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i);
    open.push_back(std::make_unique<Peer>(port_, 0, source.c_str()));
    ASSERT_TRUE(open.back()->wait_for("Login: ")) << i;
  }
  Peer stranger(port_, 0, "127.0.0.9");
  EXPECT_FALSE(stranger.has_news());
  // Two windows of the operator: the two oldest strangers go.
  std::vector<std::unique_ptr<Peer>> mine;
  for (int i = 0; i < 2; ++i) {
    mine.push_back(std::make_unique<Peer>(port_));
    ASSERT_TRUE(mine.back()->wait_for("Login: ")) << i;
    EXPECT_TRUE(open[i]->closed()) << i;
  }
  for (size_t i = 2; i < open.size(); ++i) EXPECT_FALSE(open[i]->has_news()) << i;
  // A closed connection gives its place back once its session has ended:
  // the stranger waiting gets it.
  mine.front()->send("admin\r\r");
  ASSERT_TRUE(mine.front()->wait_for("COMMAND> "));
  mine.front()->send("logout\r");
  EXPECT_TRUE(mine.front()->closed());
  EXPECT_TRUE(stranger.wait_for("Login: "));
}

// An operator opening every window at one instant gets every prompt, also
// while the server takes the connections slowly (a busy machine): the
// kernel queues them all. Past a listen queue the kernel answers a burst's
// handshakes with SYN cookies and then drops the completing ACK of those
// it has no room for; the client counts itself connected and, as Telnet's
// server speaks first, waits for a prompt that never comes.
TEST_F(TelnetTest, WindowsOpenedAtOneInstantAllGetTheirPrompt) {
  login_known_sources().remember(inet_addr("127.0.0.1"));
  for (int round = 0; round < 3; ++round) {
    std::barrier start(kTelnetMaxSessions);
    std::vector<std::future<bool>> windows;
    for (int i = 0; i < kTelnetMaxSessions; ++i)
      windows.push_back(std::async(std::launch::async, [this, &start] {
        start.arrive_and_wait();
        Peer p(port_);
        return p.wait_for("Login: ");
      }));
    int prompted = 0;
    for (auto& w : windows) prompted += w.get() ? 1 : 0;
    EXPECT_EQ(prompted, kTelnetMaxSessions) << "round " << round;
    ASSERT_TRUE(test_wait::wait_until([] { return telnetd_session_count() == 0; }));
  }
}

// When the places are all taken, an address that holds none takes the
// place of the oldest connection of the address that holds most; that
// address, still holding the rest, cannot take it back: it waits.
TEST_F(TelnetTest, NewcomerTakesThePlaceOfTheAddressHoldingMost) {
  std::vector<std::unique_ptr<Peer>> open;
  for (uint32_t i = 0; i < kTelnetStartups.per_source; ++i) {
    open.push_back(std::make_unique<Peer>(port_, 0, "127.0.0.2"));
    ASSERT_TRUE(open.back()->wait_for("Login: ")) << i;
  }
  for (uint32_t i = 0; i + kTelnetStartups.per_source < kTelnetStartups.cap; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i);
    open.push_back(std::make_unique<Peer>(port_, 0, source.c_str()));
    ASSERT_TRUE(open.back()->wait_for("Login: ")) << i;
  }
  Peer newcomer(port_, 0, "127.0.0.3");
  ASSERT_TRUE(newcomer.wait_for("Login: "));
  EXPECT_TRUE(open.front()->closed());
  for (size_t i = 1; i < open.size(); ++i) EXPECT_FALSE(open[i]->has_news()) << i;
  Peer back(port_, 0, "127.0.0.2");
  EXPECT_FALSE(back.has_news());  // it waits in line
  // The newcomer logs in as usual.
  newcomer.send("admin\r\r");
  EXPECT_TRUE(newcomer.wait_for("COMMAND> "));
  newcomer.send("logout\r");
  EXPECT_TRUE(newcomer.closed());
}

// One address that reconnects as fast as it is shut out holds at most half
// the places while it has not logged in; another address still gets in, and
// a session that logged in gives its place among them back.
TEST_F(TelnetTest, OneAddressHoldsAtMostHalfThePlacesBeforeLogin) {
  std::vector<std::unique_ptr<Peer>> mine;
  for (uint32_t i = 0; i < kTelnetStartups.per_source; ++i) {
    mine.push_back(std::make_unique<Peer>(port_, 0, "127.0.0.2"));
    ASSERT_TRUE(mine.back()->wait_for("Login: ")) << i;
  }
  {
    Peer extra(port_, 0, "127.0.0.2");
    EXPECT_TRUE(extra.closed());
    EXPECT_EQ(extra.received(), "");
  }
  {
    Peer other(port_, 0, "127.0.0.3");
    ASSERT_TRUE(other.wait_for("Login: "));
  }
  mine.front()->send("admin\r\r");
  ASSERT_TRUE(mine.front()->wait_for("COMMAND> "));
  // Not past half full (no early drop) once the other address has left.
  const StartupGate& gate = login_gate(LoginService::telnet);
  EXPECT_TRUE(test_wait::wait_until(
      [&gate] { return gate.count(login_gate_row(LoginService::telnet)) <= kTelnetStartups.cap / 2; }));
  Peer again(port_, 0, "127.0.0.2");
  EXPECT_TRUE(again.wait_for("Login: "));
  EXPECT_EQ(login_gate(LoginService::telnet).count_from(login_gate_row(LoginService::telnet), inet_addr("127.0.0.2")),
            kTelnetStartups.per_source);
  mine.front()->send("logout\r");
  EXPECT_TRUE(mine.front()->closed());
}

// After three wrong passwords from one address each further attempt of it
// waits, a second longer than the one before; an attempt from another
// address is checked at once.
TEST_F(TelnetTest, WrongPasswordsSlowTheirAddressDownOnly) {
  clk_manual_enable(true);
  const auto attempt = [&](const char* source, const char* password) {
    auto p = std::make_unique<Peer>(port_, 0, source);
    EXPECT_TRUE(p->wait_for("Login: "));
    p->send(std::string("admin\r") + password + "\r");
    EXPECT_TRUE(p->wait_for("Password: "));
    EXPECT_TRUE(p->wait_for("\r\n"));  // the echo of the password's end
    return p;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(attempt("127.0.0.2", "x")->wait_for("Login incorrect!\r\n"));
  for (const uint64_t wait : {1'000'000u, 2'000'000u}) {
    auto p = attempt("127.0.0.2", "x");
    EXPECT_TRUE(heard_between(*p, 100'000, wait - 100'000, wait + 200'000));
    EXPECT_TRUE(p->wait_for("Login incorrect!\r\n"));
  }
  // Another address: no wait, and the right password logs in.
  auto op = attempt("127.0.0.3", "");
  EXPECT_TRUE(op->wait_for("COMMAND> "));
  op->send("logout\r");
  EXPECT_EQ(login_throttle().failures(inet_addr("127.0.0.2")), 5u);
}

// Moves manual time until every session has ended.
void advance_until_sessions_end() {
  EXPECT_TRUE(test_wait::wait_until([] { return telnetd_session_count() == 0; },
                                    [] { clk_advance_us(100'000); }));
}

// Connections that typed a password and left while they waited for their
// turn give the turn and their places back at once: the address's next
// attempt is checked one delay after its last failure, not after theirs.
TEST_F(TelnetTest, AbandonedAttemptsGiveTheirTurnsBack) {
  clk_manual_enable(true);
  const auto attempt = [&](const char* password) {
    auto p = std::make_unique<Peer>(port_, 0, "127.0.0.2");
    EXPECT_TRUE(p->wait_for("Login: "));
    p->send(std::string("admin\r") + password + "\r");
    EXPECT_TRUE(p->wait_for("Password: "));
    EXPECT_TRUE(p->wait_for("\r\n"));
    return p;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(attempt("x")->wait_for("Login incorrect!\r\n"));
  std::vector<std::unique_ptr<Peer>> left;
  for (int i = 0; i < 4; ++i) left.push_back(attempt("x"));
  usleep(100000);  // each waits for its turn now
  left.clear();
  for (int i = 0; i < 500; ++i) {
    if (login_gate(LoginService::telnet).count(login_gate_row(LoginService::telnet)) == 0) break;
    usleep(2000);
    if (i % 50 == 49) clk_advance_us(100'000);
  }
  EXPECT_EQ(login_gate(LoginService::telnet).count(login_gate_row(LoginService::telnet)), 0u);
  // The next turn: at most one delay after the last failure.
  LoginTurn next;
  ASSERT_TRUE(login_turn_take(inet_addr("127.0.0.2"), kClkForever, &next));
  login_turn_give_back(&next);
  EXPECT_LE(next.at_us, clk_now_us() + 1'000'000);
  auto p = attempt("");
  clk_advance_us(1'000'000);
  EXPECT_TRUE(p->wait_for("COMMAND> "));
  p->send("logout\r");
  EXPECT_TRUE(p->closed());
  EXPECT_EQ(login_throttle().failures(inet_addr("127.0.0.2")), 0u);
}

// Once Telnet is more than half full, a connection has ten seconds from its
// accept to log in instead of the grace time.
TEST_F(TelnetTest, CrowdedServiceGivesTenSecondsToLogIn) {
  clk_manual_enable(true);
  std::vector<std::unique_ptr<Peer>> open;
  for (uint32_t i = 0; i <= kTelnetStartups.cap / 2; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i);
    open.push_back(std::make_unique<Peer>(port_, 0, source.c_str()));
    ASSERT_TRUE(open.back()->wait_for("Login: ")) << i;
  }
  EXPECT_TRUE(heard_between(*open.back(), 500'000, 9'500'000, 11'000'000));
  open.clear();
  advance_until_sessions_end();
}

TEST(ManagementAccessList, EntriesAreWholeAddressTexts) {
  std::array<uint8_t, kIpAccessListSize> list{};
  std::memcpy(list.data(), "198.51.100.7", 12);
  std::memcpy(list.data() + 48, "127.0.0.1", 9);
  std::memset(list.data() + 64, '1', 16);  // no terminator: never matches
  ipaccess_set_list(list.data());
  const auto addr = [](const char* t) { return inet_addr(t); };
  ipaccess_set_enabled(0);
  EXPECT_TRUE(ipaccess_peer_allowed(addr("203.0.113.1")));
  ipaccess_set_enabled(1);
  EXPECT_TRUE(ipaccess_peer_allowed(addr("198.51.100.7")));
  EXPECT_TRUE(ipaccess_peer_allowed(addr("127.0.0.1")));
  EXPECT_FALSE(ipaccess_peer_allowed(addr("127.0.0.10")));
  EXPECT_FALSE(ipaccess_peer_allowed(addr("198.51.100.70")));
  EXPECT_FALSE(ipaccess_peer_allowed(addr("203.0.113.1")));
  std::array<uint8_t, kIpAccessListSize> empty{};
  ipaccess_set_list(empty.data());
  EXPECT_FALSE(ipaccess_peer_allowed(addr("127.0.0.1")));
  ipaccess_set_enabled(0);
}

TEST_F(TelnetTest, SecondStartLogsAgainAndStartsNoServer) {
  serial();
  EXPECT_EQ(telnetd_start(), 0u);
  // The console shows the line again, or counts it as a repeat of the
  // first start's line once another line comes.
  event_log(LOG_INFO, LOGMOD_GERAL, "next");
  const std::string text = serial();
  EXPECT_TRUE(text.find("TELNETD: daemon telnet iniciado") != std::string::npos ||
              text.find("TELNETD: last message repeated 1 times") != std::string::npos)
      << text;
  Peer p(port_);
  EXPECT_TRUE(p.wait_for("Login: "));
}

// ---- the outgoing client ------------------------------------------------------------

struct Recorded {
  std::string sent;
  std::string printed;
};

void rec_send(void* ctx, const uint8_t* d, size_t n) {
  static_cast<Recorded*>(ctx)->sent.append(reinterpret_cast<const char*>(d), n);
}
void rec_print(void* ctx, const uint8_t* d, size_t n) {
  static_cast<Recorded*>(ctx)->printed.append(reinterpret_cast<const char*>(d), n);
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(TelnetClientProto, NegotiationAnswersAndData) {
  struct Case {
    const char* what;
    std::string in;
    std::string sent;
    std::string printed;
    uint8_t options;
  };
  const Case cases[] = {
      {"plain data", "hi\r\n", "", "hi\r\n", 0},
      {"IAC IAC is a data byte", bytes({'a', 255, 255, 'b'}), "", bytes({'a', 255, 'b'}), 0},
      {"WILL ECHO turns remote echo on", bytes({255, 251, 1, 'x'}), bytes({255, 253, 1}), "\r\nx", kTelnetClientEcho},
      {"WONT ECHO while off: nothing", bytes({255, 252, 1}), "", "", 0},
      {"DO ECHO is refused", bytes({255, 253, 1}), bytes({255, 252, 1}), "", 0},
      {"DONT ECHO: nothing", bytes({255, 254, 1}), "", "", 0},
      {"WILL SGA", bytes({255, 251, 3}), bytes({255, 253, 3}), "", kTelnetClientSga},
      {"DO SGA toggles it too", bytes({255, 253, 3}), bytes({255, 253, 3}), "", kTelnetClientSga},
      {"WILL of another option", bytes({255, 251, 24}), bytes({255, 254, 24}), "", 0},
      {"DO of another option", bytes({255, 253, 31}), bytes({255, 252, 31}), "", 0},
      {"WONT and DONT of another option", bytes({255, 252, 24, 255, 254, 24}), "", "", 0},
      {"sub-negotiation is skipped", bytes({'a', 255, 250, 24, 1, 255, 255, 255, 240, 'b'}), "", "ab", 0},
      {"other commands are dropped", bytes({255, 241, 'z'}), "", "z", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetClientProto proto;
    Recorded r;
    const TelnetClientIo io = {rec_send, rec_print, &r};
    telnet_client_receive(proto, std::span(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), io);
    EXPECT_EQ(r.sent, c.sent);
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(proto.options, c.options);
    EXPECT_EQ(proto.state, 0);
  }
}

TEST(TelnetClientProto, CommandSplitAcrossReadsAndQueueFlushes) {
  TelnetClientProto proto;
  Recorded r;
  const TelnetClientIo io = {rec_send, rec_print, &r};
  const std::string a = bytes({'x', 255, 251});
  telnet_client_receive(proto, std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()), io);
  EXPECT_EQ(proto.state, 3);
  const std::string b = bytes({1, 'y'});
  telnet_client_receive(proto, std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), io);
  EXPECT_EQ(r.printed, "x\r\ny");
  EXPECT_EQ(r.sent, bytes({255, 253, 1}));
  // 50 refusals need 150 bytes of answers: the 128-byte queue goes out early.
  r = Recorded{};
  std::string many;
  for (int i = 0; i < 50; ++i) many += bytes({255, 251, 40 + i});
  telnet_client_receive(proto, std::span(reinterpret_cast<const uint8_t*>(many.data()), many.size()), io);
  EXPECT_EQ(r.sent.size(), 150u);
  EXPECT_EQ(r.sent.substr(147), bytes({255, 254, 89}));
}

class TelnetClient : public ShellTest {
 protected:
  // A listening socket on loopback, as the far host.
  int listen_on(uint16_t* port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 1);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
  }
};

TEST_F(TelnetClient, UnreachableHost) {
  const uint16_t port = loopback_free_port();
  MemConsole c;
  ConsoleScope scope(c);
  EXPECT_EQ(telnet_client_run_port("127.0.0.1", port), -1);
  EXPECT_EQ(render(c.output()), "Unable to connect to remote host (127.0.0.1)\n\n");
}

TEST_F(TelnetClient, SessionRelaysKeysAndShowsTheServer) {
  uint16_t port = 0;
  const int ls = listen_on(&port);
  // The operator's console is a connection too: the keyboard thread reads it.
  int con[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, con), 0);
  auto server = std::async(std::launch::async, [ls] {
    const int c = accept(ls, nullptr, nullptr);
    const std::string hello = bytes({255, 251, 1}) + "far> ";
    send(c, hello.data(), hello.size(), 0);
    // The answer to WILL ECHO, then the operator's line with NUL after CR.
    std::string got;
    char buf[64];
    while (got.size() < 3 + 4) {
      pollfd p = {c, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    send(c, "bye\r\n", 5, 0);
    close(c);
    return got;
  });
  ASSERT_EQ(write(con[1], "ls\r", 3), 3);
  console_socket_bind(con[0]);
  const int rv = telnet_client_run_port("127.0.0.1", port);
  console_socket_unbind();
  EXPECT_EQ(rv, 0);
  // The keys and the answer to WILL ECHO go out from two threads: the answer
  // may come between two keys, but never between CR and its NUL, and it goes
  // out whole.
  std::string got = server.get();
  EXPECT_EQ(got.size(), 7u);
  EXPECT_NE(got.find(std::string("\r") + '\0'), std::string::npos) << render(got);
  const size_t answer = got.find(bytes({255, 253, 1}));
  ASSERT_NE(answer, std::string::npos) << render(got);
  EXPECT_EQ(got.erase(answer, 3), std::string("ls\r") + '\0');
  std::string shown;
  char buf[256];
  pollfd p = {con[1], POLLIN, 0};
  while (poll(&p, 1, 200) == 1) {
    const ssize_t n = read(con[1], buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  // Remote echo switching on starts a new line.
  EXPECT_EQ(render(shown), "\\r\nfar> bye\\r\nConnection Closed.\\r\n");
  close(con[0]);
  close(con[1]);
  close(ls);
}

}  // namespace
