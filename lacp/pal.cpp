#include "lacp/pal.h"

#include <array>
#include <cstring>
#include <mutex>

#include "core/ports/board.h"
#include "core/proto/handler_list.h"
#include "core/proto/pdep_lock.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/pdep_util.h"
#include "core/proto/xbcmx.h"
#include "lacp/lacp_pdu.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

struct PalHandler {
  bool used = false;
  uint64_t seq = 0;
  PalPortStateCb state_cb = nullptr;
  PalRecvCb recv_cb = nullptr;
  uint32_t mask = 0;
  void* cookie = nullptr;
};

namespace {

constexpr int kRxPriority = 101;
constexpr size_t kHandlers = 8;
constexpr size_t kMaxFrame = 1536;

struct PalPortRecord {
  uint32_t link = 0;
  uint32_t enabled = 1;
  uint32_t reported = 0;
};

LockId g_state_lock = 0;  // "portStHndlrListLock"
LockId g_recv_lock = 0;   // "RecvHndlrListLock"
LockId g_global_lock = 0; // "PalGlobalLock"
std::array<PalHandler, kHandlers> g_state_handlers;
std::array<PalHandler, kHandlers> g_recv_handlers;
std::array<PalPortRecord, kMaxUports> g_ports;
uint8_t g_sys_mac[6] = {};
bool g_started = false;
bool g_kit_callbacks = false;

std::mutex g_hook_mu;
std::function<void(uint32_t, const uint8_t*, uint32_t)> g_tx_hook;

void linkscan_cb(bcmx_lport_t lport, bcm_port_info_t* info) {
  uint32_t uport = 0;
  if (ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0 || uport == 0) return;
  pal_link_report(uport - 1, info->linkstatus != 0);
}

void dpc_state(void* owner, void* p2, void* p3, void* p4) {
  auto* h = static_cast<PalHandler*>(owner);
  auto port = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p2));
  auto up = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p3));
  auto seq = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p4));
  PalPortStateCb cb = nullptr;
  void* cookie = nullptr;
  {
    PdepLockGuard g(g_state_lock, __LINE__, "pal");
    if (!h->used || h->seq != seq) return;  // unregistered since the change
    cb = h->state_cb;
    cookie = h->cookie;
  }
  if (cb) cb(port, up, cookie);
}

void frame_done(uint8_t* frame, bcm_pkt_t*) { FE_PalFreeFrame(frame); }

}  // namespace

int FE_PalInit() { return pal_start(true); }

int pal_start(bool kit_callbacks) {
  if (g_started) return 0;
  g_state_lock = FE_PdepLockCreate("portStHndlrListLock");
  if (!g_state_lock) return 705;
  g_global_lock = FE_PdepLockCreate("PalGlobalLock");
  if (!g_global_lock) {
    FE_PdepLockDelete(g_state_lock);
    return 707;
  }
  g_recv_lock = FE_PdepLockCreate("RecvHndlrListLock");
  if (!g_recv_lock) {
    FE_PdepLockDelete(g_global_lock);
    FE_PdepLockDelete(g_state_lock);
    return 705;
  }
  for (auto& p : g_ports) p = PalPortRecord{};
  for (auto& h : g_state_handlers) h = PalHandler{};
  for (auto& h : g_recv_handlers) h = PalHandler{};
  FE_PdepGetPortMac(0, 0, g_sys_mac);
  g_started = true;
  g_kit_callbacks = kit_callbacks;
  if (!kit_callbacks) return 0;
  bcmx_rx_start();
  if (bcmx_rx_register("pal", FL_PalRxHandler, kRxPriority, nullptr, 0xc0ff) != BCM_E_NONE)
    con_printf("Error registering PAL rx handler!\n");
  if (bcmx_linkscan_register(linkscan_cb) != BCM_E_NONE) con_printf("Error registering PAL linkscan handler!\n");
  return 0;
}

void FE_PalUninit() {
  if (!g_started) return;
  if (g_kit_callbacks) {
    bcmx_rx_unregister(FL_PalRxHandler, kRxPriority);
    bcmx_linkscan_unregister(linkscan_cb);
  }
  {
    PdepLockGuard g(g_state_lock, __LINE__, "pal");
    g_state_handlers.fill(PalHandler{});  // deferred calls still queued find nobody
  }
  {
    PdepLockGuard g(g_recv_lock, __LINE__, "pal");
    g_recv_handlers.fill(PalHandler{});
  }
  FE_PdepLockDelete(g_recv_lock);
  FE_PdepLockDelete(g_state_lock);
  FE_PdepLockDelete(g_global_lock);
  g_recv_lock = g_state_lock = g_global_lock = 0;
  g_started = false;
}

int FE_PalGetNumPorts(uint32_t* count, uint32_t* first) {
  if (!count || !first) return -1;
  *count = static_cast<uint32_t>(board_info().uport_count);
  *first = 0;
  return 0;
}

int FE_PalGetPortLinkStatus(uint32_t port, uint32_t* up) {
  *up = 0;
  uint32_t lport = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport) != 0) return 0;
  int st = 0;
  if (bcmx_port_link_status_get(static_cast<bcmx_lport_t>(lport), &st) == BCM_E_NONE) *up = st ? 1 : 0;
  return 0;
}

int FE_PalGetPortSpeedDuplex(uint32_t port, uint32_t* speed, uint32_t* duplex) {
  bcm_port_info_t info{};
  info.action_mask = BCM_PORT_ATTR_SPEED_MASK | BCM_PORT_ATTR_DUPLEX_MASK;
  if (xbcmx_port_selective_get(port, &info) != BCM_E_NONE) return -1;
  *speed = static_cast<uint32_t>(info.speed);
  *duplex = static_cast<uint32_t>(info.duplex);
  return 0;
}

int FE_PalGetPortMac(uint32_t port, uint8_t out[6]) {
  std::memcpy(out, g_sys_mac, 6);
  FE_PdepMacAdd(out, port);
  return 0;
}

int FE_PalGetPortVlans(uint32_t port, uint8_t member[512], uint8_t untagged[512]) {
  std::memset(member, 0, 512);
  std::memset(untagged, 0, 512);
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t bport = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport) != 0 ||
      bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &bport) != BCM_E_NONE)
    return 104;
  bcm_pbmp_t pbmp;
  BCM_PBMP_CLEAR(pbmp);
  BCM_PBMP_PORT_ADD(pbmp, bport);
  bcm_vlan_data_t* list = nullptr;
  int count = 0;
  if (bcm_vlan_list_by_pbmp(unit, pbmp, &list, &count) != BCM_E_NONE) return -1;
  for (int i = 0; i < count; ++i) {
    uint16_t vid = list[i].vlan_tag & 0x0fff;
    member[vid >> 3] |= static_cast<uint8_t>(1u << (vid & 7));
    if (BCM_PBMP_MEMBER(list[i].ut_port_bitmap, bport)) untagged[vid >> 3] |= static_cast<uint8_t>(1u << (vid & 7));
  }
  bcm_vlan_list_destroy(unit, list, count);
  return 0;
}

namespace {

void unreg(LockId lock, PalHandler* h) {
  if (!h) {
    con_printf("ERROR: Assertion failed: (PF_handle)\n");
    return;
  }
  PdepLockGuard g(lock, __LINE__, "pal");
  *h = PalHandler{};
}

}  // namespace

PalHandler* FE_PalRegPortStateHandler(PalPortStateCb cb, void* cookie) {
  PalHandler h;
  h.state_cb = cb;
  h.cookie = cookie;
  PdepLockGuard g(g_state_lock, __LINE__, "pal");
  return g.held() ? handler_list::add(g_state_handlers, h) : nullptr;
}

void FE_PalUnRegPortStateHandler(PalHandler* h) { unreg(g_state_lock, h); }

PalHandler* FE_PalRegRcvHandler(PalRecvCb cb, void* cookie, uint32_t mask) {
  if (!cb || mask == 0 || (mask & ~0x1fu)) return nullptr;
  PalHandler h;
  h.recv_cb = cb;
  h.cookie = cookie;
  h.mask = mask;
  PdepLockGuard g(g_recv_lock, __LINE__, "pal");
  if (!g.held()) return nullptr;
  for (const auto& e : g_recv_handlers)
    if (e.used && (e.mask & mask)) return nullptr;
  return handler_list::add(g_recv_handlers, h);
}

void FE_PalUnRegRcvHandler(PalHandler* h) { unreg(g_recv_lock, h); }

uint8_t* FE_PalAllocFrame(uint32_t size) {
  auto* block = static_cast<uint8_t*>(soc_cm_salloc(0, static_cast<int>(size + 4), "pal_frame"));
  return block ? block + 4 : nullptr;
}

void FE_PalFreeFrame(uint8_t* frame) {
  if (frame) soc_cm_sfree(0, frame - 4);
}

namespace {

// Whether the port may get a frame of VLAN vid and with a tag: 0 (tagged
// set), 360 when the VLAN's ports cannot be read, 368 when the port is not
// in the VLAN.
int vlan_send_mode(uint32_t port, int16_t vid, uint32_t* tagged) {
  bcmx_lplist_t members{};
  bcmx_lplist_t untagged{};
  int rc = 360;
  if (bcmx_lplist_init(&members, 0, 0) == BCM_E_NONE && bcmx_lplist_init(&untagged, 0, 0) == BCM_E_NONE &&
      bcmx_vlan_port_get(static_cast<bcm_vlan_t>(vid), &members, &untagged) == BCM_E_NONE) {
    const uint32_t lport = xbcmx_port_to_lport(port);
    const auto lp = static_cast<bcmx_lport_t>(lport);
    rc = 368;
    if (lport != 0xFFFFFFFFu && bcmx_lplist_member(&untagged, lp)) {
      *tagged = 0;
      rc = 0;
    } else if (lport != 0xFFFFFFFFu && bcmx_lplist_member(&members, lp)) {
      *tagged = 1;
      rc = 0;
    }
  }
  bcmx_lplist_free(&members);
  bcmx_lplist_free(&untagged);
  return rc;
}

}  // namespace

int FE_PalSendFrame(uint8_t* frame, uint32_t length, uint32_t port, int16_t vlan) {
  uint32_t tagged = 0;
  if (vlan != -1) {
    if (int rc = vlan_send_mode(port, vlan, &tagged); rc != 0) {
      FE_PalFreeFrame(frame);
      return rc;
    }
  }
  {
    std::lock_guard<std::mutex> g(g_hook_mu);
    if (g_tx_hook) {
      auto hook = g_tx_hook;
      hook(port, frame, length);
      FE_PalFreeFrame(frame);
      return 0;
    }
  }
  if (xbcmx_packet_send_port(port, frame, length, tagged, frame_done) != 0) FE_PalFreeFrame(frame);
  return 0;
}

int FE_PalGetPortStats(uint32_t port, uint32_t out[kPalStatWords]) {
  std::memset(out, 0, kPalStatWords * sizeof(uint32_t));
  uint32_t v[2] = {};
  for (uint32_t c = 0; c <= 10; ++c) {
    xbcmx_stat_get(port, c, v);
    out[c] = v[0];
  }
  for (uint32_t c = 57; c <= 63; ++c) {
    xbcmx_stat_get(port, c, v);
    out[11 + 2 * (c - 57)] = v[1];
    out[12 + 2 * (c - 57)] = v[0];
  }
  return 0;
}

int FE_PalMcastJoin(const uint8_t mac[6], uint16_t vid, uint32_t port) {
  return xbcmx_mcast_join(mac, vid, port) < 0 ? -1 : 0;
}

int FE_PalMcastLeave(const uint8_t mac[6], uint16_t vid, uint32_t port) {
  return xbcmx_mcast_leave(mac, vid, port) < 0 ? -1 : 0;
}

void pal_set_tx_hook(std::function<void(uint32_t, const uint8_t*, uint32_t)> hook) {
  std::lock_guard<std::mutex> g(g_hook_mu);
  g_tx_hook = std::move(hook);
}

int FL_PalRxHandler(int, bcm_pkt_t* pkt, void*) {
  if (!pkt || !pkt->pkt_data || pkt->pkt_len < 4 + 14 || !pkt->pkt_data[0].data) return BCM_RX_NOT_HANDLED;
  uint32_t len = static_cast<uint32_t>(pkt->pkt_len) - 4;  // less the CRC
  if (static_cast<int>(len) > pkt->pkt_data[0].len) len = static_cast<uint32_t>(pkt->pkt_data[0].len);
  const uint8_t* data = pkt->pkt_data[0].data;
  if (std::memcmp(data, kLacpDestMac, 6) != 0) return BCM_RX_NOT_HANDLED;
  uint32_t uport = 0;
  if (ulpm_to_uport(static_cast<uint32_t>(pkt->rx_port), &uport) != 0 || uport == 0) return BCM_RX_HANDLED;
  uint8_t buf[kMaxFrame];
  if (len > kMaxFrame) len = kMaxFrame;
  std::memcpy(buf, data, len);
  uint16_t vid = 0;
  auto frame = lacp_strip_tag(std::span<uint8_t>(buf, len), &vid);
  PalFrameInfo info{frame.data(), static_cast<uint16_t>(frame.size()), vid, frame.data(), 0, 0x04};
  handler_list::walk(g_recv_handlers, g_recv_lock, [&](const PalHandler& h) {
    if (!(h.mask & info.type)) return false;
    h.recv_cb(uport - 1, &info, h.cookie);
    return true;
  });
  return BCM_RX_HANDLED;
}

void pal_link_report(uint32_t port, uint32_t link) {
  if (!g_started || port >= g_ports.size()) return;
  bool changed = false;
  {
    PdepLockGuard g(g_global_lock, __LINE__, "pal");
    auto& p = g_ports[port];
    p.link = p.enabled = link ? 1 : 0;
    uint32_t state = (p.link && p.enabled) ? 1 : 0;
    if (state != p.reported) {
      p.reported = state;
      changed = true;
    }
  }
  if (!changed) return;
  // Deferred calls in list order, newest registration first.
  PdepLockGuard g(g_state_lock, __LINE__, "pal");
  std::array<PalHandler*, kHandlers> order{};
  const size_t n = handler_list::ordered(g_state_handlers, order);
  for (size_t i = 0; i < n; ++i)
    sal_dpc(dpc_state, order[i], reinterpret_cast<void*>(static_cast<uintptr_t>(port)),
            reinterpret_cast<void*>(static_cast<uintptr_t>(link ? 1 : 0)), reinterpret_cast<void*>(order[i]->seq));
}
