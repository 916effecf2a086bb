// Frame forwarding: what the chip does with a frame that arrives on a front
// port or that the CPU sends, following the programmed tables.
#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/clock/clock.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_mirror.h"
#include "platform/kit/bcm_rate.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_regs.h"

namespace sim {
namespace {

constexpr uint16_t kTpid = 0x8100;
constexpr uint16_t kEtherEapol = 0x888e;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr size_t kEthHeader = 14;
constexpr size_t kTagLen = 4;
// Bound on the frames one call may set moving (a loop of wires floods for
// ever on real hardware; here the rest is dropped and counted).
constexpr size_t kStormBound = 10000;

// A frame as received, with checked offsets.
struct Frame {
  const uint8_t* d = nullptr;
  size_t len = 0;
  bool tagged = false;
  uint16_t tag_vid = 0;
  uint8_t tag_pcp = 0;
  uint16_t ethertype = 0;  // after any tag
  size_t l3 = 0;           // offset of what follows the ethertype

  const uint8_t* da() const { return d; }
  const uint8_t* sa() const { return d + 6; }
  size_t body_offset() const { return tagged ? 16 : 12; }  // the ethertype
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool parse(const uint8_t* d, size_t len, Frame& f) {
  if (d == nullptr || len < kEthHeader) return false;
  f.d = d;
  f.len = len;
  const uint16_t et = be16(d + 12);
  if (et == kTpid) {
    if (len < kEthHeader + kTagLen) return false;
    const uint16_t tci = be16(d + 14);
    f.tagged = true;
    f.tag_vid = tci & 0x0fff;
    f.tag_pcp = static_cast<uint8_t>(tci >> 13);
    f.ethertype = be16(d + 16);
    f.l3 = 18;
  } else {
    f.tagged = false;
    f.ethertype = et;
    f.l3 = 14;
  }
  return true;
}

bool is_group(const uint8_t* mac) { return (mac[0] & 1) != 0; }
bool is_broadcast(const uint8_t* mac) {
  return std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0xff; });
}

bool is_reserved(const Chip& c, const uint8_t* da) {
  static constexpr uint8_t kPrefix[5] = {0x01, 0x80, 0xc2, 0x00, 0x00};
  if (std::memcmp(da, kPrefix, 5) == 0 && (da[5] <= 0x0f || (da[5] >= 0x20 && da[5] <= 0x2f))) {
    return true;
  }
  for (const Mac& m : c.bpdu_slots) {
    if ((m[0] & 1) != 0 && std::equal(m.begin(), m.end(), da)) return true;
  }
  return false;
}

// Offset of the IPv4 payload and the protocol, when the frame holds a whole
// IPv4 header.
bool ipv4(const Frame& f, uint8_t* proto, size_t* payload) {
  if (f.ethertype != kEtherIpv4 || f.len < f.l3 + 20) return false;
  const uint8_t vihl = f.d[f.l3];
  const size_t ihl = static_cast<size_t>(vihl & 0x0f) * 4;
  if ((vihl >> 4) != 4 || ihl < 20 || f.len < f.l3 + ihl) return false;
  *proto = f.d[f.l3 + 9];
  *payload = f.l3 + ihl;
  return true;
}

bool is_igmp(const Frame& f) {
  uint8_t proto = 0;
  size_t off = 0;
  return ipv4(f, &proto, &off) && proto == 2;
}

bool is_dhcp(const Frame& f) {
  uint8_t proto = 0;
  size_t off = 0;
  if (!ipv4(f, &proto, &off) || proto != 17 || f.len < off + 8) return false;
  const uint16_t sport = be16(f.d + off);
  const uint16_t dport = be16(f.d + off + 2);
  return sport == 67 || sport == 68 || dport == 67 || dport == 68;
}

// Wire length as a port counter sees it: padded to the minimum, with CRC.
uint64_t wire_len(size_t len) { return std::max<size_t>(len, kMinFrame) + 4; }

// The size class of a wire length (0 for 64 octets .. 5 for 1024-1518), -1
// beyond them.
int size_class(uint64_t wl) {
  static constexpr uint64_t kLimits[] = {64, 127, 255, 511, 1023, 1518};
  for (int i = 0; i < 6; ++i) {
    if (wl <= kLimits[i]) return i;
  }
  return -1;
}

void count_size(Port& p, uint64_t wl) {
  auto& m = p.mib;
  m[snmpEtherStatsOctets] += wl;
  m[snmpEtherStatsPkts] += 1;
  if (const int k = size_class(wl); k >= 0) m[snmpEtherStatsPkts64Octets + k] += 1;
}

void count_rx(Port& p, const uint8_t* frame, size_t len) {
  auto& m = p.mib;
  const uint64_t wl = wire_len(len);
  m[snmpIfInOctets] += wl;
  m[snmpIfHCInOctets] += wl;
  m[snmpDot1dTpPortInFrames] += 1;
  m[snmpEtherStatsRXNoErrors] += 1;
  m[snmpEtherStatsRxOctets] += wl;
  m[snmpEtherStatsRxPkts] += 1;
  if (const int k = size_class(wl); k >= 0) m[snmpEtherStatsRxPkts64Octets + k] += 1;
  if (is_broadcast(frame)) {
    m[snmpIfInNUcastPkts] += 1;
    m[snmpIfInBroadcastPkts] += 1;
    m[snmpIfHCInBroadcastPkts] += 1;
    m[snmpEtherStatsBroadcastPkts] += 1;
    m[snmpEtherStatsRxBroadcastPkts] += 1;
  } else if (is_group(frame)) {
    m[snmpIfInNUcastPkts] += 1;
    m[snmpIfInMulticastPkts] += 1;
    m[snmpIfHCInMulticastPkts] += 1;
    m[snmpEtherStatsMulticastPkts] += 1;
    m[snmpEtherStatsRxMulticastPkts] += 1;
  } else {
    m[snmpIfInUcastPkts] += 1;
    m[snmpIfHCInUcastPkts] += 1;
  }
  count_size(p, wl);
}

void count_tx(Port& p, const uint8_t* frame, size_t len) {
  auto& m = p.mib;
  const uint64_t wl = wire_len(len);
  m[snmpIfOutOctets] += wl;
  m[snmpIfHCOutOctets] += wl;
  m[snmpDot1dTpPortOutFrames] += 1;
  m[snmpEtherStatsTXNoErrors] += 1;
  if (is_broadcast(frame)) {
    m[snmpIfOutNUcastPkts] += 1;
    m[snmpIfOutBroadcastPkts] += 1;
    m[snmpIfHCOutBroadcastPkts] += 1;
    m[snmpEtherStatsBroadcastPkts] += 1;
  } else if (is_group(frame)) {
    m[snmpIfOutNUcastPkts] += 1;
    m[snmpIfOutMulticastPkts] += 1;
    m[snmpIfHCOutMulticastPkts] += 1;
    m[snmpEtherStatsMulticastPkts] += 1;
  } else {
    m[snmpIfOutUcastPkts] += 1;
    m[snmpIfHCOutUcastPkts] += 1;
  }
  count_size(p, wl);
}

void count_discard(Port& p) {
  p.mib[snmpIfInDiscards] += 1;
  p.mib[snmpDot1dPortInDiscards] += 1;
}

// The frame with its tag replaced: tagged with (vid, pcp) or untagged.
std::vector<uint8_t> rebuild(const Frame& f, bool tagged, uint16_t vid, uint8_t pcp, bool pad) {
  std::vector<uint8_t> out(f.d, f.d + 12);
  out.reserve(f.len + kTagLen);
  if (tagged) {
    const uint16_t tci = static_cast<uint16_t>((pcp & 7) << 13 | (vid & 0x0fff));
    out.push_back(0x81);
    out.push_back(0x00);
    out.push_back(static_cast<uint8_t>(tci >> 8));
    out.push_back(static_cast<uint8_t>(tci));
  }
  out.insert(out.end(), f.d + f.body_offset(), f.d + f.len);
  if (pad && out.size() < static_cast<size_t>(kMinFrame)) out.resize(kMinFrame, 0);
  return out;
}

std::vector<uint8_t> padded_copy(const Frame& f) {
  std::vector<uint8_t> out(f.d, f.d + f.len);
  if (out.size() < static_cast<size_t>(kMinFrame)) out.resize(kMinFrame, 0);
  return out;
}

int trunk_of(const Chip& c, int port) {
  for (int t = 0; t < BCM_TRUNK_MAX; ++t) {
    const Trunk& tr = c.trunks[t];
    if (tr.valid && std::find(tr.members.begin(), tr.members.end(), port) != tr.members.end()) {
      return t;
    }
  }
  return BCM_TRUNK_INVALID;
}

bcm_pbmp_t trunk_pbmp(const Trunk& t) {
  bcm_pbmp_t p;
  for (int m : t.members) BCM_PBMP_PORT_ADD(p, m);
  return p;
}

bool port_can_send(const Chip& c, int port) {
  return is_front_port(port) && c.ports[port].enable && port_link_up(c, port);
}

// The one member of a trunk that a frame leaves by: a hash of the addresses
// the criterion names, over the distributing candidates whose link is up
// (all distributing candidates when none is).
int trunk_pick(const Chip& c, const Trunk& t, const Frame& f, bcm_pbmp_t candidates) {
  std::vector<int> up;
  std::vector<int> all;
  for (int m : t.members) {
    if (!BCM_PBMP_MEMBER(candidates, m) || !c.ports[m].distribute) continue;
    all.push_back(m);
    if (port_can_send(c, m)) up.push_back(m);
  }
  const std::vector<int>& pool = up.empty() ? all : up;
  if (pool.empty()) return -1;
  uint32_t h = 0;
  for (int i = 0; i < 6; ++i) {
    const uint8_t s = f.sa()[i];
    const uint8_t d = f.da()[i];
    uint8_t b = 0;
    switch (t.psc) {
      case BCM_TRUNK_PSC_SRCMAC: b = s; break;
      case BCM_TRUNK_PSC_DSTMAC: b = d; break;
      default: b = static_cast<uint8_t>(s ^ d); break;
    }
    h = h * 31 + b;
  }
  return pool[h % pool.size()];
}

Mac mac_of(const uint8_t* p) {
  Mac m;
  std::copy(p, p + 6, m.begin());
  return m;
}

bool mac_in(const std::vector<Mac>& list, const uint8_t* mac) {
  return std::any_of(list.begin(), list.end(),
                     [&](const Mac& m) { return std::equal(m.begin(), m.end(), mac); });
}

bool secure_static_mode(const Port& p) {
  return (p.auth_mode & BCM_AUTH_SEC_STATIC_ACCEPT) != 0 ||
         p.sec_mode == DRV_PORT_PROP_SEC_MAC_MODE_STATIC_ACCEPT ||
         p.sec_mode == DRV_PORT_PROP_SEC_MAC_MODE_STATIC_REJECT ||
         p.sec_mode == DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_MATCH;
}

// True when a port other than `port` holds mac as an authorised address in a
// static lock mode: that port owns the address, no other port learns it.
bool secured_elsewhere(const Chip& c, int port, const uint8_t* mac) {
  for (int q = 0; q < kPorts; ++q) {
    const Port& Q = c.ports[q];
    if (q != port && !Q.auth_macs.empty() && secure_static_mode(Q) && mac_in(Q.auth_macs, mac)) return true;
  }
  return false;
}

// Source checks and learning. Returns false when the frame must be dropped.
bool source_stage(ChipAccess& a, int port, int tgid, uint16_t vid, const Frame& f, bool learn) {
  Chip& c = a.chip;
  Port& P = c.ports[port];
  const L2Key key{vid, mac_of(f.sa())};
  l2_age_locked(a);
  auto it = c.l2.find(key);
  if (it != c.l2.end() && (it->second.flags & BCM_L2_DISCARD_SRC) != 0) return false;

  // A locked port passes its authorised addresses (static entries of the
  // port in its PVID; in another VLAN they are learned like any source).
  if (secure_static_mode(P) && !mac_in(P.auth_macs, f.sa())) {
    return it != c.l2.end() && l2_own_static(it->second, port);
  }
  const bool auth_learn = (P.auth_mode & BCM_AUTH_MODE_AUTH) == 0 || (P.auth_mode & BCM_AUTH_LEARN) != 0 ||
                          P.sec_mode != DRV_PORT_PROP_SEC_MAC_MODE_NONE;
  // A group source (loop probes carry one) is switched but never learned.
  if (!learn || (P.learn & BCM_PORT_LEARN_ARL) == 0 || !auth_learn || is_group(f.sa())) return true;

  const uint32_t flags = tgid >= 0 ? static_cast<uint32_t>(BCM_L2_TRUNK_MEMBER) : 0U;
  if (it != c.l2.end()) {
    L2Entry& e = it->second;
    if ((e.flags & BCM_L2_STATIC) != 0) return true;
    const bool moved = (e.flags & BCM_L2_TRUNK_MEMBER) != flags ||
                       (tgid >= 0 ? e.tgid != tgid : e.port != port);
    if (moved && secured_elsewhere(c, port, f.sa())) return true;
    e.seen_us = a.now_us();
    if (moved) {
      e.flags = (e.flags & ~BCM_L2_TRUNK_MEMBER) | flags;
      e.port = port;
      e.tgid = tgid;
      a.l2_event(key, e, true);
    }
    return true;
  }
  if (P.sec_mode == DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM) {
    uint32_t n = 0;
    for (const auto& [k, e] : c.l2) {
      if ((e.flags & (BCM_L2_STATIC | BCM_L2_TRUNK_MEMBER)) == 0 && e.port == port) ++n;
    }
    if (n >= P.sec_limit) return false;
  }
  if (static_cast<int>(c.l2.size()) >= BCM_L2_TABLE_SIZE || secured_elsewhere(c, port, f.sa())) return true;
  L2Entry e;
  e.flags = flags;
  e.port = port;
  e.tgid = tgid;
  e.seen_us = a.now_us();
  c.l2[key] = e;
  l2_note_seen(c, e.seen_us);
  a.l2_event(key, e, true);
  return true;
}

void to_cpu(ChipAccess& a, int in_port, const Frame& f, uint16_t vid, uint8_t pcp, uint32_t reason) {
  SimCpuFrame cf;
  cf.unit = a.chip.unit;
  cf.port = in_port;
  cf.vlan = vid;
  cf.prio = pcp;
  cf.reason = reason;
  cf.data = rebuild(f, true, vid, pcp, false);
  count_tx(a.chip.ports[kCpuPort], cf.data.data(), cf.data.size());
  a.cpu_output(std::move(cf));
}

// Takes a frame of len bytes (without FCS) from the bucket of a rate; false
// when the rate has no room for it now. Rate 0: no limit. A frame costs what
// it takes on the wire: padded to the minimum size, with FCS, preamble and
// gap. The bucket counts in millibits, so that a microsecond at any rate
// earns a whole number of them (kbits per second = millibits per
// microsecond): frames however close together earn exactly the time between
// them, with nothing rounded away or counted twice.
// The bucket holds 0.4 s of the rate: deep enough that a TCP sender is not
// cut at every burst (it backs off at each drop), shallow enough that a
// low rate measured over a few seconds stays within a tenth of itself. A
// frame longer than the bucket passes when the bucket is full and leaves it
// in debt, so it still passes at the rate. A new or changed limit starts
// with a full bucket, as a tbf does: the first burst after it is set passes
// what the bucket holds. A rate that changes without a new setting (storm
// control's kinds share one bucket at their own rates) keeps the tokens, no
// more than the new depth.
bool police(Bucket& b, uint32_t kbits, uint64_t now_us, size_t len) {
  if (kbits == 0) return true;
  const int64_t depth = static_cast<int64_t>(kbits) * 400000;
  if (b.fill || now_us < b.last_us) {
    b.fill = false;
    b.kbits = kbits;
    b.millibits = depth;
    b.last_us = now_us;
  } else if (b.kbits != kbits) {
    b.kbits = kbits;
    b.millibits = std::min(depth, b.millibits);
  }
  // 1000 s fill the bucket from its deepest debt at any rate, and keep the
  // product below 2^63.
  const uint64_t elapsed = std::min<uint64_t>(now_us - b.last_us, 1000000000);
  b.last_us = now_us;
  b.millibits = std::min(depth, b.millibits + static_cast<int64_t>(elapsed * kbits));
  const int64_t need = static_cast<int64_t>(wire_len(len) + 20) * 8 * 1000;
  if (b.millibits < std::min(need, depth)) return false;
  b.millibits -= need;
  return true;
}

// The storm-control rate that applies to a frame of one traffic kind
// (BCM_RATE_BCAST, _MCAST or _DLF): the lowest non-zero rate among the
// port's three settings whose traffic set holds that kind; 0 none.
uint32_t storm_rate_for(const Port& p, int kind) {
  uint32_t rate = 0;
  for (const StormRate* s : {&p.bcast, &p.mcast, &p.dlf}) {
    if (s->rate <= 0 || (s->flags & kind) == 0) continue;
    const auto r = static_cast<uint32_t>(s->rate);
    if (rate == 0 || r < rate) rate = r;
  }
  return rate;
}

// Sends a frame out of a port, with the egress mirror copy.
void send_out(ChipAccess& a, int port, std::vector<uint8_t>&& frame) {
  Chip& c = a.chip;
  Port& Q = c.ports[port];
  if (!police(Q.egress_bucket, Q.egress.kbits, a.now_us(), frame.size())) {
    count_discard(Q);
    return;
  }
  count_tx(Q, frame.data(), frame.size());
  if (c.mirror_mode != 0 && (Q.mirror_flags & BCM_MIRROR_PORT_EGRESS) != 0 && Q.mirror_dest != port &&
      Q.mirror_dest != c.mirror_in_copy) {
    const int m = Q.mirror_dest;
    if (m == kCpuPort) {
      Frame mf;
      if (parse(frame.data(), frame.size(), mf)) {
        to_cpu(a, port, mf, mf.tagged ? mf.tag_vid : Q.pvid, mf.tagged ? mf.tag_pcp : 0,
               SIM_RX_REASON_MIRROR);
      }
    } else if (port_can_send(c, m)) {
      std::vector<uint8_t> copy = frame;
      count_tx(c.ports[m], copy.data(), copy.size());
      a.port_output(m, std::move(copy));
    }
  }
  a.port_output(port, std::move(frame));
}

void ingress_mirror(ChipAccess& a, int port, const Frame& f, uint16_t vid, uint8_t pcp) {
  Chip& c = a.chip;
  const Port& P = c.ports[port];
  c.mirror_in_copy = -1;
  if (c.mirror_mode == 0 || (P.mirror_flags & BCM_MIRROR_PORT_INGRESS) == 0) return;
  const int m = P.mirror_dest;
  if (m == port) return;
  c.mirror_in_copy = m;
  if (m == kCpuPort) {
    to_cpu(a, port, f, vid, pcp, SIM_RX_REASON_MIRROR);
  } else if (port_can_send(c, m)) {
    std::vector<uint8_t> copy = padded_copy(f);
    count_tx(c.ports[m], copy.data(), copy.size());
    a.port_output(m, std::move(copy));
  }
}

// Lookup and egress for a frame classified into vid, from in_port (a front
// port or the CPU port). Adds CPU reasons for what the CPU must see.
void switch_frame(ChipAccess& a, int in_port, const Frame& f, uint16_t vid, uint8_t pcp,
                  bool keep_tag, uint32_t* cpu_reason) {
  Chip& c = a.chip;
  const Vlan& V = c.vlans[vid];
  const bool from_cpu = in_port == kCpuPort;
  bcm_pbmp_t egress;
  bool flood = false;
  const uint8_t* da = f.da();

  auto unicast_entry = [&](const L2Entry& e) {
    if ((e.flags & BCM_L2_DISCARD_DST) != 0) return;
    if ((e.flags & BCM_L2_COPY_TO_CPU) != 0) *cpu_reason |= SIM_RX_REASON_L2_CPU;
    if ((e.flags & BCM_L2_TRUNK_MEMBER) != 0) {
      if (e.tgid >= 0 && e.tgid < BCM_TRUNK_MAX && c.trunks[e.tgid].valid) {
        const Trunk& t = c.trunks[e.tgid];
        const int m = trunk_pick(c, t, f, trunk_pbmp(t));
        if (m >= 0) BCM_PBMP_PORT_ADD(egress, m);
      }
    } else if (e.port == kCpuPort) {
      *cpu_reason |= SIM_RX_REASON_L2_CPU;
    } else {
      BCM_PBMP_PORT_ADD(egress, e.port);
    }
  };

  l2_age_locked(a);
  const L2Key dkey{vid, mac_of(da)};
  if (is_broadcast(da)) {
    flood = true;
  } else if (is_group(da)) {
    auto g = c.mcast.find(dkey);
    if (g != c.mcast.end()) {
      egress = g->second.members;
      if (BCM_PBMP_MEMBER(egress, kCpuPort)) *cpu_reason |= SIM_RX_REASON_L2_CPU;
    } else if (auto e = c.l2.find(dkey); e != c.l2.end()) {
      unicast_entry(e->second);
    } else if (reg_field_value(c, DRV_REG_NEW_CONTROL, DRV_FLD_MLF_FM_EN) != 0) {
      egress.bits = reg_field_value(c, DRV_REG_MLF_DROP_MAP, DRV_FLD_MLF_FWD_MAP);
      BCM_PBMP_AND(egress, V.members);
      if (BCM_PBMP_MEMBER(egress, kCpuPort)) *cpu_reason |= SIM_RX_REASON_FLOOD;
    } else {
      flood = true;
    }
  } else if (auto e = c.l2.find(dkey); e != c.l2.end()) {
    unicast_entry(e->second);
  } else {
    flood = true;
  }
  if (flood) {
    egress = V.members;
    if (BCM_PBMP_MEMBER(egress, kCpuPort)) *cpu_reason |= SIM_RX_REASON_FLOOD;
  }
  BCM_PBMP_PORT_REMOVE(egress, kCpuPort);
  if (from_cpu) *cpu_reason = 0;

  // Never back into the port or trunk the frame came from; one member per
  // trunk otherwise.
  BCM_PBMP_PORT_REMOVE(egress, in_port);
  const int in_trunk = from_cpu ? BCM_TRUNK_INVALID : trunk_of(c, in_port);
  for (int t = 0; t < BCM_TRUNK_MAX; ++t) {
    const Trunk& tr = c.trunks[t];
    if (!tr.valid || tr.members.empty()) continue;
    const bcm_pbmp_t members = trunk_pbmp(tr);
    bcm_pbmp_t hit = egress;
    BCM_PBMP_AND(hit, members);
    if (BCM_PBMP_IS_NULL(hit)) continue;
    BCM_PBMP_REMOVE(egress, members);
    if (t == in_trunk) continue;
    const int m = trunk_pick(c, tr, f, hit);
    if (m >= 0) BCM_PBMP_PORT_ADD(egress, m);
  }

  if (!from_cpu) {
    const uint64_t prot = reg_field_value(c, DRV_REG_PROTECTED_PORT, DRV_FLD_PROTECTED_MAP);
    if ((prot >> in_port) & 1U) egress.bits &= ~prot;
    BCM_PBMP_AND(egress, c.ports[in_port].pbvlan);
    if (!BCM_PBMP_MEMBER(c.ports[in_port].pbvlan, kCpuPort)) *cpu_reason = 0;
  }

  const bool port_based = c.vlan_props[DRV_VLAN_PROP_PORT_BASED] != 0;
  for (int q = 0; q < kPorts; ++q) {
    if (!BCM_PBMP_MEMBER(egress, q) || !port_can_send(c, q)) continue;
    const Port& Q = c.ports[q];
    if (!port_based && !BCM_PBMP_MEMBER(V.members, q)) continue;
    if (port_vlan_state(c, q, vid) != BCM_STG_STP_FORWARD) continue;
    if ((Q.auth_mode & BCM_AUTH_MODE_UNAUTH) != 0 || !Q.distribute) continue;
    std::vector<uint8_t> out;
    if (keep_tag) {
      out = f.tagged ? rebuild(f, true, f.tag_vid, f.tag_pcp, true) : rebuild(f, false, 0, 0, true);
    } else {
      out = rebuild(f, !BCM_PBMP_MEMBER(V.untagged, q), vid, pcp, true);
    }
    send_out(a, q, std::move(out));
  }
}

// Storm control: broadcast, multicast and unknown-unicast frames share one
// bucket per port at the rate that applies to their kind.
bool storm_pass(ChipAccess& a, int port, const Frame& f, uint16_t vid, size_t len) {
  Chip& c = a.chip;
  Port& P = c.ports[port];
  int kind = 0;
  if (std::all_of(f.da(), f.da() + 6, [](uint8_t b) { return b == 0xff; })) {
    kind = BCM_RATE_BCAST;
  } else if (is_group(f.da())) {
    kind = BCM_RATE_MCAST;
  } else if (c.l2.find(L2Key{vid, mac_of(f.da())}) == c.l2.end()) {
    kind = BCM_RATE_DLF;
  } else {
    return true;
  }
  return police(P.storm_bucket, storm_rate_for(P, kind), a.now_us(), len);
}

void ingress(ChipAccess& a, int port, const uint8_t* data, size_t len) {
  Chip& c = a.chip;
  Port& P = c.ports[port];
  if (c.in_reset || !P.enable || !port_link_up(c, port)) return;
  Frame f;
  if (!parse(data, len, f)) {
    P.mib[snmpIfInErrors] += 1;
    P.mib[snmpEtherStatsUndersizePkts] += 1;
    return;
  }
  count_rx(P, data, len);
  if (static_cast<int>(len) + 4 > P.frame_max) {
    P.mib[snmpIfInErrors] += 1;
    P.mib[snmpEtherStatsOversizePkts] += 1;
    P.mib[snmpDot1dBasePortMtuExceededDiscards] += 1;
    P.mib[snmpDot3StatsFrameTooLongs] += 1;
    return;
  }
  const bool port_based = c.vlan_props[DRV_VLAN_PROP_PORT_BASED] != 0;
  uint16_t vid = P.pvid;
  uint8_t pcp = static_cast<uint8_t>(P.untag_prio & 7);
  if (f.tagged) pcp = f.tag_pcp;
  if (port_based) {
    vid = c.default_vid;
  } else if (f.tagged && f.tag_vid != 0) {
    vid = f.tag_vid;
  }
  ingress_mirror(a, port, f, vid, pcp);
  if (!police(P.ingress_bucket, P.ingress.kbits, a.now_us(), len)) {
    count_discard(P);
    return;
  }

  const bool eapol = f.ethertype == kEtherEapol;
  if ((P.auth_mode & BCM_AUTH_MODE_UNAUTH) != 0) {
    if (eapol) {
      to_cpu(a, port, f, vid, pcp, SIM_RX_REASON_PROTOCOL);
    } else {
      count_discard(P);
    }
    return;
  }
  if (is_reserved(c, f.da())) {
    to_cpu(a, port, f, vid, pcp, SIM_RX_REASON_PROTOCOL);
    return;
  }
  if (!P.distribute) {
    count_discard(P);
    return;
  }

  const bool untagged_like = !f.tagged || f.tag_vid == 0;
  if (P.discard == BCM_PORT_DISCARD_ALL || (P.discard == BCM_PORT_DISCARD_UNTAG && untagged_like) ||
      (P.discard == BCM_PORT_DISCARD_TAG && !untagged_like) || (P.drop_non1q && untagged_like)) {
    count_discard(P);
    return;
  }
  if (vid == 0 || vid > BCM_VLAN_MAX || !c.vlans[vid].valid) {
    count_discard(P);
    return;
  }
  // A frame from a port outside its VLAN: dropped by the ingress check, else
  // forwarded, its source learned only in the bypass mode (the egress flag).
  const bool member = BCM_PBMP_MEMBER(c.vlans[vid].members, port);
  if ((c.vlan_member_flags & BCM_PORT_VLAN_MEMBER_INGRESS) != 0 && !member) {
    count_discard(P);
    return;
  }
  const int state = port_vlan_state(c, port, vid);
  if (state != BCM_STG_STP_LEARN && state != BCM_STG_STP_FORWARD) {
    count_discard(P);
    return;
  }
  const bool learn = member || port_based || (c.vlan_member_flags & BCM_PORT_VLAN_MEMBER_EGRESS) != 0;
  if (!source_stage(a, port, trunk_of(c, port), vid, f, learn)) {
    count_discard(P);
    return;
  }
  if (state != BCM_STG_STP_FORWARD) {
    count_discard(P);
    return;
  }
  if (c.igmp_trap && is_igmp(f)) {
    to_cpu(a, port, f, vid, pcp, SIM_RX_REASON_IGMP);
    return;
  }
  if (!storm_pass(a, port, f, vid, len)) {
    count_discard(P);
    return;
  }
  uint32_t reason = 0;
  switch_frame(a, port, f, vid, pcp, port_based, &reason);
  if (c.dhcp_trap && is_dhcp(f)) reason |= SIM_RX_REASON_DHCP;
  if (reason != 0) to_cpu(a, port, f, vid, pcp, reason);
}

void cpu_transmit(ChipAccess& a, const SimTxRequest& req, const uint8_t* data, size_t len) {
  Chip& c = a.chip;
  if (c.in_reset) return;
  Frame f;
  if (!parse(data, len, f)) return;
  c.mirror_in_copy = -1;
  count_rx(c.ports[kCpuPort], data, len);
  const uint16_t vid = f.tagged && f.tag_vid != 0 ? f.tag_vid : static_cast<uint16_t>(req.vlan & 0x0fff);
  const uint8_t pcp = f.tagged ? f.tag_pcp : static_cast<uint8_t>(req.prio & 7);
  if (!BCM_PBMP_IS_NULL(req.tx_pbmp)) {
    for (int q = 0; q < kPorts; ++q) {
      if (!BCM_PBMP_MEMBER(req.tx_pbmp, q) || !port_can_send(c, q)) continue;
      const bool untag = BCM_PBMP_MEMBER(req.untagged_pbmp, q);
      send_out(a, q, rebuild(f, !untag, vid, pcp, true));
    }
    return;
  }
  if (vid == 0 || vid > BCM_VLAN_MAX || !c.vlans[vid].valid) return;
  uint32_t reason = 0;
  switch_frame(a, kCpuPort, f, vid, pcp, false, &reason);
}

// Work of one call into the model; frames that the work sets moving on this
// thread are queued behind it instead of recursing through the wires.
struct Work {
  bool tx = false;
  int unit = 0;
  int port = 0;
  SimTxRequest req;
  std::vector<uint8_t> data;
};

thread_local int tl_depth = 0;
thread_local std::deque<Work>* tl_queue = nullptr;

void execute(Work& w) {
  ChipAccess a(w.unit);
  if (w.tx) {
    cpu_transmit(a, w.req, w.data.data(), w.data.size());
  } else {
    ingress(a, w.port, w.data.data(), w.data.size());
  }
}

// Handles what frames handled on this thread set moving, oldest first, up
// to the bound on one call (done: frames already handled in this call).
void drain(std::deque<Work>& queue, size_t done) {
  while (!queue.empty()) {
    if (done >= kStormBound) {
      for (const Work& rest : queue) {
        std::lock_guard<std::mutex> lk(chip_mutex(rest.unit));
        chip_ref(rest.unit).drops.storm += 1;
      }
      queue.clear();
      break;
    }
    Work cur = std::move(queue.front());
    queue.pop_front();
    execute(cur);
    ++done;
  }
}

void run(Work&& w) {
  if (tl_depth > 0 && tl_queue != nullptr) {
    tl_queue->push_back(std::move(w));
    return;
  }
  std::deque<Work> queue;
  queue.push_back(std::move(w));
  tl_queue = &queue;
  tl_depth = 1;
  drain(queue, 0);
  tl_depth = 0;
  tl_queue = nullptr;
}

// Larger frames than any port accepts are cut to one byte more than the
// largest frame size, which still fails the size check and is counted.
size_t input_keep(size_t len) { return std::min(len, static_cast<size_t>(kMaxFrameMax) + 1); }

// Frames from a wire, handled in place under one lock; what they set moving
// on this thread follows them.
void run_input(int unit, int port, std::span<const SimFrameRef> frames) {
  if (tl_depth > 0 && tl_queue != nullptr) {
    // From inside a delivery on this thread: behind the work already queued.
    for (const SimFrameRef& fr : frames) {
      Work w;
      w.unit = unit;
      w.port = port;
      if (fr.data != nullptr && fr.len != 0) w.data.assign(fr.data, fr.data + input_keep(fr.len));
      tl_queue->push_back(std::move(w));
    }
    return;
  }
  std::deque<Work> queue;
  tl_queue = &queue;
  tl_depth = 1;
  {
    ChipAccess a(unit);
    for (const SimFrameRef& fr : frames) {
      a.read_now();
      ingress(a, port, fr.data, fr.data != nullptr ? input_keep(fr.len) : 0);
    }
  }  // delivers every output of the frames, in order
  drain(queue, frames.size());
  tl_depth = 0;
  tl_queue = nullptr;
}

}  // namespace
}  // namespace sim

void sim_port_output_set(int unit, int port, SimPortOutputFn fn, void* ctx) {
  sim::output_set(unit, port, fn, ctx);
}

void sim_port_input(int unit, int port, const uint8_t* frame, size_t len) {
  if (!sim::unit_valid(unit) || !sim::is_front_port(port)) return;
  if (frame == nullptr && len != 0) return;
  const SimFrameRef one{frame, len};
  sim::run_input(unit, port, std::span<const SimFrameRef>(&one, 1));
}

void sim_port_input_batch(int unit, int port, std::span<const SimFrameRef> frames) {
  if (!sim::unit_valid(unit) || !sim::is_front_port(port) || frames.empty()) return;
  for (const SimFrameRef& fr : frames) {
    if (fr.data == nullptr && fr.len != 0) return;
  }
  sim::run_input(unit, port, frames);
}

void sim_port_carrier_set(int unit, int port, bool up) { sim::carrier_set(unit, port, up); }

void sim_cpu_output_set(SimCpuOutputFn fn, void* ctx) { sim::cpu_output_set(fn, ctx); }

int sim_cpu_transmit(const SimTxRequest& req) {
  if (!sim::unit_valid(req.unit)) return BCM_E_UNIT;
  sim::Frame f;
  if (req.data == nullptr || req.len > static_cast<size_t>(sim::kMaxFrameMax) ||
      !sim::parse(req.data, req.len, f) || req.vlan > BCM_VLAN_MAX || req.prio > 7) {
    std::lock_guard<std::mutex> lk(sim::chip_mutex(req.unit));
    sim::chip_ref(req.unit).drops.tx_bad += 1;
    return BCM_E_PARAM;
  }
  sim::Work w;
  w.tx = true;
  w.unit = req.unit;
  w.req = req;
  w.data.assign(req.data, req.data + req.len);
  w.req.data = nullptr;
  sim::run(std::move(w));
  return BCM_E_NONE;
}
