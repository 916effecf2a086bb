#include "core/upnp/upnp_lib.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <net/if.h>
#include <linux/filter.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <upnp/upnp.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log/event_log.h"
#include "core/upnp/ssdp.h"

namespace {

// The library starts on an interface that has just come up: its IPv6 link
// address may still be tentative, and the web server may still be taking the
// new address. Both settle within a few seconds.
constexpr int kInitTries = 20;
constexpr int kRegisterTries = 10;
constexpr auto kRetryPause = std::chrono::milliseconds(250);
constexpr const char* kLibraryHost = "127.0.0.1";

std::mutex g_lib_lock;
std::atomic<int32_t> g_ssdp_sock{-1};
int g_handle = -1;
char g_ifname[16] = "";

bool g_broken = false;

// The interface exists, is up, holds an IPv4 address, and none of its IPv6
// addresses is still tentative (the library binds them all); waits a few
// seconds for the last.
bool interface_ready(const char* ifname) {
  const unsigned index = if_nametoindex(ifname);
  if (index == 0) return false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool v4 = false;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next)
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && std::strcmp(a->ifa_name, ifname) == 0 &&
        (a->ifa_flags & IFF_UP) != 0)
      v4 = true;
  freeifaddrs(list);
  if (!v4) return false;
  for (int k = 0; k < kInitTries; ++k) {
    bool tentative = false;
    if (FILE* f = std::fopen("/proc/net/if_inet6", "r")) {
      char addr[40], name[20];
      unsigned idx = 0, plen = 0, scope = 0, flags = 0;
      while (std::fscanf(f, "%39s %x %x %x %x %19s", addr, &idx, &plen, &scope, &flags, name) == 6)
        if (idx == index && (flags & IFA_F_TENTATIVE) != 0) tentative = true;
      std::fclose(f);
    }
    if (!tentative) return true;
    std::this_thread::sleep_for(kRetryPause);
  }
  return false;
}

int device_callback(Upnp_EventType, const void*, void*) {
  event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s: DUMMY CALLBACK CALLED: EVENT NOT HANDLED\n", "FL_UPNP_DeviceCallback");
  return 0;
}

uint16_t ssdp_port_of(int fd, int* family) {
  int type = 0;
  socklen_t tl = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0 || type != SOCK_DGRAM) return 0;
  sockaddr_storage a{};
  socklen_t al = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al) != 0) return 0;
  *family = a.ss_family;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

// The library's SSDP listeners (UDP sockets on port 1900 that it opened while
// starting) get a filter that takes no datagram: searches are answered by
// the service's sender alone, with its TTL, copies and send switch. Answers
// the IPv4 one, -1 when none was found.
int silence_library_ssdp() {
  static const std::array<sock_filter, 1> kDropAll{{BPF_STMT(BPF_RET | BPF_K, 0)}};
  sock_fprog prog{};
  prog.len = kDropAll.size();
  prog.filter = const_cast<sock_filter*>(kDropAll.data());
  int v4 = -1;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  const int own = dirfd(d);
  while (const dirent* e = readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    int family = 0;
    if (ssdp_port_of(static_cast<int>(fd), &family) != kSsdpPort) continue;
    if (setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0) continue;
    if (family == AF_INET) v4 = static_cast<int>(fd);
  }
  closedir(d);
  return v4;
}

}  // namespace

int ssdp_route_set(int sock, uint32_t add) {
  rtentry rt{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
  dst->sin_family = AF_INET;
  inet_pton(AF_INET, kSsdpGroup, &dst->sin_addr);
  auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
  mask->sin_family = AF_INET;
  mask->sin_addr.s_addr = htonl(0xffffffffu);
  reinterpret_cast<sockaddr_in*>(&rt.rt_gateway)->sin_family = AF_INET;
  // The group is reached on the link itself: a route through the switch's
  // own address as gateway is refused by the stack.
  rt.rt_flags = add != 0 ? static_cast<unsigned short>(RTF_UP | RTF_HOST) : static_cast<unsigned short>(RTF_HOST);
  char dev[sizeof g_ifname];
  std::snprintf(dev, sizeof dev, "%s", g_ifname);
  rt.rt_dev = dev;
  if (add != 0) {
    if (ioctl(sock, SIOCADDRT, &rt) != 0 && errno != EEXIST) {
      event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s", "Cannot add SSDP route\n");
      return kUpnpLibInternalError;
    }
    return 0;
  }
  if (ioctl(sock, SIOCDELRT, &rt) != 0)
    event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s", "Couldnot delete SSDP route - IOCTL failure orinterface not present\n");
  return 0;
}

void ssdp_recv_socket_get(int32_t* out) {
  if (out != nullptr) *out = g_ssdp_sock.load();
}

int upnp_lib_start(const char* ifname, const char* url, int* handle) {
  if (ifname == nullptr || url == nullptr || handle == nullptr) return UPNP_E_INVALID_PARAM;
  std::lock_guard lk(g_lib_lock);
  std::snprintf(g_ifname, sizeof g_ifname, "%s", ifname);
  // A failed start leaves the library's thread pools half set up, and a
  // second start over them hangs: the library is started only on an
  // interface that is ready, and never again after a failure.
  if (g_broken) return UPNP_E_INIT_FAILED;
  if (!interface_ready(g_ifname)) return UPNP_E_INVALID_INTERFACE;
  // The library's mini server takes a port of its own (49152 and up) on the
  // loopback address: our web server serves the descriptions on port 80,
  // and nothing of the library's server is for the network (it would answer
  // anyone, past the access list, with the host's kernel version).
  int rc = UpnpInit(kLibraryHost, 0);
  if (rc == UPNP_E_INIT) {  // left started: finish it and start afresh
    UpnpFinish();
    rc = UpnpInit(kLibraryHost, 0);
  }
  if (rc != UPNP_E_SUCCESS) {
    g_broken = true;
    return rc;
  }
  const int ssdp = silence_library_ssdp();
  if (ssdp < 0 || ssdp_route_set(ssdp, 1) != 0) {
    UpnpFinish();
    return ssdp < 0 ? UPNP_E_OUTOF_SOCKET : kUpnpLibInternalError;
  }
  g_ssdp_sock.store(ssdp);
  UpnpDevice_Handle h = -1;
  for (int k = 0; k < kRegisterTries; ++k) {
    rc = UpnpRegisterRootDevice(url, device_callback, nullptr, &h);
    if (rc == UPNP_E_SUCCESS) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  if (rc != UPNP_E_SUCCESS) {
    ssdp_route_set(ssdp, 0);
    g_ssdp_sock.store(-1);
    UpnpFinish();
    return rc;
  }
  g_handle = h;
  *handle = h;
  return 0;
}

int upnp_lib_stop(int handle) {
  std::lock_guard lk(g_lib_lock);
  int result = 0;
  if (handle >= 0 && handle == g_handle) {
    const int rc = UpnpUnRegisterRootDevice(handle);
    if (rc != UPNP_E_SUCCESS) result = rc;
  }
  g_handle = -1;
  const int32_t ssdp = g_ssdp_sock.exchange(-1);
  if (ssdp >= 0) ssdp_route_set(ssdp, 0);
  const int rc = UpnpFinish();
  if (rc != UPNP_E_SUCCESS && result == 0) result = rc;
  return result;
}

int upnp_lib_update_host(int handle, const char* address) {
  std::lock_guard lk(g_lib_lock);
  if (handle < 0 || handle != g_handle || address == nullptr) {
    event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s", "Invalid handle passed as parameter");
    return kUpnpLibInvalidHandle;
  }
  const int32_t ssdp = g_ssdp_sock.load();
  if (ssdp < 0) {
    event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s", "SSDP recv socket not proper");
    return -1;
  }
  const int rc = ssdp_route_set(ssdp, 1);
  if (rc != 0) event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s", "Route addition failed");
  return rc;
}
