// The outgoing session: the caller's thread shows what the server sends, a
// keyboard thread "handleconsole" sends the operator's keys.
#include "cli/telnet/telnet_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "cli/console/console_channel.h"
#include "cli/telnet/telnet_client_proto.h"
#include "core/net/addr_parse.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"
#include "platform/os/printf.h"

namespace {

constexpr int64_t kIdleLimitUs = 300LL * 1000000;
constexpr int64_t kKeyPollUs = 100000;
constexpr int kKeyboardStack = 65535;
constexpr int kThreadPriority = 128;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kIac = 255;

struct ClientRecord {
  int sock = -1;
  int console_sock = -1;  // the caller's console (-1: the serial console)
  TelnetClientProto proto;
  std::atomic<bool> stop{false};
  std::atomic<bool> keyboard_done{false};
  // The keyboard thread's keys and this thread's option answers share the
  // connection: each write goes out whole, so nothing lands between CR and
  // its NUL or inside an IAC sequence.
  std::mutex send_lock;
};

void send_all(int sock, const uint8_t* p, size_t len) {
  OsBlockingScope blocked;
  while (len > 0) {
    const ssize_t n = ::send(sock, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    len -= static_cast<size_t>(n);
  }
}

void send_whole(ClientRecord& rec, const uint8_t* data, size_t len) {
  std::lock_guard<std::mutex> g(rec.send_lock);
  send_all(rec.sock, data, len);
}

void io_send(void* ctx, const uint8_t* data, size_t len) { send_whole(*static_cast<ClientRecord*>(ctx), data, len); }
void io_print(void*, const uint8_t* data, size_t len) { con_write(data, len); }

void keyboard_thread(void* arg) {
  auto* rec = static_cast<ClientRecord*>(arg);
  console_socket_bind(rec->console_sock);
  while (!rec->stop.load()) {
    uint8_t key = 0;
    if (con_getc(&key, kKeyPollUs) != 1) continue;
    // CR goes out with its NUL, a data byte 255 doubled (RFC 854).
    const uint8_t out[2] = {key, static_cast<uint8_t>(key == kIac ? kIac : 0)};
    send_whole(*rec, out, key == '\r' || key == kIac ? 2 : 1);
    // A console whose peer has gone gives Ctrl-D on every read.
    if (key == kCtrlD) sal_sleep(1);
  }
  console_socket_unbind();
  rec->keyboard_done.store(true);
}

void run_session(ClientRecord& rec) {
  const TelnetClientIo io = {io_send, io_print, &rec};
  std::array<uint8_t, kTelnetClientQueueSize> buf{};
  for (;;) {
    const int rv = os_fd_wait_readable(rec.sock, kIdleLimitUs);
    if (rv < 0) return;
    if (rv == 0) {
      con_puts("Connection Closed, Time Out!\r");
      return;
    }
    ssize_t n;
    {
      OsBlockingScope blocked;
      n = ::recv(rec.sock, buf.data(), buf.size(), 0);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      con_printf("Connection Closed.\r\n");
      return;
    }
    telnet_client_receive(rec.proto, std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)), io);
  }
}

}  // namespace

int telnet_client_run_port(const char* address_text, uint16_t port) {
  ClientRecord rec;
  uint8_t octets[4] = {};
  const bool valid = address_text != nullptr && ip_from_string_strict(address_text, octets) == 0;
  rec.sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rec.sock < 0) {
    con_puts("Telnet Debug: Create socket error!\r");
    return -1;
  }
  const int one = 1;
  if (setsockopt(rec.sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
    con_printf("setsockopt error=%s\n", std::strerror(errno));
    close(rec.sock);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr.s_addr, octets, 4);
  int rc = -1;
  if (valid) {
    OsBlockingScope blocked;
    rc = connect(rec.sock, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    con_printf("Unable to connect to remote host (%s)\n\n", address_text != nullptr ? address_text : "");
    close(rec.sock);
    return -1;
  }
  rec.console_sock = console_socket_get();
  const sal_thread_t kb = sal_thread_create("handleconsole", kKeyboardStack, kThreadPriority, keyboard_thread, &rec);
  if (kb == SAL_THREAD_ERROR || kb == nullptr) rec.keyboard_done.store(true);
  run_session(rec);
  // The keyboard thread uses the record and the socket: both go only after it.
  shutdown(rec.sock, SHUT_RDWR);
  rec.stop.store(true);
  while (!rec.keyboard_done.load()) sal_usleep(10000);
  close(rec.sock);
  return 0;
}

int telnet_client_run(const char* address_text) { return telnet_client_run_port(address_text, 23); }
