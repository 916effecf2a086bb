#include "platform/net/linux_netlink.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace linux_net {
namespace {

constexpr size_t kMsgSize = 512;

// NLMSG_OK without its comparison of the signed length with the unsigned
// message length: len stays signed, so that NLMSG_NEXT's step past the last
// (padded) message ends the walk.
bool message_fits(const nlmsghdr* h, int len) {
  return len >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<uint32_t>(len);
}

struct Request {
  nlmsghdr hdr;
  union {
    ifaddrmsg ifa;
    rtmsg rt;
  };
  char attrs[kMsgSize];
};

void add_attr(Request& r, uint16_t type, const void* data, size_t len) {
  const size_t off = NLMSG_ALIGN(r.hdr.nlmsg_len);
  auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&r) + off);
  rta->rta_type = type;
  rta->rta_len = static_cast<uint16_t>(RTA_LENGTH(len));
  std::memcpy(RTA_DATA(rta), data, len);
  r.hdr.nlmsg_len = static_cast<uint32_t>(off + RTA_ALIGN(rta->rta_len));
}

std::string err_text(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

// Sends the request and waits for its acknowledgement.
int transact(Request& r, std::string& why) {
  int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (s < 0) {
    why = err_text("netlink socket", errno);
    return -1;
  }
  r.hdr.nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
  r.hdr.nlmsg_seq = 1;
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  if (sendto(s, &r, r.hdr.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    why = err_text("netlink send", errno);
    close(s);
    return -1;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = err_text("netlink receive", errno);
      close(s);
      return -1;
    }
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); message_fits(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type != NLMSG_ERROR) continue;
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) break;
      const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      close(s);
      if (e->error == 0) return 0;
      why = err_text("netlink", -e->error);
      return -1;
    }
  }
}

int ifindex_of(const char* ifname, std::string& why) {
  unsigned idx = if_nametoindex(ifname);
  if (idx == 0) why = err_text(ifname, errno);
  return static_cast<int>(idx);
}

int addr_request(uint16_t type, uint16_t flags, const char* ifname, uint32_t addr, int prefix_len,
                 const uint32_t* broadcast, std::string& why) {
  int idx = ifindex_of(ifname, why);
  if (idx == 0) return -1;
  Request r{};
  r.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  r.hdr.nlmsg_type = type;
  r.hdr.nlmsg_flags = flags;
  r.ifa.ifa_family = AF_INET;
  r.ifa.ifa_prefixlen = static_cast<unsigned char>(prefix_len);
  r.ifa.ifa_index = static_cast<unsigned>(idx);
  add_attr(r, IFA_LOCAL, &addr, 4);
  add_attr(r, IFA_ADDRESS, &addr, 4);
  if (broadcast != nullptr) add_attr(r, IFA_BROADCAST, broadcast, 4);
  return transact(r, why);
}

}  // namespace

int link_updown(const char* ifname, bool up, std::string& why) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    why = err_text("socket", errno);
    return -1;
  }
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  int rc = ioctl(s, SIOCGIFFLAGS, &ifr);
  if (rc == 0) {
    if (up) {
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    } else {
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~(IFF_UP | IFF_RUNNING));
    }
    rc = ioctl(s, SIOCSIFFLAGS, &ifr);
  }
  if (rc != 0) why = err_text("SIOCSIFFLAGS", errno);
  close(s);
  return rc == 0 ? 0 : -1;
}

int addr_add(const char* ifname, uint32_t addr, int prefix_len, uint32_t broadcast, std::string& why) {
  return addr_request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, ifname, addr, prefix_len, &broadcast, why);
}

int addr_delete(const char* ifname, uint32_t addr, int prefix_len, std::string& why) {
  return addr_request(RTM_DELADDR, 0, ifname, addr, prefix_len, nullptr, why);
}

int default_route_set(const char* ifname, uint32_t gateway, std::string& why) {
  int idx = ifindex_of(ifname, why);
  if (idx == 0) return -1;
  Request r{};
  r.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  r.hdr.nlmsg_type = RTM_NEWROUTE;
  r.hdr.nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
  r.rt.rtm_family = AF_INET;
  r.rt.rtm_dst_len = 0;
  r.rt.rtm_table = RT_TABLE_MAIN;
  r.rt.rtm_protocol = RTPROT_STATIC;
  r.rt.rtm_scope = RT_SCOPE_UNIVERSE;
  r.rt.rtm_type = RTN_UNICAST;
  add_attr(r, RTA_GATEWAY, &gateway, 4);
  uint32_t oif = static_cast<uint32_t>(idx);
  add_attr(r, RTA_OIF, &oif, 4);
  return transact(r, why);
}

int sysctl_net_write(const char* path, const char* value) {
  if (path == nullptr || value == nullptr || std::strstr(path, "..") != nullptr) return -1;
  std::string full = std::string("/proc/sys/net/") + path;
  int fd = open(full.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const size_t len = std::strlen(value);
  const bool ok = write(fd, value, len) == static_cast<ssize_t>(len);
  close(fd);
  return ok ? 0 : -1;
}

}  // namespace linux_net
