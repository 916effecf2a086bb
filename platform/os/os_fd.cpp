#include "platform/os/os_fd.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/os/os.h"

namespace {
// Under manual time nothing wakes a host poll when the clock moves, so the
// wait looks at the clock between short host polls. In real time the slices
// only bound how late a switch to manual time is noticed.
constexpr int kManualSliceMs = 2;
constexpr uint64_t kRealSliceUs = 500000;
}  // namespace

namespace {

// Waits until deadline (platform clock) for events on fd.
int wait_until(int fd, short events, uint64_t deadline) {
  if (fd < 0) return -1;
  for (;;) {
    const uint64_t now = clk_now_us();
    int slice_ms = 0;
    if (now < deadline) {
      if (clk_is_manual()) {
        slice_ms = kManualSliceMs;
      } else {
        uint64_t left = deadline - now;
        if (left > kRealSliceUs) left = kRealSliceUs;
        slice_ms = static_cast<int>((left + 999) / 1000);
      }
    }
    struct pollfd p = {fd, events, 0};
    int rv;
    {
      OsBlockingScope blocked;
      rv = ::poll(&p, 1, slice_ms);
    }
    if (rv > 0) return (p.revents & POLLNVAL) != 0 ? -1 : 1;
    if (rv < 0 && errno != EINTR) return -1;
    if (clk_now_us() >= deadline) return 0;
  }
}

int wait_for(int fd, short events, int64_t timeout_us) {
  if (fd < 0) return -1;
  return wait_until(fd, events,
                    timeout_us < 0 ? kClkForever : clk_deadline_after_us(static_cast<uint64_t>(timeout_us)));
}

}  // namespace

int os_fd_wait_readable(int fd, int64_t timeout_us) { return wait_for(fd, POLLIN, timeout_us); }

int os_fd_wait_writable(int fd, int64_t timeout_us) { return wait_for(fd, POLLOUT, timeout_us); }

// Only the end of the peer's input counts: bytes it sends meanwhile stay for
// whoever reads the socket.
int os_fd_wait_hangup(int fd, uint64_t until_us) { return wait_until(fd, POLLRDHUP, until_us); }

void os_fd_finish_sending(int sock, int64_t drain_us) {
  ::shutdown(sock, SHUT_WR);
  const uint64_t deadline = clk_deadline_after_us(static_cast<uint64_t>(drain_us));
  uint8_t junk[256];
  while (clk_now_us() < deadline) {
    if (os_fd_wait_readable(sock, static_cast<int64_t>(deadline - clk_now_us())) != 1) break;
    ssize_t n;
    {
      OsBlockingScope blocked;
      n = ::recv(sock, junk, sizeof junk, MSG_DONTWAIT);
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
}

bool os_fd_heard(int fd, uint64_t* ago_us) {
  if (fd < 0) return false;
  tcp_info info{};
  socklen_t len = sizeof info;
  // A kernel older than the byte counts fills less: nothing heard then.
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received || info.tcpi_bytes_received == 0)
    return false;
  if (ago_us != nullptr) *ago_us = uint64_t{info.tcpi_last_data_recv} * 1000;
  return true;
}

bool os_fd_quiet(int fd, uint64_t* ago_us) {
  if (fd < 0) return false;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
    return false;
  if (ago_us != nullptr) *ago_us = uint64_t{std::min(info.tcpi_last_data_recv, info.tcpi_last_data_sent)} * 1000;
  return true;
}

bool os_fd_peer_gone(int fd) {
  if (fd < 0) return true;
  struct pollfd p = {fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  int unread = 0;
  return (p.revents & POLLRDHUP) != 0 && ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
}
