// The LLDP engine bound to the switch: the kit's packet and link-scan
// services, the chip's port state, the board's addresses and the protocol
// timer service.
#include <cstring>

#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_platform.h"
#include "lldp/lldp_rx.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"

namespace {

constexpr int kThreadStack = 16384;
constexpr uint32_t kCrcLength = 4;

// The switch kit's advertisement word as ifMauAutoNegCapAdvertisedBits
// (RFC 4836; bit 0 is the most significant bit of the 16), which the 802.3
// MAC/PHY TLV carries: only what the port itself advertises.
uint16_t pmd_bits(uint32_t advert, bool fibre) {
  uint16_t bits = 0;
  if ((advert & BCM_PORT_ABIL_10MB_HD) != 0) bits |= 0x4000;   // 10BASE-T
  if ((advert & BCM_PORT_ABIL_10MB_FD) != 0) bits |= 0x2000;   // 10BASE-T FD
  if ((advert & BCM_PORT_ABIL_100MB_HD) != 0) bits |= 0x0800;  // 100BASE-TX
  if ((advert & BCM_PORT_ABIL_100MB_FD) != 0) bits |= 0x0400;  // 100BASE-TX FD
  if ((advert & BCM_PORT_ABIL_1000MB_HD) != 0) bits |= fibre ? 0x0008 : 0x0002;  // 1000BASE-X / -T
  if ((advert & BCM_PORT_ABIL_1000MB_FD) != 0) bits |= fibre ? 0x0004 : 0x0001;  // their FD
  const uint32_t pause = advert & BCM_PORT_ABIL_PAUSE;
  if (pause == BCM_PORT_ABIL_PAUSE) {
    bits |= 0x0020;  // symmetric PAUSE
  } else if (pause != 0) {
    bits |= 0x0040;  // asymmetric PAUSE
  }
  return bits;
}

void link_scan(bcmx_lport_t lport, bcm_port_info_t* info) {
  uint32_t uport = 0;
  if (ulpm_to_uport(lport, &uport) != 0 || uport == 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to convert BCM Lport(%d) to user port\n", "FG_LLDP_LinkScanHandler",
                        static_cast<int>(lport));
    return;
  }
  lldp_port_link_event(static_cast<uint16_t>(uport - 1),
                       info != nullptr && info->linkstatus == BCM_PORT_LINK_STATUS_UP ? 1 : 0);
}

uint32_t op_port_count(void*) { return static_cast<uint32_t>(board_info().uport_count); }

int op_rx_start(void*) {
  if (int rv = bcmx_rx_start(); rv != 0) return rv;
  return bcmx_rx_register("802.1AB", FL_LLDP_RxHandler, 103, nullptr, 0xc0ff);
}
int op_rx_stop(void*) { return bcmx_rx_unregister(FL_LLDP_RxHandler, 103); }
int op_link_watch(void*) { return bcmx_linkscan_register(link_scan); }
void op_link_unwatch(void*) { bcmx_linkscan_unregister(link_scan); }

int op_link_up(void*, uint16_t port) {
  uint32_t lport = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Convert UserPort(%d) to BCM Logical Port\n", "FG_LLDP_Init", port + 1);
    return -2;
  }
  bcm_port_info_t info{};
  info.action_mask = BCM_PORT_ATTR_LINKSTAT_MASK;
  if (bcmx_port_selective_get(lport, &info) != 0) return -1;
  return info.linkstatus == BCM_PORT_LINK_STATUS_UP ? 1 : 0;
}

void send_done(int unit, bcm_pkt_t* pkt, void* /*cookie*/) { bcm_pkt_free(unit, pkt); }

int op_send_frame(void*, uint16_t port, const uint8_t* frame, uint32_t len) {
  const char* fn = "FG_LLDP_TxFrame";
  uint32_t lport = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Convert UserPort(%d) to BCM Logical Port\n", fn, port + 1);
    return -1;
  }
  int unit = 0;
  bcm_port_t chip_port = 0;
  if (bcmx_lport_to_unit_port(lport, &unit, &chip_port) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to Convert BCM Logical Port(%d) to Unit/Port\n", fn, static_cast<int>(lport));
    return -1;
  }
  bcm_pkt_t* pkt = nullptr;
  if (bcm_pkt_alloc(unit, static_cast<int>(len + kCrcLength), 0x30, &pkt) != 0 || pkt == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: BCM Packet Allocation Failed\n", fn);
    return -1;
  }
  pkt->pkt_data[0].len = static_cast<int>(len);
  pkt->pkt_len = static_cast<int>(len);
  BCM_PBMP_PORT_ADD(pkt->tx_pbmp, chip_port);
  BCM_PBMP_PORT_ADD(pkt->tx_upbmp, chip_port);
  std::memcpy(pkt->pkt_data[0].data, frame, len);
  pkt->flags = (pkt->flags & ~0xf0u) | 0x34u;
  pkt->call_back = send_done;
  if (bcmx_tx(pkt, nullptr) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: BCM Tx failed for Port(%d,%d)\n", fn, unit, static_cast<int>(chip_port));
    bcm_pkt_free(unit, pkt);
    return -1;
  }
  return 0;
}

void op_switch_mac(void*, uint8_t mac[6]) { FE_PdepGetSwitchMac(0, mac); }
void op_port_mac(void*, uint16_t port, uint8_t mac[6]) { FE_PdepGetPortMac(0, port + 1u, mac); }

int op_port_phy(void*, uint16_t port, LldpPortPhy* out) {
  uint32_t lport = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0) return -18;
  *out = LldpPortPhy{};
  int on = 0;
  if (bcmx_port_autoneg_get(lport, &on) == 0 && on != 0) out->autoneg_enabled = 1;
  uint32_t advert = 0;
  if (bcmx_port_advert_get(lport, &advert) == 0) {
    int medium = 0;
    const bool fibre = bcmx_port_medium_get(lport, &medium) == 0 && medium == BCM_PORT_MEDIUM_FIBER;
    out->pmd_advertised = pmd_bits(advert, fibre);
  }
  int link = 0;
  if (bcmx_port_link_status_get(lport, &link) == 0 && link == 1) {
    int speed = 0;
    int duplex = 0;
    const bool known = bcmx_port_speed_get(lport, &speed) == 0 && bcmx_port_duplex_get(lport, &duplex) == 0;
    if (known) {
      const bool full = duplex == 1;
      if (speed == 1000) {
        int medium = 0;
        const bool copper = bcmx_port_medium_get(lport, &medium) == 0 && medium == 1;
        out->mau_type = copper ? (full ? 30 : 29) : (full ? 22 : 21);
      } else if (speed == 10) {
        out->mau_type = full ? 11 : 10;
      } else {
        out->mau_type = full ? 16 : 15;
      }
    }
  }
  int frame_max = 0;
  if (bcmx_port_frame_max_get(lport, &frame_max) == 0) out->max_frame_size = static_cast<uint16_t>(frame_max);
  return 0;
}

int op_mgmt_ipv4(void*, uint8_t addr[4]) {
  NetIfConfig cfg;
  netif_get_config("eth1", &cfg, 0);
  if (cfg.state == -1) netif_get_config("eth0", &cfg, 0);
  if (cfg.state == -1) return -7;
  // Only an address the interface really holds is one a neighbour can
  // reach the switch at: none while it is unconfigured or on loopback.
  if (cfg.state != NETIF_STATIC && cfg.state != NETIF_DHCP_BOUND) return -7;
  uint8_t ip[4] = {};
  if (ip_from_string_strict(cfg.address, ip) != 0 || ip[0] == 0 || ip[0] == 127) return -7;
  std::memcpy(addr, ip, 4);
  return 0;
}

uint32_t op_now_s(void*) { return sal_time(); }
wpTimer* op_timer_create(void*, wpTimerCallback callback, void* arg) { return wpTimerCreate(callback, arg); }
void op_timer_start(void*, wpTimer* timer, uint32_t ms) { wpTimerStart(timer, ms); }
void op_timer_delete(void*, wpTimer* timer) { wpTimerDelete(timer); }

int op_start_thread(void*, const char* name, void (*entry)(void*)) {
  return sal_thread_create(name, kThreadStack, 0, entry, nullptr) == SAL_THREAD_ERROR ? -1 : 0;
}

}  // namespace

int FL_LLDP_RxHandler(int /*unit*/, bcm_pkt_t* pkt, void* /*cookie*/) {
  if (pkt == nullptr || pkt->blk_count < 1 || pkt->pkt_data == nullptr || pkt->pkt_data[0].data == nullptr) {
    return BCM_RX_NOT_HANDLED;
  }
  const uint8_t* frame = pkt->pkt_data[0].data;
  const uint32_t size = static_cast<uint32_t>(pkt->pkt_len > pkt->pkt_data[0].len ? pkt->pkt_data[0].len : pkt->pkt_len);
  if (!lldp_is_lldp_frame(frame, size)) return BCM_RX_NOT_HANDLED;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(pkt->rx_unit, pkt->rx_port);
  uint32_t uport = 0;
  if (ulpm_to_uport(lport, &uport) != 0 || uport == 0) return BCM_RX_NOT_HANDLED;
  return lldp_rx_frame(static_cast<uint16_t>(uport - 1), frame, size);
}

LldpPlatformOps lldp_switch_ops() {
  LldpPlatformOps o{};
  o.port_count = op_port_count;
  o.rx_start = op_rx_start;
  o.rx_stop = op_rx_stop;
  o.link_watch = op_link_watch;
  o.link_unwatch = op_link_unwatch;
  o.link_up = op_link_up;
  o.send_frame = op_send_frame;
  o.switch_mac = op_switch_mac;
  o.port_mac = op_port_mac;
  o.port_phy = op_port_phy;
  o.mgmt_ipv4 = op_mgmt_ipv4;
  o.now_s = op_now_s;
  o.timer_create = op_timer_create;
  o.timer_start = op_timer_start;
  o.timer_delete = op_timer_delete;
  o.start_thread = op_start_thread;
  return o;
}
