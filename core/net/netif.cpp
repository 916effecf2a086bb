// Configuration of the management interfaces. Each interface has two
// records: a new configuration is prepared in the other record while the
// current one stays in force, then the selector changes. DHCP runs in a
// thread of its own and falls back to a static address when no server
// answers.
//
// Lock order: "net_util_config", "net_util_stop", "net_util_start", then a
// record's "net_util_if". Every wait is unbounded: going on without a lock
// after a time-out would race the holder.
#include "core/net/netif.h"

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/net/ip_settings.h"
#include "core/net/mgmt_device.h"
#include "core/proto/handler_list.h"
#include "core/upnp/upnp.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/net/net_if.h"
#include "platform/os/printf.h"

namespace {

constexpr int kDhcpThreadStack = 65535;
constexpr int kDhcpThreadPriority = 128;
constexpr int kIfConfEntries = 1024 / 32;  // what a 1024-byte SIOCGIFCONF buffer holds
constexpr size_t kTextMax = 15;

struct Iface {
  const char* name;
  const char* mac_var;
  std::array<NetIfConfig, 2> rec;
  uint32_t selector = 0;
  uint32_t mode = 0;
  char address[16] = {};
  char netmask[16] = {};
  char gateway[16] = {};
};

std::array<Iface, 2> g_if{{{"eth0", "et0macaddr", {}}, {"eth1", "et1macaddr", {}}}};
sal_mutex_t g_stop_lock = nullptr;
sal_mutex_t g_start_lock = nullptr;
sal_mutex_t g_config_lock = nullptr;
sal_mutex_t g_observ_lock = nullptr;
struct Observer {
  bool used = false;
  uint64_t seq = 0;
  NetIfObserver fn = nullptr;
  uint32_t arg = 0;
};
// Told oldest registration first, under "net_util_observ".
std::array<Observer, kNetIfObservers> g_observers{};
std::atomic<uint32_t> g_lease_time{0};
std::atomic<uint32_t> g_lease_start{0};

Iface* find(const char* name) {
  if (name == nullptr) return nullptr;
  for (auto& i : g_if)
    if (std::strcmp(i.name, name) == 0) return &i;
  return nullptr;
}

Iface& other_of(const Iface& i) { return &i == &g_if[0] ? g_if[1] : g_if[0]; }
NetIfConfig& cur_of(Iface& i) { return i.rec[i.selector]; }
NetIfConfig& oth_of(Iface& i) { return i.rec[1 - i.selector]; }

bool holds_address(int32_t state) { return state == NETIF_DHCP_BOUND || state == NETIF_STATIC; }

void copy_text(char (&dst)[16], const char* src) { std::snprintf(dst, sizeof dst, "%s", src != nullptr ? src : ""); }

bool text_fits(const char* t) { return t == nullptr || std::strlen(t) <= kTextMax; }

bool same_text(const char* stored, const char* given) {
  return std::strcmp(stored, given != nullptr ? given : "") == 0;
}

void dotted(char (&dst)[16], const uint8_t* p) {
  std::snprintf(dst, sizeof dst, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
}

void set_state(NetIfConfig& r, int32_t s) {
  SalLock lk(r.lock);
  r.state = s;
}

int32_t get_state(NetIfConfig& r) {
  SalLock lk(r.lock);
  return r.state;
}

void init_failed(bool newline) {
  con_printf("Network init failed!\n");
  if (newline) {
    event_logf(LOG_WARNING, LOGMOD_REDE, "%s\n", "Inicializacao de rede falhou!");
  } else {
    event_logf(LOG_WARNING, LOGMOD_REDE, "%s", "Inicializacao de rede falhou!");
  }
}

// The lease time of the message, when it is the record the client leaves
// after a lease (led by the request's message type).
void record_lease(const bootp& m) {
  const uint8_t* v = m.bp_vend;
  if (std::memcmp(v, kBootpMagic, 4) != 0) return;
  if (v[4] != TAG_DHCP_MESS_TYPE || v[5] != 1 || v[6] != DHCPREQUEST) return;
  for (size_t i = 0; i < 64 && i + 5 < kBootpVendLen; ++i) {
    if (v[i] == TAG_DHCP_LEASE_TIME && v[i + 1] == 4) {
      g_lease_time.store(static_cast<uint32_t>(v[i + 2]) << 24 | static_cast<uint32_t>(v[i + 3]) << 16 |
                         static_cast<uint32_t>(v[i + 4]) << 8 | v[i + 5]);
    }
  }
}

void take_bound_texts(NetIfConfig& r) {
  const bootp& m = r.bootp_msg;
  dotted(r.address, reinterpret_cast<const uint8_t*>(&m.bp_yiaddr));
  size_t len = 0;
  const uint8_t* p = bootp_option_find(&m, TAG_GATEWAY, &len);
  if (p != nullptr && len >= 4) dotted(r.gateway, p);
  p = bootp_option_find(&m, TAG_SUBNET_MASK, &len);
  if (p != nullptr && len >= 4) {
    dotted(r.netmask, p);
  } else {
    copy_text(r.netmask, "255.255.255.0");
  }
}

void dhcp_thread(void* arg) {
  netif_apply(static_cast<NetIfConfig*>(arg), 1);
  sal_thread_exit(0);
}

// Stops one record of the interface (stop lock held by the caller).
void stop_record(Iface& i) {
  NetIfConfig& cur = cur_of(i);
  NetIfConfig& oth = oth_of(i);
  NetIfConfig* victim = nullptr;
  if (cur.state == NETIF_DHCP_REQUESTED || cur.state == NETIF_DHCP_RUNNING) {
    victim = &cur;
    if (oth.state != NETIF_IDLE) i.selector = 1 - i.selector;
  } else if (cur.state == NETIF_DHCP_FAILED) {
    set_state(cur, NETIF_IDLE);
    if (oth.state != NETIF_IDLE) i.selector = 1 - i.selector;
    return;
  } else if (oth.state >= 0) {
    victim = &oth;
  } else if (oth.state == NETIF_DHCP_FAILED) {
    set_state(oth, NETIF_IDLE);
    return;
  } else if (holds_address(cur.state)) {
    victim = &cur;
  }
  if (victim == nullptr) return;
  {
    SalLock lk(victim->lock);
    if (holds_address(victim->state)) {
      netif_deconfigure(victim);
    } else if (victim->state == NETIF_DHCP_RUNNING) {
      dhcp_socket_close(i.name);
    }
    victim->state = NETIF_IDLE;
  }
  netif_observers_notify(i.name);
}

}  // namespace

void netif_init() {
  if (g_stop_lock == nullptr) {
    g_stop_lock = sal_mutex_create("net_util_stop");
    g_start_lock = sal_mutex_create("net_util_start");
    g_config_lock = sal_mutex_create("net_util_config");
    g_observ_lock = sal_mutex_create("net_util_observ");
  }
  for (auto& i : g_if) {
    for (int r = 0; r < 2; ++r) {
      NetIfConfig& c = i.rec[static_cast<size_t>(r)];
      sal_mutex_t lock = c.lock != nullptr ? c.lock : sal_mutex_create("net_util_if");
      c = NetIfConfig{};
      c.name = i.name;
      c.lock = lock;
      c.sibling = &i.rec[static_cast<size_t>(1 - r)];
    }
    i.selector = 0;
    i.mode = 0;
    i.address[0] = i.netmask[0] = i.gateway[0] = '\0';
  }
  {
    SalLock lk(g_observ_lock);
    g_observers.fill(Observer{});
  }
  g_lease_time = 0;
  g_lease_start = 0;
  dhcp_bootp_options_hook_set(netif_bootp_options_flag);
  mgmtif_device_add();
}

int netif_configure(const char* ifname, uint32_t mode, const char* address, const char* netmask,
                    const char* gateway) {
  Iface* i = find(ifname);
  if (i == nullptr || mode > NETIF_MODE_DHCP_FALLBACK_RETRY) return 0;
  if (mode == NETIF_MODE_STATIC || mode == NETIF_MODE_DHCP_FALLBACK || mode == NETIF_MODE_DHCP_FALLBACK_RETRY) {
    for (const char* t : {address, netmask, gateway})
      if (t == nullptr || ip_from_string_strict(t, nullptr) != 0) return 0;
  }
  // The stored fields hold 15 characters; a longer text is no address.
  if (!text_fits(address) || !text_fits(netmask) || !text_fits(gateway)) return 0;

  SalLock config(g_config_lock);
  bool change = true;
  if (i->mode == mode) {
    if (mode == NETIF_MODE_OFF) change = false;
    if (mode == NETIF_MODE_STATIC && same_text(i->address, address) && same_text(i->netmask, netmask) &&
        same_text(i->gateway, gateway)) {
      change = false;
    }
  }
  if (!change) return 1;
  Iface& other = other_of(*i);
  // Devices that know the switch by its address hear it leave first; the
  // other interface goes down with this change as well.
  FE_UPNP_PrepareIpChange(ifname);
  FE_UPNP_PrepareIpChange(other.name);
  i->mode = mode;
  if (address != nullptr) copy_text(i->address, address);
  if (netmask != nullptr) copy_text(i->netmask, netmask);
  if (gateway != nullptr) copy_text(i->gateway, gateway);
  netif_stop(other.name, 1);
  netif_stop(other.name, 1);
  other.mode = NETIF_MODE_OFF;
  switch (mode) {
    case NETIF_MODE_OFF:
      netif_stop(ifname, 1);
      netif_stop(ifname, 1);
      break;
    case NETIF_MODE_STATIC:
      netif_stop(ifname, 1);
      netif_stop(ifname, 1);
      netif_start(ifname, 0, address, netmask, gateway, nullptr, 0);
      break;
    case NETIF_MODE_DHCP:
      netif_stop(ifname, 1);
      netif_stop(ifname, 1);
      netif_start(ifname, 1, nullptr, nullptr, nullptr, nullptr, 0);
      break;
    case NETIF_MODE_DHCP_FALLBACK:
      netif_start(ifname, 1, nullptr, nullptr, nullptr, netif_dhcp_done, 0);
      break;
    default:
      netif_stop(ifname, 1);
      netif_stop(ifname, 1);
      netif_start(ifname, 1, nullptr, nullptr, nullptr, netif_dhcp_done, 0);
      break;
  }
  return 1;
}

int netif_start(const char* ifname, uint32_t use_dhcp, const char* address, const char* netmask,
                const char* gateway, NetIfDoneFn done, uint32_t arg) {
  SalLock stop(g_stop_lock);
  SalLock start(g_start_lock);
  Iface* i = find(ifname);
  if (i == nullptr) return 0;
  Iface& other = other_of(*i);
  if (other.rec[0].state >= 0 || other.rec[1].state >= 0) {
    netif_stop(other.name, 0);
    netif_stop(other.name, 0);
  }

  NetIfConfig* target = nullptr;
  NetIfConfig& cur = cur_of(*i);
  NetIfConfig& oth = oth_of(*i);
  if (cur.state == NETIF_DHCP_REQUESTED || cur.state == NETIF_DHCP_RUNNING) return 1;
  if (cur.state == NETIF_IDLE || cur.state == NETIF_DHCP_FAILED) {
    target = &cur;
  } else if (cur.state == NETIF_DHCP_BOUND && oth.state == NETIF_IDLE && use_dhcp != 0) {
    netif_stop(ifname, 0);
    target = &cur_of(*i);
  } else {
    if (oth.state >= 0) return 1;
    in_addr given{};
    in_addr current{};
    if (address != nullptr && inet_aton(address, &given) != 0 && inet_aton(cur.address, &current) != 0 &&
        given.s_addr == current.s_addr) {
      return 0;
    }
    i->selector = 1 - i->selector;
    target = &cur_of(*i);
  }

  if (use_dhcp == 0) {
    in_addr a{};
    if (address == nullptr || netmask == nullptr || gateway == nullptr || !text_fits(address) ||
        !text_fits(netmask) || !text_fits(gateway) || inet_aton(address, &a) == 0 || inet_aton(netmask, &a) == 0 ||
        inet_aton(gateway, &a) == 0) {
      return 0;
    }
    copy_text(target->address, address);
    copy_text(target->netmask, netmask);
    copy_text(target->gateway, gateway);
    set_state(*target, NETIF_STATIC);
  } else {
    set_state(*target, NETIF_DHCP_REQUESTED);
  }

  uint8_t mac[6];
  if (mac_from_string(nvram_get(i->mac_var), mac) == 0) netif_set_mac(ifname, mac);

  if (use_dhcp == 0) {
    netif_apply(target, 0);
  } else {
    target->done = done;
    target->done_arg = arg;
    event_logf(LOG_INFO, LOGMOD_REDE, "%s\n", "Iniciar progresso DHCP");
    if (sal_thread_create("dhcp client", kDhcpThreadStack, kDhcpThreadPriority, dhcp_thread, target) ==
        SAL_THREAD_ERROR) {
      con_printf("Cannot create new thread for DHCP!\n");
      event_logf(LOG_ERROR, LOGMOD_REDE, "%s", "Falha ao criar thread de processamento DHCP");
      set_state(*target, NETIF_IDLE);
    }
  }
  return 1;
}

void netif_apply(NetIfConfig* r, uint32_t take_start_lock) {
  if (r == nullptr) return;
  NetIfDoneFn done = nullptr;
  uint32_t done_arg = 0;
  if (get_state(*r) == NETIF_DHCP_REQUESTED) {
    done = r->done;
    done_arg = r->done_arg;
  }
  SalLock start(g_start_lock, take_start_lock != 0);
  const int32_t state = get_state(*r);
  if (state == NETIF_STATIC) {
    build_bootp_record(&r->bootp_msg, r->name, r->address, r->netmask, "255.255.255.255", r->gateway, "0.0.0.0");
    if (!init_net(r->name, &r->bootp_msg)) {
      init_failed(false);
      set_state(*r, NETIF_IDLE);
    }
  } else if (state == NETIF_DHCP_REQUESTED) {
    {
      SalLock lk(r->lock);
      if (r->state == NETIF_DHCP_REQUESTED) r->state = NETIF_DHCP_RUNNING;
      if (r->state != NETIF_DHCP_RUNNING) return;
    }
    r->dhcp_state = 0;
    bootp reply;
    dhcp_lease lease;
    const bool ok = do_dhcp(r->name, &reply, &r->dhcp_state, &lease);
    if (ok && get_state(*r) == NETIF_DHCP_RUNNING && init_net(r->name, &reply)) {
      r->bootp_msg = reply;
      r->lease = lease;
      show_bootp(r->name, &r->bootp_msg);
      take_bound_texts(*r);
      record_lease(r->bootp_msg);
      g_lease_start.store(clk_ticks());
      SalLock lk(r->lock);
      if (r->state == NETIF_DHCP_RUNNING) {
        r->state = NETIF_DHCP_BOUND;
      } else {
        netif_deconfigure(r);
        r->state = NETIF_IDLE;
      }
    } else if (ok) {
      if (get_state(*r) != NETIF_IDLE) {
        init_failed(true);
        set_state(*r, NETIF_IDLE);
      }
    } else if (get_state(*r) == NETIF_IDLE) {
      // Stopped during the run: whatever the sibling holds goes back in
      // force. The stopped record stays down; giving it the fall-back address
      // would bring up an address nobody asked for any more.
      NetIfConfig* sib = r->sibling;
      if (sib != nullptr) {
        SalLock lk(sib->lock);
        if (holds_address(sib->state)) init_net(sib->name, &sib->bootp_msg);
      }
    } else {
      set_state(*r, NETIF_DHCP_FAILED);
      con_printf("BOOTP/DHCP failed!\n");
      event_logf(LOG_WARNING, LOGMOD_REDE, "%s", "BOOTP/DHCP progress failed;\n Fallback to STATIC Address!\n");
      if (r->address[0] == '\0') {
        copy_text(r->address, kNetIfFallbackAddress);
        copy_text(r->netmask, kNetIfFallbackNetmask);
        copy_text(r->gateway, kNetIfFallbackGateway);
      }
      set_state(*r, NETIF_STATIC);
      netif_apply(r, 0);
    }
  }
  start.release();
  netif_observers_notify(r->name);
  if (done != nullptr) done(r->name, done_arg);
}

void netif_stop(const char* ifname, uint32_t take_stop_lock) {
  SalLock stop(g_stop_lock, take_stop_lock != 0);
  Iface* i = find(ifname);
  if (i == nullptr) return;
  stop_record(*i);
}

int netif_deconfigure(NetIfConfig* r) {
  if (r == nullptr) return 0;
  cyg_route_reinit();
  uint32_t addr = 0;
  if (r->state == NETIF_STATIC) {
    in_addr a{};
    if (inet_aton(r->address, &a) != 0) addr = a.s_addr;
  } else if (r->state == NETIF_DHCP_BOUND || r->state == NETIF_IDLE) {
    addr = r->bootp_msg.bp_yiaddr;
  } else if (r->dhcp_state != 0 && r->dhcp_state != DHCPSTATE_INIT && r->dhcp_state != DHCPSTATE_FAILED) {
    addr = r->bootp_msg.bp_yiaddr;
  }
  std::array<NetIfConfEntry, kIfConfEntries> list;
  const int n = net_if_conf(list.data(), static_cast<int>(list.size()));
  if (n < 0) {
    std::fprintf(stderr, "%s: %s\n", "SIOCGIFCONF", std::strerror(errno));
    return 0;
  }
  bool found = false;
  for (int k = 0; k < n; ++k) {
    if (std::strcmp(list[static_cast<size_t>(k)].name, r->name) == 0 && list[static_cast<size_t>(k)].addr == addr) {
      found = true;
      break;
    }
  }
  if (!found) return 0;
  if (net_if_flags_set(r->name, false) != 0) {
    std::fprintf(stderr, "%s: %s\n", "SIOCSIFFLAGS down", std::strerror(errno));
    return 0;
  }
  if (net_if_addr_delete(r->name, addr) != 0) {
    std::fprintf(stderr, "%s: %s\n", "SIOCDIFADDR", std::strerror(errno));
    return 0;
  }
  NetIfConfig* sib = r->sibling;
  if (sib != nullptr && holds_address(sib->state)) init_net(sib->name, &sib->bootp_msg);
  return 1;
}

void netif_shutdown(const char* ifname) {
  SalLock stop(g_stop_lock);
  Iface* i = find(ifname);
  if (i == nullptr) return;
  NetIfConfig& oth = oth_of(*i);
  bool stopped = false;
  {
    SalLock lk(oth.lock);
    if (holds_address(oth.state)) {
      netif_deconfigure(&oth);
      oth.state = NETIF_IDLE;
      stopped = true;
    }
  }
  stop.release();
  if (stopped) netif_observers_notify(i->name);
}

void netif_dhcp_done(const char* ifname, uint32_t) {
  SalLock config(g_config_lock);
  Iface* i = find(ifname);
  if (i == nullptr) return;
  if (get_state(cur_of(*i)) == NETIF_DHCP_BOUND && i->mode == NETIF_MODE_DHCP_FALLBACK_RETRY &&
      get_state(oth_of(*i)) != NETIF_IDLE) {
    netif_stop(ifname, 1);
  }
}

int netif_set_mac(const char* ifname, const uint8_t mac[6]) {
  return net_if_hwaddr_set(ifname, mac) == 0 ? 1 : 0;
}

void netif_get_config(const char* ifname, NetIfConfig* out, int32_t which) {
  if (out == nullptr) return;
  Iface* i = find(ifname);
  if (i == nullptr) {
    out->state = NETIF_IDLE;
    return;
  }
  *out = which == 0 ? cur_of(*i) : oth_of(*i);
}

int netif_get_state(const char* ifname) {
  Iface* i = find(ifname);
  if (i == nullptr) return -1;
  SalLock config(g_config_lock);
  return static_cast<int>(i->mode);
}

int netif_observer_add(NetIfObserver fn, uint32_t arg) {
  if (fn == nullptr) {
    event_logf(LOG_ERROR, LOGMOD_REDE, "%s", "Nao e possivel registrar observador de rede NULL!");
    return 0;
  }
  SalLock lk(g_observ_lock);
  for (auto& o : g_observers) {
    if (o.used && o.fn == fn) {
      o = Observer{};
      event_logf(LOG_WARNING, LOGMOD_REDE, "%s %p", "Registrando novamente observador de rede",
                 reinterpret_cast<void*>(fn));
    }
  }
  Observer o;
  o.fn = fn;
  o.arg = arg;
  if (handler_list::add(g_observers, o) != nullptr) return 1;
  event_logf(LOG_ERROR, LOGMOD_REDE, "%s %p! %s!", "Nao e possivel registrar observador de rede",
             reinterpret_cast<void*>(fn), "Lista cheia");
  return 0;
}

void netif_observer_remove(NetIfObserver fn) {
  SalLock lk(g_observ_lock);
  for (auto& o : g_observers) {
    if (o.used && o.fn == fn) {
      o = Observer{};
      return;
    }
  }
}

void netif_observers_notify(const char* ifname) {
  SalLock lk(g_observ_lock);
  handler_list::walk_held(g_observers, handler_list::Order::OldestFirst, [ifname](const Observer& o) {
    o.fn(ifname, o.arg);
    return false;
  });
}

uint32_t netif_bootp_options_flag() { return bootp_flag_get(); }

uint32_t netif_lease_time() { return g_lease_time.load(); }
uint32_t netif_lease_start() { return g_lease_start.load(); }
void netif_lease_time_clear() { g_lease_time.store(0); }
