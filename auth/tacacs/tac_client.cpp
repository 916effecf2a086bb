#include "auth/tacacs/tac_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/proto/byte_order.h"
#include "core/system/md5.h"
#include "platform/os/printf.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kContinueBuffer = 512;
constexpr uint32_t kContinueMaxText = kContinueBuffer - kTacHeaderSize - 5;  // 495
constexpr uint32_t kStartMaxUser = 128;
constexpr uint16_t kDefaultPort = 49;

// The header of the session's next packet; advances the sequence number.
void fill_header(TacSession& s, uint8_t* h, size_t body_len) {
  s.seq = (s.seq + 1) & 0xff;
  h[0] = kTacVersion;
  h[1] = kTacTypeAuthen;
  h[2] = static_cast<uint8_t>(s.seq);
  h[3] = kTacFlagUnencrypted;
  std::memcpy(h + 4, s.session_id, 4);
  put32(h + 8, static_cast<uint32_t>(body_len));
}

// The dotted address this switch is managed on.
void remote_address(char* out, size_t size) {
  NetIfConfig c;
  netif_get_config("eth1", &c, 0);
  if (c.state < 2) netif_get_config("eth0", &c, 0);
  c.address[sizeof c.address - 1] = '\0';
  std::snprintf(out, size, "%s", c.address);
}

char* dup_text(const char* t) {
  const size_t n = std::strlen(t) + 1;
  char* p = new (std::nothrow) char[n];
  if (p != nullptr) std::memcpy(p, t, n);
  return p;
}

void set_blocking(int32_t sock, bool blocking) {
  int nb = blocking ? 0 : 1;
  ioctl(sock, FIONBIO, &nb);
}

// Wipes the secret-holding buffer whatever way the exchange ends.
struct Wiped {
  uint8_t* p;
  size_t n;
  ~Wiped() { OPENSSL_cleanse(p, n); }
};

}  // namespace

void tac_md5_pad(const uint8_t session_id[4], const char* key, uint8_t version, uint8_t seq, const uint8_t* prev,
                 uint8_t pad[16]) {
  const uint8_t vs[2] = {version, seq};
  const uint8_t* pieces[] = {session_id, reinterpret_cast<const uint8_t*>(key != nullptr ? key : ""), vs, prev};
  const size_t lengths[] = {4, key != nullptr ? std::strlen(key) : 0, 2, 16};
  md5_vector(prev != nullptr ? 4 : 3, pieces, lengths, pad);
}

int tac_crypt(uint8_t* header, uint8_t* body, const char* key) {
  if (key == nullptr || header == nullptr) return 0;
  const uint32_t len = be32(header + 8);
  uint8_t pad[16];
  uint8_t prev[16];
  for (uint32_t off = 0; off < len; off += 16) {
    tac_md5_pad(header + 4, key, header[0], header[2], off == 0 ? nullptr : prev, pad);
    const uint32_t n = len - off < 16 ? len - off : 16;
    for (uint32_t i = 0; i < n; ++i) body[off + i] ^= pad[i];
    std::memcpy(prev, pad, 16);
  }
  header[3] = header[3] == kTacFlagUnencrypted ? 0x00 : kTacFlagUnencrypted;
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(prev, sizeof prev);
  return 0;
}

int tac_connect_timeout(int32_t sock, const sockaddr* addr, uint32_t addr_len, int32_t timeout) {
  set_blocking(sock, false);
  if (connect(sock, addr, addr_len) == 0) {
    set_blocking(sock, true);
    return 0;
  }
  if (errno != EINPROGRESS) return -1;
  fd_set rd;
  fd_set wr;
  FD_ZERO(&rd);
  FD_SET(sock, &rd);
  wr = rd;
  timeval tv{timeout, 0};
  int r;
  do {
    r = select(sock + 1, &rd, &wr, nullptr, timeout > 0 ? &tv : nullptr);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -1;
  set_blocking(sock, true);
  return err != 0 ? -1 : 0;
}

TacSession* tac_connect(const char* address, int32_t timeout, const char* key, uint16_t port) {
  if (address == nullptr) return nullptr;
  if (port == 0) port = kDefaultPort;
  auto* s = new (std::nothrow) TacSession{};
  if (s == nullptr) {
    con_puts(" tac_connect: Can't allocate memory");
    return nullptr;
  }
  s->deadline = Clock::now() + std::chrono::seconds(timeout > 0 ? timeout : static_cast<int32_t>(kTacIoTimeout));
  s->sock = -1;
  s->address = dup_text(address);
  if (key != nullptr) s->key = dup_text(key);
  uint8_t ip[4];
  sockaddr_in sa{};
  bool ok = s->address != nullptr && (key == nullptr || s->key != nullptr) &&
            ip_from_string_strict(address, ip) == 0 && RAND_bytes(s->session_id, 4) == 1;
  if (ok) {
    s->sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ok = s->sock >= 0 && bind(s->sock, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  }
  if (ok) {
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    std::memcpy(&sa.sin_addr, ip, 4);
    ok = tac_connect_timeout(s->sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa, timeout) == 0;
  }
  if (!ok) {
    tac_close(s);
    return nullptr;
  }
  s->seq = 0;
  return s;
}

void tac_close(TacSession* s) {
  if (s == nullptr) return;
  if (s->sock >= 0) {
    shutdown(s->sock, SHUT_RDWR);
    close(s->sock);
  }
  if (s->key != nullptr) {
    OPENSSL_cleanse(s->key, std::strlen(s->key));
    delete[] s->key;
  }
  delete[] s->address;
  delete s;
}

void tac_abort(TacSession** s) {
  if (s == nullptr) return;
  tac_close(*s);
  *s = nullptr;
}

namespace {

// Waits until the socket can be read (or written) or the deadline passes:
// 1 ready, 0 deadline, -1 error or exception.
int wait_ready(int32_t sock, bool for_read, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    fd_set io;
    fd_set ex;
    FD_ZERO(&io);
    FD_SET(sock, &io);
    ex = io;
    timeval tv{static_cast<time_t>(left > 0 ? left / 1000000 : 0),
               static_cast<suseconds_t>(left > 0 ? left % 1000000 : 0)};
    const int r = select(sock + 1, for_read ? &io : nullptr, for_read ? nullptr : &io, &ex, &tv);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r > 0 && FD_ISSET(sock, &ex))) return -1;
    return r > 0 ? 1 : 0;
  }
}

}  // namespace

int tac_send_until(int32_t sock, const uint8_t* buf, int32_t len, Clock::time_point deadline, bool* timed_out) {
  if (sock < 0) return -1;
  int32_t done = 0;
  while (done < len) {
    const int ready = wait_ready(sock, false, deadline);
    if (ready == 0 && timed_out != nullptr) *timed_out = true;
    if (ready <= 0) return -1;
    const ssize_t w = send(sock, buf + done, static_cast<size_t>(len - done), MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return -1;
    done += static_cast<int32_t>(w);
  }
  return len;
}

int tac_read_until(int32_t sock, uint8_t* buf, int32_t len, Clock::time_point deadline, bool* timed_out) {
  if (sock < 0) return -1;
  int32_t done = 0;
  while (done < len) {
    const int ready = wait_ready(sock, true, deadline);
    if (ready == 0 && timed_out != nullptr) *timed_out = true;
    if (ready <= 0) return -1;
    ssize_t n;
    do {
      n = read(sock, buf + done, static_cast<size_t>(len - done));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    done += static_cast<int32_t>(n);
  }
  return len;
}

int tac_send_timeout(int32_t sock, const uint8_t* buf, int32_t len, int32_t seconds) {
  return tac_send_until(sock, buf, len, Clock::now() + std::chrono::seconds(seconds), nullptr);
}

int tac_read_timeout(int32_t sock, uint8_t* buf, int32_t len, int32_t seconds) {
  return tac_read_until(sock, buf, len, Clock::now() + std::chrono::seconds(seconds), nullptr);
}

int tac_send_packet(TacSession* s, uint8_t* packet) {
  if (s == nullptr) {
    con_puts("session = NULL");
    return 0;
  }
  const uint32_t body = be32(packet + 8);
  if (s->key != nullptr) tac_crypt(packet, packet + kTacHeaderSize, s->key);
  const int32_t total = static_cast<int32_t>(kTacHeaderSize + body);
  return tac_send_until(s->sock, packet, total, s->deadline, &s->timed_out) == total ? 1 : 0;
}

size_t tac_build_start(const TacSession& s, const char* port, const char* user, const char* remote, const char* data,
                       std::span<uint8_t> out) {
  const size_t ul = std::strlen(user);
  const size_t pl = std::strlen(port);
  const size_t rl = std::strlen(remote);
  const size_t dl = std::strlen(data);
  if (ul > kStartMaxUser || pl > 255 || rl > 255 || dl > 255) return 0;
  const size_t body = 8 + ul + pl + rl + dl;
  if (out.size() < kTacHeaderSize + body) return 0;
  TacSession copy = s;
  fill_header(copy, out.data(), body);
  uint8_t* b = out.data() + kTacHeaderSize;
  b[0] = 1;  // action: login
  b[1] = 0;  // privilege level
  b[2] = 1;  // authentication type: ASCII
  b[3] = 1;  // service: login
  b[4] = static_cast<uint8_t>(ul);
  b[5] = static_cast<uint8_t>(pl);
  b[6] = static_cast<uint8_t>(rl);
  b[7] = static_cast<uint8_t>(dl);
  uint8_t* p = b + 8;
  for (auto [t, n] : {std::pair{user, ul}, {port, pl}, {remote, rl}, {data, dl}}) {
    std::memcpy(p, t, n);
    p += n;
  }
  return kTacHeaderSize + body;
}

size_t tac_build_continue(const TacSession& s, const char* user_msg, const char* data, std::span<uint8_t> out) {
  const size_t ml = std::strlen(user_msg);
  const size_t dl = std::strlen(data);
  if (ml + dl > kContinueMaxText) return 0;
  const size_t body = 5 + ml + dl;
  if (out.size() < kTacHeaderSize + body) return 0;
  TacSession copy = s;
  fill_header(copy, out.data(), body);
  uint8_t* b = out.data() + kTacHeaderSize;
  put16(b, static_cast<uint16_t>(ml));
  put16(b + 2, static_cast<uint16_t>(dl));
  b[4] = 0;
  std::memcpy(b + 5, user_msg, ml);
  std::memcpy(b + 5 + ml, data, dl);
  return kTacHeaderSize + body;
}

int tac_authen_send_start(TacSession* s, const char* port, const char* user, const char* data) {
  if (s == nullptr || port == nullptr || user == nullptr || data == nullptr) return 0;
  char remote[16];
  remote_address(remote, sizeof remote);
  uint8_t buf[kTacHeaderSize + 8 + 4 * 256];
  const size_t n = tac_build_start(*s, port, user, remote, data, buf);
  if (n == 0) return 0;
  fill_header(*s, buf, n - kTacHeaderSize);
  return tac_send_packet(s, buf);
}

int tac_authen_send_continue(TacSession* s, const char* user_msg, const char* data) {
  if (s == nullptr || user_msg == nullptr || data == nullptr) return 0;
  uint8_t buf[kContinueBuffer];
  Wiped w{buf, sizeof buf};
  const size_t n = tac_build_continue(*s, user_msg, data, buf);
  if (n == 0) return 0;
  fill_header(*s, buf, n - kTacHeaderSize);
  return tac_send_packet(s, buf);
}

int tac_packet_accept(const TacSession& s, uint8_t expected_seq, std::span<uint8_t> packet) {
  if (packet.size() < kTacHeaderSize) return -1;
  uint8_t* h = packet.data();
  if ((h[0] & 0xf0) != (kTacVersion & 0xf0)) return -1;
  if (h[1] != kTacTypeAuthen) return -1;
  if (h[2] != expected_seq) return -1;
  if (std::memcmp(h + 4, s.session_id, 4) != 0) return -1;
  const uint32_t len = be32(h + 8);
  if (len > kTacMaxBody || len != packet.size() - kTacHeaderSize) return -1;
  if (s.key != nullptr) tac_crypt(h, h + kTacHeaderSize, s.key);
  return 0;
}

int tac_reply_decode(std::span<const uint8_t> packet, char* message, char* data) {
  if (message != nullptr) std::memset(message, 0, 4);
  if (data != nullptr) std::memset(data, 0, 4);
  if (packet.size() < kTacHeaderSize + 6) return 0;
  const uint8_t* b = packet.data() + kTacHeaderSize;
  const size_t body = packet.size() - kTacHeaderSize;
  const size_t ml = be16(b + 2);
  const size_t dl = be16(b + 4);
  if (body != 6 + ml + dl || be32(packet.data() + 8) != body) return 0;
  auto copy = [](char* out, const uint8_t* from, size_t n) {
    if (out == nullptr) return;
    if (n > kTacMessageSize - 1) n = kTacMessageSize - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
  };
  copy(message, b + 6, ml);
  copy(data, b + 6 + ml, dl);
  return b[0];
}

uint8_t* tac_read_packet(TacSession* s) {
  if (s == nullptr) return nullptr;
  uint8_t h[kTacHeaderSize];
  if (tac_read_until(s->sock, h, kTacHeaderSize, s->deadline, &s->timed_out) != static_cast<int>(kTacHeaderSize))
    return nullptr;
  if ((h[0] & 0xf0) != (kTacVersion & 0xf0)) return nullptr;
  const uint32_t len = be32(h + 8);
  if (len > kTacMaxBody) return nullptr;
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[kTacHeaderSize + len]);
  if (!p) return nullptr;
  std::memcpy(p.get(), h, kTacHeaderSize);
  if (len > 0 && tac_read_until(s->sock, p.get() + kTacHeaderSize, static_cast<int32_t>(len), s->deadline,
                                &s->timed_out) != static_cast<int>(len)) {
    return nullptr;
  }
  s->seq = (s->seq + 1) & 0xff;
  if (tac_packet_accept(*s, static_cast<uint8_t>(s->seq), {p.get(), kTacHeaderSize + len}) != 0) return nullptr;
  return p.release();
}

int tac_authen_read_reply(TacSession* s, char* message, char* data) {
  uint8_t* p = tac_read_packet(s);
  if (p == nullptr) return -1;
  const size_t n = kTacHeaderSize + be32(p + 8);
  const int status = tac_reply_decode({p, n}, message, data);
  OPENSSL_cleanse(p, n);
  delete[] p;
  return status;
}

namespace {

// One login exchange with a connected server: kTacAccepted or kTacRefused
// (s->timed_out tells when the server stayed silent past its time-out).
int32_t login_exchange(TacSession* s, const char* user, const char* password) {
  char msg[kTacMessageSize];
  char data[kTacMessageSize];
  if (tac_authen_send_start(s, "tty10", "", "") != 1) return kTacRefused;
  if (tac_authen_read_reply(s, msg, data) < 0) return kTacRefused;
  if (tac_authen_send_continue(s, user, "") == 1 && tac_authen_read_reply(s, msg, data) == kTacStatusGetPass &&
      tac_authen_send_continue(s, password, "") == 1 && tac_authen_read_reply(s, msg, data) == kTacStatusPass) {
    return kTacAccepted;
  }
  return kTacRefused;
}

}  // namespace

int32_t tac_client_authenticate(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return kTacRefused;
  uint8_t count = 0;
  tac_get_server_count(&count);
  for (int32_t i = 0; i < count; ++i) {
    TacServer row{};
    if (!tac_server_row(i, &row)) continue;
    TacSession* s = tac_connect(row.address, row.timeout, row.key, row.port);
    OPENSSL_cleanse(row.key, sizeof row.key);
    if (s == nullptr) continue;
    const int32_t result = login_exchange(s, user, password);
    const bool silent = s->timed_out;
    tac_close(s);
    // A server that does not answer within its time-out is as one that is
    // not there: the next one is asked, then the login's fall-back rule.
    if (!silent) return result;
  }
  return kTacNoServer;
}
