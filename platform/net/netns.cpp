#include "platform/net/netns.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

#include "platform/net/linux_netlink.h"

namespace {
constexpr size_t kMaxName = 64;
}

bool net_netns_name_valid(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

int net_netns_enter(const std::string& name, std::string& why) {
  if (!net_netns_name_valid(name)) {
    why = "bad namespace name";
    return -1;
  }
  const std::string path = "/run/netns/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno) + " (make it with: ip netns add " + name + ")";
    return -1;
  }
  if (setns(fd, CLONE_NEWNET) != 0) {
    why = std::string("setns: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  close(fd);
  // Services and the SSH server's inner connection use the loopback.
  if (linux_net::link_updown("lo", true, why) != 0) return -1;
  return 0;
}
