#include "core/net/tftp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/net/socket_fd.h"
#include "core/proto/byte_order.h"
#include "platform/clock/clock.h"
#include "platform/os/con_frame.h"
#include "platform/os/os.h"
#include "platform/os/os_fd.h"
#include "platform/os/printf.h"

namespace {

constexpr uint16_t kOpReadRequest = 1;
constexpr uint16_t kOpWriteRequest = 2;
constexpr uint16_t kOpData = 3;
constexpr uint16_t kOpAck = 4;
constexpr uint16_t kOpError = 5;
constexpr size_t kHeaderSize = 4;
constexpr size_t kReceiveBufferSize = 600;
// A request must fit one packet of the protocol.
constexpr size_t kRequestMax = kHeaderSize + kTftpBlockSize;
constexpr char kMode[] = "octet";

// One transfer's socket and peer. The request goes to the server's given
// port; the first reply from the server's address fixes the port that the
// server chose for the transfer, and from then on only packets from that
// address and port are taken (anything else may be stray or forged).
class Transfer {
 public:
  explicit Transfer(const sockaddr_in& server) : peer_(server) {}

  bool open_socket() const { return sock_.fd() >= 0; }
  bool bind_any() const {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    return ::bind(sock_.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }

  // Sends a packet and starts the wait for its answer.
  bool send(const uint8_t* p, size_t n) {
    deadline_ = clk_deadline_after_us(kTftpWaitUs);
    ssize_t rv;
    do {
      rv = ::sendto(sock_.fd(), p, n, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    } while (rv < 0 && errno == EINTR);
    return rv == static_cast<ssize_t>(n);
  }
  bool send_ack(uint16_t block) {
    std::array<uint8_t, kHeaderSize> ack;
    put16(ack.data(), kOpAck);
    put16(ack.data() + 2, block);
    return send(ack.data(), ack.size());
  }

  enum class Wait { kPacket, kTimeout, kFailed };
  // Waits for a packet of this transfer until the wait started by the last
  // send ends; packets that are ignored do not lengthen it.
  Wait wait() {
    for (;;) {
      const uint64_t now = clk_now_us();
      const int rv = os_fd_wait_readable(
          sock_.fd(), deadline_ > now ? static_cast<int64_t>(deadline_ - now) : 0);
      if (rv == 0) return Wait::kTimeout;
      if (rv < 0) return Wait::kFailed;
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      // MSG_TRUNC: the length of an oversized datagram is its real one.
      const ssize_t n = ::recvfrom(sock_.fd(), rx_.data(), rx_.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Wait::kFailed;
      }
      if (from_len < sizeof from || from.sin_family != AF_INET) continue;
      if (from.sin_addr.s_addr != peer_.sin_addr.s_addr) continue;
      if (latched_ && from.sin_port != peer_.sin_port) continue;
      if (static_cast<size_t>(n) < kHeaderSize) continue;
      if (!latched_) {
        peer_.sin_port = from.sin_port;
        latched_ = true;
      }
      rx_len_ = static_cast<size_t>(n);
      return Wait::kPacket;
    }
  }

  // What the buffer holds of the packet, and the packet's real length.
  std::span<const uint8_t> held() const { return {rx_.data(), std::min(rx_len_, rx_.size())}; }
  size_t wire_len() const { return rx_len_; }

 private:
  SocketFd sock_{SOCK_DGRAM};
  sockaddr_in peer_;
  bool latched_ = false;
  uint64_t deadline_ = 0;
  std::array<uint8_t, kReceiveBufferSize> rx_{};
  size_t rx_len_ = 0;
};

// Opcode, file name, NUL, mode, NUL. False when the name does not fit.
bool build_request(uint16_t opcode, const char* file, std::array<uint8_t, kRequestMax>& out,
                   size_t& len) {
  if (file == nullptr) return false;
  const size_t name_len = std::strlen(file);
  len = 2 + name_len + 1 + sizeof kMode;
  if (len > out.size()) return false;
  put16(out.data(), opcode);
  std::memcpy(out.data() + 2, file, name_len + 1);
  std::memcpy(out.data() + 2 + name_len + 1, kMode, sizeof kMode);
  return true;
}

}  // namespace

int tftp_read_step(TftpReadState& st, std::span<const uint8_t> held, size_t wire_len, uint8_t* buffer, size_t room,
                   uint32_t* error) {
  if (held.size() < kHeaderSize || wire_len < held.size()) {
    *error = kTftpErrUnexpected;
    return -1;
  }
  const uint16_t opcode = be16(held.data());
  if (opcode == kOpError) {
    con_puts("error");
    *error = kTftpErrServer;
    return -1;
  }
  const size_t len = wire_len - kHeaderSize;
  // A data packet never carries more than a block, nor more than arrived.
  if (opcode != kOpData || len > kTftpBlockSize || len > held.size() - kHeaderSize) {
    *error = kTftpErrUnexpected;
    return -1;
  }
  const bool fresh = be16(held.data() + 2) == st.expected;
  if (fresh) {
    if (len > room - std::min(room, st.total)) {
      if (room > st.total) std::memcpy(buffer + st.total, held.data() + kHeaderSize, room - st.total);
      *error = kTftpErrTooLarge;
      return -1;
    }
    if (len > 0) std::memcpy(buffer + st.total, held.data() + kHeaderSize, len);
    st.total += len;
    st.last = st.expected;
    ++st.expected;  // 65535 wraps to 0
    st.got_data = true;
  }
  // A repeated block is acknowledged again: our acknowledgement was lost.
  return fresh && len < kTftpBlockSize ? 1 : 0;
}

uint32_t tftp_ack_check(std::span<const uint8_t> held, int32_t block, uint16_t* acked) {
  if (held.size() < kHeaderSize) return kTftpErrUnexpected;
  const uint16_t opcode = be16(held.data());
  if (opcode == kOpError) return kTftpErrServer;
  if (opcode != kOpAck) return kTftpErrUnexpected;
  *acked = be16(held.data() + 2);
  return block < 0 || *acked == block ? 0 : 1;
}

int32_t tftp_get(const char* file, const struct sockaddr_in* server, uint8_t* buffer, uint32_t size,
                 uint32_t /*ignored*/, uint32_t* error) {
  uint32_t unused_error = 0;
  if (error == nullptr) error = &unused_error;
  *error = 0;
  auto fail = [error](uint32_t code) {
    *error = code;
    return -1;
  };
  std::array<uint8_t, kRequestMax> request;
  size_t request_len = 0;
  if (server == nullptr || !build_request(kOpReadRequest, file, request, request_len))
    return fail(kTftpErrSocket);
  // The count is returned as a signed number.
  const size_t room = buffer == nullptr ? 0 : std::min<size_t>(size, INT32_MAX);

  Transfer t(*server);
  if (!t.open_socket()) {
    con_puts("socket error");
    return fail(kTftpErrSocket);
  }
  if (!t.bind_any()) {
    con_puts("bind erro");
    return fail(kTftpErrSocket);
  }
  if (!t.send(request.data(), request_len)) {
    con_puts("sendto error");
    return fail(kTftpErrSocket);
  }

  TftpReadState st;
  uint32_t timeouts = 0;
  for (;;) {
    const Transfer::Wait w = t.wait();
    if (w == Transfer::Wait::kTimeout) {
      ++timeouts;
      if (!st.got_data || timeouts > kTftpMaxTimeouts) {
        con_puts("tftp timeout");
        return fail(kTftpErrTimeout);
      }
      if (!t.send_ack(st.last)) {
        con_puts("send ack fail");
        return fail(kTftpErrSocket);
      }
      continue;
    }
    if (w == Transfer::Wait::kFailed) return fail(kTftpErrSocket);
    uint32_t code = 0;
    const int step = tftp_read_step(st, t.held(), t.wire_len(), buffer, room, &code);
    if (step < 0) return fail(code);
    if (!t.send_ack(st.last)) return fail(kTftpErrSocket);
    if (step == 1) return static_cast<int32_t>(st.total);
  }
}

int32_t tftp_put(const char* file, const struct sockaddr_in* server, const uint8_t* data,
                 uint32_t length, uint32_t /*ignored*/, uint32_t* error) {
  uint32_t unused_error = 0;
  if (error == nullptr) error = &unused_error;
  *error = 0;
  auto fail = [error](uint32_t code) {
    *error = code;
    return -1;
  };
  std::array<uint8_t, kRequestMax> request;
  size_t request_len = 0;
  if (server == nullptr || (data == nullptr && length > 0) || length > INT32_MAX ||
      !build_request(kOpWriteRequest, file, request, request_len))
    return fail(kTftpErrSocket);

  // The local port is the system's choice (random), not a predictable one:
  // it is the only thing that keeps others from answering in the server's
  // name before the transfer port is known.
  Transfer t(*server);
  if (!t.open_socket() || !t.bind_any()) return fail(kTftpErrSocket);
  if (!t.send(request.data(), request_len)) return fail(kTftpErrSocket);

  uint32_t timeouts = 0;
  // Waits for the acknowledgement of the packet just sent (its block number
  // when block >= 0), re-sending it at each time-out. Returns 0 or the error.
  auto await_ack = [&](const uint8_t* packet, size_t packet_len, int32_t block) -> uint32_t {
    for (;;) {
      const Transfer::Wait w = t.wait();
      if (w == Transfer::Wait::kTimeout) {
        if (++timeouts > kTftpMaxTimeouts) return kTftpErrTimeout;
        if (!t.send(packet, packet_len)) return kTftpErrSocket;
        continue;
      }
      if (w == Transfer::Wait::kFailed) return kTftpErrSocket;
      uint16_t acked = 0;
      const uint32_t rc = tftp_ack_check(t.held(), block, &acked);
      if (rc != 1) return rc;
      {
        // A server (or anyone who found the transfer's port) may repeat
        // stale acknowledgements at any rate: the line is limited as the
        // lines of frames from the network are.
        ConFrameScope from_network;
        con_printf("Send block #%d, got ACK for #%d\n", static_cast<int>(block), static_cast<int>(acked));
      }
      // A stale acknowledgement is not answered with a re-send: doing so
      // doubles every later block for the rest of the transfer (the
      // "sorcerer's apprentice" fault, RFC 1123 4.2.3.1). The time-out
      // re-sends when the block was really lost.
    }
  };
  if (uint32_t rc = await_ack(request.data(), request_len, -1); rc != 0) return fail(rc);

  std::array<uint8_t, kHeaderSize + kTftpBlockSize> packet;
  uint16_t block = 1;
  size_t sent = 0;
  for (;;) {
    const size_t chunk = std::min<size_t>(kTftpBlockSize, length - sent);
    put16(packet.data(), kOpData);
    put16(packet.data() + 2, block);
    if (chunk > 0) std::memcpy(packet.data() + kHeaderSize, data + sent, chunk);
    const size_t packet_len = kHeaderSize + chunk;
    if (!t.send(packet.data(), packet_len)) return fail(kTftpErrSocket);
    if (uint32_t rc = await_ack(packet.data(), packet_len, block); rc != 0) return fail(rc);
    sent += chunk;
    ++block;  // 65535 wraps to 0
    // A file of whole blocks ends with an empty one.
    if (chunk < kTftpBlockSize) return static_cast<int32_t>(length);
  }
}
