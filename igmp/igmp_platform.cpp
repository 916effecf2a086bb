// IGMP snooping bound to the switch: the kit's multicast entries, packet
// transmit and receive hook, the chip's snooping registers, the VLAN
// manager's membership, the protocol timers, the platform clock and the
// management interface.
#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/log/event_log.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "igmp/igmp.h"
#include "igmp/igmp_platform.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_switch.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/pkt.h"

namespace {

constexpr const char* kRxName = "IGMPsnooping";

wpTimer* g_main_timer = nullptr;
wpTimer* g_proxy_timer = nullptr;
wpTimer* g_leave_timer = nullptr;  // armed by snooping under "IGMP_SNOOP"

int32_t lport_of(uint32_t port) {
  uint32_t lp = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port), &lp) != 0) return -1;
  return static_cast<int32_t>(lp);
}

uint32_t op_port_count(void*) {
  const int32_t n = board_info().uport_count;
  return n < 0 ? 0u : static_cast<uint32_t>(n);
}

void op_mcast_create(void*, const uint8_t mac[6], uint32_t vid, const IgmpPorts& ports) {
  bcmx_mcast_addr_t rec;
  if (bcmx_mcast_addr_init(&rec, mac, static_cast<bcm_vlan_t>(vid)) != BCM_E_NONE) return;
  const uint32_t n = igmp_port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    if (!igmp_ports_test(ports, p)) continue;
    const int32_t lp = lport_of(p);
    if (lp < 0) continue;
    bcmx_lplist_add(&rec.ports, lp);
    bcmx_lplist_add(&rec.untag_ports, lp);
  }
  bcmx_mcast_addr_add(&rec);
  bcmx_mcast_addr_free(&rec);
}

void op_mcast_remove(void*, const uint8_t mac[6], uint32_t vid) {
  bcmx_mcast_addr_remove(mac, static_cast<bcm_vlan_t>(vid));
}

int op_mcast_join(void*, const uint8_t mac[6], uint32_t vid, uint32_t port) {
  const int32_t lp = lport_of(port);
  if (lp < 0) return 1;  // a port without a chip port has nothing to program
  return bcmx_mcast_join(mac, static_cast<bcm_vlan_t>(vid), lp) > 0 ? 1 : 0;
}

int32_t op_log_port(void*, uint32_t port) { return lport_of(port); }

int op_mcast_leave(void*, const uint8_t mac[6], uint32_t vid, uint32_t port) {
  const int32_t lp = lport_of(port);
  if (lp < 0) return 1;
  return bcmx_mcast_leave(mac, static_cast<bcm_vlan_t>(vid), lp) >= 0 ? 1 : 0;
}

// The entry's user ports; a chip port that is no user port leaves the entry.
int op_mcast_ports(void*, const uint8_t mac[6], uint32_t vid, IgmpPorts* out) {
  bcmx_mcast_addr_t rec;
  if (bcmx_mcast_addr_init(&rec, mac, static_cast<bcm_vlan_t>(vid)) != BCM_E_NONE) return -1;
  if (bcmx_mcast_port_get(mac, static_cast<bcm_vlan_t>(vid), &rec) != BCM_E_NONE) {
    bcmx_mcast_addr_free(&rec);
    return -1;
  }
  *out = IgmpPorts{};
  for (int i = 0; i <= rec.ports.lp_last; ++i) {
    uint32_t up = 0;
    if (ulpm_to_uport(static_cast<uint32_t>(rec.ports.lp_ports[i]), &up) == 0 && up != 0) {
      igmp_ports_add(*out, up);
    } else {
      bcmx_mcast_leave(mac, static_cast<bcm_vlan_t>(vid), rec.ports.lp_ports[i]);
    }
  }
  bcmx_mcast_addr_free(&rec);
  return 0;
}

int op_port_forwarding(void*, uint32_t port) {
  int lport = 0;
  int state = 0;
  if (!uport_lport(static_cast<int32_t>(port), &lport) || bcmx_port_stp_get(lport, &state) != 0) return -1;
  return state == BCM_STG_STP_FORWARD ? 1 : 0;
}

void op_send_frame(void*, uint32_t port, uint32_t vid, bool untagged, const uint8_t* frame, uint32_t len) {
  uint32_t lp = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port), &lp) != 0) return;
  bcm_pkt_t* pkt = nullptr;
  if (bcm_pkt_alloc(0, static_cast<int>(len), 0, &pkt) != BCM_E_NONE || pkt == nullptr) return;
  std::memcpy(pkt->pkt_data[0].data, frame, len);
  pkt->pkt_data[0].len = static_cast<int>(len);
  pkt->pkt_len = static_cast<int>(len);
  pkt->flags = (pkt->flags & ~BCM_PKT_F_CRC_MASK) | BCM_PKT_F_CRC_APPEND;
  pkt->vlan = static_cast<bcm_vlan_t>(vid);
  bcmx_pkt_untagged_set(pkt, untagged ? 1 : 0);
  bcmx_tx_uc(pkt, static_cast<bcmx_lport_t>(lp), 0);
  bcm_pkt_free(0, pkt);
}

uint32_t op_vlan_list(void*, uint16_t* vids, uint32_t max) {
  const uint32_t n = wss_vlanmgr_count();
  for (uint32_t row = 0; row < n && row < max; ++row) vids[row] = static_cast<uint16_t>(wss_vlanmgr_vid_get(row));
  return n;
}

bool op_vlan_ports(void*, uint32_t vid, IgmpPorts* m, IgmpPorts* u) {
  UserPortBitmap member;
  UserPortBitmap untagged;
  if (wss_vlanmgr_get(vid, &member, &untagged) != 0) return false;
  const uint32_t n = igmp_port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    if (upbmp_test(&member, static_cast<int32_t>(p)) == 1) igmp_ports_add(*m, p);
    if (upbmp_test(&untagged, static_cast<int32_t>(p)) == 1) igmp_ports_add(*u, p);
  }
  upbmp_free(&member);
  upbmp_free(&untagged);
  return true;
}

// The chip's unknown-multicast forwarding: to the static router ports, or
// back to flooding.
void program_mlf(const IgmpPorts* ports) {
  const int map_reg = drv_reg_by_name("MLF_DROP_MAP");
  const int ctl_reg = drv_reg_by_name("NEW_CONTROL");
  if (map_reg < 0 || ctl_reg < 0) return;
  if (ports != nullptr) {
    uint64_t map = 0;
    for (uint32_t p = 1; p <= igmp_port_count(); ++p) {
      if (!igmp_ports_test(*ports, p)) continue;
      uint32_t lp = 0;
      int unit = 0;
      bcm_port_t cp = 0;
      if (uport_to_ulpm(static_cast<int32_t>(p), &lp) == 0 &&
          bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lp), &unit, &cp) == BCM_E_NONE && cp >= 0 && cp < 64) {
        map |= uint64_t{1} << cp;
      }
    }
    const int fld = drv_field_by_name(static_cast<uint32_t>(map_reg), "MLF_FWD_MAP");
    if (fld >= 0) {
      uint32_t regbuf[2] = {0, 0};
      const uint32_t val[2] = {static_cast<uint32_t>(map), static_cast<uint32_t>(map >> 32)};
      drv_reg_field_set(0, static_cast<uint32_t>(map_reg), regbuf, static_cast<uint32_t>(fld), val);
      const int len = drv_reg_length_get(0, static_cast<uint32_t>(map_reg));
      if (len > 0) drv_reg_write(0, drv_reg_addr(0, static_cast<uint32_t>(map_reg), 0, 0), regbuf, len);
    }
  }
  const int fld = drv_field_by_name(static_cast<uint32_t>(ctl_reg), "MLF_FM_EN");
  const int len = drv_reg_length_get(0, static_cast<uint32_t>(ctl_reg));
  if (fld < 0 || len <= 0) return;
  uint32_t regbuf[2] = {0, 0};
  const uint32_t addr = drv_reg_addr(0, static_cast<uint32_t>(ctl_reg), 0, 0);
  if (drv_reg_read(0, addr, regbuf, len) != BCM_E_NONE) return;
  const uint32_t on[1] = {ports != nullptr ? 1u : 0u};
  drv_reg_field_set(0, static_cast<uint32_t>(ctl_reg), regbuf, static_cast<uint32_t>(fld), on);
  drv_reg_write(0, addr, regbuf, len);
}

void op_chip_snooping(void*, bool on, const IgmpPorts* unknown_to) {
  if (!on) {
    program_mlf(nullptr);
    bcmx_igmp_snooping_enable_set(0);
    return;
  }
  if (bcmx_igmp_snooping_init() < 0) return;
  bcmx_igmp_snooping_enable_set(1);
  program_mlf(unknown_to);
}

int op_rx_start(void*) { return pdep_rx_register(kRxName, igmp_rx_callback, nullptr) < 0 ? -1 : 0; }
void op_rx_stop(void*) { pdep_rx_unregister(kRxName, igmp_rx_callback); }

void main_tick(void*) { igmp_timer_tick_once(); }
void proxy_tick(void*) { igmp_proxy_tick_once(); }
void leave_fire(void*) { igmp_leave_timer_fire(); }

int op_ticks_start(void*) {
  const uint32_t ms = 1000;
  int rv = 0;
  for (auto [timer, cb] : {std::pair{&g_main_timer, &main_tick}, std::pair{&g_proxy_timer, &proxy_tick}}) {
    *timer = wpTimerCreateEx(WP_TIMER_PERIODIC, cb);
    if (*timer == nullptr) {
      event_logf(LOG_ERROR, LOGMOD_IGMPSNOOPING, "%s", "Falha ao criar timer");
      rv = -1;
      continue;
    }
    if (wpTimerStartEx(*timer, &ms, 0, nullptr) != 0) {
      event_logf(LOG_ERROR, LOGMOD_IGMPSNOOPING, "%s", "Falha ao definir param. Do timer");
      wpTimerDeleteEx(*timer);
      *timer = nullptr;
      rv = -1;
      continue;
    }
    if (timer == &g_main_timer) event_logf(LOG_INFO, LOGMOD_IGMPSNOOPING, "%s", "Adicicionar timer secundario");
  }
  g_leave_timer = wpTimerCreateEx(WP_TIMER_ONE_SHOT, leave_fire);
  if (g_leave_timer == nullptr) {
    event_logf(LOG_ERROR, LOGMOD_IGMPSNOOPING, "%s", "Falha ao criar timer");
    rv = -1;
  }
  return rv;
}

void op_ticks_stop(void*) {
  for (wpTimer** t : {&g_main_timer, &g_proxy_timer, &g_leave_timer}) {
    if (*t != nullptr) wpTimerDeleteEx(*t);
    *t = nullptr;
  }
  event_logf(LOG_INFO, LOGMOD_IGMPSNOOPING, "%s", "Remover timer secundario");
}

uint64_t op_now_ms(void*) { return clk_now_us() / 1000; }

void op_leave_timer_arm(void*, uint32_t ms) {
  if (g_leave_timer != nullptr) wpTimerStartEx(g_leave_timer, &ms, 0, nullptr);
}

void op_switch_mac(void*, uint8_t mac[6]) { FE_PdepGetSwitchMac(0, mac); }

uint32_t op_local_ip(void*) {
  NetIfConfig cfg;
  netif_get_config("eth1", &cfg, 0);
  if (cfg.state == -1) netif_get_config("eth0", &cfg, 0);
  in_addr a{};
  if (cfg.address[0] == '\0' || inet_pton(AF_INET, cfg.address, &a) != 1) return 0;
  return ntohl(a.s_addr);
}

std::atomic<const IgmpPlatformOps*> g_ops{nullptr};

const IgmpPlatformOps& switch_ops() {
  static const IgmpPlatformOps ops = igmp_switch_ops();
  return ops;
}

}  // namespace

int igmp_rx_callback(int /*unit*/, bcm_pkt_t* pkt, void* /*cookie*/) {
  if (pkt == nullptr || pkt->pkt_data == nullptr || pkt->blk_count < 1 || pkt->pkt_data[0].data == nullptr) {
    return BCM_RX_NOT_HANDLED;
  }
  const int blk = pkt->pkt_data[0].len < pkt->pkt_len ? pkt->pkt_data[0].len : pkt->pkt_len;
  if (blk < 18) return BCM_RX_NOT_HANDLED;
  const uint32_t len = static_cast<uint32_t>(blk) - 4;  // without the CRC
  const bcmx_lport_t lp = bcmx_unit_port_to_lport(pkt->rx_unit, pkt->rx_port);
  uint32_t uport = 0;
  if (ulpm_to_uport(static_cast<uint32_t>(lp), &uport) != 0) return BCM_RX_NOT_HANDLED;
  const uint32_t vid = (pkt->flags & BCM_PKT_F_NO_VTAG) != 0 ? (pkt->vlan & 0x0fffu) : 0;
  return igmp_frame_receive(pkt->pkt_data[0].data, len, uport, vid);
}

IgmpPlatformOps igmp_switch_ops() {
  IgmpPlatformOps o{};
  o.port_count = op_port_count;
  o.mcast_create = op_mcast_create;
  o.mcast_remove = op_mcast_remove;
  o.mcast_join = op_mcast_join;
  o.mcast_leave = op_mcast_leave;
  o.log_port = op_log_port;
  o.mcast_ports = op_mcast_ports;
  o.port_forwarding = op_port_forwarding;
  o.send_frame = op_send_frame;
  o.vlan_list = op_vlan_list;
  o.vlan_ports = op_vlan_ports;
  o.chip_snooping = op_chip_snooping;
  o.rx_start = op_rx_start;
  o.rx_stop = op_rx_stop;
  o.ticks_start = op_ticks_start;
  o.ticks_stop = op_ticks_stop;
  o.now_ms = op_now_ms;
  o.leave_timer_arm = op_leave_timer_arm;
  o.switch_mac = op_switch_mac;
  o.local_ip = op_local_ip;
  return o;
}

void igmp_platform_use(const IgmpPlatformOps* ops) { g_ops.store(ops); }

const IgmpPlatformOps& igmp_platform() {
  const IgmpPlatformOps* ops = g_ops.load();
  return ops != nullptr ? *ops : switch_ops();
}
