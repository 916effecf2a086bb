// Factory default records. Sizes follow the board: N user ports, T trunks,
// the last gig_count ports being the Gigabit combo ports; numbers are
// little-endian as the store's accessors write them.
#include "core/config/item_defaults.h"

#include <array>
#include <cstring>

#include "core/net/ip_settings.h"
#include "core/ports/board.h"

namespace {

class Rec {
 public:
  explicit Rec(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void fill(size_t n, uint8_t b) { out_.insert(out_.end(), n, b); }
  void zeros(size_t n) { fill(n, 0); }
  void text(const char* t) { out_.insert(out_.end(), t, t + std::strlen(t)); }
  // t, then zeros up to n bytes.
  void padded(const char* t, size_t n) {
    size_t len = std::strlen(t);
    out_.insert(out_.end(), t, t + len);
    zeros(n - len);
  }

 private:
  std::vector<uint8_t>& out_;
};

size_t ports(const BoardInfo& b) { return b.uport_count > 0 ? static_cast<size_t>(b.uport_count) : 0; }
// A UserPortBitmap: bit p % 8 of byte p / 8 is user port p.
size_t upb_bytes(const BoardInfo& b) { return ports(b) / 8 + 1; }
// Bit (p - 1) % 8 of byte (p - 1) / 8 is user port p.
size_t pb0_bytes(const BoardInfo& b) { return (ports(b) + 7) / 8; }

// ---- system core --------------------------------------------------------------

void d_time(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u32(19);    // time zone index
  r.u32(0);     // zone offset
  r.u8(0);      // daylight saving
  r.u32(1440);  // SNTP interval, minutes
  r.zeros(128);  // SNTP server
  r.u8(0);      // SNTP off
}

void d_ramlogger(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("0x7"); }
void d_flashlogger(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("0x3"); }
void d_conslogger(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("0x3"); }
void d_servlogger(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(4 * 36); }
void d_empty_text(const BoardInfo&, std::vector<uint8_t>&) {}
void d_sysname(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("KT4780VX"); }
void d_syslocate(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("Brasil"); }
void d_nothing(const BoardInfo&, std::vector<uint8_t>&) {}

// The RMON tables at start-up (layout: managers/rmon/rmon_record.h): every
// etherStats and historyControl row underCreation, owned by "monitor", no
// alarm or event rows.
void d_rmon(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  const size_t n = ports(b) > kMaxUports ? kMaxUports : ports(b);
  r.u32(0x4e4f4d52u);
  r.u16(static_cast<uint32_t>(n));
  r.u16(1);
  for (size_t i = 0; i < 3 * n; ++i) {
    r.u8(3);
    r.u8(7);
    r.padded("monitor", 127);
    if (i >= n) {
      r.u32(i < 2 * n ? 1800 : 3600);
      r.u32(50);
    }
  }
  r.zeros(30 * 213 + 60 * 392);
}
void d_et0config(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("off"); }
void d_et1config(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("10.0.0.26 255.255.255.0 0.0.0.0"); }
void d_username(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("admin"); }
// The owner of the account defines what the stored bytes mean; until then
// the record is empty.
// The administrator with the empty password: kind byte 0, no salt, no hash.
void d_password(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(49); }
void d_ipaccesslist(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(128); }
void d_u32_zero(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).u32(0); }
void d_timeout(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).u32(300); }
void d_httpd(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("1"); }
void d_ipconf(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec(out).u16(static_cast<uint16_t>(kIpconfFactoryTtl | kIpconfFactoryForwarding << 8));
}
void d_byte_zero(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).u8(0); }
void d_byte_one(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).u8(1); }
void d_startup(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec(out).text("boot -z -elf flash0.os: ; ifconfig eth1 -addr=192.168.0.234 -mask=255.255.255.0 -gw=192.168.0.1");
}
void d_tacplus(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(86); }

void d_snmp(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u8(1);   // agent on
  r.u32(11);  // engine id length
  // 80 00 07 e5 04 and the board MAC, which the image cannot know; the
  // "snmp_engineid" default sets the real one from "et1macaddr".
  const uint8_t engine[5] = {0x80, 0x00, 0x07, 0xe5, 0x04};
  for (uint8_t x : engine) r.u8(x);
  r.zeros(33 - 5);
  r.u32(0);
  r.zeros(10 * 56);  // groups
  r.u32(0);
  r.zeros(10 * 124);  // users
  r.u32(0);
  r.zeros(10 * 64);  // communities
  r.u32(0);
  r.zeros(10 * 56);  // trap stations
  r.u8(0x03);        // traps and authentication traps on
  r.u8(0);           // engine id not taken from this record
  r.fill(ports(b), 1);  // link traps on every port
}

// ---- switching features ---------------------------------------------------------

void d_vlan(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  const size_t upb = upb_bytes(b);
  std::vector<uint8_t> all(upb, 0);
  for (size_t p = 1; p <= ports(b); ++p) all[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  const size_t entry = 2 * (ports(b) / 8) + 13;
  for (int set = 0; set < 2; ++set) {  // untagged, then members
    r.u8(static_cast<uint32_t>(upb));
    r.zeros(3);
    out.insert(out.end(), all.begin(), all.end());
  }
  r.u8(1);   // spanning-tree group
  r.u16(1);  // VLAN 1
  r.zeros(255 * entry);
  r.u8(0);  // 802.1Q mode
}

void d_protected(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).fill(26, '1'); }
void d_noneq(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).fill(26, '0'); }
void d_ingressfilter(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).text("0"); }
void d_mgmtvlan(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).u32(1); }

void d_pvlan(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u16(0);  // 802.1Q mode
  r.u16(0);  // no port-based groups
  r.zeros(8 * (8 + pb0_bytes(b)));
}

void d_portconf(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  const size_t n = ports(b);
  const size_t gig = b.gig_count < n ? b.gig_count : n;
  for (size_t p = 1; p <= n; ++p) {
    // Enabled, autonegotiation, 100/full (1000/full and fibre at 1000 on the
    // combo ports), PVID 1.
    r.u8(p > n - gig ? 0x57 : 0x13);
    r.u8(0x08);
    r.u8(0);
    r.u8(0);
  }
}

void d_l2(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(8 * 12 + 1); }

void d_mirror(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u8(0);     // mode
  r.u8(0xff);  // mirror-to port: none
  r.zeros((2 * ports(b) + 7) / 8);
}

void d_rate(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  r.zeros(8);                  // global storm rate
  r.zeros(ports(b) * 5 * 8);  // per port: ingress, egress, broadcast, multicast, DLF
  r.u8(0);                     // storm-control scope word
  const uint32_t cpu_flags[3] = {4, 6, 7};  // broadcast, multicast, DLF
  for (uint32_t f : cpu_flags) {
    r.u32(256);
    r.u32(f);
  }
}

void d_qos(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u32(3);  // scheduling mode
  r.u32(4);  // queues
  r.u32(0);  // delay
  for (uint32_t q : {0, 0, 1, 1, 2, 2, 3, 3}) r.u32(q);
  for (uint32_t w : {1, 2, 4, 8, 0, 0, 0, 0}) r.u32(w);
  r.u32(0);  // enhance mode
  r.u32(0);  // reserved
  r.zeros(127 * 4);  // port priorities
  for (uint32_t dscp = 0; dscp < 64; ++dscp) {
    uint32_t prio = dscp < 16 ? 0 : dscp < 24 ? 1 : dscp < 40 ? 2 : dscp < 48 ? 3 : 2;
    r.u32(prio);
  }
  for (uint32_t p : {0, 0, 1, 1, 2, 2, 3, 3}) r.u32(p);
  r.u32(0);  // IP-based entries
  r.zeros(128 * 12);
}

void d_aging(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).u32(300); }
void d_trunk(const BoardInfo& b, std::vector<uint8_t>& out) { Rec(out).zeros(40 * b.trunk_count); }
void d_mcast(const BoardInfo& b, std::vector<uint8_t>& out) { Rec(out).zeros(2 + 128 * (pb0_bytes(b) + 16)); }

void d_macguard(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  r.zeros(64 * 9);
  r.fill(ports(b), '0');  // guard off on every port
  r.u8(64);  // maximum entries
  r.u8(0);   // disabled
  r.u8(0);   // no entries
}

void d_lockport(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(24 * 171); }

void d_dhcprelayinfo(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u32(0);
  r.padded("0.0.0.0", 16);
  r.zeros(8 * 2);
}

void d_loop_detect(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(3); }
void d_gvrp(const BoardInfo& b, std::vector<uint8_t>& out) { Rec(out).zeros(ports(b) + 1); }

// ---- protocol engines ----------------------------------------------------------------

void d_lacp(const BoardInfo& b, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u32(3);      // selection criterion
  r.u16(30610);  // system priority
  for (size_t i = 0; i < ports(b); ++i) {
    r.u16(1000);                               // admin key
    r.u16(static_cast<uint32_t>(1001 + i));  // port priority
  }
  r.zeros(2 * (pb0_bytes(b)));  // short timeouts, LACP enabled: none
}

void d_rstpconf(const BoardInfo& b, std::vector<uint8_t>& out) { Rec(out).zeros(7 * ports(b) + pb0_bytes(b) + 6); }
void d_mstp(const BoardInfo& b, std::vector<uint8_t>& out) { Rec(out).zeros(85 * ports(b) + 7777); }
void d_mstp_extend(const BoardInfo&, std::vector<uint8_t>& out) { Rec(out).zeros(1004); }
void d_8021xconf(const BoardInfo& b, std::vector<uint8_t>& out) { Rec(out).zeros(23 + (ports(b) + 9) / 8); }

void d_igmpsnoopconf(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec r(out);
  r.zeros(16);  // static router ports
  r.u8(0x00);   // query interval 125, high byte first
  r.u8(0x7d);
  r.u8(2);   // robustness
  r.u8(10);  // query response interval
  r.u8(1);   // last member query interval
  r.u8(2);   // last member query count
  r.zeros(4);  // snooping, proxy, querier, immediate leave: off
}

void d_lldp(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec r(out);
  r.text("LLDP");
  r.zeros(184);  // off
}

void d_upnp(const BoardInfo&, std::vector<uint8_t>& out) {
  Rec r(out);
  r.u32(0);     // off
  r.u32(1800);  // advertisement expiry
  r.u32(4);     // TTL
  r.u32(2);     // copies
  r.zeros(2);
}

constexpr std::array<ConfigItemDefaults, 53> kDefaults{{
    {"time", 1, 0, d_time},
    {"ramlogger", 1, 10, d_ramlogger},
    {"flashlogger", 1, 10, d_flashlogger},
    {"conslogger", 1, 10, d_conslogger},
    {"servlogger", 1, 0, d_servlogger},
    {"vlan", 2, 0, d_vlan},
    {"protected", 2, 0, d_protected},
    {"mgmtvlan", 2, 0, d_mgmtvlan},
    {"pvlan", 2, 0, d_pvlan},
    {"portconf", 2, 0, d_portconf},
    {"l2", 4, 0, d_l2},
    {"mirror", 1, 0, d_mirror},
    {"rate", 2, 0, d_rate},
    {"qos", 3, 0, d_qos},
    {"aging", 1, 0, d_aging},
    {"trunk", 1, 0, d_trunk},
    {"sysname", 1, 255, d_sysname},
    {"syslocate", 1, 255, d_syslocate},
    {"syscontact", 1, 255, d_empty_text},
    {"macaddr", 1, 0, d_nothing},
    {"et0config", 1, 47, d_et0config},
    {"et1config", 1, 47, d_et1config},
    {"username", 1, 15, d_username},
    {"password", 3, 0, d_password},
    {"ipaccesslist", 2, 0, d_ipaccesslist},
    {"ipaccessifenabled", 2, 0, d_u32_zero},
    {"timeout", 1, 0, d_timeout},
    {"lacp", 3, 0, d_lacp},
    {"rstpconf", 2, 0, d_rstpconf},
    {"mstp", 1, 0, d_mstp},
    {"8021xconf", 1, 0, d_8021xconf},
    {"igmpsnoopconf", 1, 0, d_igmpsnoopconf},
    {"httpd", 1, 1, d_httpd},
    {"snmp", 3, 0, d_snmp},
    {"rmon", 2, 0, d_rmon},
    {"mcast", 2, 0, d_mcast},
    {"macguard", 3, 0, d_macguard},
    {"lockport", 0, 0, d_lockport},
    {"ipconf", 1, 0, d_ipconf},
    {"noneq", 1, 0, d_noneq},
    {"ingressfilter", 1, 1, d_ingressfilter},
    {"LLDP", 1, 0, d_lldp},
    {"upnp", 1, 0, d_upnp},
    {"snmp_engineid", 1, 0, d_byte_zero},
    {"mstp_extend", 1, 0, d_mstp_extend},
    {"STARTUP", 2, 144, d_startup},
    {"dhcprelayinfo", 2, 0, d_dhcprelayinfo},
    {"stat", 1, 0, d_nothing},
    {"tacplus", 3, 0, d_tacplus},
    {"ssh", 2, 0, d_byte_one},
    {"loop_detect", 1, 0, d_loop_detect},
    {"gvrp", 3, 0, d_gvrp},
    {"bootp", 1, 0, d_byte_zero},
}};

}  // namespace

const ConfigItemDefaults* config_item_defaults(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& d : kDefaults)
    if (std::strcmp(d.name, name) == 0) return &d;
  return nullptr;
}

std::span<const ConfigItemDefaults> config_item_defaults_table() { return kDefaults; }
