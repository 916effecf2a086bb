// Text dumps of the chip's tables for the control socket.
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "platform/kit/bcm_mirror.h"
#include "platform/kit/bcm_stat.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_regs.h"

namespace sim {
namespace {

void addf(std::vector<std::string>& lines, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void addf(std::vector<std::string>& lines, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  lines.emplace_back(buf);
}

std::string pbmp_text(bcm_pbmp_t p) {
  std::string s;
  for (int i = 0; i < kPorts; ++i) {
    if (!BCM_PBMP_MEMBER(p, i)) continue;
    if (!s.empty()) s += ',';
    s += std::to_string(i);
  }
  return s.empty() ? "-" : s;
}

std::string mac_text(const Mac& m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

const char* state_name(int s) {
  static constexpr const char* kNames[] = {"disable", "block", "listen", "learn", "forward"};
  return s >= 0 && s <= 4 ? kNames[s] : "?";
}

bool parse_port(std::string_view arg, int* port) {
  int v = 0;
  auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), v);
  if (ec != std::errc() || p != arg.data() + arg.size() || v < 0 || v >= kPorts) return false;
  *port = v;
  return true;
}

void dump_port_line(const Chip& c, int p, std::vector<std::string>& out) {
  const Port& P = c.ports[p];
  int speed = 0;
  int duplex = 0;
  port_mode(c, p, &speed, &duplex);
  addf(out, "%2d %-3s %-4s %-4s %4d %-4s an=%d pvid=%u prio=%d stp=%s medium=%s", p, P.enable ? "en" : "dis",
       port_link_up(c, p) ? "up" : "down", p == kCpuPort ? "cpu" : (is_gig_port(p) ? "ge" : "fe"), speed,
       duplex ? "full" : "half", P.phy[P.medium].autoneg, P.pvid, P.untag_prio,
       state_name(c.stgs[c.default_stg].valid ? c.stgs[c.default_stg].state[p] : 0),
       P.medium == BCM_PORT_MEDIUM_FIBER ? "fiber" : "copper");
}

int dump_locked(const Chip& c, std::string_view table, std::string_view arg, std::vector<std::string>& out) {
  if (table == "ports") {
    for (int p = 0; p < kPorts; ++p) dump_port_line(c, p, out);
  } else if (table == "port") {
    int p = 0;
    if (!parse_port(arg, &p)) return BCM_E_PARAM;
    const Port& P = c.ports[p];
    dump_port_line(c, p, out);
    addf(out, "carrier=%d force_link=%d force_speed=%d force_duplex=%d", P.carrier ? 1 : 0, P.force.link,
         P.force.speed, P.force.duplex);
    addf(out, "advert=0x%x partner=0x%x pause_tx=%d pause_rx=%d mdix=%d frame_max=%d", P.phy[P.medium].advert,
         P.partner_advert, P.pause_tx, P.pause_rx, P.phy[P.medium].mdix, P.frame_max);
    addf(out, "learn=0x%x discard=%d drop_non1q=%d dscp_mode=%d pbvlan=%s", P.learn, P.discard,
         P.drop_non1q ? 1 : 0, P.dscp_mode, pbmp_text(P.pbvlan).c_str());
    addf(out, "auth=0x%x auth_macs=%zu sec_mode=0x%x sec_limit=%u", P.auth_mode, P.auth_macs.size(), P.sec_mode,
         P.sec_limit);
  } else if (table == "vlan") {
    addf(out, "default vlan %u", c.default_vid);
    for (int v = 1; v < kVlanIds; ++v) {
      const Vlan& V = c.vlans[v];
      if (!V.valid) continue;
      addf(out, "vlan %4d stg %2d members %s untagged %s", v, V.stg, pbmp_text(V.members).c_str(),
           pbmp_text(V.untagged).c_str());
    }
  } else if (table == "stg") {
    addf(out, "default stg %d", c.default_stg);
    for (int s = 1; s <= BCM_STG_MAX; ++s) {
      const Stg& S = c.stgs[s];
      if (!S.valid) continue;
      std::string states;
      for (int p = 0; p < kPorts; ++p) {
        states += ' ';
        states += std::to_string(p) + ":" + state_name(S.state[p]);
      }
      addf(out, "stg %2d%s", s, states.c_str());
    }
  } else if (table == "l2") {
    addf(out, "age %d s, %zu entries", c.age_seconds, c.l2.size());
    for (const auto& [k, e] : c.l2) {
      if ((e.flags & BCM_L2_TRUNK_MEMBER) != 0) {
        addf(out, "%s vlan %4u trunk %d flags 0x%x", mac_text(k.mac).c_str(), k.vid, e.tgid, e.flags);
      } else {
        addf(out, "%s vlan %4u port %2d flags 0x%x", mac_text(k.mac).c_str(), k.vid, e.port, e.flags);
      }
    }
  } else if (table == "mcast") {
    for (const auto& [k, g] : c.mcast) {
      addf(out, "%s vlan %4u members %s", mac_text(k.mac).c_str(), k.vid, pbmp_text(g.members).c_str());
    }
  } else if (table == "trunk") {
    for (int t = 0; t < BCM_TRUNK_MAX; ++t) {
      const Trunk& T = c.trunks[t];
      if (!T.valid) continue;
      std::string m;
      for (int p : T.members) {
        if (!m.empty()) m += ',';
        m += std::to_string(p);
      }
      addf(out, "trunk %d psc %d members %s", t, T.psc, m.empty() ? "-" : m.c_str());
    }
    std::string off;
    for (int p = 0; p < kPorts; ++p) {
      if (c.ports[p].distribute) continue;
      if (!off.empty()) off += ',';
      off += std::to_string(p);
    }
    if (!off.empty()) addf(out, "distribution off %s", off.c_str());
  } else if (table == "cos") {
    const Cos& C = c.cos;
    addf(out, "queues %d sched %d weights %d,%d,%d,%d delay %d", C.queues, C.sched_mode, C.weights[0],
         C.weights[1], C.weights[2], C.weights[3], C.delay);
    addf(out, "map %d %d %d %d %d %d %d %d", C.map[0], C.map[1], C.map[2], C.map[3], C.map[4], C.map[5], C.map[6],
         C.map[7]);
  } else if (table == "rate") {
    addf(out, "global %d pps flags 0x%x", c.global_rate.rate, c.global_rate.flags);
    for (int p = 0; p < kPorts; ++p) {
      const Port& P = c.ports[p];
      addf(out, "%2d in %u/%u out %u/%u bcast %d/0x%x mcast %d/0x%x dlf %d/0x%x", p, P.ingress.kbits,
           P.ingress.burst, P.egress.kbits, P.egress.burst, P.bcast.rate, P.bcast.flags, P.mcast.rate, P.mcast.flags,
           P.dlf.rate, P.dlf.flags);
    }
  } else if (table == "mirror") {
    addf(out, "mode %d", c.mirror_mode);
    for (int p = 0; p < kPorts; ++p) {
      const Port& P = c.ports[p];
      if (P.mirror_flags != 0) addf(out, "%2d -> %2d flags 0x%x", p, P.mirror_dest, P.mirror_flags);
    }
  } else if (table == "auth") {
    for (int p = 0; p < kPorts; ++p) {
      const Port& P = c.ports[p];
      std::string macs;
      for (const Mac& m : P.auth_macs) {
        macs += ' ';
        macs += mac_text(m);
      }
      addf(out, "%2d mode 0x%x%s", p, P.auth_mode, macs.c_str());
    }
  } else if (table == "switch") {
    addf(out, "igmp_trap %d dhcp_trap %d vlan_member 0x%x port_based %u", c.igmp_trap ? 1 : 0, c.dhcp_trap ? 1 : 0,
         c.vlan_member_flags, c.vlan_props[2]);
    for (int i = 0; i < kBpduSlots; ++i) addf(out, "bpdu %d %s", i, mac_text(c.bpdu_slots[i]).c_str());
    addf(out, "rx_thresholds %d %d %d", c.rx_thresholds[0], c.rx_thresholds[1], c.rx_thresholds[2]);
    addf(out, "drops storm %llu tx_bad %llu", static_cast<unsigned long long>(c.drops.storm),
         static_cast<unsigned long long>(c.drops.tx_bad));
  } else if (table == "regs") {
    for (int i = 0; i < reg_count(); ++i) {
      const RegInfo& r = reg_at(i);
      const uint64_t v = reg_value(c, r.id);
      std::string fields;
      for (int f = 0; f < r.field_count; ++f) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " %s=0x%llx", r.fields[f].name,
                      static_cast<unsigned long long>(field_extract(r.fields[f], v)));
        fields += buf;
      }
      addf(out, "%s (0x%x) = 0x%llx%s", r.name, r.id, static_cast<unsigned long long>(v), fields.c_str());
    }
  } else if (table == "counters") {
    if (arg.empty()) {
      for (int p = 0; p < kPorts; ++p) {
        const Port& P = c.ports[p];
        addf(out, "%2d rx %llu tx %llu in_discards %llu in_errors %llu", p,
             static_cast<unsigned long long>(P.mib[snmpEtherStatsRXNoErrors]),
             static_cast<unsigned long long>(P.mib[snmpEtherStatsTXNoErrors]),
             static_cast<unsigned long long>(P.mib[snmpIfInDiscards]),
             static_cast<unsigned long long>(P.mib[snmpIfInErrors]));
      }
    } else {
      int p = 0;
      if (!parse_port(arg, &p)) return BCM_E_PARAM;
      for (int t = 0; t < snmpValCount; ++t) {
        addf(out, "%s %llu", bcm_stat_name(t), static_cast<unsigned long long>(c.ports[p].mib[t]));
      }
    }
  } else {
    return BCM_E_NOT_FOUND;
  }
  return BCM_E_NONE;
}

}  // namespace

int dump(int unit, std::string_view table, std::string_view arg, std::vector<std::string>& lines) {
  if (!unit_valid(unit)) return BCM_E_UNIT;
  if (table == "accesses") {
    // Read without an access of its own, so that a reader sees only others'.
    char line[64];
    std::snprintf(line, sizeof line, "accesses %llu", static_cast<unsigned long long>(access_count(unit)));
    lines.emplace_back(line);
    return BCM_E_NONE;
  }
  l2_age(unit);
  return chip_read(unit, [&](const Chip& c) { return dump_locked(c, table, arg, lines); });
}

}  // namespace sim
