// IGMP snooping's receive hook, the frames the switch originates and sends,
// the one-second ticks (querier, ageing, proxy), the pending-leave timer and
// the parameters with switching snooping on and off.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/kit/sal_lock.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/proto/byte_order.h"
#include "igmp/igmp.h"
#include "igmp/igmp_lock.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"

namespace {

constexpr uint8_t kQuery = 0x11;
constexpr uint8_t kReportV1 = 0x12;
constexpr uint8_t kReportV2 = 0x16;
constexpr uint8_t kLeave = 0x17;
constexpr uint8_t kReportV3 = 0x22;
constexpr uint32_t kAllHosts = 0xe0000001u;
constexpr uint32_t kAllRouters = 0xe0000002u;

struct Params {
  uint8_t enabled = 0;
  uint8_t robustness = 2;
  uint16_t query_interval = 125;
  uint8_t response_interval = 10;
  uint8_t lmq_interval = 1;
  uint8_t lmq_count = 2;
  uint8_t proxy = 0;
  uint16_t querier = 0;
  uint8_t immediate_leave = 0;
};
Params g_params;
bool g_running = false;  // tables, hook and timers are up

// Querier and proxy state, under "IGMP_SNOOP".
uint16_t g_query_countdown = 0;
uint16_t g_other_querier = 0;
uint32_t g_querier_active = 0;
uint16_t g_router_countdown = kIgmpRouterInterval;
uint16_t g_group_countdown = 0;
bool g_proxy_request = false;
bool g_forward_new_group = false;

uint16_t membership_interval() {
  return static_cast<uint16_t>(g_params.robustness * g_params.query_interval + g_params.response_interval);
}

// RFC 2236 8.5: how long a querier that lost the election stays silent
// after the elected querier's last query.
uint16_t other_querier_present_interval() {
  return static_cast<uint16_t>(g_params.robustness * g_params.query_interval + g_params.response_interval / 2);
}

// Max Resp Time counts tenths of a second in one byte (RFC 2236 2.2).
uint8_t tenths(uint32_t seconds) { return seconds * 10 > 255 ? 255 : static_cast<uint8_t>(seconds * 10); }

bool querier_active() { return g_params.querier != 0 && g_querier_active != 0; }

// Sends one frame (untagged data, no CRC) out of the ports of M in vid,
// those of U untagged.
void send_to(const uint8_t* frame, uint32_t len, uint32_t vid, IgmpPorts m, IgmpPorts u, uint32_t ingress) {
  if (igmp_ports_empty(m)) return;
  igmp_ports_drop_nonforwarding(m);
  for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(u[i] & m[i]);
  igmp_ports_remove(m, ingress);
  igmp_ports_remove(u, ingress);
  igmp_ports_trunk_reduce(ingress, m, u);
  const IgmpPlatformOps& o = igmp_platform();
  // Tagged copies first, then the untagged ones.
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t n = igmp_port_count();
    for (uint32_t p = 1; p <= n; ++p) {
      if (!igmp_ports_test(m, p) || igmp_ports_test(u, p) != (pass == 1)) continue;
      o.send_frame(o.ctx, p, vid, pass == 1, frame, len);
    }
  }
}

// Member and untagged ports of a VLAN; false when it does not exist.
bool vlan_ports(uint32_t vid, IgmpPorts& m, IgmpPorts& u) {
  m = IgmpPorts{};
  u = IgmpPorts{};
  const IgmpPlatformOps& o = igmp_platform();
  return o.vlan_ports(o.ctx, vid, &m, &u);
}

IgmpPorts router_ports_of(uint32_t vid) {
  IgmpPorts r = igmp_router_ports();
  if (const IgmpVlanEntry* v = igmp_vlan_row_of(vid)) igmp_ports_or(r, v->routers);
  return r;
}

// Software forwarding of a received IGMP frame (tagged, without CRC).
void frame_forward(const uint8_t* frame, uint32_t len, uint32_t vid, uint32_t ingress, uint32_t group, uint8_t type) {
  IgmpPorts m;
  IgmpPorts u;
  vlan_ports(vid, m, u);
  if (type == kReportV1 || type == kReportV2 || type == kReportV3 || type == kLeave) {
    const IgmpPorts routers = router_ports_of(vid);
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(m[i] & routers[i]);
  }
  if (type == kLeave) {
    const uint32_t r = igmpDB_group_find(vid, group);
    if (r < kIgmpGroupRows) igmp_ports_or(m, igmpDB_row_ports(r).members);
  }
  send_to(frame, len, vid, m, u, ingress);
}

void trunk_handler(trunkmgr_cb_record* rec);

void apply_configured_trunks() {
  for (uint32_t t = 0; t < trunkmgr_count(); ++t) {
    UserPortBitmap bmp;
    if (trunkmgr_ports_get(static_cast<int32_t>(t), &bmp) != 0) continue;
    IgmpPorts set{};
    for (uint32_t p = 1; p <= igmp_port_count(); ++p) {
      if (upbmp_test(&bmp, static_cast<int32_t>(p)) == 1) igmp_ports_add(set, p);
    }
    upbmp_free(&bmp);
    igmp_trunk_apply(nullptr, &set);
  }
  igmpDB_full_resync();
}

IgmpPorts ports_of(UserPortBitmap* bmp) {
  IgmpPorts set{};
  for (uint32_t p = 1; p <= igmp_port_count(); ++p) {
    if (upbmp_test(bmp, static_cast<int32_t>(p)) == 1) igmp_ports_add(set, p);
  }
  return set;
}

void trunk_handler(trunkmgr_cb_record* rec) {
  if (rec == nullptr) return;
  SalLock lk(igmp_lock());
  if (!g_running) return;
  const IgmpPorts first = ports_of(&rec->members);
  switch (rec->event) {
    case TRUNKMGR_EVENT_CREATED:
      igmp_trunk_apply(nullptr, &first);
      break;
    case TRUNKMGR_EVENT_DELETED:
      igmp_trunk_apply(&first, nullptr);
      break;
    case TRUNKMGR_EVENT_CHANGED: {
      const IgmpPorts second = ports_of(&rec->old_members);
      igmp_trunk_apply(&second, &first);
      break;
    }
    default:
      return;
  }
  igmpDB_full_resync();
}


void chip_on() {
  // Unknown multicast keeps flooding unless static router ports are set.
  const IgmpPorts& routers = igmp_router_ports();
  const IgmpPlatformOps& o = igmp_platform();
  o.chip_snooping(o.ctx, true, igmp_ports_empty(routers) ? nullptr : &routers);
}

void chip_off() {
  const IgmpPlatformOps& o = igmp_platform();
  o.chip_snooping(o.ctx, false, nullptr);
}

}  // namespace

// ---- frames ------------------------------------------------------------------

uint32_t igmp_local_ip() {
  const IgmpPlatformOps& o = igmp_platform();
  return o.local_ip(o.ctx);
}

void igmp_frame_build(uint8_t out[kIgmpFrameLen], const uint8_t dst_mac[6], uint32_t ip_dst, uint8_t type,
                      uint8_t max_resp, uint32_t group) {
  std::memset(out, 0, kIgmpFrameLen);
  std::memcpy(out, dst_mac, 6);
  igmp_platform().switch_mac(igmp_platform().ctx, out + 6);
  put16(out + 12, 0x0800);
  out[14] = 0x45;
  put16(out + 16, 28);
  out[22] = 1;
  out[23] = 2;
  put32(out + 26, igmp_local_ip());
  put32(out + 30, ip_dst);
  const uint16_t ip_sum = igmp_inet_checksum(out + 14, 20);
  std::memcpy(out + 24, &ip_sum, 2);
  out[34] = type;
  out[35] = max_resp;
  put32(out + 38, group);
  const uint16_t igmp_sum = igmp_inet_checksum(out + 34, 8);
  std::memcpy(out + 36, &igmp_sum, 2);
}

void igmp_frame_send(const uint8_t* frame, int32_t dest, uint32_t vid) {
  IgmpPorts m;
  IgmpPorts u;
  if (dest == -1) {
    // A general query goes to the member ports of every VLAN, in that VLAN.
    std::array<uint16_t, kIgmpVlanRows> vids{};
    const IgmpPlatformOps& o = igmp_platform();
    const uint32_t n = std::min<uint32_t>(o.vlan_list(o.ctx, vids.data(), kIgmpVlanRows), kIgmpVlanRows);
    for (uint32_t row = 0; row < n; ++row) {
      if (vlan_ports(vids[row], m, u)) send_to(frame, kIgmpFrameLen, vids[row], m, u, kIgmpNoIngressPort);
    }
    return;
  }
  if (!vlan_ports(vid, m, u)) u = IgmpPorts{};
  if (dest == -2) {
    m = router_ports_of(vid);
  } else if (dest > 0) {
    m = IgmpPorts{};
    igmp_ports_add(m, static_cast<uint32_t>(dest));
  } else {
    return;
  }
  send_to(frame, kIgmpFrameLen, vid, m, u, kIgmpNoIngressPort);
}

void igmp_group_query_send(uint32_t vid, uint32_t group, uint32_t port) {
  // RFC 2236 2.1: a group-specific query goes to the group's own address.
  uint8_t mac[6];
  igmp_group_mac(group, mac);
  uint8_t q[kIgmpFrameLen];
  igmp_frame_build(q, mac, group, kQuery, tenths(g_params.lmq_interval), group);
  igmp_frame_send(q, static_cast<int32_t>(port), vid);
}

bool igmp_querier_is_active() { return querier_active(); }

// ---- receive ------------------------------------------------------------------

namespace {

bool learnable_group(uint32_t group) {
  const uint8_t top = static_cast<uint8_t>(group >> 24);
  return top >= 224 && top <= 239 && (group & 0xffffff00u) != 0xe0000000u;
}

// A port wants the group (a version 2 or 3 report cancels its pending leave).
void group_join(uint32_t vid, uint32_t group, const IgmpPorts& ingress, bool cancel_leave) {
  if (cancel_leave) igmp_leave_pending_cancel(vid, group, ingress);
  igmpDB_group_learn(vid, group, ingress);
}

// A port no longer wants the group: at once, or after the last-member time
// during which the querier (RFC 2236 3) or the proxy asks the port whether
// another member is left behind it.
void group_leave(uint32_t vid, uint32_t group, uint32_t uport, const IgmpPorts& ingress) {
  const uint32_t r = igmpDB_group_find(vid, group);
  if (g_params.immediate_leave != 0) {
    if (r < kIgmpGroupRows) {
      igmpDB_port_leave(r, uport);
      igmpDB_row_port_remove(r, uport);
      if (igmp_ports_empty(igmpDB_row_ports(r).members)) igmpDB_group_remove(r);
    }
  } else {
    igmp_leave_pending_start(vid, group, ingress);
  }
  if (g_params.proxy != 0 || (querier_active() && g_params.immediate_leave == 0 && r < kIgmpGroupRows)) {
    igmp_group_query_send(vid, group, uport);
  }
}

}  // namespace

int igmp_frame_receive(const uint8_t* f, uint32_t len, uint32_t uport, uint32_t vid_override) {
  if (g_params.enabled == 0 || !g_running || f == nullptr || len < 14) return BCM_RX_NOT_HANDLED;
  uint32_t l3 = 14;
  uint32_t vid = vid_override & 0x0fff;
  if (be16(f + 12) == 0x8100) {
    if (len < 18) return BCM_RX_NOT_HANDLED;
    if (vid_override == 0) vid = be16(f + 14) & 0x0fff;
    l3 = 18;
  }
  if (be16(f + l3 - 2) != 0x0800 || len < l3 + 20) return BCM_RX_NOT_HANDLED;
  const uint8_t* ip = f + l3;
  const uint32_t ihl = (ip[0] & 0x0fu) * 4u;
  const uint32_t total = be16(ip + 2);
  if ((ip[0] >> 4) != 4 || ihl < 20 || total < ihl || l3 + total > len) return BCM_RX_NOT_HANDLED;
  const uint8_t proto = ip[9];
  const uint32_t ip_dst = be32(ip + 16);
  const bool mac_mcast = f[0] == 0x01 && f[1] == 0x00 && f[2] == 0x5e;
  if (!((mac_mcast && proto == 2) || ip_dst == kAllRouters)) return BCM_RX_NOT_HANDLED;

  SalLock lk(igmp_lock());
  if (!g_running) return BCM_RX_HANDLED;
  const uint8_t* msg = ip + ihl;
  const uint32_t msg_len = total - ihl;
  uint8_t type = 0;
  uint8_t max_resp = 0;
  uint32_t group = 0;
  if (proto == 2) {
    // Only sound IGMP messages reach the tables or other ports.
    if (msg_len < 8 || igmp_inet_checksum(ip, static_cast<int32_t>(ihl)) != 0 ||
        igmp_inet_checksum(msg, static_cast<int32_t>(msg_len)) != 0) {
      return BCM_RX_HANDLED;
    }
    type = msg[0];
    max_resp = msg[1];
    group = be32(msg + 4);
    const uint8_t top = static_cast<uint8_t>(group >> 24);
    if ((type == kReportV1 || type == kReportV2 || type == kLeave) && (top < 224 || top > 239)) {
      return BCM_RX_HANDLED;
    }
  }
  (void)max_resp;
  IgmpPorts ingress{};
  igmp_ports_add(ingress, uport);
  igmp_bmp_trunk_expand(ingress);
  if (g_params.proxy == 0) frame_forward(f, len, vid, uport, group, type);
  if (proto != 2) return BCM_RX_HANDLED;

  switch (type) {
    case kQuery: {
      igmp_vlan_router_port_learn(vid, uport);
      igmp_leave_pending_restart(vid, group);
      if (g_params.proxy != 0) {
        frame_forward(f, len, vid, uport, group, type);
        if (ip_dst == kAllHosts) g_proxy_request = true;
      }
      if (g_params.querier != 0) igmp_querier_heard(be32(ip + 12));
      break;
    }
    case kReportV2:
    case kReportV1:
      if ((ip_dst & 0xffffff00u) != 0xe0000000u) {
        group_join(vid, group, ingress, type == kReportV2);
        if (g_forward_new_group && g_params.proxy != 0) {
          frame_forward(f, len, vid, uport, group, type);
          g_forward_new_group = false;
        }
      }
      break;
    case kReportV3: {
      // RFC 3376 4.2.4: group records of type, auxiliary length (words),
      // source count, group, sources. Sources are not tracked (RFC 4541
      // 2.1.1): a record only says whether the port still wants the group.
      const uint32_t records = be16(msg + 6);
      uint32_t off = 8;
      for (uint32_t i = 0; i < records && off + 8 <= msg_len; ++i) {
        const uint8_t rtype = msg[off];
        const uint32_t sources = be16(msg + off + 2);
        const uint32_t g = be32(msg + off + 4);
        const uint32_t next = off + 8 + 4 * sources + 4 * uint32_t{msg[off + 1]};
        if (next > msg_len) break;
        off = next;
        if (!learnable_group(g)) continue;
        switch (rtype) {
          case 2:  // MODE_IS_EXCLUDE
          case 4:  // CHANGE_TO_EXCLUDE_MODE
            group_join(vid, g, ingress, true);
            break;
          case 1:  // MODE_IS_INCLUDE
          case 5:  // ALLOW_NEW_SOURCES
            if (sources != 0) group_join(vid, g, ingress, true);
            break;
          case 3:  // CHANGE_TO_INCLUDE_MODE
            if (sources != 0) {
              group_join(vid, g, ingress, true);
            } else {
              group_leave(vid, g, uport, ingress);
            }
            break;
          default:  // BLOCK_OLD_SOURCES and unknown types change no membership
            break;
        }
      }
      if (g_forward_new_group && g_params.proxy != 0) {
        frame_forward(f, len, vid, uport, group, type);
        g_forward_new_group = false;
      }
      break;
    }
    case kLeave:
      group_leave(vid, group, uport, ingress);
      break;
    default:
      break;
  }
  return BCM_RX_HANDLED;
}


// ---- timers ------------------------------------------------------------------

void igmp_timers_recompute() {
  SalLock lk(igmp_lock());
  g_query_countdown = g_params.response_interval;
  g_other_querier = static_cast<uint16_t>(g_params.response_interval + 5);
  g_group_countdown = membership_interval();
  g_router_countdown = kIgmpRouterInterval;
}

int igmp_timers_start() {
  const IgmpPlatformOps& o = igmp_platform();
  return o.ticks_start(o.ctx);
}

void igmp_timers_stop() {
  const IgmpPlatformOps& o = igmp_platform();
  o.ticks_stop(o.ctx);
}

void igmp_timer_tick_once() {
  SalLock lk(igmp_lock());
  if (!g_running || g_params.enabled == 0) return;
  // The querier.
  if (g_query_countdown > 0) --g_query_countdown;
  if (g_params.querier != 0) {
    if (g_other_querier > 0 && --g_other_querier == 0) {
      g_querier_active = 1;
      g_query_countdown = 0;
    }
  }
  if (g_query_countdown == 0) {
    if (g_params.querier != 0 && g_querier_active != 0) {
      uint8_t frame[kIgmpFrameLen];
      uint8_t mac[6];
      igmp_group_mac(kAllHosts, mac);
      igmp_frame_build(frame, mac, kAllHosts, kQuery, tenths(g_params.response_interval), 0);
      igmp_frame_send(frame, -1, 0);
      g_query_countdown = g_params.query_interval;
      g_other_querier = static_cast<uint16_t>(g_params.query_interval + 5);
    } else if (g_params.querier == 0) {
      g_query_countdown = g_params.query_interval;
    }
  }
  if (g_router_countdown > 0) --g_router_countdown;
  if (g_router_countdown == 0) {
    igmp_vlan_router_ports_age();
    g_router_countdown = kIgmpRouterInterval;
  }
  if (g_group_countdown > 0) --g_group_countdown;
  if (g_group_countdown == 0) {
    igmpDB_age_round();
    g_group_countdown = membership_interval();
  }
}

void igmp_leave_timer_fire() {
  SalLock lk(igmp_lock());
  if (!g_running || g_params.enabled == 0) return;
  const IgmpPlatformOps& o = igmp_platform();
  igmp_leave_pending_run(o.now_ms(o.ctx));
}

void igmp_proxy_tick_once() {
  SalLock lk(igmp_lock());
  if (!g_running || g_params.proxy == 0 || !g_proxy_request) return;
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    const IgmpGroupEntry& row = igmpDB_row(r);
    if ((row.addr & kIgmpRowUsed) == 0) continue;
    const uint32_t group = row.addr | 0xe0000000u;
    uint8_t frame[kIgmpFrameLen];
    uint8_t mac[6];
    igmp_group_mac(group, mac);
    igmp_frame_build(frame, mac, group, kReportV2, 0, group);
    igmp_frame_send(frame, -2, row.vid & 0x0fff);
  }
  g_proxy_request = false;
}

IgmpQuerierState igmp_querier_state() {
  SalLock lk(igmp_lock());
  return IgmpQuerierState{g_query_countdown, g_other_querier, g_querier_active, g_router_countdown, g_group_countdown};
}

void igmp_querier_heard(uint32_t src_ip) {
  SalLock lk(igmp_lock());
  // Election: only a querier with a lower address silences ours, for the
  // other querier present interval after each of its queries.
  const uint32_t own = igmp_local_ip();
  if (own != 0 && src_ip >= own) return;
  g_other_querier = other_querier_present_interval();
  g_querier_active = 0;
}

void igmp_proxy_request_raise() { g_proxy_request = true; }
void igmp_forward_new_group_raise() { g_forward_new_group = true; }
bool igmp_forward_new_group_take() {
  const bool was = g_forward_new_group;
  g_forward_new_group = false;
  return was;
}

// ---- configuration ------------------------------------------------------------------

void igmp_snoop_lock() {
  if (igmp_lock() != nullptr) sal_mutex_take(igmp_lock(), sal_mutex_FOREVER);
}
void igmp_snoop_unlock() {
  if (igmp_lock() != nullptr) sal_mutex_give(igmp_lock());
}

uint32_t igmp_param_get(uint32_t code) {
  switch (code & 0xff) {
    case IGMP_P_ENABLE:
      return g_params.enabled;
    case IGMP_P_ROBUSTNESS:
      return g_params.robustness;
    case IGMP_P_QUERY_INTERVAL:
      return g_params.query_interval;
    case IGMP_P_RESPONSE_INTERVAL:
      return g_params.response_interval;
    case IGMP_P_LMQ_INTERVAL:
      return g_params.lmq_interval;
    case IGMP_P_LMQ_COUNT:
      return g_params.lmq_count;
    case IGMP_P_MEMBERSHIP:
      return static_cast<uint16_t>(g_params.robustness * g_params.query_interval + g_params.response_interval / 2);
    case IGMP_P_PROXY:
      return g_params.proxy;
    case IGMP_P_QUERIER:
      return g_params.querier;
    case IGMP_P_IMMEDIATE_LEAVE:
      return g_params.immediate_leave;
    default:
      return 0;
  }
}

void igmp_param_set(uint32_t code, uint32_t value) {
  const auto u8 = static_cast<uint8_t>(value);
  switch (code & 0xff) {
    case IGMP_P_ENABLE:
      g_params.enabled = u8;
      break;
    case IGMP_P_ROBUSTNESS:
      g_params.robustness = u8;
      break;
    case IGMP_P_QUERY_INTERVAL:
      g_params.query_interval = static_cast<uint16_t>(value);
      break;
    case IGMP_P_RESPONSE_INTERVAL:
      g_params.response_interval = u8;
      break;
    case IGMP_P_LMQ_INTERVAL:
      g_params.lmq_interval = u8;
      break;
    case IGMP_P_LMQ_COUNT:
      g_params.lmq_count = u8;
      break;
    case IGMP_P_PROXY:
      g_params.proxy = u8;
      break;
    case IGMP_P_QUERIER:
      g_params.querier = static_cast<uint16_t>(value);
      break;
    case IGMP_P_IMMEDIATE_LEAVE:
      g_params.immediate_leave = u8;
      break;
    default:
      break;
  }
}

bool igmp_snooping_enabled() { return g_params.enabled != 0 && g_running; }

void igmp_router_ports_set(const IgmpPorts& ports) {
  SalLock lk(igmp_lock());
  igmp_router_ports() = ports;
  if (!g_running) return;
  igmpDB_full_resync();
  chip_on();
}

namespace {

// Starts or stops snooping under the IGMP lock.
int snooping_enable_held(bool on) {
  SalLock lk(igmp_lock());
  if (on) {
    if (!g_running) {
      igmp_tables_reset();
      g_router_countdown = kIgmpRouterInterval;
      g_group_countdown = membership_interval();
      g_proxy_request = false;
      g_forward_new_group = false;
      g_querier_active = 0;
      apply_configured_trunks();
      if (igmp_platform().rx_start(igmp_platform().ctx) < 0) return 0;
      g_running = true;
      igmp_timers_start();
      igmp_timers_recompute();
    }
    chip_on();
    g_params.enabled = 1;
    return 0;
  }
  if (g_running) {
    igmp_timers_stop();
    igmp_platform().rx_stop(igmp_platform().ctx);
    chip_off();
    igmp_tables_remove_entries();
    igmp_tables_reset();
    g_running = false;
  }
  // The static router ports stay: they are the operator's setting.
  g_params.enabled = 0;
  return 0;
}

}  // namespace

int igmp_snooping_enable_set(uint32_t enable) {
  // The trunk manager calls its handlers holding its handler lock, and this
  // one takes the IGMP lock: it is registered and unregistered outside the
  // IGMP lock, else a trunk change told meanwhile and this call wait for
  // each other for ever. While snooping is off the handler does nothing.
  const bool on = (enable & 0xff) == 1;
  if (on) trunkmgr_handler_register(trunk_handler);
  const int rc = snooping_enable_held(on);
  if (!on) trunkmgr_handler_unregister(trunk_handler);
  return rc;
}

// ---- the item "igmpsnoopconf" ------------------------------------------------------

int32_t igmpsnoop_serializer(uint32_t op, const ConfigAccessors* io) {
  const uint32_t bytes = igmp_port_count() / 8 + 1;
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(kIgmpItemVersion);
    case SERIALIZE_OP_LOAD: {
      if (io == nullptr || io->load_bytes == nullptr) return -1;
      std::array<uint8_t, kIgmpItemSize> r{};
      if (io->load_bytes(r.data(), kIgmpItemSize) < 0) return -1;
      const bool was_on = igmp_snooping_enabled();
      igmp_snooping_enable_set(0);
      {
        SalLock lk(igmp_lock());
        IgmpPorts& routers = igmp_router_ports();
        std::memcpy(routers.data(), r.data(), bytes);
      }
      igmp_param_set(IGMP_P_ROBUSTNESS, r[18]);
      igmp_param_set(IGMP_P_QUERY_INTERVAL, static_cast<uint32_t>(r[16] * 256 + r[17]));
      igmp_param_set(IGMP_P_RESPONSE_INTERVAL, r[19]);
      igmp_param_set(IGMP_P_LMQ_INTERVAL, r[20]);
      igmp_param_set(IGMP_P_LMQ_COUNT, r[21]);
      igmp_param_set(IGMP_P_PROXY, r[23]);
      igmp_param_set(IGMP_P_QUERIER, r[24]);
      igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, r[25]);
      if (r[22] != 0) igmp_snooping_enable_set(1);
      if (was_on && !igmp_snooping_enabled()) {
        SalLock lk(igmp_lock());
        const uint32_t n = wss_vlanmgr_count();
        for (uint32_t row = 0; row < n; ++row) {
          const uint32_t vid = wss_vlanmgr_vid_get(row);
          igmp_vlan_flush(vid);
          igmp_vlan_remove(vid);
        }
      }
      return static_cast<int32_t>(kIgmpItemSize);
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_bytes == nullptr) return -1;
      std::array<uint8_t, kIgmpItemSize> r{};
      {
        SalLock lk(igmp_lock());
        std::memcpy(r.data(), igmp_router_ports().data(), bytes);
      }
      put16(&r[16], g_params.query_interval);
      r[18] = g_params.robustness;
      r[19] = g_params.response_interval;
      r[20] = g_params.lmq_interval;
      r[21] = g_params.lmq_count;
      r[22] = g_params.enabled;
      r[23] = g_params.proxy;
      r[24] = static_cast<uint8_t>(g_params.querier);
      r[25] = g_params.immediate_leave;
      if (g_params.enabled != 0 && g_params.proxy != 0 && g_params.querier != 0) {
        event_logf(LOG_INFO, LOGMOD_IGMPSNOOPING, "%s", "Ativado Proxy e Querier IGMP");
      }
      if (g_params.enabled == 0) {
        SalLock lk(igmp_lock());
        igmp_vlan_table_free_all();
      }
      if (io->save_bytes(r.data(), kIgmpItemSize) < 0) return -1;
      return static_cast<int32_t>(kIgmpItemSize);
    }
    default:
      return static_cast<int32_t>(kIgmpItemSize);
  }
}
