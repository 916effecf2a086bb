// The chip units, their power-on state, locked access with deferred
// delivery, link status and the L2 table helpers.
#include <algorithm>
#include <atomic>
#include <shared_mutex>

#include "platform/clock/clock.h"
#include "platform/kit/bcm_unit.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace sim {
namespace {

struct L2Callback {
  bcm_l2_addr_callback_t cb = nullptr;
  void* userdata = nullptr;
};

struct OutputFn {
  SimPortOutputFn fn = nullptr;
  void* ctx = nullptr;
};

// A port's link as a listener of link changes was last told of it.
struct LinkSnap {
  bool up = false;
  int speed = 0;
  int duplex = 0;
  bool operator==(const LinkSnap&) const = default;
};

struct Unit {
  std::mutex mu;
  Chip chip;
  std::array<L2Callback, kMaxL2Callbacks> l2_callbacks{};
  std::atomic<uint64_t> accesses{0};
  // While a link listener is set: the links as last compared. Only then
  // does an access compare them, once, as it ends.
  bool link_watch = false;
  std::array<LinkSnap, kPorts> links{};
};

std::array<Unit, kUnits>& units() {
  static std::array<Unit, kUnits> u;
  return u;
}

// Output functions change rarely and are read by every delivery: a
// reader-writer lock lets a wire detach knowing no delivery still uses it.
std::shared_mutex& outputs_mutex() {
  static std::shared_mutex m;
  return m;
}
std::array<std::array<OutputFn, kPorts>, kUnits>& port_outputs() {
  static std::array<std::array<OutputFn, kPorts>, kUnits> o{};
  return o;
}
struct CpuOutput {
  SimCpuOutputFn fn = nullptr;
  void* ctx = nullptr;
};
CpuOutput& cpu_output_slot() {
  static CpuOutput o;
  return o;
}
struct LinkNotify {
  LinkNotifyFn fn = nullptr;
  void* ctx = nullptr;
};
thread_local int tl_delivering = 0;

LinkNotify& link_notify() {
  static LinkNotify n;
  return n;
}

void set_power_on(Chip& c, int unit) {
  // Links, wires and what tests forced on a port belong to the outside world,
  // not to the chip's settings.
  std::array<bool, kPorts> carrier{};
  std::array<LinkForce, kPorts> force{};
  std::array<int, kPorts> medium{};
  std::array<uint32_t, kPorts> partner{};
  for (int p = 0; p < kPorts; ++p) {
    carrier[p] = c.ports[p].carrier;
    force[p] = c.ports[p].force;
    medium[p] = c.ports[p].medium;
    partner[p] = c.ports[p].partner_advert;
  }
  const bool attached = c.attached;
  const bool bcmx_attached = c.bcmx_attached;
  c = Chip{};
  c.unit = unit;
  c.attached = attached;
  c.bcmx_attached = bcmx_attached;
  c.chip_flags = BCM_CHIP_F_KT4780;
  bcm_pbmp_t all;
  for (int p = 0; p < kPorts; ++p) BCM_PBMP_PORT_ADD(all, p);
  for (int p = 0; p < kPorts; ++p) {
    Port& port = c.ports[p];
    port.carrier = carrier[p];
    port.force = force[p];
    port.medium = medium[p] == BCM_PORT_MEDIUM_FIBER && is_gig_port(p) ? BCM_PORT_MEDIUM_FIBER
                                                                        : BCM_PORT_MEDIUM_COPPER;
    port.partner_advert = partner[p];
    const uint32_t fe_abil = BCM_PORT_ABIL_10MB_HD | BCM_PORT_ABIL_10MB_FD | BCM_PORT_ABIL_100MB_HD |
                             BCM_PORT_ABIL_100MB_FD;
    const uint32_t abil = is_gig_port(p) ? fe_abil | BCM_PORT_ABIL_1000MB_FD : fe_abil;
    for (auto& phy : port.phy) {
      phy.advert = abil;
      phy.force_speed = is_gig_port(p) ? 1000 : 100;
    }
    port.phy[BCM_PORT_MEDIUM_FIBER].advert = is_gig_port(p) ? uint32_t{BCM_PORT_ABIL_1000MB_FD} : 0U;
    port.pbvlan = all;
    for (int d = 0; d < 64; ++d) {
      port.dscp_map[d] = static_cast<uint8_t>(d);
      port.dscp_prio[d] = static_cast<uint8_t>(d >> 3);
    }
  }
  c.vlans[BCM_VLAN_DEFAULT].valid = true;
  c.vlans[BCM_VLAN_DEFAULT].members = all;
  c.vlans[BCM_VLAN_DEFAULT].untagged = all;
  BCM_PBMP_PORT_REMOVE(c.vlans[BCM_VLAN_DEFAULT].untagged, kCpuPort);
  c.stgs[BCM_STG_DEFAULT].valid = true;
  c.stgs[BCM_STG_DEFAULT].state.fill(BCM_STG_STP_FORWARD);
  c.bpdu_slots[0] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x00};
}

}  // namespace

bool unit_valid(int unit) { return unit >= 0 && unit < kUnits; }

namespace {
struct InitOnce {
  InitOnce() {
    for (int u = 0; u < kUnits; ++u) set_power_on(units()[u].chip, u);
  }
};
void ensure_init() { static InitOnce once; }
}  // namespace

std::mutex& chip_mutex(int unit) {
  ensure_init();
  return units()[unit].mu;
}
Chip& chip_ref(int unit) {
  ensure_init();
  return units()[unit].chip;
}

void chip_reset(int unit) {
  if (!unit_valid(unit)) return;
  ChipAccess a(unit);
  // Removed entries are reported like any other removal.
  for (const auto& [k, e] : a.chip.l2) a.l2_event(k, e, false);
  set_power_on(a.chip, unit);
  a.chip.in_reset = false;
}

void chip_init(int unit) {
  if (!unit_valid(unit)) return;
  ChipAccess a(unit);
  for (const auto& [k, e] : a.chip.l2) a.l2_event(k, e, false);
  set_power_on(a.chip, unit);
  a.chip.stgs[a.chip.default_stg].state.fill(BCM_STG_STP_DISABLE);
  a.chip.in_reset = false;
}

Chip chip_copy(int unit) {
  return chip_read(unit, [](const Chip& c) { return c; });
}

// ---- link ------------------------------------------------------------------

bool port_link_up(const Chip& c, int port) {
  if (port < 0 || port >= kPorts) return false;
  if (port == kCpuPort) return true;
  const Port& p = c.ports[port];
  if (p.force.link >= 0) return p.force.link == 1;
  return p.carrier;
}

uint32_t port_ability(const Chip&, int port) {
  if (port == kCpuPort) return BCM_PORT_ABIL_1000MB_FD;
  if (is_gig_port(port)) {
    return BCM_PORT_ABIL_10MB_HD | BCM_PORT_ABIL_10MB_FD | BCM_PORT_ABIL_100MB_HD |
           BCM_PORT_ABIL_100MB_FD | BCM_PORT_ABIL_1000MB_FD | BCM_PORT_ABIL_PAUSE |
           BCM_PORT_ABIL_AN;
  }
  return BCM_PORT_ABIL_10MB_HD | BCM_PORT_ABIL_10MB_FD | BCM_PORT_ABIL_100MB_HD |
         BCM_PORT_ABIL_100MB_FD | BCM_PORT_ABIL_PAUSE | BCM_PORT_ABIL_AN;
}

void port_mode(const Chip& c, int port, int* speed, int* duplex) {
  if (port < 0 || port >= kPorts) {
    *speed = 0;
    *duplex = 0;
    return;
  }
  if (port == kCpuPort) {
    *speed = 1000;
    *duplex = BCM_PORT_DUPLEX_FULL;
    return;
  }
  const Port& p = c.ports[port];
  const PhyConfig& phy = p.phy[p.medium];
  int s = phy.force_speed;
  int d = phy.force_duplex;
  if (phy.autoneg) {
    const uint32_t common = phy.advert & p.partner_advert & port_ability(c, port);
    static constexpr struct {
      uint32_t bit;
      int speed;
      int duplex;
    } kOrder[] = {
        {BCM_PORT_ABIL_1000MB_FD, 1000, 1}, {BCM_PORT_ABIL_1000MB_HD, 1000, 0},
        {BCM_PORT_ABIL_100MB_FD, 100, 1},   {BCM_PORT_ABIL_100MB_HD, 100, 0},
        {BCM_PORT_ABIL_10MB_FD, 10, 1},     {BCM_PORT_ABIL_10MB_HD, 10, 0},
    };
    // Without a common ability the PHY falls back to parallel detection.
    s = is_gig_port(port) ? 1000 : 100;
    d = BCM_PORT_DUPLEX_HALF;
    for (const auto& o : kOrder) {
      if (common & o.bit) {
        s = o.speed;
        d = o.duplex;
        break;
      }
    }
  }
  if (p.force.speed > 0) s = p.force.speed;
  if (p.force.duplex >= 0) d = p.force.duplex;
  *speed = s;
  *duplex = d;
}

int port_speed(const Chip& c, int port) {
  if (!port_link_up(c, port)) return 0;
  int s = 0, d = 0;
  port_mode(c, port, &s, &d);
  return s;
}

int port_duplex(const Chip& c, int port) {
  int s = 0, d = 0;
  if (port < 0 || port >= kPorts) return 0;
  port_mode(c, port, &s, &d);
  return d;
}

int port_vlan_state(const Chip& c, int port, uint16_t vid) {
  if (port < 0 || port >= kPorts) return BCM_STG_STP_DISABLE;
  int stg = c.default_stg;
  if (vid < kVlanIds && c.vlans[vid].valid) stg = c.vlans[vid].stg;
  if (stg < 1 || stg > BCM_STG_MAX || !c.stgs[stg].valid) return BCM_STG_STP_DISABLE;
  return c.stgs[stg].state[port];
}

// ---- ChipAccess --------------------------------------------------------------

namespace {
LinkSnap snap(const Chip& c, int port) {
  LinkSnap s;
  s.up = port_link_up(c, port);
  if (s.up) {
    s.speed = port_speed(c, port);
    s.duplex = port_duplex(c, port);
  }
  return s;
}
}  // namespace

void count_access(int unit) { units()[unit].accesses.fetch_add(1, std::memory_order_relaxed); }

uint64_t access_count(int unit) {
  if (!unit_valid(unit)) return 0;
  ensure_init();
  return units()[unit].accesses.load(std::memory_order_relaxed);
}

ChipAccess::ChipAccess(int unit) : chip((ensure_init(), units()[unit].chip)), unit_(unit), lk_(units()[unit].mu) {
  count_access(unit);
}

uint64_t ChipAccess::read_now() {
  now_ = clk_now_us();
  now_read_ = true;
  return now_;
}

ChipAccess::~ChipAccess() {
  Unit& u = units()[unit_];
  // Links are compared only for a listener: the ports whose link differs
  // from what it was last told, the access that changed them reporting.
  std::array<int, kPorts> changed{};
  int n_changed = 0;
  if (u.link_watch) {
    for (int p = 0; p < kPorts; ++p) {
      const LinkSnap now = snap(chip, p);
      if (now == u.links[p]) continue;
      u.links[p] = now;
      changed[n_changed++] = p;
    }
  }
  const bool l2 = !l2_events_.empty();
  std::array<L2Callback, kMaxL2Callbacks> cbs{};
  if (l2) cbs = u.l2_callbacks;
  lk_.unlock();

  for (auto& ev : l2_events_) {
    for (const auto& cb : cbs) {
      if (cb.cb != nullptr) cb.cb(unit_, &ev.addr, ev.insert ? 1 : 0, cb.userdata);
    }
  }
  if (n_changed == 0 && port_outs_.empty() && cpu_outs_.empty()) return;
  // Outputs run under a shared hold of the output table, so that a wire that
  // detaches knows no delivery still uses it. A delivery that itself causes
  // deliveries on this thread already holds it.
  std::shared_lock<std::shared_mutex> hold(outputs_mutex(), std::defer_lock);
  if (tl_delivering == 0) hold.lock();
  ++tl_delivering;
  const LinkNotify n = link_notify();
  if (n.fn != nullptr) {
    for (int i = 0; i < n_changed; ++i) n.fn(n.ctx, unit_, changed[i]);
  }
  for (auto& o : port_outs_) {
    const OutputFn& f = port_outputs()[unit_][o.port];
    if (f.fn != nullptr) f.fn(f.ctx, unit_, o.port, o.frame.data(), o.frame.size());
  }
  const CpuOutput co = cpu_output_slot();
  for (auto& f : cpu_outs_) {
    if (co.fn != nullptr) co.fn(co.ctx, std::move(f));
  }
  --tl_delivering;
}

void ChipAccess::l2_event(const L2Key& key, const L2Entry& entry, bool insert) {
  l2_events_.push_back({l2_to_bcm(key, entry), insert});
}

void ChipAccess::port_output(int port, std::vector<uint8_t>&& frame) {
  port_outs_.push_back({port, std::move(frame)});
}

void ChipAccess::cpu_output(SimCpuFrame&& frame) { cpu_outs_.push_back(std::move(frame)); }

// ---- outputs -------------------------------------------------------------------

void output_set(int unit, int port, SimPortOutputFn fn, void* ctx) {
  if (!unit_valid(unit) || port < 0 || port >= kPorts) return;
  std::unique_lock<std::shared_mutex> lk(outputs_mutex());
  port_outputs()[unit][port] = {fn, ctx};
}

void cpu_output_set(SimCpuOutputFn fn, void* ctx) {
  std::unique_lock<std::shared_mutex> lk(outputs_mutex());
  cpu_output_slot() = {fn, ctx};
}

void link_notify_set(LinkNotifyFn fn, void* ctx) {
  {
    std::unique_lock<std::shared_mutex> lk(outputs_mutex());
    link_notify() = {fn, ctx};
  }
  // Each unit starts comparing from its links of now, so a listener hears of
  // the changes after it was set and of no earlier one.
  for (int unit = 0; unit < kUnits; ++unit) {
    Unit& u = (ensure_init(), units()[unit]);
    std::lock_guard<std::mutex> lk(u.mu);
    u.link_watch = fn != nullptr;
    for (int p = 0; p < kPorts; ++p) u.links[p] = snap(u.chip, p);
  }
}

// ---- control -----------------------------------------------------------------

int port_force_link(int unit, int port, LinkForce force) {
  if (!unit_valid(unit)) return BCM_E_UNIT;
  if (!is_front_port(port)) return BCM_E_PORT;
  if (force.link < -1 || force.link > 1 || force.duplex < -1 || force.duplex > 1) return BCM_E_PARAM;
  if (force.speed != 0 && force.speed != 10 && force.speed != 100 && force.speed != 1000) {
    return BCM_E_PARAM;
  }
  if (force.speed == 1000 && !is_gig_port(port)) return BCM_E_PARAM;
  ChipAccess a(unit);
  a.chip.ports[port].force = force;
  return BCM_E_NONE;
}

int port_medium_set(int unit, int port, int medium) {
  if (!unit_valid(unit)) return BCM_E_UNIT;
  if (!is_front_port(port)) return BCM_E_PORT;
  if (medium != BCM_PORT_MEDIUM_COPPER && medium != BCM_PORT_MEDIUM_FIBER) return BCM_E_PARAM;
  if (medium == BCM_PORT_MEDIUM_FIBER && !is_gig_port(port)) return BCM_E_PARAM;
  ChipAccess a(unit);
  a.chip.ports[port].medium = medium;
  return BCM_E_NONE;
}

int port_partner_advert_set(int unit, int port, uint32_t advert) {
  if (!unit_valid(unit)) return BCM_E_UNIT;
  if (!is_front_port(port)) return BCM_E_PORT;
  ChipAccess a(unit);
  a.chip.ports[port].partner_advert = advert;
  return BCM_E_NONE;
}

void carrier_set(int unit, int port, bool up) {
  if (!unit_valid(unit) || !is_front_port(port)) return;
  ChipAccess a(unit);
  a.chip.ports[port].carrier = up;
}

// ---- L2 ----------------------------------------------------------------------

bcm_l2_addr_t l2_to_bcm(const L2Key& key, const L2Entry& e) {
  bcm_l2_addr_t a;
  a.flags = e.flags;
  std::copy(key.mac.begin(), key.mac.end(), a.mac);
  a.vid = key.vid;
  a.port = e.port;
  a.tgid = e.tgid;
  a.rtag = e.rtag;
  a.cos_dst = e.cos_dst;
  a.cos_src = e.cos_src;
  return a;
}

void l2_age_locked(ChipAccess& a) {
  Chip& c = a.chip;
  if (c.age_seconds <= 0 || a.now_us() < c.age_due_us) return;
  const uint64_t age_us = static_cast<uint64_t>(c.age_seconds) * 1000000ULL;
  uint64_t due = UINT64_MAX;
  for (auto it = c.l2.begin(); it != c.l2.end();) {
    const L2Entry& e = it->second;
    if ((e.flags & BCM_L2_STATIC) != 0) {
      ++it;
    } else if (a.now_us() >= e.seen_us && a.now_us() - e.seen_us >= age_us) {
      a.l2_event(it->first, e, false);
      it = c.l2.erase(it);
    } else {
      due = std::min(due, e.seen_us + age_us);
      ++it;
    }
  }
  c.age_due_us = due;
}

void l2_note_seen(Chip& c, uint64_t seen_us) {
  if (c.age_seconds <= 0) return;
  c.age_due_us = std::min<uint64_t>(c.age_due_us, seen_us + static_cast<uint64_t>(c.age_seconds) * 1000000U);
}

void l2_age(int unit) {
  if (!unit_valid(unit)) return;
  ChipAccess a(unit);
  l2_age_locked(a);
}

int l2_insert(ChipAccess& a, const L2Key& key, const L2Entry& entry) {
  l2_age_locked(a);
  auto it = a.chip.l2.find(key);
  if (it == a.chip.l2.end() && static_cast<int>(a.chip.l2.size()) >= BCM_L2_TABLE_SIZE) {
    return BCM_E_FULL;
  }
  L2Entry e = entry;
  e.seen_us = a.now_us();
  a.chip.l2[key] = e;
  if ((e.flags & BCM_L2_STATIC) == 0) l2_note_seen(a.chip, e.seen_us);
  a.l2_event(key, e, true);
  return BCM_E_NONE;
}

bool l2_erase(ChipAccess& a, const L2Key& key) {
  l2_age_locked(a);
  auto it = a.chip.l2.find(key);
  if (it == a.chip.l2.end()) return false;
  a.l2_event(it->first, it->second, false);
  a.chip.l2.erase(it);
  return true;
}

namespace {

int secure_add_in(ChipAccess& a, int port, uint16_t vid, const Mac& mac) {
  const L2Key key{vid, mac};
  auto it = a.chip.l2.find(key);
  if (it != a.chip.l2.end() && (it->second.flags & BCM_L2_STATIC) != 0) return BCM_E_NONE;
  L2Entry e;
  e.flags = BCM_L2_STATIC;
  e.port = port;
  return l2_insert(a, key, e);
}

void secure_remove_in(ChipAccess& a, int port, uint16_t vid, const Mac& mac) {
  auto it = a.chip.l2.find(L2Key{vid, mac});
  if (it != a.chip.l2.end() && l2_own_static(it->second, port)) l2_erase(a, L2Key{vid, mac});
}

}  // namespace

int l2_secure_add(ChipAccess& a, int port, const Mac& mac) {
  return secure_add_in(a, port, a.chip.ports[port].pvid, mac);
}

void l2_secure_remove(ChipAccess& a, int port, const Mac& mac) {
  secure_remove_in(a, port, a.chip.ports[port].pvid, mac);
}

void l2_secure_move(ChipAccess& a, int port, uint16_t from_vid, uint16_t to_vid) {
  if (from_vid == to_vid) return;
  for (const Mac& mac : a.chip.ports[port].auth_macs) {
    secure_remove_in(a, port, from_vid, mac);
    secure_add_in(a, port, to_vid, mac);
  }
}

int l2_callback_add(int unit, bcm_l2_addr_callback_t cb, void* userdata) {
  if (!unit_valid(unit)) return BCM_E_UNIT;
  if (cb == nullptr) return BCM_E_PARAM;
  ensure_init();
  std::lock_guard<std::mutex> lk(units()[unit].mu);
  for (auto& slot : units()[unit].l2_callbacks) {
    if (slot.cb == cb && slot.userdata == userdata) return BCM_E_NONE;
  }
  for (auto& slot : units()[unit].l2_callbacks) {
    if (slot.cb == nullptr) {
      slot = {cb, userdata};
      return BCM_E_NONE;
    }
  }
  return BCM_E_FULL;
}

int l2_callback_remove(int unit, bcm_l2_addr_callback_t cb, void* userdata) {
  if (!unit_valid(unit)) return BCM_E_UNIT;
  ensure_init();
  std::lock_guard<std::mutex> lk(units()[unit].mu);
  for (auto& slot : units()[unit].l2_callbacks) {
    if (slot.cb == cb && slot.userdata == userdata) {
      slot = {};
      return BCM_E_NONE;
    }
  }
  return BCM_E_NOT_FOUND;
}

}  // namespace sim
