#include "core/proto/xbcmx.h"

#include <new>

#include "core/ports/board.h"
#include "core/ports/trunk_record.h"
#include "core/ports/upbmp.h"
#include "core/proto/trunk_port.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

bool lport_of(uint32_t p, bcmx_lport_t* out) {
  const uint32_t l = xbcmx_port_to_lport(p);
  if (l == kNoLport) return false;
  *out = static_cast<bcmx_lport_t>(l);
  return true;
}

// The members of the trunk that holds port p, from user port 1 upwards.
// False when the port is in no trunk (*in_trunk false) or the members
// cannot be read.
bool trunk_members(uint32_t p, UserPortBitmap* members, bool* in_trunk) {
  const int32_t trunk =
      p < static_cast<uint32_t>(kMaxUports) ? trunk_record_trunk_of_port(static_cast<int32_t>(p + 1)) : -1;
  *in_trunk = trunk >= 0;
  return *in_trunk && trunk_record_ports_get(trunk, members) == 0;
}

const uint32_t* port_words(ProtoSwitchRecord* sw, int32_t uport) {
  if (sw == nullptr || sw->ports == nullptr || uport < 1 || static_cast<uint32_t>(uport) > sw->port_count)
    return nullptr;
  return sw->ports[uport - 1].w;
}

bool active(ProtoSwitchRecord* sw, int32_t uport) {
  const uint32_t* w = port_words(sw, uport);
  return w != nullptr && w[kPortWordLink] != 0 && w[kPortWordParticipate] != 0;
}

void send_done(int unit, bcm_pkt_t* pkt, void* cookie) {
  auto callback = reinterpret_cast<xbcmx_send_done_t>(pkt->cookie);
  (void)cookie;
  uint8_t* frame = pkt->pkt_data != nullptr ? pkt->pkt_data[0].data : nullptr;
  if (callback != nullptr) {
    callback(frame, pkt);
  } else if (frame != nullptr) {
    soc_cm_sfree(unit, frame);
  }
  pkt->~bcm_pkt_t();
  sal_free(pkt);
}

}  // namespace

uint32_t xbcmx_port_to_lport(uint32_t p) {
  if (p >= static_cast<uint32_t>(kMaxUports)) return kNoLport;
  uint32_t l = 0;
  return uport_to_ulpm(static_cast<int32_t>(p + 1), &l) == 0 ? l : kNoLport;
}

int xbcmx_stat_get(uint32_t p, uint32_t type, uint32_t out[2]) {
  out[0] = out[1] = 0;
  bcmx_lport_t lport = 0;
  if (!lport_of(p, &lport)) return BCM_E_FAIL;
  uint64_t v = 0;
  const int rc = bcmx_stat_get(lport, static_cast<bcm_stat_val_t>(type), &v);
  out[0] = static_cast<uint32_t>(v);
  out[1] = static_cast<uint32_t>(v >> 32);
  return rc;
}

int xbcmx_port_selective_get(uint32_t p, bcm_port_info_t* info) {
  bcmx_lport_t lport = 0;
  if (!lport_of(p, &lport)) return BCM_E_PORT;
  return bcmx_port_selective_get(lport, info);
}

int xbcmx_trunk_count_get(uint32_t* out) {
  if (out == nullptr) return BCM_E_PARAM;
  *out = board_info().trunk_count;
  return 0;
}

int xbcmx_trunk_max_ports_get(uint32_t* out) {
  if (out == nullptr) return BCM_E_PARAM;
  *out = board_info().trunk_max_ports;
  return 0;
}

int xbcmx_trunk_set(uint32_t trunk, uint32_t criterion, const uint32_t* ports, int32_t count) {
  if (count < 0 || (ports == nullptr && count > 0)) return BCM_E_PARAM;
  bcmx_trunk_add_info_t info;
  bcmx_trunk_add_info_init(&info);
  info.psc = static_cast<int>(criterion);
  info.dlf_index = info.mc_index = info.ipmc_index = -1;
  UserPortBitmap bmp;
  if (upbmp_alloc(&bmp, board_info().uport_count) != 0) {
    bcmx_trunk_add_info_free(&info);
    return BCM_E_MEMORY;
  }
  int rc = BCM_E_NONE;
  for (int32_t i = 0; i < count && rc == BCM_E_NONE; ++i) {
    if (ports[i] == 0xffffffffu) continue;
    bcmx_lport_t lport = 0;
    if (!lport_of(ports[i], &lport)) {
      rc = BCM_E_PORT;
      break;
    }
    bcmx_lplist_add(&info.ports, lport);
    upbmp_add(&bmp, static_cast<int32_t>(ports[i] + 1));
  }
  if (rc == BCM_E_NONE) rc = bcmx_trunk_set(static_cast<int>(trunk), &info);
  if (rc == BCM_E_NONE) trunk_record_set(static_cast<int32_t>(trunk), &bmp);
  bcmx_trunk_add_info_free(&info);
  upbmp_free(&bmp);
  return rc;
}

int xbcmx_trunk_create(const uint32_t* ports, int32_t count, uint32_t criterion, uint32_t* trunk,
                       uint32_t create) {
  if (trunk == nullptr || (ports == nullptr && count > 0)) return BCM_E_PARAM;
  if (create != 0) {
    if (count <= 0) return BCM_E_PARAM;
    const uint32_t first = xbcmx_port_to_lport(ports[0]);
    const uint32_t gig = BCMX_PORT_F_VALID | BCMX_PORT_F_GE;
    UserPortBitmap probe;
    auto is_free = [&probe](int32_t t) {
      if (trunk_record_ports_get(t, &probe) != 0) return true;
      upbmp_free(&probe);
      return false;
    };
    int32_t t = -1;
    if (first != kNoLport && (bcmx_lport_flags(static_cast<bcmx_lport_t>(first)) & gig) == gig) {
      if (!is_free(2)) return BCM_E_BADID;
      t = 2;
    } else if (is_free(0)) {
      t = 0;
    } else if (is_free(1)) {
      t = 1;
    } else {
      return BCM_E_BADID;
    }
    *trunk = static_cast<uint32_t>(t);
    bcmx_trunk_create_id(t);
  }
  return xbcmx_trunk_set(*trunk, criterion, ports, count);
}

int xbcmx_trunk_destroy(uint32_t trunk) {
  const int rc = bcmx_trunk_destroy(static_cast<int>(trunk));
  if (rc == BCM_E_NONE) trunk_record_set(static_cast<int32_t>(trunk), nullptr);
  return rc;
}

int xbcmx_port_distribute_set(uint32_t p, uint32_t enable) {
  bcmx_lport_t lport = 0;
  if (!lport_of(p, &lport)) return BCM_E_PORT;
  return bcmx_trunk_distribute_set(lport, enable != 0 ? 1 : 0);
}

int xbcmx_l2_flush_port(uint32_t p) {
  bcmx_lport_t lport = 0;
  if (lport_of(p, &lport)) bcmx_l2_addr_delete_by_port(lport, 0);
  return 0;
}

int xbcmx_l2_flush_trunk(uint32_t trunk) {
  bcmx_l2_addr_delete_by_trunk(static_cast<int>(trunk), 0);
  return 0;
}

int32_t xbcmx_trunk_first_port(uint32_t, uint32_t p) {
  if (p + 1 >= kTrunkPortSlots) return -1;
  const uint32_t first = trunk_port_stand_in(p + 1);
  return first == 0 ? -1 : static_cast<int32_t>(first - 1);
}

int32_t xbcmx_trunk_first_active_port(ProtoSwitchRecord* sw, uint32_t p) {
  UserPortBitmap m;
  bool in_trunk = false;
  if (!trunk_members(p, &m, &in_trunk)) return -1;
  int32_t first = -1;
  for (int32_t u = 1; u <= board_info().uport_count && first < 0; ++u) {
    if (upbmp_test(&m, u) == 1 && active(sw, u)) first = u - 1;
  }
  upbmp_free(&m);
  return first;
}

int32_t xbcmx_trunk_active_count(ProtoSwitchRecord* sw, uint32_t p) {
  UserPortBitmap m;
  bool in_trunk = false;
  if (!trunk_members(p, &m, &in_trunk)) return in_trunk ? 0 : -1;
  int32_t n = 0;
  for (int32_t u = 1; u <= board_info().uport_count; ++u) {
    if (upbmp_test(&m, u) == 1 && active(sw, u)) ++n;
  }
  upbmp_free(&m);
  return n;
}

int32_t xbcmx_trunk_active_value(ProtoSwitchRecord* sw, uint32_t p) {
  UserPortBitmap m;
  bool in_trunk = false;
  if (!trunk_members(p, &m, &in_trunk)) return in_trunk ? 0 : -1;
  int32_t value = 0;
  for (int32_t u = 1; u <= board_info().uport_count; ++u) {
    if (upbmp_test(&m, u) == 1 && active(sw, u)) {
      value = static_cast<int32_t>(port_words(sw, u)[kPortWordSpeed]);
      break;
    }
  }
  upbmp_free(&m);
  return value;
}

int xbcmx_port_flags_test(ProtoSwitchRecord* sw, uint32_t p, uint32_t mask, uint32_t* result) {
  if (result == nullptr) return BCM_E_PARAM;
  *result = 0;
  const uint32_t* w = p < static_cast<uint32_t>(kMaxUports) ? port_words(sw, static_cast<int32_t>(p + 1)) : nullptr;
  if (w == nullptr) return 0;
  bool all = true;
  if ((mask & XBCMX_FLAG_LINK) != 0 && w[kPortWordLink] == 0) all = false;
  if ((mask & XBCMX_FLAG_ENABLED) != 0 && w[kPortWordEnable] == 0) all = false;
  if ((mask & XBCMX_FLAG_PARTICIPATE) != 0 && w[kPortWordParticipate] == 0) all = false;
  *result = all ? 1 : 0;
  return 0;
}

int xbcmx_mcast_addr_add(int32_t vlan, const uint8_t* mac) {
  if (mac == nullptr) return BCM_E_PARAM;
  bcmx_mcast_addr_t rec;
  int rc = bcmx_mcast_addr_init(&rec, mac, static_cast<bcm_vlan_t>(vlan & 0xffff));
  if (rc == BCM_E_NONE) rc = bcmx_mcast_addr_add(&rec);
  if (rc < 0) con_printf("xbcmx_mcast_addr_add: failed in bcmx_mcast_addr_add ");
  bcmx_mcast_addr_free(&rec);
  return rc;
}

int xbcmx_mcast_join(const uint8_t* mac, uint32_t vlan, uint32_t p) {
  bcmx_lport_t lport = 0;
  if (mac == nullptr) return BCM_E_PARAM;
  if (!lport_of(p, &lport)) return BCM_E_PORT;
  return bcmx_mcast_join(mac, static_cast<bcm_vlan_t>(vlan & 0xffff), lport);
}

int xbcmx_mcast_leave(const uint8_t* mac, uint32_t vlan, uint32_t p) {
  bcmx_lport_t lport = 0;
  if (mac == nullptr) return BCM_E_PARAM;
  if (!lport_of(p, &lport)) return BCM_E_PORT;
  return bcmx_mcast_leave(mac, static_cast<bcm_vlan_t>(vlan & 0xffff), lport);
}

int xbcmx_packet_send_port(uint32_t p, uint8_t* frame, uint32_t length, uint32_t keep_tag,
                           xbcmx_send_done_t callback) {
  bcmx_lport_t lport = 0;
  int unit = 0;
  bcm_port_t port = 0;
  if (frame == nullptr || length == 0 || length > 0x7fffffffu) return BCM_E_PARAM;
  if (!lport_of(p, &lport) || bcmx_lport_to_unit_port(lport, &unit, &port) != BCM_E_NONE) return BCM_E_PORT;
  void* mem = sal_alloc(sizeof(bcm_pkt_t), "xbcmx_pkt");
  if (mem == nullptr) return BCM_E_MEMORY;
  auto* pkt = new (mem) bcm_pkt_t{};
  pkt->unit = unit;
  BCM_PBMP_PORT_ADD(pkt->tx_pbmp, port);
  if (keep_tag == 0) BCM_PBMP_PORT_ADD(pkt->tx_upbmp, port);
  bcm_pkt_one_buf_setup(pkt, frame, static_cast<int>(length));
  pkt->pkt_len = static_cast<int>(length);
  pkt->flags = 0x3c;
  pkt->call_back = send_done;
  pkt->cookie = reinterpret_cast<void*>(callback);
  const int rc = bcmx_tx(pkt, nullptr);
  if (rc != 0) {
    pkt->~bcm_pkt_t();
    sal_free(pkt);
    con_printf("xbcmx_packet_send_port: bcm_tx() failed %d\n", rc);
  }
  return rc;
}
