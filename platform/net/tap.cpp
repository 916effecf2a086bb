#include "platform/net/tap.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/os.h"

namespace {

constexpr int kReaderPriority = 7;
constexpr size_t kReaderStack = 65536;
// Larger than any frame the interface's MTU lets the kernel send.
constexpr size_t kReadBuffer = 65536;

int set_hwaddr(const std::string& ifname, const uint8_t mac[6]) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname.c_str());
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  std::memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
  int rc = ioctl(s, SIOCSIFHWADDR, &ifr);
  close(s);
  return rc == 0 ? 0 : -1;
}

// The switch manages IPv4 only; keep the kernel's IPv6 chatter off the wire.
void disable_ipv6(const std::string& ifname) {
  const std::string path = "/proc/sys/net/ipv6/conf/" + ifname + "/disable_ipv6";
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = ::write(fd, "1", 1);
  (void)n;
  close(fd);
}

}  // namespace

int TapInterface::open(const char* ifname, const uint8_t mac[6], FrameFn fn, std::string& why) {
  if (ifname == nullptr || std::strlen(ifname) >= IFNAMSIZ || fn == nullptr) {
    why = "bad interface name";
    return -1;
  }
  int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("/dev/net/tun: ") + std::strerror(errno);
    return -1;
  }
  ifreq ifr{};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
    why = std::string("TUNSETIFF: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  ifname_ = ifname;
  fn_ = fn;
  fd_ = fd;
  if (set_hwaddr(ifname_, mac) != 0) {
    why = std::string("SIOCSIFHWADDR: ") + std::strerror(errno);
    // The interface still works with the kernel's random address.
  }
  disable_ipv6(ifname_);
  OsThread* t = os_thread_create("tap rx", kReaderPriority, kReaderStack, reader_entry, this);
  if (t == nullptr) {
    why = "no reader thread";
    return -1;
  }
  os_thread_resume(t);
  return 0;
}

bool TapInterface::write(const uint8_t* frame, size_t len) {
  std::lock_guard<std::mutex> lk(write_mu_);
  if (fd_ < 0 || frame == nullptr || len == 0) return false;
  return ::write(fd_, frame, len) == static_cast<ssize_t>(len);
}

int TapInterface::set_mac(const uint8_t mac[6]) {
  if (fd_ < 0) return -1;
  return set_hwaddr(ifname_, mac);
}

void TapInterface::reader_entry(void* arg) { static_cast<TapInterface*>(arg)->reader(); }

void TapInterface::reader() {
  std::vector<uint8_t> buf(kReadBuffer);
  for (;;) {
    ssize_t n;
    {
      OsBlockingScope blocked;
      n = ::read(fd_, buf.data(), buf.size());
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    if (n > 0) fn_(ifname_.c_str(), buf.data(), static_cast<size_t>(n));
  }
}
