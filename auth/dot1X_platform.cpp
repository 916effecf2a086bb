// The 802.1X authenticator bound to the switch: the kit's packet, link-scan,
// authorisation and counter services, the switch-wide port record, the
// protocol timers and the management interface.
#include <atomic>
#include <cstring>
#include <span>

#include "auth/dot1X_internal.h"
#include "auth/dot1X_platform.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "managers/portauth/port_auth.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/os/printf.h"

namespace {

bool global_on() {
  uint32_t v = 0;
  dot1X_GetPortParam(0, 3, &v);
  return (v & 0xff) == 1;
}

int rx_handler(int unit, bcm_pkt_t* pkt, void*) {
  if (pkt == nullptr || pkt->pkt_data == nullptr || pkt->blk_count < 1) return BCM_RX_NOT_HANDLED;
  int len = pkt->pkt_len - 4;  // the CRC
  if (len > pkt->pkt_data[0].len) len = pkt->pkt_data[0].len;
  if (len <= 0) return BCM_RX_NOT_HANDLED;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(unit, pkt->rx_port);
  uint32_t uport = 0;
  if (ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0) return BCM_RX_NOT_HANDLED;
  return dot1X_RxFrame(uport, std::span<const uint8_t>(pkt->pkt_data[0].data, static_cast<size_t>(len)));
}

void linkscan_cb(bcmx_lport_t lport, bcm_port_info_t* info) { dot1X_LinkscanHandler(lport, info); }

uint32_t op_port_count(void*) {
  const int32_t n = board_info().uport_count;
  return n < 0 ? 0u : static_cast<uint32_t>(n);
}

int op_link(void*, uint8_t port, uint32_t* up) { return FE_PdepGetPortLink(port + 1, up); }

int op_send_frame(void*, uint8_t port, const uint8_t* frame, uint32_t length) {
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t kport = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0 ||
      bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &kport) != BCM_E_NONE) {
    return -1;
  }
  bcm_pkt_t* pkt = nullptr;
  if (bcm_pkt_alloc(unit, static_cast<int>(length + 4), 0x30, &pkt) != BCM_E_NONE) return -1;
  std::memcpy(pkt->pkt_data[0].data, frame, length);
  pkt->pkt_len = static_cast<int>(length);
  BCM_PBMP_PORT_ADD(pkt->tx_pbmp, kport);
  BCM_PBMP_PORT_ADD(pkt->tx_upbmp, kport);
  pkt->call_back = [](int u, bcm_pkt_t* p, void*) { bcm_pkt_free(u, p); };
  pkt->flags = (pkt->flags & ~BCM_PKT_F_CRC_MASK) | 0x34;
  if (bcmx_tx(pkt, nullptr) != BCM_E_NONE) {
    bcm_pkt_free(unit, pkt);
    con_printf("bcmx_tx failed\n");
    return -1;
  }
  return 0;
}

void op_port_mac(void*, uint8_t k, uint8_t mac[6]) { FE_PdepGetPortMac(0, k, mac); }

void op_set_auth_mode(void*, uint8_t port, uint32_t mode) {
  uint32_t lport = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0) return;
  // The chip's mode also answers MAC guard: the port's one owner decides.
  port_auth_dot1x_set(static_cast<bcmx_lport_t>(lport), mode);
  // Spanning tree reads the authorisation from the switch-wide record.
  if (cvar_switch.ports != nullptr && port < cvar_switch.port_count) {
    PdepLockGuard g(cvar_switch.device_db, __LINE__, DOT1X_FILE_AUTH);
    cvar_switch.ports[port].w[kPortWordAuthorized] = mode == kDot1xChipUnauthorized ? 0 : 1;
  }
}

uint32_t op_octets(void*, uint8_t port, bool received) {
  uint32_t lport = 0;
  uint32_t v = 0;
  if (uport_to_ulpm(port + 1, &lport) == 0) {
    bcmx_stat_get32(static_cast<bcmx_lport_t>(lport), received ? snmpIfInOctets : snmpIfOutOctets, &v);
  }
  return v;
}

uint32_t op_now_s(void*) {
  uint32_t t[2];
  FE_PdepGetTime(t);
  return t[0];
}

wpTimer* op_timer_create(void*, wpTimerExCallback callback) { return wpTimerCreateEx(WP_TIMER_ONE_SHOT, callback); }
void op_timer_start(void*, wpTimer* timer, uint32_t ms, void* cookie) { wpTimerStartEx(timer, &ms, 0, cookie); }
void op_timer_stop(void*, wpTimer* timer) { wpTimerStopEx(timer, nullptr); }
void op_timer_delete(void*, wpTimer* timer) { wpTimerDeleteEx(timer); }

int op_rx_start(void*) {
  int rc = bcmx_rx_start();
  if (rc == BCM_E_NONE) rc = pdep_rx_register("dot1x", rx_handler, nullptr);
  return rc;
}

int op_link_watch(void*) { return bcmx_linkscan_register(linkscan_cb); }

uint32_t op_nas_address(void*) {
  NetIfConfig cfg;
  netif_get_config("eth1", &cfg, 0);
  uint32_t a = 0;
  if (dot1X_ParseIpText(&a, cfg.address) != 1) return 0;
  return a;
}

std::atomic<const Dot1xPlatformOps*> g_ops{nullptr};

const Dot1xPlatformOps& switch_ops() {
  static const Dot1xPlatformOps ops = dot1X_SwitchOps();
  return ops;
}

}  // namespace

void dot1X_LinkscanHandler(int lport, bcm_port_info_t* info) {
  uint32_t uport = 0;
  if (info == nullptr || ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0) return;
  if (!global_on()) return;
  dot1X_PortStatusChange(static_cast<uint8_t>(uport - 1), static_cast<uint8_t>(info->enable),
                         static_cast<uint8_t>(info->linkstatus));
}

Dot1xPlatformOps dot1X_SwitchOps() {
  Dot1xPlatformOps o{};
  o.port_count = op_port_count;
  o.link = op_link;
  o.send_frame = op_send_frame;
  o.port_mac = op_port_mac;
  o.set_auth_mode = op_set_auth_mode;
  o.octets = op_octets;
  o.now_s = op_now_s;
  o.timer_create = op_timer_create;
  o.timer_start = op_timer_start;
  o.timer_stop = op_timer_stop;
  o.timer_delete = op_timer_delete;
  o.rx_start = op_rx_start;
  o.link_watch = op_link_watch;
  o.nas_address = op_nas_address;
  return o;
}

void dot1X_PlatformUse(const Dot1xPlatformOps* ops) { g_ops.store(ops); }

const Dot1xPlatformOps& dot1X_Platform() {
  const Dot1xPlatformOps* ops = g_ops.load();
  return ops != nullptr ? *ops : switch_ops();
}
