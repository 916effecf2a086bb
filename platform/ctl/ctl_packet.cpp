// Packet commands of the control socket: a watcher that records what the
// kit's receive thread hands to the system (it never takes a frame), and a
// transmit of a raw frame out of one port.
#include "platform/ctl/ctl_packet.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/kit/pkt.h"
#include "platform/wire/front_panel.h"

namespace {

constexpr size_t kWatchDepth = 256;
// Highest priority: the watcher sees every frame before any system callback.
constexpr int kWatchPriority = 255;

struct Watched {
  int label;  // front-panel label, 0 for the CPU port
  int vlan;
  std::vector<uint8_t> frame;
};

std::mutex g_watch_lock;
std::deque<Watched> g_watched;
bool g_watching = false;

int watch_rx(int /*unit*/, bcm_pkt_t* pkt, void* /*cookie*/) {
  if (pkt == nullptr || pkt->pkt_data == nullptr || pkt->blk_count < 1) return BCM_RX_NOT_HANDLED;
  // The block carries the frame and its 4-byte CRC.
  int len = pkt->pkt_len - 4;
  if (len <= 0 || len > pkt->pkt_data[0].len) return BCM_RX_NOT_HANDLED;
  Watched w{front_panel_label(pkt->rx_port), pkt->vlan,
            std::vector<uint8_t>(pkt->pkt_data[0].data, pkt->pkt_data[0].data + len)};
  std::lock_guard<std::mutex> g(g_watch_lock);
  if (g_watched.size() == kWatchDepth) g_watched.pop_front();
  g_watched.push_back(std::move(w));
  return BCM_RX_NOT_HANDLED;
}

void tx_done(int unit, bcm_pkt_t* pkt, void* /*cookie*/) { bcm_pkt_free(unit, pkt); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int ctl_rx_watch(std::string_view what, std::vector<std::string>& lines, std::string& why) {
  if (what == "start") {
    std::lock_guard<std::mutex> g(g_watch_lock);
    if (g_watching) return 0;
    bcmx_rx_start();
    if (bcmx_rx_register("ctl_watch", watch_rx, kWatchPriority, nullptr, 0xc0ff) != 0) {
      why = "cannot register the watcher";
      return -1;
    }
    g_watching = true;
    return 0;
  }
  if (what == "stop") {
    bool was;
    {
      std::lock_guard<std::mutex> g(g_watch_lock);
      was = g_watching;
      g_watching = false;
    }
    if (was) bcmx_rx_unregister(watch_rx, kWatchPriority);
    return 0;
  }
  if (what == "clear") {
    std::lock_guard<std::mutex> g(g_watch_lock);
    g_watched.clear();
    return 0;
  }
  if (what == "show") {
    std::lock_guard<std::mutex> g(g_watch_lock);
    for (const Watched& w : g_watched) {
      std::string line = "port " + std::to_string(w.label) + " vlan " + std::to_string(w.vlan) +
                         " len " + std::to_string(w.frame.size()) + " ";
      char hex[3];
      for (uint8_t b : w.frame) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        line += hex;
      }
      lines.push_back(std::move(line));
    }
    return 0;
  }
  why = "usage: rx start|stop|clear|show";
  return -1;
}

int ctl_tx(int label, std::string_view hex, bool tagged, std::string& why) {
  const int port = front_panel_chip_port(label);
  if (port < 0) {
    why = "bad port";
    return -1;
  }
  if (hex.size() % 2 != 0 || hex.size() < 28 || hex.size() > 2 * 1518) {
    why = "frame must be 14 to 1518 bytes of hex";
    return -1;
  }
  std::vector<uint8_t> frame(hex.size() / 2);
  for (size_t i = 0; i < frame.size(); ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      why = "bad hex";
      return -1;
    }
    frame[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  bcm_pkt_t* pkt = nullptr;
  if (bcm_pkt_alloc(0, static_cast<int>(frame.size()), 0, &pkt) != BCM_E_NONE) {
    why = "no packet memory";
    return -1;
  }
  std::memcpy(pkt->pkt_data[0].data, frame.data(), frame.size());
  pkt->pkt_len = static_cast<int>(frame.size());
  BCM_PBMP_PORT_ADD(pkt->tx_pbmp, port);
  if (!tagged) BCM_PBMP_PORT_ADD(pkt->tx_upbmp, port);
  pkt->call_back = tx_done;
  if (bcmx_tx(pkt, nullptr) != BCM_E_NONE) {
    bcm_pkt_free(0, pkt);
    why = "transmit refused";
    return -1;
  }
  return 0;
}
