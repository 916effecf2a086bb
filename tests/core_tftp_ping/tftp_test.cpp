#include "core/net/tftp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/support/frame_windows.h"
#include "tests/support/mem_console.h"
#include "tests/support/platform_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kTftpd[] = "/usr/sbin/in.tftpd";

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t r = gen();
    std::memcpy(b.data() + i, &r, std::min<size_t>(4, n - i));
  }
  return b;
}

Bytes read_file(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  Bytes b(size);
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

void write_file(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

sockaddr_in loopback(uint16_t port, const char* ip = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A UDP socket on a loopback address, with packet helpers.
class Udp {
 public:
  explicit Udp(const char* ip = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0, ip);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Udp() { close(fd_); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  uint16_t port() const { return port_; }

  // The next packet within ms of real time.
  std::optional<Bytes> recv(int ms = 2000) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return std::nullopt;
    Bytes b(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    client_ = from;
    return b;
  }
  // Sends to whoever sent the last packet received here, or to `to`.
  void send(const Bytes& b, const sockaddr_in* to = nullptr) {
    const sockaddr_in& dst = to != nullptr ? *to : client_;
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&dst), sizeof dst);
  }
  const sockaddr_in& client() const { return client_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in client_{};
};

// The reserve calls keep GCC 12 from a false -Warray-bounds report on an
// insert into a vector made from a brace list.
Bytes packet(uint16_t op, uint16_t block, const Bytes& body = {}) {
  Bytes b = {static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(op),
             static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  b.reserve(b.size() + body.size());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes data_packet(uint16_t block, size_t n, uint8_t fill = 'd') { return packet(3, block, Bytes(n, fill)); }
Bytes ack(uint16_t block) { return packet(4, block); }
Bytes request(uint16_t op, const std::string& file) {
  Bytes b = {0, static_cast<uint8_t>(op)};
  b.reserve(b.size() + file.size() + sizeof "octet" + 1);
  b.insert(b.end(), file.begin(), file.end());
  b.push_back(0);
  for (char c : std::string("octet")) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  return b;
}

// ---- against tftpd-hpa on loopback -----------------------------------------

class TftpdHpa : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "tftpd-hpa is started as root here";
    ASSERT_EQ(access(kTftpd, X_OK), 0) << kTftpd << " is missing: scripts/deps.sh test installs tftpd-hpa";
    // A port that was free a moment ago; tftpd binds it at once.
    { Udp probe; port_ = probe.port(); }
    const std::string addr = "127.0.0.1:" + std::to_string(port_);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      execl(kTftpd, "in.tftpd", "-L", "-4", "-a", addr.c_str(), "-s", "-c", "-p", "-u", "root", "-U",
            "022", dir_.path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(server_listening()) << "tftpd did not start";
    server_ = loopback(port_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool server_listening() const {
    bool taken = false;
    test_wait::wait_until([this, &taken] {
      int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = loopback(port_);
      taken = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
      close(fd);
      return taken || waitpid(pid_, nullptr, WNOHANG) != 0;
    }, [] {}, std::chrono::seconds(60), std::chrono::milliseconds(10));
    return taken && waitpid(pid_, nullptr, WNOHANG) == 0;  // and not by someone else
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  TempDir dir_{"switchd-tftp"};
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  sockaddr_in server_{};
};

TEST_F(TftpdHpa, FilesTravelByteIdenticalBothWays) {
  for (size_t size : {0, 511, 512, 513, 1536, 100000}) {
    SCOPED_TRACE(size);
    const Bytes content = random_bytes(size, static_cast<uint32_t>(size));
    const std::string name = "f" + std::to_string(size) + ".bin";
    uint32_t err = 99;
    ASSERT_EQ(tftp_put(name.c_str(), &server_, content.data(), static_cast<uint32_t>(size), 1, &err),
              static_cast<int32_t>(size));
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(read_file(path(name)), content);

    // A buffer of exactly the file's size is enough.
    Bytes got(size);
    err = 99;
    ASSERT_EQ(tftp_get(name.c_str(), &server_, got.data(), static_cast<uint32_t>(size), 1, &err),
              static_cast<int32_t>(size));
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(got, content);
  }
}

TEST_F(TftpdHpa, BlockNumbersWrapPast65535) {
  const size_t size = 65537 * 512 + 100;
  const Bytes content = random_bytes(size, 7);
  uint32_t err = 99;
  ASSERT_EQ(tftp_put("big.bin", &server_, content.data(), static_cast<uint32_t>(size), 1, &err),
            static_cast<int32_t>(size));
  EXPECT_TRUE(read_file(path("big.bin")) == content);
  Bytes got(size);
  ASSERT_EQ(tftp_get("big.bin", &server_, got.data(), static_cast<uint32_t>(size), 1, &err),
            static_cast<int32_t>(size));
  EXPECT_TRUE(got == content);
}

TEST_F(TftpdHpa, FileLargerThanTheBufferFailsWithoutOverflow) {
  const Bytes content = random_bytes(1001, 3);
  write_file(path("big.cfg"), content);
  Bytes buffer(1000 + 16, 0xEE);  // a guard area past the 1000 bytes offered
  uint32_t err = 0;
  EXPECT_EQ(tftp_get("big.cfg", &server_, buffer.data(), 1000, 1, &err), -1);
  EXPECT_EQ(err, kTftpErrTooLarge);
  EXPECT_TRUE(std::equal(content.begin(), content.begin() + 1000, buffer.begin()));
  EXPECT_EQ(buffer[1000], 0xEE);
}

TEST_F(TftpdHpa, ServerErrorPacketFailsTheTransfer) {
  MemConsole console;
  ConsoleScope bound(console);
  std::array<uint8_t, 64> buffer;
  uint32_t err = 0;
  EXPECT_EQ(tftp_get("missing.cfg", &server_, buffer.data(), buffer.size(), 1, &err), -1);
  EXPECT_EQ(err, kTftpErrServer);
  EXPECT_EQ(console.output(), "error\r\n");
}

// ---- against a scripted server, on the manual clock ------------------------

class TftpScripted : public testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    // A stale acknowledgement's line an earlier test showed holds its window.
    end_frame_windows();
  }
  void TearDown() override { clk_manual_enable(false); }

  // The port the request goes to, and the server's transfer port.
  Udp listen_;
  Udp transfer_;
  sockaddr_in server_ = loopback(listen_.port());
};

struct GetResult {
  int32_t rv = 0;
  uint32_t err = 0;
  std::string console;
};

TEST_F(TftpScripted, ReadWithNoAnswerFailsAtTheFirstTimeout) {
  GetResult r;
  std::array<uint8_t, 1024> buf;
  PlatformCall call([&] {
    MemConsole c;
    ConsoleScope bound(c);
    r.rv = tftp_get("a.cfg", &server_, buf.data(), buf.size(), 1, &r.err);
    r.console = c.output();
  });
  ASSERT_EQ(listen_.recv(), request(1, "a.cfg"));
  clk_advance_us(kTftpWaitUs - 1);
  EXPECT_FALSE(call.wait(50));
  clk_advance_us(1);
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.rv, -1);
  EXPECT_EQ(r.err, kTftpErrTimeout);
  EXPECT_EQ(r.console, "tftp timeout\r\n");
  EXPECT_FALSE(listen_.recv(50));
}

TEST_F(TftpScripted, ReadAcknowledgesAgainAtEachTimeoutAndGivesUpAfterFifty) {
  GetResult r;
  std::array<uint8_t, 2048> buf;
  PlatformCall call([&] { r.rv = tftp_get("a.cfg", &server_, buf.data(), buf.size(), 1, &r.err); });
  ASSERT_TRUE(listen_.recv());
  transfer_.send(data_packet(1, 512), &listen_.client());
  ASSERT_EQ(transfer_.recv(), ack(1));
  transfer_.send(data_packet(2, 512));
  ASSERT_EQ(transfer_.recv(), ack(2));
  for (uint32_t i = 1; i <= kTftpMaxTimeouts; ++i) {
    clk_advance_us(kTftpWaitUs);
    ASSERT_EQ(transfer_.recv(), ack(2)) << "time-out " << i;
  }
  clk_advance_us(kTftpWaitUs);
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.rv, -1);
  EXPECT_EQ(r.err, kTftpErrTimeout);
  EXPECT_FALSE(transfer_.recv(50));
}

TEST_F(TftpScripted, ReadIgnoresStrangersAndRepeatsAndLatchesTheTransferPort) {
  GetResult r;
  std::array<uint8_t, 2048> buf;
  PlatformCall call([&] { r.rv = tftp_get("a.cfg", &server_, buf.data(), buf.size(), 1, &r.err); });
  ASSERT_TRUE(listen_.recv());
  const sockaddr_in client = listen_.client();
  Udp other_address("127.0.0.2");
  other_address.send(data_packet(1, 5, 'x'), &client);  // not the server: ignored
  transfer_.send(data_packet(1, 512, 'a'), &client);     // the first reply fixes the port
  ASSERT_EQ(transfer_.recv(), ack(1));
  transfer_.send(data_packet(1, 512, 'a'));  // repeated: acknowledged again, nothing new
  ASSERT_EQ(transfer_.recv(), ack(1));
  Udp other_port;
  other_port.send(data_packet(2, 3, 'y'), &client);  // same address, another port
  transfer_.send({0, 3, 0});                          // too short to be a packet
  transfer_.send(data_packet(2, 7, 'b'));
  ASSERT_EQ(transfer_.recv(), ack(2));
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.err, 0u);
  ASSERT_EQ(r.rv, 519);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[511], 'a');
  EXPECT_EQ(buf[512], 'b');
  EXPECT_EQ(buf[518], 'b');
  EXPECT_FALSE(listen_.recv(20));  // nothing went to the request port after the latch
}

TEST_F(TftpScripted, ReadRefusesUnexpectedPackets) {
  struct Case {
    const char* what;
    Bytes reply;
    uint32_t err;
  };
  const Case cases[] = {
      {"error packet", packet(5, 1, {'n', 'o', 0}), kTftpErrServer},
      {"acknowledgement", ack(1), kTftpErrUnexpected},
      {"data beyond a block", data_packet(1, 513), kTftpErrUnexpected},
      {"write request", request(2, "x"), kTftpErrUnexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GetResult r;
    std::array<uint8_t, 2048> buf;
    PlatformCall call([&] { r.rv = tftp_get("a.cfg", &server_, buf.data(), buf.size(), 1, &r.err); });
    ASSERT_TRUE(listen_.recv());
    transfer_.send(c.reply, &listen_.client());
    ASSERT_TRUE(call.wait(5000));
    EXPECT_EQ(r.rv, -1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(TftpScripted, WriteSendsItsRequest51TimesThenTimesOut) {
  GetResult r;
  const Bytes data(10, 'z');
  PlatformCall call([&] { r.rv = tftp_put("b.cfg", &server_, data.data(), 10, 1, &r.err); });
  ASSERT_EQ(listen_.recv(), request(2, "b.cfg"));
  for (uint32_t i = 1; i <= kTftpMaxTimeouts; ++i) {
    clk_advance_us(kTftpWaitUs);
    ASSERT_EQ(listen_.recv(), request(2, "b.cfg")) << "re-send " << i;
  }
  clk_advance_us(kTftpWaitUs);
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.rv, -1);
  EXPECT_EQ(r.err, kTftpErrTimeout);
}

TEST_F(TftpScripted, WriteDoesNotAnswerAStaleAcknowledgementWithARepeat) {
  GetResult r;
  const Bytes data(1024, 'w');
  PlatformCall call([&] {
    MemConsole c;
    ConsoleScope bound(c);
    r.rv = tftp_put("b.cfg", &server_, data.data(), 1024, 1, &r.err);
    r.console = c.output();
  });
  ASSERT_TRUE(listen_.recv());
  transfer_.send(ack(0), &listen_.client());
  ASSERT_EQ(transfer_.recv(), data_packet(1, 512, 'w'));
  transfer_.send(ack(0));  // a late duplicate of the request's acknowledgement
  EXPECT_FALSE(transfer_.recv(100));
  clk_advance_us(kTftpWaitUs);  // a lost block is sent again at the time-out
  ASSERT_EQ(transfer_.recv(), data_packet(1, 512, 'w'));
  transfer_.send(ack(1));
  ASSERT_EQ(transfer_.recv(), data_packet(2, 512, 'w'));
  transfer_.send(ack(2));
  ASSERT_EQ(transfer_.recv(), data_packet(3, 0));  // whole blocks end with an empty one
  transfer_.send(ack(3));
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.rv, 1024);
  EXPECT_EQ(r.err, 0u);
  EXPECT_EQ(r.console, "Send block #1, got ACK for #0\r\n");
}

// A stale acknowledgement repeated at any rate shows one line: the line is
// limited as the lines of frames from the network are.
TEST_F(TftpScripted, WriteShowsARepeatedStaleAcknowledgementOnce) {
  GetResult r;
  const Bytes data(600, 'w');
  PlatformCall call([&] {
    MemConsole c;
    ConsoleScope bound(c);
    r.rv = tftp_put("b.cfg", &server_, data.data(), 600, 1, &r.err);
    r.console = c.output();
  });
  ASSERT_TRUE(listen_.recv());
  transfer_.send(ack(0), &listen_.client());
  ASSERT_EQ(transfer_.recv(), data_packet(1, 512, 'w'));
  for (int i = 0; i < 100; ++i) transfer_.send(ack(0));
  transfer_.send(ack(1));  // taken after all of them
  ASSERT_EQ(transfer_.recv(), data_packet(2, 88, 'w'));
  transfer_.send(ack(2));
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.rv, 600);
  EXPECT_EQ(r.console, "Send block #1, got ACK for #0\r\n");
}

TEST_F(TftpScripted, WriteFailsOnAnErrorPacket) {
  GetResult r;
  const Bytes data(600, 'w');
  PlatformCall call([&] { r.rv = tftp_put("b.cfg", &server_, data.data(), 600, 1, &r.err); });
  ASSERT_TRUE(listen_.recv());
  transfer_.send(ack(0), &listen_.client());
  ASSERT_TRUE(transfer_.recv());
  transfer_.send(packet(5, 3, {'f', 'u', 'l', 'l', 0}));
  ASSERT_TRUE(call.wait(5000));
  EXPECT_EQ(r.rv, -1);
  EXPECT_EQ(r.err, kTftpErrServer);
}

}  // namespace
