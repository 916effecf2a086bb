// An IPv4 host socket owned for a scope (closed on every way out).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

class SocketFd {
 public:
  // type: SOCK_DGRAM, SOCK_RAW ...; fd() is negative when the socket could
  // not be made.
  explicit SocketFd(int type, int protocol = 0) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, protocol)) {}
  ~SocketFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};
