// TACACS+ client: packet building, obfuscation against vectors computed
// independently (Python hashlib), reply checks, the server list and its
// configuration item, and whole logins against a small server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "auth/tacacs/tac_client.h"
#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "auth/tacacs/tacplus_item.h"
#include "tests/support/loopback_port.h"

namespace {

void clear_servers() {
  tac_set_server_count(0);
  std::array<uint8_t, kTacTableSize> zero{};
  tac_set_server_table(zero.data());
  tac_set_login_method(kLoginLocal);
}

TacSession session(const char* key) {
  TacSession s{};
  const uint8_t sid[4] = {1, 2, 3, 4};
  std::memcpy(s.session_id, sid, 4);
  s.sock = -1;
  s.key = const_cast<char*>(key);
  return s;
}

// ---- obfuscation ------------------------------------------------------------------

// Body 0x20..0x34 (21 bytes: two pad blocks), session id 01 02 03 04, version
// 0xC0, sequence 1; expected bodies from hashlib.md5 per RFC 8907 section 4.5.
TEST(TacCrypt, MatchesIndependentVectors) {
  struct Case {
    const char* key;
    std::array<uint8_t, 21> hidden;
  };
  const Case cases[] = {
      {"tac_test", {0x31, 0x3e, 0x41, 0x00, 0x1a, 0x86, 0x67, 0xb9, 0x48, 0x4d, 0x4e,
                    0xc9, 0xd4, 0x9b, 0xa1, 0xdc, 0x02, 0x53, 0x2a, 0x44, 0x22}},
      // An empty key still hides the body.
      {"", {0xd6, 0xa7, 0x67, 0xff, 0x81, 0xe7, 0x08, 0xaa, 0x13, 0x27, 0xbc,
            0xba, 0x52, 0xd3, 0x9d, 0x43, 0xbc, 0xff, 0x3d, 0xeb, 0x47}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    uint8_t h[kTacHeaderSize] = {0xC0, 1, 1, 0x01, 1, 2, 3, 4, 0, 0, 0, 21};
    uint8_t body[21];
    for (int i = 0; i < 21; ++i) body[i] = static_cast<uint8_t>(0x20 + i);
    tac_crypt(h, body, c.key);
    EXPECT_EQ(0, std::memcmp(body, c.hidden.data(), 21));
    EXPECT_EQ(0x00, h[3]);
    tac_crypt(h, body, c.key);
    EXPECT_EQ(0x20, body[0]);
    EXPECT_EQ(0x34, body[20]);
    EXPECT_EQ(0x01, h[3]);
  }
  // No key: nothing changes.
  uint8_t h[kTacHeaderSize] = {0xC0, 1, 1, 0x01, 1, 2, 3, 4, 0, 0, 0, 1};
  uint8_t b = 0x55;
  tac_crypt(h, &b, nullptr);
  EXPECT_EQ(0x55, b);
  EXPECT_EQ(0x01, h[3]);
}

// ---- building -----------------------------------------------------------------------

TEST(TacBuild, StartAndContinueLayout) {
  TacSession s = session(nullptr);
  uint8_t buf[600];
  const size_t n = tac_build_start(s, "tty10", "", "192.0.2.1", "", buf);
  const uint8_t head[] = {0xC0, 1, 1, 0x01, 1, 2, 3, 4, 0, 0, 0, 8 + 5 + 9, 1, 0, 1, 1, 0, 5, 9, 0};
  ASSERT_EQ(kTacHeaderSize + 22, n);
  EXPECT_EQ(0, std::memcmp(buf, head, sizeof head));
  EXPECT_EQ("tty10192.0.2.1", std::string(reinterpret_cast<char*>(buf + 20), 14));
  EXPECT_EQ(0u, s.seq);  // building alone does not advance the session

  s.seq = 2;
  ASSERT_EQ(kTacHeaderSize + 5 + 5, tac_build_continue(s, "admin", "", buf));
  const uint8_t cont[] = {0xC0, 1, 3, 0x01, 1, 2, 3, 4, 0, 0, 0, 10, 0, 5, 0, 0, 0, 'a'};
  EXPECT_EQ(0, std::memcmp(buf, cont, sizeof cont));

  // User message and data together fit in 495 bytes.
  const std::string fits(495, 'x');
  const std::string over(496, 'x');
  EXPECT_EQ(kTacHeaderSize + 500, tac_build_continue(s, fits.c_str(), "", buf));
  EXPECT_EQ(0u, tac_build_continue(s, over.c_str(), "", buf));
  EXPECT_EQ(0u, tac_build_continue(s, fits.c_str(), "y", buf));
  // A user name above 128 characters is not sent in a START.
  EXPECT_EQ(0u, tac_build_start(s, "tty10", std::string(129, 'u').c_str(), "", "", buf));
}

// ---- replies ------------------------------------------------------------------------

std::vector<uint8_t> reply(uint8_t status, const std::string& msg, const std::string& data, uint8_t seq = 2) {
  std::vector<uint8_t> p = {0xC0, 1, seq, 0x01, 1, 2, 3, 4, 0, 0, 0, 0, status, 0, 0, 0, 0, 0};
  const size_t body = 6 + msg.size() + data.size();
  p[10] = static_cast<uint8_t>(body >> 8);
  p[11] = static_cast<uint8_t>(body);
  p[14] = static_cast<uint8_t>(msg.size() >> 8);
  p[15] = static_cast<uint8_t>(msg.size());
  p[16] = static_cast<uint8_t>(data.size() >> 8);
  p[17] = static_cast<uint8_t>(data.size());
  p.reserve(p.size() + msg.size() + data.size());
  p.insert(p.end(), msg.begin(), msg.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST(TacReply, AcceptAndDecode) {
  TacSession s = session("k");
  auto p = reply(kTacStatusGetPass, "Password: ", "d");
  tac_crypt(p.data(), p.data() + kTacHeaderSize, "k");
  ASSERT_EQ(0, tac_packet_accept(s, 2, p));
  char msg[kTacMessageSize];
  char data[kTacMessageSize];
  EXPECT_EQ(kTacStatusGetPass, tac_reply_decode(p, msg, data));
  EXPECT_STREQ("Password: ", msg);
  EXPECT_STREQ("d", data);

  // A long message is cut at the buffer.
  auto longer = reply(kTacStatusPass, std::string(1000, 'm'), "");
  EXPECT_EQ(kTacStatusPass, tac_reply_decode(longer, msg, data));
  EXPECT_EQ(kTacMessageSize - 1, std::strlen(msg));
}

TEST(TacReply, BadPacketsAreDropped) {
  TacSession s = session(nullptr);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const Case cases[] = {
      {"wrong major version", [](auto& p) { p[0] = 0xB0; }},
      {"not authentication", [](auto& p) { p[1] = 2; }},
      {"wrong sequence", [](auto& p) { p[2] = 4; }},
      {"other session id", [](auto& p) { p[7] = 5; }},
      {"length beyond the packet", [](auto& p) { p[11] += 1; }},
      {"length above 64 KiB", [](auto& p) { p[9] = 1; p[10] = 0; p[11] = 1; }},
      {"short header", [](auto& p) { p.resize(11); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = reply(kTacStatusPass, "", "");
    c.spoil(p);
    EXPECT_EQ(-1, tac_packet_accept(s, 2, p));
  }
  // Lengths inside the body that do not add up: malformed (0).
  auto p = reply(kTacStatusPass, "ab", "");
  p[15] = 3;
  EXPECT_EQ(0, tac_reply_decode(p, nullptr, nullptr));
  auto shortbody = reply(kTacStatusPass, "", "");
  shortbody.resize(kTacHeaderSize + 4);
  shortbody[11] = 4;
  EXPECT_EQ(0, tac_reply_decode(shortbody, nullptr, nullptr));
}

// ---- server list --------------------------------------------------------------------

TEST(TacServers, CodesAndOrder) {
  clear_servers();
  EXPECT_EQ(kTacBadIndex, tac_get_server(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(0, tac_add_server("198.51.100.2", 20, "b", 0, 5));
  EXPECT_EQ(kTacDupAddress, tac_add_server("198.51.100.2", 30, "", 0, 5));
  EXPECT_EQ(kTacDupPriority, tac_add_server("198.51.100.3", 20, "", 0, 5));
  EXPECT_EQ(0, tac_add_server("198.51.100.1", 10, "a", 49, 15));
  EXPECT_EQ(kTacListFull, tac_add_server("198.51.100.4", 5, "", 0, 5));
  // Address too long for its field.
  EXPECT_EQ(kTacBadIndex, tac_add_server("1234567890123456", 1, "", 0, 5));

  char address[16];
  char key[20];
  uint16_t prio = 0;
  uint16_t port = 0;
  uint8_t timeout = 0;
  ASSERT_EQ(0, tac_get_server(address, &prio, key, &port, &timeout, 0));
  EXPECT_STREQ("198.51.100.1", address);
  EXPECT_EQ(10, prio);
  EXPECT_STREQ("a", key);
  EXPECT_EQ(49, port);
  EXPECT_EQ(15, timeout);
  EXPECT_EQ(kTacNoSuchServer, tac_get_server(address, &prio, key, &port, &timeout, 2));
  EXPECT_EQ(kTacNoSuchServer, tac_get_server(address, &prio, key, &port, &timeout, -1));

  EXPECT_EQ(kTacNoSuchServer, tac_delete_server("198.51.100.9"));
  EXPECT_EQ(0, tac_delete_server("198.51.100.1"));
  ASSERT_EQ(0, tac_get_server(address, &prio, key, &port, &timeout, 0));
  EXPECT_STREQ("198.51.100.2", address);
  EXPECT_EQ(kTacBadIndex, tac_delete_server_index(1));
  EXPECT_EQ(0, tac_delete_server_index(0));
  uint8_t n = 9;
  tac_get_server_count(&n);
  EXPECT_EQ(0, n);
}

// Accessors over one static buffer, as the store hands them to an item.
std::vector<uint8_t> g_record;
size_t g_pos = 0;
int32_t load_bytes(uint8_t* b, uint32_t n) {
  if (g_pos + n > g_record.size()) return -1;
  std::memcpy(b, g_record.data() + g_pos, n);
  g_pos += n;
  return static_cast<int32_t>(n);
}
int32_t save_bytes(const uint8_t* b, uint32_t n) {
  g_record.insert(g_record.end(), b, b + n);
  return static_cast<int32_t>(n);
}

TEST(TacplusItem, RecordRoundTripAndClampedCount) {
  ConfigAccessors io{};
  io.load_bytes = load_bytes;
  io.save_bytes = save_bytes;
  EXPECT_EQ(static_cast<int32_t>(0x88740003u), tacplus_item_cb(SERIALIZE_OP_VERSION, nullptr));
  EXPECT_EQ(86, tacplus_item_cb(SERIALIZE_OP_COUNT, nullptr));

  clear_servers();
  tac_add_server("198.51.100.7", 0x0102, "sek", 0x0304, 9);
  tac_set_login_method(kLoginTacacsThenLocal);
  g_record.clear();
  ASSERT_EQ(86, tacplus_item_cb(SERIALIZE_OP_SAVE, &io));
  ASSERT_EQ(86u, g_record.size());
  EXPECT_EQ(2, g_record[0]);
  EXPECT_EQ(1, g_record[1]);
  EXPECT_STREQ("198.51.100.7", reinterpret_cast<char*>(&g_record[2]));
  EXPECT_EQ(0x02, g_record[2 + 16]);  // little-endian priority
  EXPECT_EQ(0x01, g_record[2 + 17]);
  EXPECT_STREQ("sek", reinterpret_cast<char*>(&g_record[2 + 18]));
  EXPECT_EQ(0x04, g_record[2 + 38]);
  EXPECT_EQ(9, g_record[2 + 40]);

  // A damaged record: count 200, unterminated texts.
  clear_servers();
  g_record[1] = 200;
  std::memset(&g_record[2], 'A', 42);
  g_pos = 0;
  ASSERT_EQ(86, tacplus_item_cb(SERIALIZE_OP_LOAD, &io));
  uint8_t n = 0;
  tac_get_server_count(&n);
  EXPECT_EQ(2, n);
  TacServer row{};
  ASSERT_TRUE(tac_server_row(0, &row));
  EXPECT_EQ(15u, std::strlen(row.address));
  EXPECT_EQ(19u, std::strlen(row.key));
  uint8_t m = 0;
  tac_get_login_method(&m);
  EXPECT_EQ(kLoginTacacsThenLocal, m);
  clear_servers();
}

// ---- logins against a server on loopback -------------------------------------------------

// Answers one connection: GETUSER to the START, then `after_user` to the user
// name, then PASS or FAIL to the password. Checks the client's sequence
// numbers and reveals its bodies with the key.
class FakeServer {
 public:
  explicit FakeServer(std::string key, std::string password, uint8_t after_user = kTacStatusGetPass,
                      bool wrong_session = false, const char* bind_to = "127.0.0.1")
      : key_(std::move(key)), password_(std::move(password)), after_user_(after_user), wrong_session_(wrong_session) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, bind_to, &a.sin_addr);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  std::string user;
  std::string start_port;

 private:
  bool recv_packet(int fd, std::vector<uint8_t>* p) {
    p->assign(kTacHeaderSize, 0);
    if (tac_read_timeout(fd, p->data(), kTacHeaderSize, 5) < 0) return false;
    const uint32_t len = (uint32_t{(*p)[10]} << 8) | (*p)[11];
    p->resize(kTacHeaderSize + len);
    if (len > 0 && tac_read_timeout(fd, p->data() + kTacHeaderSize, static_cast<int32_t>(len), 5) < 0) return false;
    if ((*p)[2] != seq_ + 1 || (*p)[3] != 0x00) return false;
    seq_ = (*p)[2];
    tac_crypt(p->data(), p->data() + kTacHeaderSize, key_.c_str());
    return true;
  }
  void send_reply(int fd, const std::vector<uint8_t>& req, uint8_t status) {
    auto r = reply(status, "", "", static_cast<uint8_t>(++seq_));
    std::memcpy(r.data() + 4, req.data() + 4, 4);
    if (wrong_session_) r[4] ^= 0xff;
    tac_crypt(r.data(), r.data() + kTacHeaderSize, key_.c_str());
    tac_send_timeout(fd, r.data(), static_cast<int32_t>(r.size()), 5);
  }
  static std::string cont_text(const std::vector<uint8_t>& p) {
    if (p.size() < 17) return "";
    const size_t n = std::min((size_t{p[12]} << 8) | p[13], p.size() - 17);
    return std::string(reinterpret_cast<const char*>(p.data() + 17), n);
  }
  void serve() {
    const int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    ++connections_;
    std::vector<uint8_t> p;
    if (recv_packet(fd, &p)) {
      if (p.size() >= 20u + p[17]) start_port.assign(reinterpret_cast<char*>(p.data() + 20), p[17]);
      send_reply(fd, p, kTacStatusGetUser);
      if (recv_packet(fd, &p)) {
        user = cont_text(p);
        send_reply(fd, p, after_user_);
        if (after_user_ == kTacStatusGetPass && recv_packet(fd, &p)) {
          send_reply(fd, p, cont_text(p) == password_ ? kTacStatusPass : kTacStatusFail);
        }
      }
    }
    close(fd);
  }

  std::string key_;
  std::string password_;
  uint8_t after_user_;
  bool wrong_session_;
  int listen_ = -1;
  uint16_t port_ = 0;
  uint32_t seq_ = 0;
  int connections_ = 0;
  std::thread thread_;
};

TEST(TacLogin, RightAndWrongPassword) {
  clear_servers();
  EXPECT_EQ(kTacNoServer, tac_authenticate("admin", "pw"));
  {
    FakeServer srv("s3cret", "pw");
    ASSERT_EQ(0, tac_add_server("127.0.0.1", 1, "s3cret", srv.port(), 5));
    EXPECT_EQ(kTacAccepted, tac_authenticate("admin", "pw"));
    EXPECT_EQ("admin", srv.user);
    EXPECT_EQ("tty10", srv.start_port);
  }
  {
    FakeServer srv("s3cret", "pw");
    tac_delete_server_index(0);
    tac_add_server("127.0.0.1", 1, "s3cret", srv.port(), 5);
    EXPECT_EQ(kTacRefused, tac_authenticate("admin", "wrong"));
  }
  clear_servers();
}

TEST(TacLogin, FirstReachableServerOnly) {
  clear_servers();
  // The first server refuses the connection: the second is asked.
  {
    FakeServer srv("", "pw", kTacStatusGetPass, false, "127.0.0.2");
    tac_add_server("127.0.0.1", 1, "", loopback_free_port(), 2);
    tac_add_server("127.0.0.2", 2, "", srv.port(), 2);
    EXPECT_EQ(kTacAccepted, tac_authenticate("admin", "pw"));
  }
  clear_servers();
  // The first server answers FAIL to the user name: the second is not tried.
  {
    FakeServer first("k", "pw", kTacStatusFail);
    FakeServer second("k", "pw", kTacStatusGetPass, false, "127.0.0.2");
    tac_add_server("127.0.0.1", 1, "k", first.port(), 2);
    tac_add_server("127.0.0.2", 2, "k", second.port(), 2);
    EXPECT_EQ(kTacRefused, tac_authenticate("admin", "pw"));
    EXPECT_EQ(0, second.connections());
  }
  clear_servers();
  // Nobody listens anywhere.
  tac_add_server("127.0.0.1", 1, "", loopback_free_port(), 2);
  EXPECT_EQ(kTacNoServer, tac_authenticate("admin", "pw"));
  clear_servers();
}

TEST(TacLogin, ReplyWithOtherSessionIdFails) {
  clear_servers();
  {
    FakeServer srv("k", "pw", kTacStatusGetPass, true);
    tac_add_server("127.0.0.1", 1, "k", srv.port(), 2);
    EXPECT_EQ(kTacRefused, tac_authenticate("admin", "pw"));
  }
  {
    // The wrong key: replies do not reveal, the exchange fails.
    FakeServer srv("other", "pw");
    tac_delete_server_index(0);
    tac_add_server("127.0.0.1", 1, "k", srv.port(), 2);
    EXPECT_EQ(kTacRefused, tac_authenticate("admin", "pw"));
  }
  clear_servers();
}

// Accepts connections and holds them without a reply, or sends one zero byte
// every `trickle` (each byte far sooner than any per-read limit).
class SilentServer {
 public:
  explicit SilentServer(std::chrono::milliseconds trickle = std::chrono::milliseconds(0)) : trickle_(trickle) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    const int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    const uint8_t zero = 0;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (trickle_.count() > 0 && std::chrono::steady_clock::now() >= next_) {
        if (send(fd, &zero, 1, MSG_NOSIGNAL) != 1) break;
        next_ = std::chrono::steady_clock::now() + trickle_;
      }
    }
    close(fd);
  }

  std::chrono::milliseconds trickle_;
  std::chrono::steady_clock::time_point next_{};
  std::atomic<bool> stop_{false};
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The server's time-out bounds the whole exchange, however the server paces
// its bytes; a silent server then counts as absent: the next one is asked,
// and with none left the login falls back as for no server.
TEST(TacLogin, SilentServerEndsAtItsTimeOut) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::chrono::milliseconds trickle;
    bool second_server;
    int32_t result;
  };
  const Case cases[] = {
      {"one byte per 300 ms, alone", 300ms, false, kTacNoServer},
      {"silent, alone", 0ms, false, kTacNoServer},
      {"silent, then a server that answers", 0ms, true, kTacAccepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_servers();
    SilentServer silent(c.trickle);
    FakeServer good("k", "pw", kTacStatusGetPass, false, "127.0.0.2");
    ASSERT_EQ(0, tac_add_server("127.0.0.1", 1, "k", silent.port(), 1));
    if (c.second_server) {
      ASSERT_EQ(0, tac_add_server("127.0.0.2", 2, "k", good.port(), 5));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.result, tac_authenticate("admin", "pw"));
    // 1 s of time-out; the bound only catches waits of the old per-read kind.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    if (!c.second_server) {
      // Let the unused server's accept end.
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(good.port());
      inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      close(fd);
    }
  }
  clear_servers();
}

}  // namespace
