#include "managers/dhcprelay/dhcprelay.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/config/mgmtvlan.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/proto/byte_order.h"
#include "core/proto/pdep_platform.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"

namespace {

constexpr int kThreadStack = 20480;
constexpr int kThreadPriority = 128;
constexpr uint32_t kPassUs = 2000000;
constexpr uint32_t kAddrPollUs = 500000;
constexpr uint32_t kModuleRede = 38;
constexpr uint32_t kLevelInfo = 2;

// Offsets in a received (tagged) frame.
constexpr size_t kRxTag = 14;
constexpr size_t kRxType = 16;
constexpr size_t kRxIp = 18;
constexpr size_t kRxUdp = 38;
constexpr size_t kRxMsg = 46;
constexpr size_t kCrcLen = 4;
// Offsets in a DHCP message.
constexpr size_t kMsgHops = 3;
constexpr size_t kMsgGiaddr = 24;
constexpr size_t kMsgChaddr = 28;
constexpr size_t kMsgCookie = 236;
constexpr size_t kOptionArea = kDhcpMsgLen - kDhcpOptionsAt;
constexpr uint8_t kCookie[4] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kBroadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

struct Settings {
  std::mutex mu;
  uint32_t enable = 0;
  char server[16] = "0.0.0.0";
  std::array<uint16_t, kDhcpRelayVlans> vlans{};
};
Settings g_set;

struct Relay {
  sal_mutex_t lock = nullptr;  // "DHCP_RELAY"
  uint8_t switch_mac[6] = {};
  uint8_t own_mac[6] = {};
  uint8_t own_ip[4] = {};
  char own_netmask[16] = {};
  uint8_t server_ip[4] = {};
  uint8_t server_mac[6] = {};
  std::atomic<uint8_t> server_mac_known{0};
  std::atomic<uint8_t> server_on_subnet{0};
  std::array<uint8_t, 42> arp{};
  std::atomic<bool> hooked{false};
  // Counts the starts: a thread whose start is not the last one ends.
  std::atomic<uint32_t> generation{0};
};
Relay g;

void parse_mac_var(const char* name, uint8_t out[6]) {
  const char* text = nvram_get(name);
  if (text == nullptr || mac_from_string(text, out) != 0) std::memset(out, 0, 6);
}

void arp_build() {
  auto& a = g.arp;
  a.fill(0);
  std::memcpy(a.data(), kBroadcastMac, 6);
  std::memcpy(a.data() + 6, g.own_mac, 6);
  put16(a.data() + 12, 0x0806);
  put16(a.data() + 14, 1);
  put16(a.data() + 16, 0x0800);
  a[18] = 6;
  a[19] = 4;
  put16(a.data() + 20, 1);
  std::memcpy(a.data() + 22, g.own_mac, 6);
  std::memcpy(a.data() + 28, g.own_ip, 4);
  std::memcpy(a.data() + 38, g.server_ip, 4);
}

void relay_thread(void* arg) {
  const auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  auto current = [&] { return g.generation.load() == generation; };
  for (;;) {
    if (!current()) return;
    NetIfConfig c;
    netif_get_config("eth1", &c, 0);
    if (c.state >= 2) break;
    sal_usleep(kAddrPollUs);
  }
  while (current() && dhcprelay_resolve_pass() != 0) sal_usleep(kPassUs);
}

// The client's VLAN and user port: the first VLAN (in the VLAN manager's
// order) whose address table holds the MAC; the frame's own VLAN and ingress
// port when none does.
void client_location(const uint8_t* mac, uint16_t frame_vid, uint32_t ingress, uint16_t* vid, uint8_t* uport) {
  *vid = frame_vid;
  *uport = static_cast<uint8_t>(ingress);
  const uint16_t n = wss_vlanmgr_count();
  for (uint32_t row = 0; row < n; ++row) {
    const uint32_t v = wss_vlanmgr_vid_get(row);
    if (v == 0 || v > 4094) continue;
    bcmx_l2_addr_t entry;
    if (bcmx_l2_addr_get(mac, static_cast<bcm_vlan_t>(v), &entry) != 0) continue;
    uint32_t up = 0;
    if (ulpm_to_uport(static_cast<uint32_t>(entry.lport), &up) != 0) continue;
    *vid = static_cast<uint16_t>(v);
    *uport = static_cast<uint8_t>(up);
    return;
  }
}

bool is_relay_vlan(uint16_t vid) {
  if (vid == 0) return false;
  std::lock_guard<std::mutex> lk(g_set.mu);
  for (uint16_t v : g_set.vlans) {
    if (v == vid) return true;
  }
  return false;
}

// Accepts a server's option 82 only when it is the one this switch adds: a
// relay VLAN, a user port and the reply's own client MAC.
bool option82_is_ours(const uint8_t* options, const uint8_t* chaddr) {
  const uint8_t* o = dhcp_option_find(options, kOptionArea, kDhcpOptRelayInfo);
  if (o == nullptr || o[-1] != 18) return false;
  if (o[0] != 1 || o[1] != 6 || o[2] != 0 || o[3] != 4 || o[6] != 1) return false;
  if (o[8] != 2 || o[9] != 8 || o[10] != 0 || o[11] != 6) return false;
  const uint16_t vid = be16(o + 4);
  const uint32_t uport = o[7];
  if (!is_relay_vlan(vid) || uport < 1 || uport > static_cast<uint32_t>(board_info().uport_count)) return false;
  return std::memcmp(o + 12, chaddr, 6) == 0;
}

void forward(const uint8_t* msg_in, bool to_server, uint16_t frame_vid, uint32_t ingress) {
  char ip_text[16] = {};
  dhcprelay_local_addr_get(ip_text);
  uint8_t own_ip[4] = {};
  ip_from_string_strict(ip_text, own_ip);
  uint8_t own_mac[6];
  uint8_t server_ip[4];
  uint8_t server_mac[6];
  {
    // Snapshot under the relay's lock: the thread rebuilds these.
    if (sal_mutex_take(g.lock, sal_mutex_FOREVER) != 0) return;
    std::memcpy(own_mac, g.own_mac, 6);
    std::memcpy(server_ip, g.server_ip, 4);
    std::memcpy(server_mac, g.server_mac, 6);
    std::memcpy(g.own_ip, own_ip, 4);
    sal_mutex_give(g.lock);
  }

  std::array<uint8_t, kDhcpRelayFrameLen> frame{};
  uint8_t* m = frame.data() + 42;
  m[0] = msg_in[0];
  m[1] = 1;
  m[2] = 6;
  m[kMsgHops] = static_cast<uint8_t>(msg_in[kMsgHops] + (to_server ? 1 : 0));
  std::memcpy(m + 4, msg_in + 4, 20);  // xid, secs, flags, ciaddr, yiaddr, siaddr
  std::memcpy(m + kMsgGiaddr, own_ip, 4);
  std::memcpy(m + kMsgChaddr, msg_in + kMsgChaddr, 16);
  std::memcpy(m + kMsgCookie, kCookie, 4);
  std::memcpy(m + kDhcpOptionsAt, msg_in + kDhcpOptionsAt, kOptionArea);
  uint8_t* options = m + kDhcpOptionsAt;

  if (to_server) {
    uint16_t vid = 0;
    uint8_t uport = 0;
    client_location(msg_in + kMsgChaddr, frame_vid, ingress, &vid, &uport);
    uint8_t info[18];
    dhcprelay_option82_build(vid, uport, msg_in + kMsgChaddr, info);
    // No room for option 82: the message is not relayed.
    if (dhcp_option_append(options, kOptionArea, kDhcpOptRelayInfo, sizeof(info), info) != 0) return;
    dhcprelay_udp_frame_build(frame.data(), server_mac, own_mac, own_ip, server_ip, 0, 68, 67,
                              static_cast<uint16_t>(kDhcpMsgLen));
    dhcprelay_frame_send(DHCPRELAY_TO_MGMT_VLAN, frame.data(), static_cast<uint32_t>(frame.size()));
  } else {
    if (!option82_is_ours(options, msg_in + kMsgChaddr)) return;
    // The client's VLAN and port as the request's option 82 named them: the
    // answer goes there only, not to every host of the relay VLANs.
    const uint8_t* info = dhcp_option_find(options, kOptionArea, kDhcpOptRelayInfo);
    const uint16_t client_vid = be16(info + 4);
    const uint32_t client_port = info[7];
    if (dhcp_option_cut(options, kOptionArea, kDhcpOptRelayInfo) != 0) return;
    static constexpr uint8_t kAllOnes[4] = {0xff, 0xff, 0xff, 0xff};
    dhcprelay_udp_frame_build(frame.data(), kBroadcastMac, own_mac, own_ip, kAllOnes, 0, 67, 68,
                              static_cast<uint16_t>(kDhcpMsgLen));
    dhcprelay_frame_send_to_client(frame.data(), static_cast<uint32_t>(frame.size()), client_vid, client_port);
  }
}

}  // namespace

// ---- settings -------------------------------------------------------------------

int dhcprelay_get_enable(uint32_t* out) {
  std::lock_guard<std::mutex> lk(g_set.mu);
  *out = g_set.enable;
  return 0;
}

int dhcprelay_set_enable(uint32_t enable) {
  std::lock_guard<std::mutex> lk(g_set.mu);
  g_set.enable = enable;
  return 0;
}

int dhcprelay_get_server(char out[16]) {
  std::lock_guard<std::mutex> lk(g_set.mu);
  std::memcpy(out, g_set.server, 16);
  return 0;
}

int dhcprelay_set_server(const char* text) {
  uint8_t ip[4];
  if (text == nullptr || ip_from_string_strict(text, ip) != 0) return -4;
  std::lock_guard<std::mutex> lk(g_set.mu);
  std::memset(g_set.server, 0, sizeof(g_set.server));
  std::snprintf(g_set.server, sizeof(g_set.server), "%s", text);
  return 0;
}

int dhcprelay_get_vlans(uint16_t out[kDhcpRelayVlans]) {
  std::lock_guard<std::mutex> lk(g_set.mu);
  std::memcpy(out, g_set.vlans.data(), sizeof(uint16_t) * kDhcpRelayVlans);
  return 0;
}

int dhcprelay_set_vlans(const uint16_t vlans[kDhcpRelayVlans]) {
  std::lock_guard<std::mutex> lk(g_set.mu);
  for (uint32_t i = 0; i < kDhcpRelayVlans; ++i) g_set.vlans[i] = vlans[i] <= 4094 ? vlans[i] : 0;
  return 0;
}

int32_t dhcprelayinfo_item_cb(uint32_t op, const ConfigAccessors* io) {
  constexpr int32_t kSize = 4 + 16 + 2 * kDhcpRelayVlans;
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 2u);
    case SERIALIZE_OP_LOAD: {
      uint32_t enabled = 0;
      dhcprelay_get_enable(&enabled);
      if (enabled != 0) {
        const uint16_t none[kDhcpRelayVlans] = {};
        dhcprelay_set_enable(0);
        dhcprelay_set_vlans(none);
        dhcprelay_set_server("0.0.0.0");
        dhcprelay_stop();
      }
      uint32_t enable = 0;
      char server[16] = {};
      std::array<uint16_t, kDhcpRelayVlans> vlans{};
      if (io->load_u32(&enable) != 4 || io->load_bytes(reinterpret_cast<uint8_t*>(server), 16) != 16) return -1;
      for (auto& v : vlans) {
        if (io->load_u16(&v) != 2) return -1;
      }
      // The VLAN list is kept whatever the mode: the command line and the web
      // take it with the relay off too, and the CPU port listens on its
      // VLANs from then on.
      for (uint16_t v : vlans) {
        if (v != 0 && v <= 4094) cpuport_vlan_add(v);
      }
      dhcprelay_set_vlans(vlans.data());
      if (enable != 0) {
        server[15] = '\0';
        // A server text that does not parse loads as none.
        if (dhcprelay_set_server(server) != 0) dhcprelay_set_server("0.0.0.0");
        dhcprelay_set_enable(enable);
        dhcprelay_start();
      }
      return kSize;
    }
    case SERIALIZE_OP_SAVE: {
      uint32_t enable = 0;
      char server[16] = {};
      std::array<uint16_t, kDhcpRelayVlans> vlans{};
      dhcprelay_get_enable(&enable);
      dhcprelay_get_server(server);
      dhcprelay_get_vlans(vlans.data());
      if (io->save_u32(enable) != 4 || io->save_bytes(reinterpret_cast<const uint8_t*>(server), 16) != 16) return -1;
      for (uint16_t v : vlans) {
        if (io->save_u16(v) != 2) return -1;
      }
      return kSize;
    }
    default:
      return kSize;
  }
}

// ---- options ---------------------------------------------------------------------

namespace {

// Walks to the option: its offset, or -1. Stops at the end option, at the
// area's end, and at an option whose length runs past the area.
int option_offset(const uint8_t* options, size_t len, uint8_t code) {
  size_t i = 0;
  while (i < len) {
    const uint8_t c = options[i];
    if (c == 255) return code == 255 ? static_cast<int>(i) : -1;
    if (c == 0) {
      if (code == 0) return static_cast<int>(i);
      ++i;
      continue;
    }
    if (i + 1 >= len || i + 2 + options[i + 1] > len) return -1;
    if (c == code) return static_cast<int>(i);
    i += 2 + options[i + 1];
  }
  return -1;
}

}  // namespace

const uint8_t* dhcp_option_find(const uint8_t* options, size_t len, uint8_t code) {
  if (options == nullptr || code == 0 || code == 255) return nullptr;
  const int at = option_offset(options, len, code);
  return at < 0 ? nullptr : options + at + 2;
}

int dhcp_option_end(const uint8_t* options, size_t len) {
  if (options == nullptr) return -1;
  return option_offset(options, len, 255);
}

int dhcp_option_append(uint8_t* options, size_t len, uint8_t code, uint8_t length, const uint8_t* data) {
  const int end = dhcp_option_end(options, len);
  if (end < 0) return -1;
  auto at = static_cast<size_t>(end);
  if (code == 255) return 0;
  if (at + 2 + length + 1 > len) return -1;
  options[at] = code;
  options[at + 1] = length;
  if (length != 0) std::memcpy(options + at + 2, data, length);
  options[at + 2 + length] = 255;
  return 0;
}

int dhcp_option_cut(uint8_t* options, size_t len, uint8_t code) {
  if (options == nullptr || code == 0 || code == 255) return -1;
  const int at = option_offset(options, len, code);
  if (at < 0) return -1;
  const auto i = static_cast<size_t>(at);
  const size_t span = 2 + options[i + 1];
  options[i] = 255;
  std::memset(options + i + 1, 0, span < len - i - 1 ? span : len - i - 1);
  return 0;
}

void dhcprelay_option82_build(uint16_t vid, uint8_t uport, const uint8_t mac[6], uint8_t out[18]) {
  const uint8_t head[] = {1, 6, 0, 4, static_cast<uint8_t>(vid >> 8), static_cast<uint8_t>(vid), 1, uport,
                          2, 8, 0, 6};
  std::memcpy(out, head, sizeof(head));
  std::memcpy(out + sizeof(head), mac, 6);
}

// ---- the relay ------------------------------------------------------------------

void dhcprelay_local_addr_get(char ip_out[16]) {
  NetIfConfig c;
  netif_get_config("eth1", &c, 0);
  const bool eth1 = c.state >= 2;
  if (!eth1) netif_get_config("eth0", &c, 0);
  std::memcpy(ip_out, c.address, 16);
  ip_out[15] = '\0';
  uint8_t mac[6];
  parse_mac_var(eth1 ? "et1macaddr" : "et0macaddr", mac);
  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
    std::memcpy(g.own_netmask, c.netmask, 16);
    g.own_netmask[15] = '\0';
    std::memcpy(g.own_mac, mac, 6);
    sal_mutex_give(g.lock);
  } else {
    std::memcpy(g.own_mac, mac, 6);
  }
}

void dhcprelay_own_mac_get(uint8_t out[6]) {
  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
    std::memcpy(out, g.own_mac, 6);
    sal_mutex_give(g.lock);
  } else {
    std::memcpy(out, g.own_mac, 6);
  }
}

int dhcprelay_server_mac_known() { return g.server_mac_known.load(); }

int dhcprelay_resolve_pass() {
  uint32_t enable = 0;
  dhcprelay_get_enable(&enable);
  char server[16] = {};
  dhcprelay_get_server(server);
  char ip_text[16] = {};
  dhcprelay_local_addr_get(ip_text);
  std::array<uint8_t, 42> arp{};
  bool send = false;
  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) != 0) return 0;
  uint8_t own_ip[4] = {};
  uint8_t mask[4] = {};
  uint8_t server_ip[4] = {};
  ip_from_string_strict(ip_text, own_ip);
  ip_from_string_strict(g.own_netmask, mask);
  ip_from_string_strict(server, server_ip);
  std::memcpy(g.own_ip, own_ip, 4);
  std::memcpy(g.server_ip, server_ip, 4);
  arp_build();
  g.server_mac_known = 0;
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && (mask[i] & server_ip[i]) == (mask[i] & own_ip[i]);
  if (same) g.server_on_subnet = 1;
  if (enable != 0 && g.server_on_subnet != 0 && g.server_mac_known == 0) {
    arp = g.arp;
    send = true;
  }
  sal_mutex_give(g.lock);
  if (!send) return 0;
  dhcprelay_frame_send(DHCPRELAY_TO_MGMT_VLAN, arp.data(), static_cast<uint32_t>(arp.size()));
  return 1;
}

int dhcprelay_rx(int /*unit*/, bcm_pkt_t* pkt, void* /*cookie*/) {
  if (pkt == nullptr || pkt->blk_count < 1) return BCM_RX_NOT_HANDLED;
  const bcm_pkt_blk_t* blk = pkt->pkt_data != nullptr ? pkt->pkt_data : &pkt->builtin_blk;
  if (blk->data == nullptr || blk->len < 0) return BCM_RX_NOT_HANDLED;
  const uint8_t* f = blk->data;
  // The frame as the chip gave it, without its CRC.
  const size_t len = static_cast<size_t>(blk->len) > kCrcLen ? static_cast<size_t>(blk->len) - kCrcLen : 0;
  if (len < kRxIp) return BCM_RX_NOT_HANDLED;
  const uint16_t type = be16(f + kRxType);

  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) != 0) return BCM_RX_NOT_HANDLED;
  struct Unlock {
    bool held = true;
    void release() {
      if (held) sal_mutex_give(g.lock);
      held = false;
    }
    ~Unlock() { release(); }
  } unlock;

  if (g.server_mac_known == 0) {
    if (type == 0x0806 && len >= kRxIp + 28 && be16(f + 24) == 2 && std::memcmp(f + 32, g.server_ip, 4) == 0) {
      std::memcpy(g.server_mac, f + 26, 6);
      g.server_mac_known = 1;
      return BCM_RX_HANDLED;
    }
    return BCM_RX_NOT_HANDLED;
  }
  if (type != 0x0800 || len < kRxMsg || f[kRxIp] != 0x45 || f[27] != 17) return BCM_RX_NOT_HANDLED;
  const uint16_t sport = be16(f + kRxUdp);
  const uint16_t dport = be16(f + kRxUdp + 2);
  if ((sport != 67 && sport != 68) || (dport != 67 && dport != 68)) return BCM_RX_NOT_HANDLED;
  // The message is what both the frame and the UDP length hold.
  const uint16_t udp_len = be16(f + kRxUdp + 4);
  size_t msg_len = len - kRxMsg;
  if (udp_len < 8) return BCM_RX_NOT_HANDLED;
  if (static_cast<size_t>(udp_len - 8) < msg_len) msg_len = udp_len - 8;
  if (msg_len > kDhcpMsgLen) msg_len = kDhcpMsgLen;
  if (msg_len < kMsgChaddr + 6) return BCM_RX_NOT_HANDLED;
  const uint8_t* msg_in = f + kRxMsg;
  if (std::memcmp(msg_in + kMsgChaddr, g.switch_mac, 6) == 0) return BCM_RX_NOT_HANDLED;

  std::array<uint8_t, kDhcpMsgLen> msg{};
  std::memcpy(msg.data(), msg_in, msg_len);
  uint8_t* options = msg.data() + kDhcpOptionsAt;
  const int end = msg_len > kDhcpOptionsAt ? dhcp_option_end(options, kOptionArea) : -1;
  if (end >= 0) std::memset(options + end + 1, 0, kOptionArea - static_cast<size_t>(end) - 1);

  uint16_t vid = 0;
  if ((pkt->flags & BCM_PKT_F_NO_VTAG) != 0) {
    vid = static_cast<uint16_t>(pkt->vlan & 0x0fff);
  } else {
    vid = static_cast<uint16_t>(be16(f + kRxTag) & 0x0fff);
  }
  uint32_t mgmt = 0;
  mgmtvlan_get(&mgmt);
  if (vid == mgmt && std::memcmp(f, kBroadcastMac, 6) == 0) return BCM_RX_NOT_HANDLED;
  unlock.release();

  // A message without its cookie or a whole option area is no DHCP message to relay.
  if (end < 0 || std::memcmp(msg.data() + kMsgCookie, kCookie, 4) != 0) return BCM_RX_HANDLED;
  const uint8_t* type53 = dhcp_option_find(options, kOptionArea, 53);
  if (type53 == nullptr || type53[-1] < 1) return BCM_RX_NOT_HANDLED;
  uint32_t ingress = 0;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(pkt->rx_unit, pkt->rx_port);
  if (lport >= 0) ulpm_to_uport(static_cast<uint32_t>(lport), &ingress);
  switch (type53[0]) {
    case 1:
    case 3:
    case 4:
    case 7:
      forward(msg.data(), true, vid, ingress);
      break;
    case 2:
    case 5:
    case 6:
      forward(msg.data(), false, vid, ingress);
      break;
    default:
      break;
  }
  return BCM_RX_HANDLED;
}

void dhcprelay_start() {
  if (g.hooked.load()) return;  // already running
  parse_mac_var("et1macaddr", g.switch_mac);
  if (g.lock == nullptr) g.lock = sal_mutex_create("DHCP_RELAY");
  if (g.lock == nullptr) return;
  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
    if (pdep_rx_register("dhcp_relay", dhcprelay_rx, nullptr) == 0) g.hooked = true;
    sal_mutex_give(g.lock);
  }
  const uint32_t generation = ++g.generation;
  sal_thread_create("dhcprelay", kThreadStack, kThreadPriority, relay_thread,
                    reinterpret_cast<void*>(static_cast<uintptr_t>(generation)));
  event_logf(kLevelInfo, kModuleRede, "%s", "DHCP Relay iniciado!");
}

void dhcprelay_stop() {
  ++g.generation;  // the thread ends at its next pass
  g.server_mac_known = 0;
  pdep_rx_unregister("dhcp_relay", dhcprelay_rx);
  g.hooked = false;
  g.server_on_subnet = 0;
  event_logf(kLevelInfo, kModuleRede, "%s", "DHCP Relay finalizado!");
}
