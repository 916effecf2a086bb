#include "core/proto/pdep_platform.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "core/ports/trunk_record.h"
#include "core/ports/upbmp.h"
#include "core/proto/pdep_lock.h"
#include "core/proto/pdep_util.h"
#include "core/proto/proto_sup.h"
#include "core/proto/trunk_port.h"
#include "core/proto/xbcmx.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

// Every writer writes the same value (the NVRAM MAC), so a plain guard is
// enough; it only keeps the six bytes whole.
std::mutex g_mac_guard;
uint8_t g_switch_mac[6] = {0, 0, 0, 0, 0, 1};

struct Snapshot {
  uint8_t map[8192];
  uint8_t block[64];
  uint32_t value;
};
LockId g_snapshot_lock = 0;
Snapshot* g_snapshot = nullptr;

struct RxHook {
  std::string_view name;
  int priority;
};
constexpr std::array<RxHook, 11> kRxHooks{{
    {"ECOSEND", 100},
    {"dot1x", 101},
    {"pal", 101},
    {"mstp", 102},
    {"rstp", 102},
    {"802.1AB", 103},
    {"IGMPsnooping", 164},
    {"dhcp_relay", 164},
    {"gvrpsnooping", 164},
    {"bootp_thread", 165},
    {"loop_detect", 192},
}};

bool lport_of(int32_t uport, bcmx_lport_t* lport) {
  uint32_t l = 0;
  if (uport_to_ulpm(uport, &l) != 0) return false;
  *lport = static_cast<bcmx_lport_t>(l);
  return true;
}

bool port_info(int32_t uport, bcm_port_info_t* info) {
  bcmx_lport_t lport = 0;
  return lport_of(uport, &lport) && bcmx_port_info_get(lport, info) == BCM_E_NONE;
}

void tx_done(int unit, bcm_pkt_t* pkt, void*) { bcm_pkt_free(unit, pkt); }

bcm_pkt_t* pkt_make(int unit, int len) {
  void* mem = sal_alloc(sizeof(bcm_pkt_t), "rx alloc pkt");
  if (mem == nullptr) return nullptr;
  auto* data = static_cast<uint8_t*>(soc_cm_salloc(unit, len, "rx alloc data"));
  if (data == nullptr) {
    sal_free(mem);
    return nullptr;
  }
  auto* pkt = new (mem) bcm_pkt_t{};
  pkt->unit = unit;
  pkt->flags = 32;
  bcm_pkt_one_buf_setup(pkt, data, len);
  std::memset(data, 0, static_cast<size_t>(len));
  return pkt;
}

// The start-up hold of the ports' spanning-tree states: the latest state
// set for each (group, logical port), kNotKept where none was.
constexpr int8_t kNotKept = -1;
constexpr int kHoldPorts = 64;
struct PortStateHold {
  std::mutex mu;
  bool held = false;
  std::array<std::array<int8_t, kHoldPorts>, BCM_STG_MAX + 1> states{};
};
PortStateHold g_hold;

// True when the hold keeps the state instead of the chip taking it now.
bool hold_keeps(int stg, bcmx_lport_t lport, uint32_t state) {
  std::lock_guard<std::mutex> g(g_hold.mu);
  if (!g_hold.held) return false;
  if (stg < 0 || stg > BCM_STG_MAX || lport < 0 || lport >= kHoldPorts || state > BCM_STG_STP_FORWARD) return true;
  g_hold.states[static_cast<size_t>(stg)][static_cast<size_t>(lport)] = static_cast<int8_t>(state);
  return true;
}

// A group made or removed while held starts from the chip's own states.
void hold_forget(int stg) {
  std::lock_guard<std::mutex> g(g_hold.mu);
  if (g_hold.held && stg >= 0 && stg <= BCM_STG_MAX) g_hold.states[static_cast<size_t>(stg)].fill(kNotKept);
}

}  // namespace

void FE_PdepGetTime(uint32_t out[2]) {
  out[0] = sal_time();
  out[1] = sal_time_usecs() % 1000000u;
}

uint32_t FE_PdepNtohs(uint32_t v) { return ((v & 0xff) << 8) | ((v >> 8) & 0xff); }
uint32_t FE_PdepHtons(uint32_t v) { return FE_PdepNtohs(v); }
uint32_t FE_PdepNtohl(uint32_t v) { return __builtin_bswap32(v); }
uint32_t FE_PdepHtonl(uint32_t v) { return __builtin_bswap32(v); }

int FE_PdepGetSwitchMac(uint32_t, uint8_t out[6]) {
  const char* text = nvram_get("et1macaddr");
  if (text == nullptr) text = nvram_get("et0macaddr");
  uint8_t mac[6];
  std::lock_guard<std::mutex> g(g_mac_guard);
  if (text != nullptr && mac_from_string(text, mac) == 0) std::memcpy(g_switch_mac, mac, 6);
  std::memcpy(out, g_switch_mac, 6);
  return 0;
}

int FE_PdepGetPortMac(uint32_t ignored, uint32_t offset, uint8_t out[6]) {
  FE_PdepGetSwitchMac(ignored, out);
  uint32_t carry = offset & 0xff;
  for (int i = 5; i >= 1 && carry != 0; --i) {
    const uint32_t sum = out[i] + carry;
    out[i] = static_cast<uint8_t>(sum & 0xff);
    carry = sum >> 8;
  }
  return 0;
}

int FE_PdepGetPortLink(int32_t uport, uint32_t* up) {
  bcm_port_info_t info;
  if (up == nullptr) return BCM_E_PARAM;
  *up = 0;
  if (!port_info(uport, &info)) return BCM_E_PORT;
  *up = info.enable != 0 && info.linkstatus != 0 ? 1 : 0;
  return 0;
}

int FE_PdepIsPortLinkUp(uint32_t, int32_t port) {
  uint32_t up = 0;
  FE_PdepGetPortLink(port & 0xffff, &up);
  return up != 0 ? 1 : 0;
}

int FE_PdepIsPortFullDuplex(uint32_t, int32_t port) {
  bcm_port_info_t info;
  if (!port_info(port & 0xffff, &info)) return 0;
  return info.duplex > 0 ? 1 : 0;
}

int FE_PdepFlushPortFdb(uint32_t, int32_t port) {
  bcmx_lport_t lport = 0;
  if (!lport_of(port & 0xff, &lport)) return BCM_E_PORT;
  return bcmx_l2_addr_delete_by_port(lport, 0);
}

int FE_PdepFlushStpPort(uint32_t uport, const uint8_t* vlans) {
  const int32_t trunk = trunk_record_trunk_of_port(static_cast<int32_t>(uport));
  // Another member's own engine port is down and has learned nothing.
  if (trunk >= 0 && trunk_port_stand_in(uport) != uport) return 0;
  bcmx_lport_t lport = 0;
  if (trunk < 0 && !lport_of(static_cast<int32_t>(uport), &lport)) return BCM_E_PORT;
  auto flush = [&](int vid) {
    if (trunk >= 0) {
      return vid < 0 ? bcmx_l2_addr_delete_by_trunk(trunk, 0)
                     : bcmx_l2_addr_delete_by_vlan_trunk(static_cast<bcm_vlan_t>(vid), trunk, 0);
    }
    return vid < 0 ? bcmx_l2_addr_delete_by_port(lport, 0)
                   : bcmx_l2_addr_delete_by_vlan_port(static_cast<bcm_vlan_t>(vid), lport, 0);
  };
  if (vlans == nullptr) return flush(-1);
  // Only the VLANs that exist hold addresses; when the map holds all of
  // them, one pass over the table does.
  uint8_t exists[512];
  FE_PdepGetVlanBitmap(exists);
  bool all = true;
  for (size_t i = 0; i < sizeof exists && all; ++i) all = (exists[i] & ~vlans[i]) == 0;
  if (all) return flush(-1);
  int rc = 0;
  for (int vid = 1; vid < 4095; ++vid) {
    const uint8_t bit = static_cast<uint8_t>(1u << (vid % 8));
    if ((exists[vid / 8] & vlans[vid / 8] & bit) == 0) continue;
    const int r = flush(vid);
    if (r < 0 && rc == 0) rc = r;
  }
  return rc;
}

int FE_PdepSetStpState(uint32_t group, int32_t uport, uint32_t state) {
  bcmx_lport_t lport = 0;
  if (!lport_of(uport, &lport)) return BCM_E_PORT;
  if (FE_ProtoGetStpMode() == kStpModeMstp) {
    if (!hold_keeps(static_cast<int>(group), lport, state))
      bcmx_stg_stp_set(static_cast<bcm_stg_t>(group), lport, static_cast<int>(state));
  } else {
    bcm_stg_t stg = BCM_STG_DEFAULT;
    bcmx_stg_default_get(&stg);
    if (!hold_keeps(stg, lport, state)) bcmx_port_stp_set(lport, static_cast<int>(state));
  }
  return 0;
}

void FE_PdepPortStatesHold() {
  std::lock_guard<std::mutex> g(g_hold.mu);
  g_hold.held = true;
  for (auto& group : g_hold.states) group.fill(kNotKept);
}

void FE_PdepPortStatesRelease() {
  std::lock_guard<std::mutex> g(g_hold.mu);
  if (!g_hold.held) return;
  // Ports that close go first: no moment has an open port beside one
  // that is still to close.
  for (const bool opening : {false, true}) {
    for (size_t stg = 0; stg < g_hold.states.size(); ++stg) {
      for (size_t lport = 0; lport < g_hold.states[stg].size(); ++lport) {
        const int8_t state = g_hold.states[stg][lport];
        if (state == kNotKept || (state == BCM_STG_STP_FORWARD) != opening) continue;
        bcmx_stg_stp_set(static_cast<bcm_stg_t>(stg), static_cast<bcmx_lport_t>(lport), state);
      }
    }
  }
  g_hold.held = false;
}

int FE_PdepSetPortState(uint32_t uport, uint32_t group, uint32_t state) {
  const auto port = static_cast<int32_t>(uport);
  const int32_t trunk = trunk_record_trunk_of_port(port);
  if (trunk < 0) return FE_PdepSetStpState(group, port, state);
  UserPortBitmap members;
  if (trunk_record_ports_get(trunk, &members) != 0) return 0;
  const PortSet set = port_set_of(&members);
  upbmp_free(&members);
  // A trunk follows the state given to the port that stands for it.
  if (trunk_stand_in(set) == uport) {
    for (uint32_t p = uport; p < kTrunkPortSlots; ++p) {
      if (set.test(p)) FE_PdepSetStpState(group, static_cast<int32_t>(p), state);
    }
  }
  return 0;
}

int FE_PdepSetPortStateAll(uint32_t, uint32_t port, uint32_t state) {
  return FE_PdepSetPortState(port & 0xff, 0xffffffffu, state);
}

void FE_PdepForwardAllPorts() {
  if (FE_ProtoGetStpMode() != kStpModeNone) return;
  const int32_t n = board_info().uport_count;
  for (int32_t p = 1; p <= n; ++p) FE_PdepSetStpState(0, p, BCM_STG_STP_FORWARD);
}

void FE_PdepNoopHook1() {}
void FE_PdepNoopHook2() {}
void FE_PdepNoopHook3() {}
void FE_PdepNoopHook4() {}

int FE_PdepStgCount(uint32_t* out) {
  int count = 0;
  const int rc = bcmx_stg_count_get(&count);
  if (out != nullptr) *out = static_cast<uint32_t>(count);
  return rc;
}

int FE_PdepStgDefaultGet(uint32_t* out) {
  bcm_stg_t stg = 0;
  const int rc = bcmx_stg_default_get(&stg);
  if (out != nullptr) *out = static_cast<uint32_t>(stg);
  return rc;
}

int FE_PdepStgCreate(uint32_t group) {
  hold_forget(static_cast<int>(group));
  return bcmx_stg_create_id(static_cast<bcm_stg_t>(group));
}

int FE_PdepStgDestroy(int32_t group) {
  hold_forget(group);
  return bcmx_stg_destroy(group);
}

int FE_PdepStgVlanAdd(uint32_t group, uint32_t vlan) {
  bcm_stg_t def = 0;
  if (bcmx_stg_default_get(&def) == BCM_E_NONE && static_cast<uint32_t>(def) == group) return 0;
  return bcmx_stg_vlan_add(static_cast<bcm_stg_t>(group), static_cast<bcm_vlan_t>(vlan & 0xffff));
}

int FE_PdepStgVlanRemove(uint32_t group, uint32_t vlan) {
  bcm_stg_t def = 0;
  if (bcmx_stg_default_get(&def) == BCM_E_NONE && static_cast<uint32_t>(def) == group) return 0;
  return bcmx_stg_vlan_remove(static_cast<bcm_stg_t>(group), static_cast<bcm_vlan_t>(vlan & 0xffff));
}

int FE_PdepGetVlanBitmap(uint8_t out[512]) {
  std::memset(out, 0, 512);
  bcm_vlan_data_t* list = nullptr;
  int count = 0;
  if (bcm_vlan_list(0, &list, &count) != BCM_E_NONE) return 0;
  for (int i = 0; i < count; ++i) {
    if (list[i].vlan_tag < 4096) wpBitSet(out, list[i].vlan_tag);
  }
  bcm_vlan_list_destroy(0, list, count);
  return 0;
}

void pdep_snapshot_lock_create() {
  if (g_snapshot_lock != 0) return;
  wpMutexCreate(&g_snapshot_lock);
}

int FE_PdepStoreVlanInstanceMap(const uint8_t map[8192], const uint8_t block[64], uint32_t value) {
  wpMutexTake(g_snapshot_lock);
  if (g_snapshot == nullptr) g_snapshot = static_cast<Snapshot*>(sal_alloc(sizeof(Snapshot), "Proto"));
  if (g_snapshot != nullptr) {
    std::memcpy(g_snapshot->map, map, sizeof g_snapshot->map);
    std::memcpy(g_snapshot->block, block, sizeof g_snapshot->block);
    g_snapshot->value = value;
  }
  wpMutexGive(g_snapshot_lock);
  return 0;
}

bool pdep_snapshot_get(uint8_t map[8192], uint8_t block[64], uint32_t* value) {
  wpMutexTake(g_snapshot_lock);
  const bool ok = g_snapshot != nullptr;
  if (ok) {
    std::memcpy(map, g_snapshot->map, sizeof g_snapshot->map);
    std::memcpy(block, g_snapshot->block, sizeof g_snapshot->block);
    *value = g_snapshot->value;
  }
  wpMutexGive(g_snapshot_lock);
  return ok;
}

int FE_PdepAddNewGroup(int32_t vlan, const uint8_t* mac) { return xbcmx_mcast_addr_add(vlan & 0xffff, mac); }

bcm_pkt_t* FE_PdepAllocFrame(PF_FrameInfo* info, int32_t uport, uint32_t payload_len, uint32_t type) {
  if (info == nullptr) return nullptr;
  const uint32_t header = type == PF_FRAME_LLC || type == PF_FRAME_LLC2 ? 17 : 14;
  if (payload_len > kPdepMaxFrameLen) return nullptr;
  const uint32_t len = (payload_len + header < kPdepMinFrameLen ? kPdepMinFrameLen : payload_len + header) + 4;
  if (len > kPdepMaxFrameLen) return nullptr;
  bcmx_lport_t lport = 0;
  int unit = 0;
  bcm_port_t port = 0;
  if (!lport_of(uport, &lport) || bcmx_lport_to_unit_port(lport, &unit, &port) != BCM_E_NONE) return nullptr;
  bcm_pkt_t* pkt = pkt_make(unit, static_cast<int>(len));
  if (pkt == nullptr) return nullptr;
  pkt->pkt_len = static_cast<int>(len);
  BCM_PBMP_PORT_ADD(pkt->tx_pbmp, port);
  BCM_PBMP_PORT_ADD(pkt->tx_upbmp, port);
  uint8_t* data = pkt->pkt_data[0].data;
  info->frame = data;
  info->payload = data + header;
  info->B_FrameLen = static_cast<uint16_t>(len);
  info->payload_len = static_cast<uint16_t>(payload_len);
  return pkt;
}

int FE_PdepSendLlcFrame(PF_FrameInfo* info, uint32_t sap, bcm_pkt_t* pkt) {
  if (pkt == nullptr) return BCM_E_PARAM;
  // The descriptor must describe this packet: room for the length field and
  // the LLC header in front of the payload, the payload inside the frame.
  const bcm_pkt_blk_t* blk = pkt->blk_count > 0 && pkt->pkt_data != nullptr ? pkt->pkt_data : nullptr;
  bool fits = info != nullptr && blk != nullptr && blk->data == info->frame && info->frame != nullptr &&
              info->payload != nullptr && info->B_FrameLen <= kPdepMaxFrameLen &&
              info->B_FrameLen <= blk->len && info->payload >= info->frame + 17 &&
              static_cast<size_t>(info->payload - info->frame) + info->payload_len + 4 <= info->B_FrameLen;
  if (!fits) {
    con_printf("ERROR: Assertion failed: (%s) at %s:%d\n",
               "PF_FrameInfo->B_FrameLen <= (EN_MAX_ETH_FRAME_LEN - EN_ETH_FCS_LEN)", "pdep", __LINE__);
    bcm_pkt_free(pkt->unit, pkt);
    return BCM_E_PARAM;
  }
  info->payload -= 3;
  info->payload[0] = static_cast<uint8_t>(sap);
  info->payload[1] = static_cast<uint8_t>(sap);
  info->payload[2] = 3;
  info->payload_len = static_cast<uint16_t>(info->payload_len + 3);
  info->payload -= 2;
  info->payload[0] = static_cast<uint8_t>(info->payload_len >> 8);
  info->payload[1] = static_cast<uint8_t>(info->payload_len & 0xff);
  std::memcpy(info->frame, info->dst_mac, 6);
  std::memcpy(info->frame + 6, info->src_mac, 6);
  pkt->call_back = tx_done;
  pkt->cookie = nullptr;
  pkt->flags = (pkt->flags & ~0xf0u) | 0x2cu;
  const int rc = bcmx_tx(pkt, nullptr);
  if (rc != 0) {
    con_printf("bcmx_tx failed\n");
    bcm_pkt_free(pkt->unit, pkt);
  }
  return rc;
}

int pdep_rx_priority(const char* name) {
  if (name == nullptr) return -1;
  for (const auto& h : kRxHooks) {
    if (h.name == name) return h.priority;
  }
  return -1;
}

int pdep_rx_register(const char* name, bcm_rx_cb_f callback, void* cookie) {
  const int prio = pdep_rx_priority(name);
  if (prio < 0) return BCM_E_PARAM;
  return bcmx_rx_register(name, callback, prio, cookie, kPdepRxFlags);
}

int pdep_rx_unregister(const char* name, bcm_rx_cb_f callback) {
  const int prio = pdep_rx_priority(name);
  if (prio < 0) return BCM_E_PARAM;
  return bcmx_rx_unregister(callback, prio);
}
