#include "core/upnp/upnp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/config/boot_settings.h"
#include "core/config/config_item.h"
#include "core/log/event_log.h"
#include "core/net/netif.h"
#include "core/net/service_listener.h"
#include "core/upnp/ssdp.h"
#include "core/upnp/ssdp_guard.h"
#include "core/upnp/upnp_lib.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os_fd.h"

namespace {

constexpr const char* kIfName = "eth1";
constexpr uint32_t kItemVersion = 1;
constexpr uint32_t kExpMin = 1800;
constexpr uint32_t kTtlMax = 255;
constexpr int kThreadStack = 32768;
constexpr int kThreadPriority = 6;
// The longest the device loop waits without a look at its flags.
constexpr uint64_t kLoopWaitUs = 100000;
// Datagrams read from one socket in one pass of the device loop, so that the
// copies due are sent between the reads of a burst.
constexpr int kReadsPerPass = 32;
// Room in the send queue that searches leave to the announcements.
constexpr size_t kAnnounceReserve = 8;
constexpr uint32_t kCopiesMax = 3;
// An answer to a source that does not answer ARP (a forged one) waits in the
// kernel's neighbour queue until the resolution gives up (3 probes a second
// apart), counted against its socket's send buffer all that time. The buffer
// holds all the rates let through meanwhile (the total burst and 3 s of the
// total rate, each answer of up to every entry in up to 3 copies, some 2 KB
// each as the kernel counts them): a flood of such searches never leaves a
// control point's answer without room.
constexpr uint64_t kResolveUs = 3000000;
constexpr int kSendBuffer =
    static_cast<int>((kSsdpTotalBurst + kResolveUs / kSsdpTotalIntervalUs) * kSsdpEntries * kCopiesMax * 2048);

// "UPNP_LOCK": the settings and the start/stop sequence.
std::mutex g_lock;
std::atomic<uint32_t> g_state{0};
std::atomic<uint32_t> g_exp{1800};
std::atomic<uint32_t> g_ttl{4};
std::atomic<uint32_t> g_copies{2};
std::atomic<uint32_t> g_in_progress{0};
std::atomic<uint32_t> g_pending{0};
std::atomic<uint32_t> g_send{0};
// The library's root-device handle, -1 when none.
std::atomic<int> g_handle{-1};

// The management address the device advertises, with its mask; bumping the
// generation makes the device thread take the new one.
std::mutex g_host_lock;
std::string g_host;
std::string g_mask;
std::atomic<uint32_t> g_host_gen{0};

// The device thread: its start result and its end.
std::mutex g_run_lock;
std::condition_variable g_run_cv;
bool g_alive = false;
bool g_stop = false;
int g_start_result = -1;  // -1 not yet, 0 failed, 1 registered

// Ends the device loop's wait at once: a stop, or a new address to take.
int wake_fd() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void wake_device() {
  const uint64_t one = 1;
  if (wake_fd() >= 0) (void)!write(wake_fd(), &one, sizeof one);
}

void trace(const char* fmt, const char* fn) { event_logf(LOG_DEBUG, LOGMOD_UPNP, fmt, fn); }
void fault(const char* fmt, const char* fn) { event_logf(LOG_ERROR, LOGMOD_UPNP, fmt, fn); }

std::string host_address() {
  std::lock_guard lk(g_host_lock);
  return g_host;
}

void set_host(const char* address, const char* netmask) {
  {
    std::lock_guard lk(g_host_lock);
    g_host = address != nullptr ? address : "";
    g_mask = netmask != nullptr ? netmask : "";
  }
  g_host_gen.fetch_add(1);
  wake_device();
}

// The description URL for a management address. Beside other programs the
// web server listens on the loopback address with the service offset.
std::string description_url(const std::string& host) {
  const char* bind = service_bind_address();
  char url[200];
  std::snprintf(url, sizeof url, "http://%s:%u/%s", bind[0] != '\0' ? bind : host.c_str(),
                static_cast<unsigned>(service_port_number(80)), kUpnpDescription);
  return url;
}

bool host_mode() { return service_bind_address()[0] != '\0'; }

// Who may search: the hosts of the management network; beside other
// programs, where the sender listens on the loopback address, this host
// alone. An address without a usable mask answers nobody.
SsdpSubnet host_subnet() {
  SsdpSubnet net;
  if (host_mode()) {
    net.loopback_only = true;
    return net;
  }
  std::lock_guard lk(g_host_lock);
  ssdp_subnet_from_text(g_host.c_str(), g_mask.c_str(), &net);
  return net;
}

// The sender's SSDP sockets. In lab mode: port 1900 on any address joined
// to the SSDP group on the management address (searches sent to the group),
// and port 1900 on the management address itself (searches sent to the
// switch directly; the more specific binding takes them ahead of any other
// listener of the port), which also sends the announcements to the group, so
// that the switch holds no other port on the management network. Beside
// other programs: the loopback address with the service offset, where
// searches come by unicast. A search is answered from the socket it came in
// on, so that the answer comes from the port the control point sent to.
enum : int { kViaGroup = 0, kViaDirect = 1, kViaMulticast = 2, kWake = 3 };

struct SsdpSockets {
  int group = -1;
  int direct = -1;
  bool open() const { return group >= 0; }
  int fd(int via) const { return via == kViaGroup ? group : direct; }
  void close_all() {
    for (int* fd : {&group, &direct}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
};

int udp_1900(in_addr local) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Past the system's cap where the switch may (it runs with CAP_NET_ADMIN).
  if (setsockopt(s, SOL_SOCKET, SO_SNDBUFFORCE, &kSendBuffer, sizeof kSendBuffer) != 0)
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kSsdpPort);
  a.sin_addr = local;
  if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

SsdpSockets open_ssdp_sockets(const std::string& host) {
  SsdpSockets out;
  if (host_mode()) {
    ServicePort sp{"upnp", LOGMOD_UPNP, kSsdpPort};
    out.group = service_udp_bind(sp);
    return out;
  }
  in_addr local{};
  if (inet_pton(AF_INET, host.c_str(), &local) != 1) return out;
  in_addr any{};
  any.s_addr = htonl(INADDR_ANY);
  out.group = udp_1900(any);
  if (out.group < 0) return out;
  ip_mreq m{};
  inet_pton(AF_INET, kSsdpGroup, &m.imr_multiaddr);
  m.imr_interface = local;
  if (setsockopt(out.group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
    out.close_all();
    return out;
  }
  out.direct = udp_1900(local);
  if (out.direct >= 0) setsockopt(out.direct, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
  return out;
}

// Sends each message copy-count times, 100 ms apart, to dest; nothing while
// the send switch is off. A multicast goes out on the management address
// with the configured TTL. For the bye-bye, which must be on the wire before
// its caller goes on; the device thread queues its messages instead.
void send_messages(const std::vector<std::string>& msgs, const sockaddr_in& dest) {
  if (FL_UPNP_GetSendAvt() != 1) return;
  const bool multicast = IN_MULTICAST(ntohl(dest.sin_addr.s_addr));
  if (multicast && host_mode()) return;  // no group to send to beside other programs
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  in_addr local{};
  if (inet_pton(AF_INET, host_address().c_str(), &local) == 1)
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
  const int ttl = static_cast<int>(FL_UPNP_GetTTL());
  setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  const uint32_t copies = FL_UPNP_GetNumPkts();
  for (const auto& m : msgs) {
    for (uint32_t k = 0; k < copies; ++k) {
      if (sendto(s, m.data(), m.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&dest), sizeof dest) < 0)
        std::fprintf(stderr, "%s: %s\n", "SendTo Failed", std::strerror(errno));
      clk_sleep_us(kSsdpCopyGapUs);
    }
  }
  shutdown(s, SHUT_RDWR);
  close(s);
}

sockaddr_in group_address() {
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(kSsdpPort);
  inet_pton(AF_INET, kSsdpGroup, &d.sin_addr);
  return d;
}

// The device thread's side: the sockets and the wait on them, who may
// search, how often, and the copies waiting to go out.
struct Responder {
  SsdpSockets socks;
  SsdpSubnet subnet;
  SsdpRateLimit limit;
  SsdpQueue queue;
  int ready = -1;  // epoll set of the sockets and the wake-up

  Responder() {
    ready = epoll_create1(EPOLL_CLOEXEC);
    watch(wake_fd(), kWake);
  }
  ~Responder() {
    socks.close_all();
    if (ready >= 0) close(ready);
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void watch(int fd, int tag) {
    if (ready < 0 || fd < 0) return;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = static_cast<uint32_t>(tag);
    epoll_ctl(ready, EPOLL_CTL_ADD, fd, &e);
  }

  void reopen(const std::string& host) {
    socks.close_all();
    queue.clear();
    limit.clear();
    if (!host.empty()) socks = open_ssdp_sockets(host);
    watch(socks.group, kViaGroup);
    watch(socks.direct, kViaDirect);
    subnet = host_subnet();
  }
};

void advertise(Responder& r, const std::string& url) {
  if (host_mode() || r.socks.direct < 0) return;  // no group to send to beside other programs
  std::vector<std::string> msgs;
  for (const auto& e : ssdp_entries()) msgs.push_back(ssdp_alive(e, url, FL_UPNP_GetAdvtExpTime()));
  const uint64_t now = clk_now_us();
  r.queue.add(msgs, group_address(), kViaMulticast, FL_UPNP_GetNumPkts(), now, UINT64_MAX);
}

void byebye() {
  std::vector<std::string> msgs;
  for (const auto& e : ssdp_entries()) msgs.push_back(ssdp_byebye(e));
  send_messages(msgs, group_address());
}

// The entries a search target asks for, one bit each in the order of
// ssdp_entries().
uint32_t entries_asked(std::string_view target) {
  const std::vector<SsdpEntry> all = ssdp_entries();
  uint32_t mask = 0;
  for (const auto& m : ssdp_matches(target))
    for (size_t i = 0; i < all.size() && i < 32; ++i)
      if (all[i].type == m.type && all[i].usn == m.usn) mask |= 1u << i;
  return mask;
}

// Queues the answer to a search whose turn has come.
void queue_answer(Responder& r, const SsdpAsk& ask, const std::string& url) {
  const std::vector<SsdpEntry> all = ssdp_entries();
  std::vector<std::string> msgs;
  for (size_t i = 0; i < all.size() && i < 32; ++i)
    if ((ask.what & (1u << i)) != 0) msgs.push_back(ssdp_answer(all[i], url, FL_UPNP_GetAdvtExpTime()));
  r.queue.add(msgs, ask.peer, ask.via, FL_UPNP_GetNumPkts(), clk_now_us(), ask.deadline_us, kAnnounceReserve);
}

// A search that came in on the socket via: answered only for a host of the
// management network, within the rates, while its MX lasts; at once, or
// when its turn comes.
void answer(Responder& r, int via, std::string_view datagram, const sockaddr_in& peer, const std::string& url) {
  if (FL_UPNP_GetSendAvt() != 1 || !ssdp_source_on_subnet(r.subnet, ntohl(peer.sin_addr.s_addr))) return;
  SsdpSearch search;
  if (ssdp_parse_search(datagram, &search) != 0) return;
  SsdpAsk ask;
  ask.what = entries_asked(search.target);
  if (ask.what == 0) return;
  const uint64_t now = clk_now_us();
  ask.peer = peer;
  ask.via = via;
  ask.deadline_us = now + ssdp_search_window_us(search.mx);
  if (r.limit.offer(ask, now) == SsdpVerdict::answer) queue_answer(r, ask, url);
}

// Answers the held searches whose turn has come and sends the copies that
// are due; nothing while the send switch is off.
void send_due(Responder& r, const std::string& url) {
  if (FL_UPNP_GetSendAvt() != 1) {
    r.queue.clear();
    return;
  }
  r.limit.grant(clk_now_us(), [&r, &url](const SsdpAsk& ask) { queue_answer(r, ask, url); });
  // The next copy of each message goes a gap after this one really left.
  r.queue.run(clk_now_us(), [&r](const SsdpPending& p) -> uint64_t {
    const int fd = r.socks.fd(p.via);
    if (fd < 0) return clk_now_us();
    if (p.via == kViaMulticast) {
      const int ttl = static_cast<int>(FL_UPNP_GetTTL());
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
    if (sendto(fd, p.message.data(), p.message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&p.dest), sizeof p.dest) < 0)
      std::fprintf(stderr, "%s: %s\n", "SendTo Failed", std::strerror(errno));
    return clk_now_us();
  });
}

// Platform time the loop may wait for input: until the next copy is due, a
// held search's turn comes or the announcements are renewed.
int64_t wait_us(const Responder& r, uint64_t renew_us) {
  const uint64_t due = std::min({r.queue.next_due(), r.limit.next_turn_us(), renew_us});
  const uint64_t now = clk_now_us();
  if (due <= now) return 0;
  return static_cast<int64_t>(std::min<uint64_t>(due - now, kLoopWaitUs));
}

bool stop_asked() {
  std::lock_guard lk(g_run_lock);
  return g_stop;
}

void finish_start(int result) {
  std::lock_guard lk(g_run_lock);
  g_start_result = result;
  g_run_cv.notify_all();
}

void start_failed(std::unique_lock<std::mutex>& cfg) {
  g_state.store(0);
  g_in_progress.store(0);
  g_handle.store(-1);
  cfg.unlock();
  std::lock_guard lk(g_run_lock);
  g_start_result = 0;
  g_alive = false;
  g_run_cv.notify_all();
}

// Reads what waits on the socket via (a bounded number of datagrams) and
// answers the searches for us.
void serve(Responder& r, int via, std::array<char, 2048>& buf, const std::string& url) {
  const int fd = r.socks.fd(via);
  for (int k = 0; k < kReadsPerPass; ++k) {
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    const ssize_t n = recvfrom(fd, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&peer), &plen);
    if (n < 0) return;
    // A request longer than the buffer is no search of ours.
    if (n > 0 && static_cast<size_t>(n) <= buf.size() && plen == sizeof peer && peer.sin_family == AF_INET &&
        peer.sin_port != 0)
      answer(r, via, std::string_view(buf.data(), static_cast<size_t>(n)), peer, url);
  }
}

// Waits on the platform clock for input or a wake-up, at most wait
// microseconds, and serves what came.
void wait_and_serve(Responder& r, int64_t wait, std::array<char, 2048>& buf, const std::string& url) {
  if (r.ready < 0 || os_fd_wait_readable(r.ready, wait) != 1) return;
  std::array<epoll_event, 3> ev{};
  const int n = epoll_wait(r.ready, ev.data(), static_cast<int>(ev.size()), 0);
  for (int k = 0; k < n; ++k) {
    const int tag = static_cast<int>(ev[static_cast<size_t>(k)].data.u32);
    if (tag == kWake) {
      uint64_t count = 0;
      (void)!read(wake_fd(), &count, sizeof count);
    } else {
      serve(r, tag, buf, url);
    }
  }
}

uint64_t renew_after(uint64_t now_us) { return now_us + uint64_t{FL_UPNP_GetAdvtExpTime() / 2} * 1000000u; }

void device_thread(void*);

// The device thread again, once the saved settings are loaded.
void device_thread_after_load(void*) {
  if (sal_thread_create("UpnpDevThd", kThreadStack, kThreadPriority, device_thread, nullptr) == SAL_THREAD_ERROR) {
    fault("%s: Upnp device thread create failed\n", __func__);
    std::unique_lock cfg(g_lock);
    start_failed(cfg);
  }
}

void device_thread(void*) {
  const char* fn = "FL_UPNP_DeviceInit";
  // The library registers the device by fetching its description from our
  // web server, which takes no connection until the saved settings are
  // loaded. A start the load asks for may not wait for that (the load
  // might wait for it): it goes on once the load is done.
  if (!boot_settings_wait()) {
    if (!boot_settings_after(device_thread_after_load, nullptr)) {
      std::unique_lock cfg(g_lock);
      start_failed(cfg);
    }
    return;
  }
  std::unique_lock cfg(g_lock);
  NetIfConfig rec;
  netif_get_config(kIfName, &rec, 0);
  set_host(rec.address, rec.netmask);
  uint32_t gen = g_host_gen.load();
  std::string host = host_address();
  std::string url = description_url(host);
  if (host.empty()) {
    event_logf(LOG_ERROR, LOGMOD_UPNP, "%s: BKend:Error in UpnpInit :%d\n", fn, -117);
    start_failed(cfg);
    return;
  }
  event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s: Registering the RootDevice\n\t with desc_doc_url: %s\n", fn, url.c_str());
  // The library holds the device and its description on the management
  // interface; beside other programs there is no such interface to start
  // it on, and the sender alone answers on the loopback address.
  if (!host_mode()) {
    int handle = -1;
    const int rc = upnp_lib_start(kIfName, url.c_str(), &handle);
    if (rc != 0) {
      event_logf(LOG_ERROR, LOGMOD_UPNP, "%s: BKend:Error in UpnpInit :%d\n", fn, rc);
      fault("%s: Error registering the rootdevice\n", fn);
      start_failed(cfg);
      return;
    }
    g_handle.store(handle);
  }
  // The copies of an answer and the held searches are the loop's: off the
  // thread's own stack, which is small.
  auto r = std::make_unique<Responder>();
  r->reopen(host);
  if (!r->socks.open() || r->ready < 0) {
    event_logf(LOG_ERROR, LOGMOD_UPNP, "%s: Error sending advertisements :%d\n", fn, -205);
    if (g_handle.load() >= 0) upnp_lib_stop(g_handle.load());
    start_failed(cfg);
    return;
  }
  g_send.store(1);
  g_state.store(1);
  g_in_progress.store(0);
  trace("%s: Advertisements sent\n", fn);
  cfg.unlock();
  finish_start(1);
  advertise(*r, url);

  uint64_t renew = renew_after(clk_now_us());
  std::array<char, 2048> buf;
  while (!stop_asked()) {
    wait_and_serve(*r, wait_us(*r, renew), buf, url);
    send_due(*r, url);
    if (g_host_gen.load() != gen) {
      gen = g_host_gen.load();
      host = host_address();
      r->reopen(host);
      const int handle = g_handle.load();
      if (r->socks.open() && (handle < 0 || upnp_lib_update_host(handle, host.c_str()) == 0)) {
        url = description_url(host);
        advertise(*r, url);
      } else {
        fault("%s: Error in updating sdk info \n", "FL_UPNP_DeviceChange");
      }
      renew = renew_after(clk_now_us());
    }
    if (clk_now_us() >= renew) {
      advertise(*r, url);
      renew = renew_after(clk_now_us());
    }
  }
  r.reset();
  std::lock_guard lk(g_run_lock);
  g_alive = false;
  g_run_cv.notify_all();
}

// Getter/setter shapes: the lock guards the field while UPnP runs.
int get_field(const std::atomic<uint32_t>& field, uint32_t* out, const char* fn) {
  if (out == nullptr) {
    fault("%s:  Invalid Parameter\n", fn);
    return -4;
  }
  std::lock_guard lk(g_lock);
  *out = field.load();
  return 0;
}

int set_field(std::atomic<uint32_t>& field, uint32_t value, bool ok, const char* fn) {
  if (!ok) {
    fault("%s:  Value Out of Range\n", fn);
    return -4;
  }
  std::lock_guard lk(g_lock);
  field.store(value);
  return 0;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

void FL_UPNP_SetDefaultConfig(UpnpConfig* cfg) {
  if (cfg != nullptr) *cfg = UpnpConfig{};
}

int FE_UPNP_Init() {
  trace("%s: Initializing UPNP \n", __func__);
  UpnpConfig d;
  FL_UPNP_SetDefaultConfig(&d);
  g_state.store(d.state);
  g_exp.store(d.adv_exp_time);
  g_ttl.store(d.ttl);
  g_copies.store(d.num_pkts);
  netif_observer_add(upnp_netif_observer, 0);
  return 0;
}

int FE_UPNP_SetState(uint32_t on) {
  if (on == 1) {
    trace("%s: Initializing UPNP \n", __func__);
    NetIfConfig rec;
    netif_get_config(kIfName, &rec, 0);
    if (rec.address[0] == '\0' || (rec.state != NETIF_DHCP_BOUND && rec.state != NETIF_STATIC)) {
      g_pending.store(1);
      event_logf(LOG_INFO, LOGMOD_UPNP, "%s: UPNP will be initialized lateras the expected interface is not up\n",
                 __func__);
      return 0;
    }
    if (g_pending.load() != 1 && FE_UPNP_Start(1) != 1) {
      fault("%s: Start failed\n", __func__);
      return -17;
    }
    return 0;
  }
  // Off also drops a start still waiting for an address.
  g_pending.store(0);
  if (FE_UPNP_Stop(0) != 1) {
    fault("%s: Stop failed\n", __func__);
    return -11;
  }
  return 0;
}

void FE_UPNP_GetState(uint32_t* out) {
  if (out == nullptr) {
    fault("%s:  Invalid Parameter\n", __func__);
    return;
  }
  *out = g_state.load() != 0 || g_pending.load() != 0 ? 1 : 0;
}

uint32_t FE_UPNP_InProgress() {
  trace("%s: Checking if intermediate state\n", __func__);
  return g_in_progress.load();
}

uint32_t FE_UPNP_Start(uint32_t wait) {
  {
    std::unique_lock lk(g_run_lock);
    if (g_alive) return g_state.load() != 0 ? 1 : 0;
    g_alive = true;
    g_stop = false;
    g_start_result = -1;
  }
  {
    std::lock_guard cfg(g_lock);
    g_in_progress.store(1);
    if (sal_thread_create("UpnpDevThd", kThreadStack, kThreadPriority, device_thread, nullptr) ==
        SAL_THREAD_ERROR) {
      fault("%s: Upnp device thread create failed\n", __func__);
      g_state.store(0);
      g_in_progress.store(0);
      std::lock_guard lk(g_run_lock);
      g_alive = false;
      return 0;
    }
    g_state.store(1);
  }
  // During the start-up's load the device thread waits for the load's end
  // (above): the load does not wait for it.
  if (wait == 0 || boot_settings_held()) return 1;
  std::unique_lock lk(g_run_lock);
  g_run_cv.wait(lk, [] { return g_start_result >= 0; });
  return g_start_result == 1 ? 1 : 0;
}

uint32_t FE_UPNP_Stop(uint32_t) {
  trace("%s: Stopping UPNP\n", __func__);
  {
    std::lock_guard lk(g_run_lock);
    if (!g_alive) {
      trace("%s: Uninit called when not initted\n", __func__);
      g_state.store(0);
      return 1;
    }
  }
  {
    std::lock_guard cfg(g_lock);
    trace("%s: Un-Initializing UPNP\n", __func__);
    g_state.store(0);
  }
  // The device leaves with the configured TTL and copies; unregistering it
  // from the library says the library's own bye-bye as well.
  byebye();
  g_send.store(0);
  {
    std::unique_lock lk(g_run_lock);
    g_stop = true;
    wake_device();
    g_run_cv.wait(lk, [] { return !g_alive; });
  }
  const int handle = g_handle.exchange(-1);
  if (handle >= 0 && upnp_lib_stop(handle) != 0) fault("%s: UpnpFinish failed\n", __func__);
  return 1;
}

int FE_UPNP_GetAdvtExpTime(uint32_t* out) {
  trace("%s: Getting Advertisement Expiry Time\n", __func__);
  return get_field(g_exp, out, __func__);
}
int FE_UPNP_SetAdvtExpTime(uint32_t seconds) {
  trace("%s: Setting Advertisement Expiry Time \n", __func__);
  return set_field(g_exp, seconds, seconds >= kExpMin, __func__);
}
int FE_UPNP_GetTTL(uint32_t* out) {
  trace("%s: Getting TTL \n", __func__);
  return get_field(g_ttl, out, __func__);
}
int FE_UPNP_SetTTL(uint32_t ttl) {
  trace("%s: Setting TTL \n", __func__);
  return set_field(g_ttl, ttl, ttl >= 1 && ttl <= kTtlMax, __func__);
}
int FE_UPNP_GetNumPkts(uint32_t* out) {
  trace("%s: Getting NumPktCpy\n", __func__);
  return get_field(g_copies, out, __func__);
}
int FE_UPNP_SetNumPkts(uint32_t copies) {
  trace("%s: Setting Num of copies of upnp pkts to be sent\n", __func__);
  return set_field(g_copies, copies, copies >= 1 && copies <= kCopiesMax, __func__);
}

int32_t FE_UPNP_Serializer(uint32_t op, const ConfigAccessors* io) {
  const char* fn = __func__;
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kItemVersion);
  if (op == SERIALIZE_OP_LOAD) {
    if (io == nullptr || io->load_bytes == nullptr) return -1;
    std::array<uint8_t, kUpnpItemSize> r{};
    if (io->load_bytes(r.data(), kUpnpItemSize) < 0) return -1;
    const uint32_t state = le32(&r[0]);
    const uint32_t exp = le32(&r[4]);
    const uint32_t ttl = le32(&r[8]);
    const uint32_t copies = le32(&r[12]);
    if (exp != FL_UPNP_GetAdvtExpTime() && FE_UPNP_SetAdvtExpTime(exp) != 0) {
      event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s: Failed to set the Advertisement time\n", fn);
      return -1;
    }
    if (ttl != FL_UPNP_GetTTL() && FE_UPNP_SetTTL(ttl) != 0) {
      event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s: Failed to set TTL\n", fn);
      return -1;
    }
    if (copies != FL_UPNP_GetNumPkts() && FE_UPNP_SetNumPkts(copies) != 0) {
      event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s: Failed to set Packet repeat count\n", fn);
      return -1;
    }
    uint32_t now = 0;
    FE_UPNP_GetState(&now);
    if ((state != 0 ? 1u : 0u) != now && FE_UPNP_SetState(state) != 0) {
      event_logf(LOG_DEBUG, LOGMOD_UPNP, "%s: Failed to set the UPNP state variable\n", fn);
      return -1;
    }
    return static_cast<int32_t>(kUpnpItemSize);
  }
  if (op == SERIALIZE_OP_SAVE) {
    if (io == nullptr || io->save_bytes == nullptr) return -1;
    std::array<uint8_t, kUpnpItemSize> r{};
    uint32_t state = 0;
    FE_UPNP_GetState(&state);
    put_le32(&r[0], state);
    put_le32(&r[4], FL_UPNP_GetAdvtExpTime());
    put_le32(&r[8], FL_UPNP_GetTTL());
    put_le32(&r[12], FL_UPNP_GetNumPkts());
    if (io->save_bytes(r.data(), kUpnpItemSize) < 0) return -1;
    return static_cast<int32_t>(kUpnpItemSize);
  }
  return static_cast<int32_t>(kUpnpItemSize);
}

void upnp_netif_observer(const char* ifname, uint32_t) {
  if (ifname == nullptr || std::strcmp(ifname, kIfName) != 0) return;
  NetIfConfig rec;
  netif_get_config(kIfName, &rec, 0);
  if (rec.state == NETIF_DHCP_BOUND || rec.state == NETIF_STATIC) {
    FE_UPNP_HandleIpUpdate(&rec, 0);
  } else if (rec.state == NETIF_IDLE) {
    FE_UPNP_HandleIpUpdate(&rec, 1);
  }
}

void FE_UPNP_HandleIpUpdate(const NetIfConfig* record, uint32_t down) {
  if (record == nullptr) {
    fault("%s: NULL parameter passed\n", __func__);
    return;
  }
  if (g_pending.load() == 1) {
    if (down != 0) return;  // still no address to start on
    g_pending.store(0);
    if (FE_UPNP_Start(1) != 1) fault("%s: Start failed\n", __func__);
    return;
  }
  if (g_state.load() != 1) return;
  if (down == 0) {
    g_send.store(1);
    set_host(record->address, record->netmask);
  } else {
    g_send.store(0);
  }
}

void FE_UPNP_SendSsdpBye() {
  // Traced only when there is a device to say it: the address commands call
  // this whether UPnP runs or not.
  if (g_state.load() != 1) return;
  trace("%s: FE_UPNP_SendSsdpBye \n", __func__);
  byebye();
  g_send.store(0);
}

void FE_UPNP_PrepareIpChange(const char* ifname) {
  if (ifname == nullptr || std::strcmp(ifname, kIfName) != 0) return;
  NetIfConfig rec;
  netif_get_config(kIfName, &rec, 0);
  if (rec.state == NETIF_DHCP_BOUND || rec.state == NETIF_STATIC) FE_UPNP_SendSsdpBye();
}

uint32_t FL_UPNP_GetSendAvt() { return g_send.load(); }
uint32_t FL_UPNP_GetAdvtExpTime() { return g_exp.load(); }
uint32_t FL_UPNP_GetTTL() { return g_ttl.load(); }
uint32_t FL_UPNP_GetNumPkts() { return g_copies.load(); }
