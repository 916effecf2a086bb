// IGMP snooping tables: groups, their port maps, VLAN router ports, pending
// leaves, and the chip multicast entries they are programmed into. Groups
// whose addresses map to one Ethernet address in one VLAN share the chip
// entry of the row that owns it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "igmp/igmp.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"

namespace {

std::array<IgmpGroupEntry, kIgmpGroupRows> g_groups;
std::array<IgmpGroupPorts, kIgmpGroupRows> g_group_ports;
std::array<IgmpVlanEntry, kIgmpVlanRows> g_vlans;
std::array<IgmpLeavePending, kIgmpLeaveRecords> g_leaves;
uint8_t g_leave_head = kIgmpLeaveRecords;
IgmpPorts g_router_ports{};
IgmpPorts g_summary{};

constexpr uint32_t kNone = kIgmpGroupRows;

bool used(uint32_t r) { return (g_groups[r].addr & kIgmpRowUsed) != 0; }
bool owner(uint32_t r) { return (g_groups[r].addr & (kIgmpRowUsed | kIgmpRowOwner)) == (kIgmpRowUsed | kIgmpRowOwner); }
uint32_t group_of(uint32_t r) { return g_groups[r].addr | 0xe0000000u; }

IgmpVlanEntry* vlan_row_in(uint32_t vid, uint32_t rows) {
  if (vid == 0) return nullptr;
  for (uint32_t i = 0; i < rows && i < kIgmpVlanRows; ++i) {
    if (g_vlans[i].vid == vid) return &g_vlans[i];
  }
  return nullptr;
}

template <typename Fn>
void for_each_port(const IgmpPorts& s, Fn fn) {
  const uint32_t n = igmp_port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    if (igmp_ports_test(s, p)) fn(p);
  }
}

void summary_init() { g_summary = g_router_ports; }
void summary_add_group(uint32_t r) {
  igmp_ports_or(g_summary, g_group_ports[r].members);
  if (const IgmpVlanEntry* v = vlan_row_in(g_groups[r].vid & 0x0fff, wss_vlanmgr_count())) {
    igmp_ports_or(g_summary, v->routers);
  }
}
void summary_add_round(uint32_t r) { igmp_ports_or(g_summary, g_group_ports[r].seen); }

int join_port(const uint8_t mac[6], uint32_t vid, uint32_t port) {
  const IgmpPlatformOps& o = igmp_platform();
  return o.mcast_join(o.ctx, mac, vid, port);
}
int32_t log_port(uint32_t port) {
  const IgmpPlatformOps& o = igmp_platform();
  return o.log_port(o.ctx, port);
}
int leave_port(const uint8_t mac[6], uint32_t vid, uint32_t port) {
  const IgmpPlatformOps& o = igmp_platform();
  return o.mcast_leave(o.ctx, mac, vid, port);
}

void l2mc_remove(uint32_t group, uint32_t vid) {
  uint8_t mac[6];
  igmp_group_mac(group, mac);
  const IgmpPlatformOps& o = igmp_platform();
  o.mcast_remove(o.ctx, mac, vid);
}

// Creates the chip entry of a new group with the router ports and ports.
void l2_mcast_learn(uint32_t group, uint32_t vid, const IgmpPorts& ports) {
  uint8_t mac[6];
  igmp_group_mac(group, mac);
  IgmpPorts all = g_router_ports;
  if (const IgmpVlanEntry* v = vlan_row_in(vid, kIgmpVlanRows)) igmp_ports_or(all, v->routers);
  igmp_ports_or(all, ports);
  IgmpPorts valid{};
  for_each_port(all, [&](uint32_t p) { igmp_ports_add(valid, p); });
  const IgmpPlatformOps& o = igmp_platform();
  o.mcast_create(o.ctx, mac, vid, valid);
}

// The owner of r's chip entry among r and its siblings in use.
uint32_t owner_of(uint32_t r) {
  if (owner(r)) return r;
  for (uint32_t i = 0; i < kIgmpGroupRows; ++i) {
    if (i != r && owner(i) && igmpDB_siblings(i, r)) return i;
  }
  return kNone;
}

void unlink_leave(uint8_t prev, uint8_t idx) {
  if (prev == kIgmpLeaveRecords) {
    g_leave_head = g_leaves[idx].next;
  } else {
    g_leaves[prev].next = g_leaves[idx].next;
  }
  g_leaves[idx] = IgmpLeavePending{};
}

uint64_t lmq_interval_ms() { return uint64_t{igmp_param_get(IGMP_P_LMQ_INTERVAL)} * 1000; }

uint64_t now_ms() {
  const IgmpPlatformOps& o = igmp_platform();
  return o.now_ms(o.ctx);
}

// A record's last-member time starts (again) now: the port leaves after
// count x interval, the next query is one interval away.
void leave_time_start(IgmpLeavePending& rec, uint64_t now) {
  rec.due_ms = now + uint64_t{igmp_param_get(IGMP_P_LMQ_COUNT)} * lmq_interval_ms();
  rec.query_ms = now + lmq_interval_ms();
}

uint64_t next_leave_event() {
  uint64_t next = UINT64_MAX;
  for (uint8_t i = g_leave_head; i != kIgmpLeaveRecords; i = g_leaves[i].next) {
    const IgmpLeavePending& rec = g_leaves[i];
    next = std::min(next, rec.query_ms < rec.due_ms ? rec.query_ms : rec.due_ms);
  }
  return next;
}

// The timer goes off at the next event (a late one keeps its place: the
// timer only ever fires at or after it).
void leave_timer_arm(uint64_t now) {
  const uint64_t next = next_leave_event();
  if (next == UINT64_MAX) return;
  const uint64_t wait = next > now ? next - now : 0;
  const IgmpPlatformOps& o = igmp_platform();
  o.leave_timer_arm(o.ctx, static_cast<uint32_t>(std::min<uint64_t>(wait, UINT32_MAX)));
}

}  // namespace

// ---- port sets ------------------------------------------------------------------

uint32_t igmp_port_count() {
  const IgmpPlatformOps& o = igmp_platform();
  const auto n = static_cast<int32_t>(o.port_count(o.ctx));
  const int32_t cap = static_cast<int32_t>(sizeof(IgmpPorts) * 8 - 1);
  return static_cast<uint32_t>(n < 0 ? 0 : (n > cap ? cap : n));
}
bool igmp_ports_test(const IgmpPorts& s, uint32_t p) { return p / 8 < s.size() && ((s[p / 8] >> (p % 8)) & 1) != 0; }
void igmp_ports_add(IgmpPorts& s, uint32_t p) {
  if (p / 8 < s.size()) s[p / 8] = static_cast<uint8_t>(s[p / 8] | (1u << (p % 8)));
}
void igmp_ports_remove(IgmpPorts& s, uint32_t p) {
  if (p / 8 < s.size()) s[p / 8] = static_cast<uint8_t>(s[p / 8] & ~(1u << (p % 8)));
}
bool igmp_ports_empty(const IgmpPorts& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if ((i == 0 ? (s[0] & 0xfe) : s[i]) != 0) return false;
  }
  return true;
}
void igmp_ports_or(IgmpPorts& dst, const IgmpPorts& src) {
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(dst[i] | src[i]);
}

namespace {
// Runs a shared bitmap operation on port sets.
template <typename Fn>
void on_bitmaps(IgmpPorts& a, IgmpPorts* b, Fn fn) {
  UserPortBitmap ba;
  UserPortBitmap bb;
  if (upbmp_alloc(&ba, board_info().uport_count) != 0) return;
  if (upbmp_alloc(&bb, board_info().uport_count) != 0) {
    upbmp_free(&ba);
    return;
  }
  const uint32_t n = std::min<uint32_t>(ba.count, static_cast<uint32_t>(a.size()));
  std::memcpy(ba.bytes, a.data(), n);
  if (b != nullptr) std::memcpy(bb.bytes, b->data(), n);
  fn(&ba, &bb);
  std::memcpy(a.data(), ba.bytes, n);
  if (b != nullptr) std::memcpy(b->data(), bb.bytes, n);
  upbmp_free(&ba);
  upbmp_free(&bb);
}
}  // namespace

void igmp_ports_drop_nonforwarding(IgmpPorts& ports) {
  const IgmpPlatformOps& o = igmp_platform();
  for_each_port(IgmpPorts(ports), [&](uint32_t p) {
    const int state = o.port_forwarding(o.ctx, p);
    if (state < 0) {
      event_logf(1, LOGMOD_IGMPSNOOPING, "%s %d", "falha ao obter status STP em user_port", static_cast<int>(p));
    } else if (state == 0) {
      igmp_ports_remove(ports, p);
    }
  });
}

void igmp_ports_trunk_reduce(uint32_t ingress, IgmpPorts& ports, IgmpPorts& untagged) {
  on_bitmaps(ports, &untagged, [ingress](UserPortBitmap* a, UserPortBitmap* b) {
    igmp_bmp_trunk_reduce(static_cast<int32_t>(ingress), a, b);
  });
}

namespace {
// The members of the port's trunk; false when it is in none or they cannot be read.
bool trunk_members(uint32_t port, IgmpPorts& out) {
  const int32_t t = trunkmgr_trunk_of_port(static_cast<int32_t>(port));
  if (t < 0) return false;
  UserPortBitmap bmp;
  if (trunkmgr_ports_get(t, &bmp) != 0) return false;
  out = IgmpPorts{};
  for (uint32_t p = 1; p <= igmp_port_count(); ++p) {
    if (upbmp_test(&bmp, static_cast<int32_t>(p)) == 1) igmp_ports_add(out, p);
  }
  upbmp_free(&bmp);
  return true;
}
}  // namespace

void igmp_bmp_trunk_expand(IgmpPorts& ports) {
  for_each_port(IgmpPorts(ports), [&](uint32_t p) {
    IgmpPorts members;
    if (trunk_members(p, members)) igmp_ports_or(ports, members);
  });
}

IgmpPorts& igmp_router_ports() { return g_router_ports; }

// ---- group table ------------------------------------------------------------------

bool igmpDB_siblings(uint32_t a, uint32_t b) {
  return ((g_groups[a].addr ^ g_groups[b].addr) & 0x007fffffu) == 0 &&
         (g_groups[a].vid & 0x0fff) == (g_groups[b].vid & 0x0fff);
}

uint32_t igmpDB_group_find(uint32_t vid, uint32_t group) {
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (used(r) && (g_groups[r].addr | kIgmpRowOwner) == (group | kIgmpRowOwner) &&
        (g_groups[r].vid & 0x0fff) == (vid & 0x0fff)) {
      return r;
    }
  }
  return kNone;
}

uint32_t igmpDB_free_row_find() {
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (!used(r)) return r;
  }
  return kNone;
}

int igmpDB_group_learn(uint32_t vid, uint32_t group, const IgmpPorts& ports) {
  uint32_t r = igmpDB_group_find(vid, group);
  if (r != kNone) {
    const uint32_t o = owner_of(r);
    if (o != kNone) {
      // Joins the ports the group does not have yet, into the shared entry.
      IgmpPorts fresh{};
      for_each_port(ports, [&](uint32_t p) {
        if (!igmp_ports_test(g_group_ports[r].members, p)) igmp_ports_add(fresh, p);
      });
      igmpDB_l2mc_sync(o, &fresh, 2);
    }
  } else {
    r = igmpDB_free_row_find();
    if (r == kNone) return 0;
    g_groups[r].addr = group | kIgmpRowUsed | kIgmpRowOwner;
    g_groups[r].vid = static_cast<uint16_t>(vid);
    g_group_ports[r] = IgmpGroupPorts{};
    uint32_t o = kNone;
    for (uint32_t i = 0; i < kIgmpGroupRows && o == kNone; ++i) {
      if (i != r && owner(i) && igmpDB_siblings(i, r)) o = i;
    }
    if (o != kNone) {
      // The entry exists already: the new group's ports join it.
      g_groups[r].addr &= ~kIgmpRowOwner;
      igmpDB_l2mc_sync(o, &ports, 2);
    } else {
      l2_mcast_learn(group, vid, ports);
    }
    if (o == kNone && igmp_param_get(IGMP_P_PROXY) != 0) {
      igmp_forward_new_group_raise();
    }
  }
  igmp_ports_or(g_group_ports[r].seen, ports);
  igmp_ports_or(g_group_ports[r].members, ports);
  return 1;
}

void igmpDB_clear_row(uint32_t r) {
  g_groups[r].addr = 0;
  g_group_ports[r] = IgmpGroupPorts{};
}

void igmpDB_move_row(uint32_t from, uint32_t to) {
  g_groups[to].addr = g_groups[from].addr | kIgmpRowUsed | kIgmpRowOwner;
  g_groups[to].vid = g_groups[from].vid;
  g_group_ports[to] = g_group_ports[from];
  igmpDB_clear_row(from);
}

void igmpDB_row_port_remove(uint32_t r, uint32_t port) {
  igmp_ports_remove(g_group_ports[r % kIgmpGroupRows].seen, port);
  igmp_ports_remove(g_group_ports[r % kIgmpGroupRows].members, port);
}

void igmpDB_end_round(uint32_t r) {
  g_group_ports[r].members = g_group_ports[r].seen;
  g_group_ports[r].seen = IgmpPorts{};
}

void igmpDB_group_remove(uint32_t r) {
  if (r >= kIgmpGroupRows || !used(r)) return;
  uint32_t s = kNone;
  if (owner(r)) {
    summary_init();
    for (uint32_t i = 0; i < kIgmpGroupRows; ++i) {
      if (i == r || !used(i) || !igmpDB_siblings(i, r)) continue;
      summary_add_group(i);
      if (s == kNone) s = i;
    }
    igmpDB_l2mc_sync(r, nullptr, 4);
  }
  if (s == kNone) {
    if (owner(r)) l2mc_remove(group_of(r), g_groups[r].vid & 0x0fff);
    igmpDB_clear_row(r);
  } else {
    igmpDB_move_row(s, r);
  }
}

void igmpDB_port_leave(uint32_t r, uint32_t port) {
  if (r >= kIgmpGroupRows || !used(r)) return;
  if (igmp_ports_test(g_router_ports, port)) return;
  const uint32_t vid = g_groups[r].vid & 0x0fff;
  if (const IgmpVlanEntry* v = vlan_row_in(vid, kIgmpVlanRows); v != nullptr && igmp_ports_test(v->routers, port)) {
    return;
  }
  uint8_t mac[6];
  igmp_group_mac(group_of(r), mac);
  leave_port(mac, vid, port);
}

int igmpDB_l2mc_sync(uint32_t r, const IgmpPorts* ports, uint32_t mode) {
  uint8_t mac[6];
  igmp_group_mac(group_of(r), mac);
  const uint32_t vid = g_groups[r].vid & 0x0fff;
  if (mode == 2) {
    if (ports == nullptr) return 1;
    for_each_port(*ports, [&](uint32_t p) {
      if (igmp_ports_test(g_group_ports[r].members, p)) return;
      if (join_port(mac, vid, p) == 0) {
        event_logf(LOG_WARNING, LOGMOD_IGMPSNOOPING, "#%d,%s %d %s!!", 256, "Falha ao aderir porta",
                   static_cast<int>(log_port(p)), "em L2MC");
      }
    });
    return 1;
  }
  if (mode != 4 && mode != 8) return 1;
  IgmpPorts present{};
  const IgmpPlatformOps& o = igmp_platform();
  if (o.mcast_ports(o.ctx, mac, vid, &present) != 0) return 0;
  for_each_port(IgmpPorts(present), [&](uint32_t p) {
    if (!igmp_ports_test(g_summary, p)) leave_port(mac, vid, p);
  });
  if (mode == 8) {
    for_each_port(IgmpPorts(g_summary), [&](uint32_t p) {
      if (igmp_ports_test(present, p)) return;
      if (join_port(mac, vid, p) == 0) {
        event_logf(LOG_WARNING, LOGMOD_IGMPSNOOPING, "#%d,%s %d %s!!", 235, "Falha ao aderir porta",
                   static_cast<int>(log_port(p)), "em L2MC");
      }
    });
  }
  return 1;
}

void igmpDB_full_resync() {
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (!owner(r)) continue;
    summary_init();
    for (uint32_t i = 0; i < kIgmpGroupRows; ++i) {
      if (used(i) && igmpDB_siblings(i, r)) summary_add_group(i);
    }
    igmpDB_l2mc_sync(r, nullptr, 8);
  }
}

uint32_t igmpDB_group_count() {
  uint32_t n = 0;
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) n += used(r) ? 1 : 0;
  return n;
}

uint32_t igmpDB_group_count_orphan() {
  uint32_t n = 0;
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (used(r) && wss_vlanmgr_exists(g_groups[r].vid & 0x0fff) == 0) ++n;
  }
  return n;
}

int igmpDB_group_get_by_index(uint32_t n, uint32_t* group, uint32_t* vid, IgmpPorts* ports) {
  if (n >= igmpDB_group_count()) return 0;
  uint32_t seen = 0;
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (!used(r)) continue;
    if (seen++ != n) continue;
    if (group != nullptr) *group = group_of(r);
    if (vid != nullptr) *vid = g_groups[r].vid & 0x0fff;
    if (ports != nullptr) {
      *ports = g_group_ports[r].members;
      igmp_ports_or(*ports, g_router_ports);
      if (const IgmpVlanEntry* v = vlan_row_in(g_groups[r].vid & 0x0fff, kIgmpVlanRows)) {
        igmp_ports_or(*ports, v->routers);
      }
    }
    return 1;
  }
  return 0;
}

const IgmpGroupEntry& igmpDB_row(uint32_t r) { return g_groups[r % kIgmpGroupRows]; }
const IgmpGroupPorts& igmpDB_row_ports(uint32_t r) { return g_group_ports[r % kIgmpGroupRows]; }

// The ageing round of the main tick: every row's silent ports leave, groups
// without reports are removed, an emptied owner row takes a sibling's group.
void igmpDB_age_round() {
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (!used(r)) continue;
    const bool keep = !igmp_ports_empty(g_group_ports[r].seen);
    uint32_t s = kNone;
    if (owner(r)) {
      summary_init();
      for (uint32_t i = 0; i < r; ++i) {
        if (!used(i) || !igmpDB_siblings(i, r)) continue;
        summary_add_group(i);
        if (s == kNone) s = i;
      }
      summary_add_round(r);
      for (uint32_t i = r + 1; i < kIgmpGroupRows; ++i) {
        if (!used(i) || !igmpDB_siblings(i, r)) continue;
        summary_add_round(i);
        if (s == kNone) s = i;
      }
      // The VLAN's router ports stay in the entry.
      if (const IgmpVlanEntry* v = vlan_row_in(g_groups[r].vid & 0x0fff, kIgmpVlanRows)) {
        igmp_ports_or(g_summary, v->routers);
      }
      igmpDB_l2mc_sync(r, nullptr, 4);
    }
    if (!keep && s == kNone) {
      if (owner(r)) l2mc_remove(group_of(r), g_groups[r].vid & 0x0fff);
      igmpDB_clear_row(r);
    } else if (!keep) {
      igmpDB_move_row(s, r);
      igmpDB_end_round(r);
    } else {
      igmpDB_end_round(r);
    }
  }
}

// ---- VLAN table ------------------------------------------------------------------

IgmpVlanEntry* igmp_vlan_row_of(uint32_t vid) { return vlan_row_in(vid, kIgmpVlanRows); }

int igmp_vlan_add(uint32_t vid) {
  if (vlan_row_in(vid, kIgmpVlanRows) != nullptr) return 0;
  for (auto& v : g_vlans) {
    if (v.vid == 0) {
      v.vid = static_cast<uint16_t>(vid);
      return 1;
    }
  }
  return 0;
}

int igmp_vlan_remove(uint32_t vid) {
  IgmpVlanEntry* v = vlan_row_in(vid, kIgmpVlanRows);
  if (v == nullptr) return 0;
  v->vid = 0;
  return 1;
}

int igmp_vlan_flush(uint32_t vid) {
  IgmpVlanEntry* v = vlan_row_in(vid, kIgmpVlanRows);
  if (v == nullptr) return 0;
  v->routers = IgmpPorts{};
  v->seenRouters = IgmpPorts{};
  igmpDB_full_resync();
  return 1;
}

int igmp_vlan_router_port_learn(uint32_t vid, uint32_t port) {
  if (port == 0 || port > igmp_port_count() || vid == 0) return 0;
  IgmpVlanEntry* v = vlan_row_in(vid, kIgmpVlanRows);
  if (v == nullptr) {
    for (auto& row : g_vlans) {
      if (row.vid == 0) {
        row = IgmpVlanEntry{};
        row.vid = static_cast<uint16_t>(vid);
        v = &row;
        break;
      }
    }
  }
  if (v == nullptr) return 0;
  igmp_ports_add(v->seenRouters, port);
  if (!igmp_ports_test(v->routers, port)) {
    igmp_ports_add(v->routers, port);
    igmpDB_full_resync();
  }
  return 1;
}

void igmp_vlan_router_ports_age() {
  const uint32_t n = wss_vlanmgr_count();
  for (uint32_t i = 0; i < n && i < kIgmpVlanRows; ++i) {
    IgmpVlanEntry& v = g_vlans[i];
    if (v.vid == 0) continue;
    if (igmp_ports_empty(v.seenRouters)) v.vid = 0;
    v.routers = v.seenRouters;
    v.seenRouters = IgmpPorts{};
  }
  igmpDB_full_resync();
}

uint32_t igmp_vlan_count() {
  uint32_t n = 0;
  for (const auto& v : g_vlans) n += (v.vid != 0 && wss_vlanmgr_exists(v.vid) != 0) ? 1 : 0;
  return n;
}

int igmp_vlan_get_by_index(uint32_t n, uint32_t* vid, IgmpPorts* ports) {
  if (n >= igmp_vlan_count()) return 0;
  uint32_t seen = 0;
  for (const auto& v : g_vlans) {
    if (v.vid == 0) continue;
    if (seen++ != n) continue;
    if (vid != nullptr) *vid = v.vid;
    if (ports != nullptr) *ports = v.routers;
    return 1;
  }
  return 0;
}

int igmp_vlan_router_ports_get(uint32_t vid, IgmpPorts* out) {
  if (out == nullptr || vid > 4094) return 0;
  *out = IgmpPorts{};
  if (vid == 0) {
    for (const auto& v : g_vlans) {
      if (v.vid != 0) igmp_ports_or(*out, v.routers);
    }
  } else if (const IgmpVlanEntry* v = vlan_row_in(vid, kIgmpVlanRows)) {
    *out = v->routers;
  }
  return 1;
}

void igmp_vlan_table_free_all() {
  for (auto& v : g_vlans) v.vid = 0;
}

// ---- pending leaves ------------------------------------------------------------------

int igmp_leave_pending_start(uint32_t vid, uint32_t group, const IgmpPorts& ports) {
  if (igmpDB_group_find(vid, group) == kNone) return 0;
  const uint64_t now = now_ms();
  int result = 1;
  for_each_port(ports, [&](uint32_t p) {
    if (result == 0) return;
    for (uint8_t i = g_leave_head; i != kIgmpLeaveRecords; i = g_leaves[i].next) {
      if (g_leaves[i].vid == vid && g_leaves[i].group == group && g_leaves[i].port == p) {
        leave_time_start(g_leaves[i], now);
        return;
      }
    }
    for (uint8_t i = 0; i < kIgmpLeaveRecords; ++i) {
      if (g_leaves[i].group != 0) continue;
      g_leaves[i] = IgmpLeavePending{group, static_cast<uint16_t>(vid), static_cast<uint8_t>(p), 0, 0, g_leave_head};
      leave_time_start(g_leaves[i], now);
      g_leave_head = i;
      return;
    }
    result = 0;
  });
  leave_timer_arm(now);
  return result;
}

int igmp_leave_pending_cancel(uint32_t vid, uint32_t group, const IgmpPorts& ports) {
  int result = 1;
  for_each_port(ports, [&](uint32_t p) {
    if (result == 0) return;
    uint8_t prev = kIgmpLeaveRecords;
    for (uint8_t i = g_leave_head; i != kIgmpLeaveRecords; prev = i, i = g_leaves[i].next) {
      if (g_leaves[i].vid == vid && g_leaves[i].group == group && g_leaves[i].port == p) {
        unlink_leave(prev, i);
        return;
      }
    }
    result = 0;
  });
  return result;
}

void igmp_leave_pending_restart(uint32_t vid, uint32_t group) {
  const uint64_t now = now_ms();
  for (uint8_t i = g_leave_head; i != kIgmpLeaveRecords; i = g_leaves[i].next) {
    if (g_leaves[i].vid == vid && g_leaves[i].group == group) leave_time_start(g_leaves[i], now);
  }
  leave_timer_arm(now);
}

uint32_t igmp_leave_pending_count() {
  uint32_t n = 0;
  for (uint8_t i = g_leave_head; i != kIgmpLeaveRecords && n <= kIgmpLeaveRecords; i = g_leaves[i].next) ++n;
  return n;
}

// What is due: the querier asks last member query count times, one last
// member query interval apart (RFC 2236 3; the first went out with the
// leave), and a record whose time ran out takes its port out of the group
// (and out of the chip entry unless a router port or a sibling group shares
// the entry).
void igmp_leave_pending_run(uint64_t now) {
  uint8_t prev = kIgmpLeaveRecords;
  uint8_t i = g_leave_head;
  while (i != kIgmpLeaveRecords) {
    const uint8_t next = g_leaves[i].next;
    IgmpLeavePending& rec = g_leaves[i];
    if (rec.due_ms > now) {
      if (rec.query_ms <= now && rec.query_ms < rec.due_ms) {
        if (igmp_querier_is_active()) igmp_group_query_send(rec.vid, rec.group, rec.port);
        // A late timer sends one query, not the ones it missed.
        const uint64_t step = std::max<uint64_t>(lmq_interval_ms(), 1);
        while (rec.query_ms <= now) rec.query_ms += step;
      }
      prev = i;
      i = next;
      continue;
    }
    const uint32_t r = igmpDB_group_find(rec.vid, rec.group);
    if (r != kNone) {
      bool sibling = false;
      for (uint32_t k = 0; k < kIgmpGroupRows; ++k) {
        if (k != r && used(k) && igmpDB_siblings(k, r)) sibling = true;
      }
      if (!sibling) igmpDB_port_leave(r, rec.port);
      igmp_ports_remove(g_group_ports[r].seen, rec.port);
      igmp_ports_remove(g_group_ports[r].members, rec.port);
      const bool empty = igmp_ports_empty(g_group_ports[r].members);
      if (igmp_param_get(IGMP_P_PROXY) == 0 || (!sibling && empty)) {
        uint8_t frame[kIgmpFrameLen];
        uint8_t mac[6];
        igmp_group_mac(rec.group, mac);
        igmp_frame_build(frame, mac, rec.group, 0x17, 0, rec.group);
        igmp_frame_send(frame, -2, rec.vid);
      }
      if (empty) igmpDB_group_remove(r);
    }
    unlink_leave(prev, i);
    i = next;
  }
  leave_timer_arm(now);
}

void igmp_tables_reset() {
  g_groups.fill(IgmpGroupEntry{});
  g_group_ports.fill(IgmpGroupPorts{});
  g_leaves.fill(IgmpLeavePending{});
  g_leave_head = kIgmpLeaveRecords;
  g_summary = IgmpPorts{};
}

void igmp_tables_remove_entries() {
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (owner(r)) l2mc_remove(group_of(r), g_groups[r].vid & 0x0fff);
  }
}

// A trunk was made, deleted or changed: groups follow their members' trunks.
void igmp_trunk_apply(const IgmpPorts* strip, const IgmpPorts* extend) {
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    if (!used(r)) continue;
    IgmpGroupPorts& g = g_group_ports[r];
    const IgmpPorts members = g.members;
    const IgmpPorts seen = g.seen;
    if (strip != nullptr) {
      for_each_port(*strip, [&](uint32_t p) {
        igmp_ports_remove(g.members, p);
        igmp_ports_remove(g.seen, p);
      });
    }
    if (extend != nullptr) {
      bool in_members = false;
      bool in_seen = false;
      for_each_port(*extend, [&](uint32_t p) {
        in_members = in_members || igmp_ports_test(members, p);
        in_seen = in_seen || igmp_ports_test(seen, p);
      });
      if (in_members) igmp_ports_or(g.members, *extend);
      if (in_seen) igmp_ports_or(g.seen, *extend);
    }
  }
}

void igmp_group_mac(uint32_t group, uint8_t mac[6]) {
  mac[0] = 0x01;
  mac[1] = 0x00;
  mac[2] = 0x5e;
  mac[3] = static_cast<uint8_t>((group >> 16) & 0x7f);
  mac[4] = static_cast<uint8_t>(group >> 8);
  mac[5] = static_cast<uint8_t>(group);
}
