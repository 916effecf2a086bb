// A RADIUS server on loopback that a test plays: it reads the requests and
// sends answers signed the way a real server signs them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "auth/radius/rad_md5.h"

namespace testsupport {

// A signed answer of `code` to `request`: the attributes, then (when ma) a
// Message-Authenticator, then the Response Authenticator.
inline std::vector<uint8_t> radius_response(uint8_t code, const std::vector<uint8_t>& request,
                                            const std::string& secret, std::vector<uint8_t> attrs, bool ma,
                                            uint8_t id_delta = 0) {
  std::vector<uint8_t> p;
  p.reserve(20 + attrs.size());
  p.assign({code, static_cast<uint8_t>(request[1] + id_delta), 0, 0});
  p.insert(p.end(), request.begin() + 4, request.begin() + 20);
  p.insert(p.end(), attrs.begin(), attrs.end());
  size_t ma_at = 0;
  if (ma) {
    p.push_back(80);
    p.push_back(18);
    ma_at = p.size();
    p.insert(p.end(), 16, 0);
  }
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  if (ma) {
    unsigned int l = 16;
    HMAC(EVP_md5(), secret.data(), static_cast<int>(secret.size()), p.data(), p.size(), p.data() + ma_at, &l);
  }
  std::vector<uint8_t> all = p;
  all.insert(all.end(), secret.begin(), secret.end());
  uint8_t d[16];
  rad_md5(d, all.data(), all.size());
  std::memcpy(p.data() + 4, d, 16);
  return p;
}

struct FakeRadiusServer {
  int fd = -1;
  uint16_t port = 0;
  sockaddr_in last_from{};  // where the last request came from

  explicit FakeRadiusServer(int receive_timeout_s = 2) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    port = ntohs(a.sin_port);
    timeval tv{receive_timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~FakeRadiusServer() { ::close(fd); }
  FakeRadiusServer(const FakeRadiusServer&) = delete;
  FakeRadiusServer& operator=(const FakeRadiusServer&) = delete;

  // A datagram is waiting (not read).
  bool has_datagram() const {
    uint8_t b;
    return ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
  }

  // The next request (empty on time-out); `from` gets its sender when given.
  std::vector<uint8_t> receive(sockaddr_in* from = nullptr) {
    uint8_t b[4096];
    socklen_t l = sizeof last_from;
    const ssize_t n = ::recvfrom(fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&last_from), &l);
    if (from) *from = last_from;
    return n < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(b, b + n);
  }
  void send(const std::vector<uint8_t>& p, const sockaddr_in& to) const {
    ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

}  // namespace testsupport
