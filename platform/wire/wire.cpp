// The wire manager: one thread "wire" serves every Linux-interface wire. It
// polls their sockets, and on netlink link events (and at least every
// 250 ms) looks at each interface again: opens what appeared, closes what
// vanished, and passes carrier changes to the chip and the link scan.
#include "platform/wire/wire.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/kit/bcm_types.h"
#include "platform/kit/linkscan.h"
#include "platform/os/os.h"
#include "platform/sim/sim_io.h"
#include "platform/wire/front_panel.h"
#include "platform/wire/linux_wire.h"
#include "platform/wire/pair.h"

namespace {

constexpr int kUnit = 0;
constexpr int kRefreshMs = 250;
constexpr int kWireThreadPriority = 8;
constexpr size_t kWireStack = 65536;

// A front port's place. Slots are never freed: the chip may still call an
// output function with a slot as its context after the wire has gone.
//
// Lock order: Manager::attach_mu, then the chip's locks; PortSlot::mu is
// taken alone (the chip calls output_to_wire under its own output lock, so
// nothing calls into the chip while holding a slot's lock).
struct PortSlot {
  std::mutex mu;  // wire
  int label = 0;
  std::shared_ptr<LinuxWire> wire;
  bool carrier = false;  // last value given to the chip; under attach_mu
};

struct Manager {
  std::mutex attach_mu;  // attach, detach and carrier changes
  std::array<PortSlot, kFrontPanelPorts> slots;
  std::mutex mu;  // thread start-up, pass counter
  std::condition_variable cv;
  bool started = false;
  int wake_rd = -1;
  int wake_wr = -1;
  int netlink = -1;
  uint64_t pass = 0;
};

// Never destroyed: the wire thread lives until the process ends.
Manager& mgr() {
  static Manager* m = [] {
    auto* p = new Manager;
    for (int i = 0; i < kFrontPanelPorts; ++i) p->slots[i].label = i + 1;
    return p;
  }();
  return *m;
}

void wake_thread(Manager& m) {
  if (m.wake_wr >= 0) {
    const char c = 1;
    (void)!::write(m.wake_wr, &c, 1);
  }
}

void output_to_wire(void* ctx, int /*unit*/, int /*port*/, const uint8_t* frame, size_t len) {
  auto* slot = static_cast<PortSlot*>(ctx);
  std::lock_guard<std::mutex> lk(slot->mu);
  if (slot->wire) slot->wire->write_frame(frame, len);
}

std::shared_ptr<LinuxWire> slot_wire(PortSlot& slot) {
  std::lock_guard<std::mutex> lk(slot.mu);
  return slot.wire;
}

// Refreshes one port's wire and hands a carrier change to the chip.
void refresh_slot(Manager& m, PortSlot& slot, const std::shared_ptr<LinuxWire>& w) {
  std::string why;
  const LinuxWire::Event ev = w->refresh(why);
  const FrontPanelName name = front_panel_name(slot.label);
  std::lock_guard<std::mutex> lk(m.attach_mu);
  if (slot_wire(slot) != w) return;  // detached or replaced meanwhile
  switch (ev) {
    case LinuxWire::Event::kOpened:
      os_console_printf("wire: port %s: attached to interface %s\n", name.c_str(), w->ifname().c_str());
      break;
    case LinuxWire::Event::kVanished:
      os_console_printf("wire: port %s: interface %s is gone; link down until it returns\n",
                   name.c_str(), w->ifname().c_str());
      break;
    case LinuxWire::Event::kMissing:
      os_console_printf("wire: port %s: no interface %s yet; link down until it appears\n",
                   name.c_str(), w->ifname().c_str());
      break;
    case LinuxWire::Event::kOpenFailed:
      os_console_printf("wire: port %s: cannot use interface %s: %s\n", name.c_str(),
                   w->ifname().c_str(), why.c_str());
      break;
    case LinuxWire::Event::kNone:
      break;
  }
  const bool up = w->carrier();
  if (up != slot.carrier) {
    slot.carrier = up;
    sim_port_carrier_set(kUnit, front_panel_chip_port(slot.label), up);
    linkscan_link_changed();
  }
}

void drain_fd(int fd) {
  std::array<char, 8192> buf;
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
}

void wire_thread(void* /*arg*/) {
  Manager& m = mgr();
  using Clock = std::chrono::steady_clock;
  auto last_refresh = Clock::now() - std::chrono::seconds(1);
  std::vector<std::pair<PortSlot*, std::shared_ptr<LinuxWire>>> wires;
  std::vector<pollfd> fds;
  for (;;) {
    wires.clear();
    for (PortSlot& s : m.slots) {
      if (auto w = slot_wire(s)) wires.emplace_back(&s, std::move(w));
    }
    fds.clear();
    fds.push_back(pollfd{m.wake_rd, POLLIN, 0});
    if (m.netlink >= 0) fds.push_back(pollfd{m.netlink, POLLIN, 0});
    const size_t first_wire = fds.size();
    for (auto& [slot, w] : wires) fds.push_back(pollfd{w->fd(), POLLIN, 0});
    int rv;
    {
      OsBlockingScope blocked;
      rv = ::poll(fds.data(), fds.size(), kRefreshMs);
    }
    bool refresh = Clock::now() - last_refresh >= std::chrono::milliseconds(kRefreshMs);
    if (rv > 0) {
      if (fds[0].revents != 0) {
        drain_fd(m.wake_rd);
        refresh = true;
      }
      if (m.netlink >= 0 && fds[1].revents != 0) {
        drain_fd(m.netlink);
        refresh = true;
      }
      // What the chip sends to the wires while it handles the frames read
      // leaves in one system call per wire once all are handled.
      LinuxWire::TxBatch batch;
      for (size_t i = first_wire; i < fds.size(); ++i) {
        auto& w = wires[i - first_wire].second;
        if ((fds[i].revents & POLLIN) != 0) w->read_frames();
        if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
          w->clear_error();
          refresh = true;
        }
      }
    }
    if (refresh) {
      last_refresh = Clock::now();
      for (auto& [slot, w] : wires) refresh_slot(m, *slot, w);
    }
    {
      std::lock_guard<std::mutex> lk(m.mu);
      ++m.pass;
    }
    m.cv.notify_all();
  }
}

int open_netlink() {
  const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (s < 0) return -1;
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  sa.nl_groups = RTMGRP_LINK;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    ::close(s);
    return -1;
  }
  return s;
}

int ensure_thread(Manager& m) {
  std::lock_guard<std::mutex> lk(m.mu);
  if (m.started) return BCM_E_NONE;
  std::array<int, 2> p{};
  if (::pipe2(p.data(), O_NONBLOCK | O_CLOEXEC) < 0) return BCM_E_MEMORY;
  // Without netlink the periodic look still finds every change.
  m.netlink = open_netlink();
  OsThread* t = os_thread_create("wire", kWireThreadPriority, kWireStack, wire_thread, nullptr);
  if (t == nullptr) {
    ::close(p[0]);
    ::close(p[1]);
    if (m.netlink >= 0) ::close(m.netlink);
    m.netlink = -1;
    return BCM_E_MEMORY;
  }
  m.wake_rd = p[0];
  m.wake_wr = p[1];
  m.started = true;
  os_thread_resume(t);
  return BCM_E_NONE;
}

void set_slot(Manager& m, PortSlot& slot, std::shared_ptr<LinuxWire> w) {
  const int port = front_panel_chip_port(slot.label);
  std::lock_guard<std::mutex> lk(m.attach_mu);
  std::shared_ptr<LinuxWire> old;
  if (w) {
    // Whatever joined the port before (an in-process pair) lets go of it.
    wire::pair_split(kUnit, port);
    {
      std::lock_guard<std::mutex> g(slot.mu);
      old = std::exchange(slot.wire, std::move(w));
    }
    sim_port_output_set(kUnit, port, output_to_wire, &slot);
    // A new wire starts down until the wire thread has seen its carrier.
    sim_port_carrier_set(kUnit, port, false);
    linkscan_link_changed();
  } else {
    // The "none" wire: no output (once this returns no frame is on its way
    // to the old wire), carrier down, and no pair either.
    wire::none_attach(kUnit, port);
    std::lock_guard<std::mutex> g(slot.mu);
    old = std::exchange(slot.wire, nullptr);
  }
  slot.carrier = false;
  // Nothing more leaves by the old wire, not even what a transmit batch
  // still holds; it closes its socket when the wire thread lets go of it too.
  if (old) old->retire();
}

}  // namespace

bool wire_ifname_valid(std::string_view ifname) {
  if (ifname.empty() || ifname.size() >= IFNAMSIZ) return false;
  if (ifname == "." || ifname == "..") return false;
  for (char c : ifname) {
    if (c <= ' ' || c >= 0x7f || c == '/' || c == ':') return false;
  }
  return true;
}

int wire_attach(int label, std::string_view ifname) {
  if (front_panel_chip_port(label) < 0) return BCM_E_PORT;
  if (!wire_ifname_valid(ifname)) return BCM_E_PARAM;
  Manager& m = mgr();
  const int rv = ensure_thread(m);
  if (rv != BCM_E_NONE) return rv;
  auto w = std::make_shared<LinuxWire>(kUnit, front_panel_chip_port(label), std::string(ifname));
  set_slot(m, m.slots[label - 1], std::move(w));
  wake_thread(m);
  return BCM_E_NONE;
}

int wire_detach(int label) {
  if (front_panel_chip_port(label) < 0) return BCM_E_PORT;
  Manager& m = mgr();
  set_slot(m, m.slots[label - 1], nullptr);
  wake_thread(m);
  return BCM_E_NONE;
}

void wire_detach_all() {
  for (int label = 1; label <= kFrontPanelPorts; ++label) {
    if (slot_wire(mgr().slots[label - 1])) wire_detach(label);
  }
}

int wire_port_option(std::string_view arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return BCM_E_PARAM;
  const int label = front_panel_label_parse(arg.substr(0, eq));
  if (label < 0) return BCM_E_PORT;
  return wire_attach(label, arg.substr(eq + 1));
}

std::vector<WireStatus> wire_list() {
  std::vector<WireStatus> out;
  for (PortSlot& s : mgr().slots) {
    WireStatus st;
    st.label = s.label;
    st.chip_port = front_panel_chip_port(s.label);
    std::lock_guard<std::mutex> attach(mgr().attach_mu);  // carrier
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.wire) {
      st.kind = WireKind::kLinux;
      st.ifname = s.wire->ifname();
      st.present = s.wire->present();
      st.carrier = s.carrier;
      st.rx_frames = s.wire->rx_frames();
      st.tx_frames = s.wire->tx_frames();
      st.rx_drops = s.wire->rx_drops();
      st.tx_drops = s.wire->tx_drops();
    }
    out.push_back(std::move(st));
  }
  return out;
}

std::vector<std::string> wire_list_lines() {
  std::vector<std::string> lines;
  for (const WireStatus& st : wire_list()) {
    std::array<char, 192> buf{};
    const FrontPanelName name = front_panel_name(st.label);
    if (st.kind == WireKind::kNone) {
      std::snprintf(buf.data(), buf.size(), "%s none", name.c_str());
    } else {
      std::snprintf(buf.data(), buf.size(),
                    "%s if %s %s link %s rx %llu tx %llu rxdrop %llu txdrop %llu", name.c_str(),
                    st.ifname.c_str(), st.present ? "present" : "absent",
                    st.carrier ? "up" : "down", static_cast<unsigned long long>(st.rx_frames),
                    static_cast<unsigned long long>(st.tx_frames),
                    static_cast<unsigned long long>(st.rx_drops),
                    static_cast<unsigned long long>(st.tx_drops));
    }
    lines.emplace_back(buf.data());
  }
  return lines;
}

void wire_sync() {
  Manager& m = mgr();
  std::unique_lock<std::mutex> lk(m.mu);
  if (!m.started) return;
  // Two passes: the first may have begun before the caller's request.
  const uint64_t target = m.pass + 2;
  wake_thread(m);
  OsBlockingScope blocked;
  m.cv.wait_for(lk, std::chrono::seconds(5), [&] { return m.pass >= target; });
}
