// The per-port groups of the system back end: interfaces, EtherLike, MAU,
// 802.3ad and the interfaces extension, read from and written to the switch
// kit, the port settings, the trunk manager and the LACP engine.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/xbcmx.h"
#include "lacp/lam_config.h"
#include "managers/port/port_settings.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcm_stat.h"
#include "snmp/backend/snmpapp_system.h"
#include "snmp/backend/snmpapp_system_internal.h"

namespace snmpapp {
void description_get(char* out, size_t size);
}

using namespace snmpapp;

namespace {

// ---- per-port operational state (ifOperStatus and ifLastChange) -----------------

constexpr size_t kLinkSlots = kMaxUports + 1;
// Entry p for user port p: 1 up, 2 down, and when that last changed
// (changed_us 0: not since the table was seeded).
struct OperSeen {
  uint8_t status = 2;
  uint64_t changed_us = 0;
};
std::array<OperSeen, kLinkSlots> g_oper;

// 1 up, 2 down; 0 when the link cannot be read.
uint32_t link_status(int lport) {
  int status = 0;
  if (bcmx_port_link_status_get(lport, &status) != BCM_E_NONE) return 0;
  return status == BCM_PORT_LINK_STATUS_UP ? 1 : 2;
}

// A port is operationally up when its link is up and it is enabled: one
// that is administratively down passes nothing, whatever its link.
uint32_t oper_status(int lport, uint32_t link) {
  if (link != 1) return link;
  int enable = 0;
  if (bcmx_port_enable_get(lport, &enable) != BCM_E_NONE) return 0;
  return enable != 0 ? 1 : 2;
}

// Records the port's state; a change takes the time it is seen. The link
// scan reports link changes and the event bus enable changes as they
// happen; anything else is seen here at the latest.
void oper_seen(uint32_t port, uint32_t status) {
  if (port >= kLinkSlots || status == 0) return;
  std::lock_guard<std::mutex> g(tables_lock());
  OperSeen& o = g_oper[port];
  if (o.status == status) return;
  o.status = static_cast<uint8_t>(status);
  o.changed_us = std::max<uint64_t>(clk_now_us(), 1);
}

uint32_t oper_now(uint32_t port, int lport) {
  const uint32_t status = oper_status(lport, link_status(lport));
  oper_seen(port, status);
  return status;
}

// ---- MAU records -------------------------------------------------------------------

constexpr size_t kMauPorts = 48;
constexpr uint32_t kMauPrefix[] = {1, 3, 6, 1, 2, 1, 26, 4};
constexpr size_t kMauOidLen = std::size(kMauPrefix) + 1;
struct MauRecord {
  uint64_t supported;  // type t is bit t - 1
  uint32_t default_type;
};
std::array<MauRecord, kMauPorts> g_mau;

bool mau_supported(const MauRecord& r, uint32_t type) {
  return type >= 1 && type <= 64 && (r.supported >> (type - 1)) & 1u;
}

int answer_mau_type(SnmpSystemRequest* req, uint32_t type) {
  uint32_t oid[kMauOidLen];
  std::copy(std::begin(kMauPrefix), std::end(kMauPrefix), oid);
  oid[kMauOidLen - 1] = type;
  return answer_oid(req, oid, kMauOidLen);
}

// Sum of 2^t over the supported types among those listed (t below 32).
uint32_t mau_type_sum(const MauRecord& r, std::initializer_list<uint32_t> types) {
  uint32_t sum = 0;
  for (uint32_t t : types)
    if (t < 32 && mau_supported(r, t)) sum |= 1u << t;
  return sum;
}

// The group's answer to a failed write: the failure answer and the error
// flag, which the MAU write routine turns into commitFailed.
int mau_refuse(SnmpSystemRequest* req) {
  req->error = 1;
  return fail(req, true);
}

// The MAU type of a forced mode, 0 for none.
uint32_t mau_type_of_mode(int speed, bool full) {
  if (speed == 10) return full ? 11 : 10;
  if (speed == 100) return full ? 16 : 15;
  if (speed == 1000) return full ? 22 : 21;
  return 0;
}

// The port's default type: the forced mode that the port settings keep
// (and the configuration saves) for ports 1..24, the MAU record's for the
// combo ports.
uint32_t mau_default_type(uint32_t port, const MauRecord& r) {
  if (port_settings_is_combo(static_cast<int32_t>(port))) return r.default_type;
  const uint32_t type =
      mau_type_of_mode(port_speed_get(port - 1), port_duplex_get(port - 1) == BCM_PORT_DUPLEX_FULL);
  return mau_supported(r, type) ? type : r.default_type;
}

// ---- helpers ---------------------------------------------------------------------------

int counter(SnmpSystemRequest* req, int lport, bcm_stat_val_t type) {
  uint32_t v = 0;
  if (bcmx_stat_get32(lport, type, &v) != BCM_E_NONE) return fail(req);
  return answer_value(req, v);
}

constexpr bcm_stat_val_t kIfCounters[] = {
    snmpIfInOctets,   snmpIfInUcastPkts,   snmpIfInNUcastPkts,   snmpIfInDiscards,
    snmpIfInErrors,   snmpIfInUnknownProtos, snmpIfOutOctets,    snmpIfOutUcastPkts,
    snmpIfOutNUcastPkts, snmpIfOutDiscards, snmpIfOutErrors,     snmpIfOutQLen,
};
constexpr bcm_stat_val_t kDot3Counters[] = {
    snmpDot3StatsAlignmentErrors,         snmpDot3StatsFCSErrors,
    snmpDot3StatsSingleCollisionFrames,   snmpDot3StatsMultipleCollisionFrames,
    snmpDot3StatsSQETTestErrors,          snmpDot3StatsDeferredTransmissions,
    snmpDot3StatsLateCollisions,          snmpDot3StatsExcessiveCollisions,
    snmpDot3StatsInternalMacTransmitErrors, snmpDot3StatsCarrierSenseErrors,
    snmpDot3StatsFrameTooLongs,           snmpDot3StatsInternalMacReceiveErrors,
    snmpDot3StatsSymbolErrors,
};

// dot3PauseAdminMode / dot3PauseOperMode: disabled(1), enabledXmit(2),
// enabledRcv(3), enabledXmitAndRcv(4).
uint32_t pause_mode(int tx, int rx) {
  if (tx != 0) return rx != 0 ? 4 : 2;
  return rx != 0 ? 3 : 1;
}

}  // namespace

void snmpapp_link_table_init() {
  std::array<OperSeen, kLinkSlots> seeded{};
  const int n = board_info().uport_count;
  for (int p = 1; p <= n && p < static_cast<int>(kLinkSlots); ++p) {
    int lport = 0;
    if (port_lport(static_cast<uint32_t>(p), &lport)) seeded[p].status = oper_status(lport, link_status(lport)) == 1 ? 1 : 2;
  }
  std::lock_guard<std::mutex> g(tables_lock());
  g_oper = seeded;
}

void snmpapp_link_changed(uint32_t uport, bool up) {
  int lport = 0;
  if (!port_lport(uport, &lport)) return;
  oper_seen(uport, oper_status(lport, up ? 1 : 2));
}

void snmpapp_port_admin_changed(uint32_t uport) {
  int lport = 0;
  if (port_lport(uport, &lport)) oper_now(uport, lport);
}

// ---- group 1: interfaces ----------------------------------------------------------------

int snmpapp_system_group1_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 11 || req->item > 33) return 1;
  if (req->item == 11) return answer_value(req, static_cast<uint32_t>(board_info().uport_count));
  int lport = 0;
  if (!port_lport(req->index, &lport)) return fail(req);
  const uint32_t port = req->index;
  switch (req->item) {
    case 12:
      return answer_value(req, port);
    case 13: {
      const BoardInfo& b = board_info();
      const uint32_t fast = static_cast<uint32_t>(b.uport_count) - b.gig_count;
      char desc[256];
      description_get(desc, sizeof desc);
      char text[sizeof req->text];
      // A description near the field's size cuts the port suffix.
      const int n = port <= fast ? std::snprintf(text, sizeof text, "%s, Port #%u", desc, port)
                                 : std::snprintf(text, sizeof text, "%s, Port #G%u", desc, port - fast);
      if (n < 0) return fail(req);
      return answer_text(req, text);
    }
    case 14:
      return answer_value(req, 6);
    case 15: {
      int size = 0;
      if (bcmx_port_frame_max_get(lport, &size) != BCM_E_NONE) return fail(req);
      return answer_value(req, static_cast<uint32_t>(size));
    }
    case 16: {
      const uint32_t link = link_status(lport);
      if (link == 0) return fail(req);
      if (link == 2) return answer_value(req, 0);
      int speed = 0;
      if (bcmx_port_speed_get(lport, &speed) != BCM_E_NONE || speed < 0) return fail(req);
      return answer_value(req, static_cast<uint32_t>(speed) * 1000000u);
    }
    case 17: {
      uint8_t mac[6];
      snmpapp_port_mac_get(port, mac);
      return answer_octets(req, mac, 6);
    }
    case 18:
      if (req->op == SNMP_OP_SET) {
        const int rv = port_settings_admin_set(static_cast<int32_t>(port), req->value == 1 ? 1 : 0, true);
        oper_now(port, lport);
        if (rv != 0) return fail(req);
        config_save_item("portconf");
        return 0;
      } else {
        int enable = 0;
        if (bcmx_port_enable_get(lport, &enable) != BCM_E_NONE) return fail(req);
        return answer_value(req, enable != 0 ? 1 : 2);
      }
    case 19: {
      const uint32_t status = oper_now(port, lport);
      if (status == 0) return fail(req);
      return answer_value(req, status);
    }
    case 20: {
      if (oper_now(port, lport) == 0) return fail(req);
      uint64_t changed_us = 0;
      {
        std::lock_guard<std::mutex> g(tables_lock());
        changed_us = port < kLinkSlots ? g_oper[port].changed_us : 0;
      }
      if (changed_us == 0) return answer_value(req, 0);
      const SnmpIfChanged changed = changed_us / 10000;
      uint8_t octets[sizeof changed];
      std::memcpy(octets, &changed, sizeof changed);
      return answer_octets(req, octets, sizeof octets);
    }
    case 33:
      return answer_value(req, 0);
    default:
      return counter(req, lport, kIfCounters[req->item - 21]);
  }
}

// ---- group 2: EtherLike -------------------------------------------------------------------

int snmpapp_system_group2_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 34 || req->item > 61) return 1;
  int lport = 0;
  if (!port_lport(req->index, &lport)) return fail(req, req->item == 48);
  const uint32_t port = req->index;
  if (req->item >= 35 && req->item <= 47) return counter(req, lport, kDot3Counters[req->item - 35]);
  switch (req->item) {
    case 34:
    case 52:
      return answer_value(req, port);
    case 48: {
      static constexpr uint32_t kChipSet[] = {1, 3, 6, 1, 4, 1, 4413, 0};
      return answer_oid(req, kChipSet, std::size(kChipSet));
    }
    case 49: {
      int duplex = 0;
      if (bcmx_port_duplex_get(lport, &duplex) != BCM_E_NONE) return answer_value(req, 1);
      return answer_value(req, duplex == BCM_PORT_DUPLEX_FULL ? 3 : 2);
    }
    case 50: {
      int speed = 0;
      if (bcmx_port_speed_get(lport, &speed) != BCM_E_NONE) return fail(req);
      return answer_value(req, speed < 1000 ? 2 : 1);
    }
    case 51: {
      int rate = 0, dlf = 0, bc = 0, mc = 0;
      if (bcmx_rate_dlfbc_get(&rate, &dlf, lport) != BCM_E_NONE || bcmx_rate_bcast_get(&rate, &bc, lport) != BCM_E_NONE ||
          bcmx_rate_mcast_get(&rate, &mc, lport) != BCM_E_NONE)
        return answer_value(req, 3);
      return answer_value(req, (dlf | bc | mc) != 0 ? 2 : 1);
    }
    case 53:
      return answer_value(req, 1);
    case 54:
      return counter(req, lport, snmpDot3StatsSingleCollisionFrames);
    case 55:
      return fail(req);
    case 56:
      return answer_value(req, 0);
    case 57:
      return counter(req, lport, snmpDot3ControlInUnknownOpcodes);
    case 58:
      if (req->op == SNMP_OP_SET) {
        if (req->value < 1 || req->value > 4) return refuse(req);
        port_flowctrl_set(port - 1, req->value != 1 ? 1 : 0);
        const int tx = req->value == 2 || req->value == 4;
        const int rx = req->value == 3 || req->value == 4;
        if (bcmx_port_pause_set(lport, tx, rx) != BCM_E_NONE) return refuse(req);
        config_save_item("portconf");
        return 0;
      }
      [[fallthrough]];
    case 59: {
      int tx = 0, rx = 0;
      if (bcmx_port_pause_get(lport, &tx, &rx) != BCM_E_NONE) return fail(req);
      return answer_value(req, pause_mode(tx, rx));
    }
    case 60:
      return counter(req, lport, snmpDot3InPauseFrames);
    default:
      return counter(req, lport, snmpDot3OutPauseFrames);
  }
}

// ---- group 5: MAU ----------------------------------------------------------------------------

void snmpapp_mau_port_init() {
  std::lock_guard<std::mutex> g(tables_lock());
  for (MauRecord& r : g_mau) {
    r.supported = 0;
    for (uint32_t t : {10u, 11u, 15u, 16u, 21u, 22u}) r.supported |= uint64_t{1} << (t - 1);
    r.default_type = 16;
  }
}

int snmpapp_mau_speed_duplex_set(int lport, uint32_t type) {
  int speed = 0;
  switch (type) {
    case 10:
    case 11:
      speed = 10;
      break;
    case 15:
    case 16:
      speed = 100;
      break;
    case 21:
    case 22:
    case 29:
    case 30:
      speed = 1000;
      break;
    default:
      return 0;
  }
  if (int rv = bcmx_port_speed_set(lport, speed); rv != BCM_E_NONE) return rv;
  const bool full = type == 11 || type == 16 || type == 22 || type == 30;
  return bcmx_port_duplex_set(lport, full ? BCM_PORT_DUPLEX_FULL : BCM_PORT_DUPLEX_HALF);
}

int snmpapp_system_group5_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 86 || req->item > 95) return 1;
  int lport = 0;
  const bool set = req->op == SNMP_OP_SET;
  const bool writable = req->item == 89 || req->item == 92 || req->item == 95;
  if (!port_lport(req->index, &lport) || req->index > kMauPorts)
    return (set || req->op == SNMP_OP_CHECK) && writable ? mau_refuse(req) : fail(req, true);
  std::lock_guard<std::mutex> g(tables_lock());
  MauRecord& rec = g_mau[req->index - 1];
  switch (req->item) {
    case 86: {
      int an = 0;
      if (bcmx_port_autoneg_get(lport, &an) != BCM_E_NONE) return fail(req, true);
      if (an == 0) return answer_mau_type(req, mau_default_type(req->index, rec));
      int speed = 0, duplex = 0;
      if (bcmx_port_speed_get(lport, &speed) != BCM_E_NONE || bcmx_port_duplex_get(lport, &duplex) != BCM_E_NONE)
        return fail(req, true);
      const bool full = duplex == BCM_PORT_DUPLEX_FULL;
      uint32_t type = 0;
      if (speed == 10) type = full ? 11 : 10;
      if (speed == 100) type = full ? 16 : 15;
      if (speed == 1000) type = full ? 22 : 21;
      if (!mau_supported(rec, type)) return fail(req, true);
      return answer_mau_type(req, type);
    }
    case 87:
      return answer_value(req, 4);
    case 88:
      return answer_value(req, mau_type_sum(rec, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    case 89: {
      const bool check = req->op == SNMP_OP_CHECK;
      if (!set && !check) return answer_mau_type(req, mau_default_type(req->index, rec));
      for (size_t i = 0; i < std::size(kMauPrefix); ++i)
        if (req->oid[i] != kMauPrefix[i]) return mau_refuse(req);
      const uint32_t type = req->oid[8];
      if (!mau_supported(rec, type)) return mau_refuse(req);
      // A combo port keeps no forced mode of its own here (its copper and
      // fibre records hold the port's): only the type it reads is taken.
      if (port_settings_is_combo(static_cast<int32_t>(req->index)) && type != rec.default_type)
        return mau_refuse(req);
      if (check) {
        req->error = 0;
        return 0;
      }
      int an = 0;
      if (bcmx_port_autoneg_get(lport, &an) != BCM_E_NONE) return mau_refuse(req);
      if (an == 0 && snmpapp_mau_speed_duplex_set(lport, type) != BCM_E_NONE) return mau_refuse(req);
      rec.default_type = type;
      // Kept as the port's forced mode, so the configuration saves it.
      if (!port_settings_is_combo(static_cast<int32_t>(req->index))) {
        const int speed = type <= 11 ? 10 : type <= 16 ? 100 : 1000;
        const bool full = type == 11 || type == 16 || type == 22 || type == 30;
        port_speed_duplex_set(req->index - 1, speed, full ? BCM_PORT_DUPLEX_FULL : BCM_PORT_DUPLEX_HALF);
      }
      config_save_item("portconf");
      req->error = 0;
      return 0;
    }
    case 90: {
      int an = 0;
      return answer_value(req, bcmx_port_autoneg_get(lport, &an) == BCM_E_UNAVAIL ? 2 : 1);
    }
    case 91: {
      uint8_t bits[6] = {};
      for (uint32_t t = 1; t <= 31; ++t)
        if (mau_supported(rec, t)) bits[t / 8] |= static_cast<uint8_t>(0x80u >> (t % 8));
      return answer_octets(req, bits, sizeof bits);
    }
    case 92: {
      int an = 0;
      if (bcmx_port_autoneg_get(lport, &an) != BCM_E_NONE) return set ? mau_refuse(req) : fail(req, true);
      if (!set) return answer_value(req, an != 0 ? 1 : 2);
      if (req->value != 1 && req->value != 2) return mau_refuse(req);
      if (an != 0 && req->value == 2) {
        if (bcmx_port_autoneg_set(lport, 0) != BCM_E_NONE) return mau_refuse(req);
        if (snmpapp_mau_speed_duplex_set(lport, mau_default_type(req->index, rec)) != BCM_E_NONE)
          return mau_refuse(req);
      } else if (an == 0 && req->value == 1) {
        if (bcmx_port_autoneg_set(lport, 1) != BCM_E_NONE) return mau_refuse(req);
      }
      config_save_item("portconf");
      req->error = 0;
      return 0;
    }
    case 93:
      return answer_value(req, mau_type_sum(rec, {10, 11, 14, 15, 16, 19, 20}));
    case 94: {
      static constexpr uint8_t kCap[2] = {0x6c, 0x01};
      return answer_octets(req, kCap, 2);
    }
    default: {  // 95
      // ifMauAutoNegCapAdvertisedBits: bOther(0), b10baseT(1),
      // b10baseTFD(2), b100baseTX(4), b100baseTXFD(5), b1000baseTFD(15),
      // most significant bit of the first octet first.
      struct Map {
        uint32_t ability;
        uint16_t bit;
      };
      static constexpr Map kMap[] = {
          {BCM_PORT_ABIL_10MB_HD, 0x4000}, {BCM_PORT_ABIL_10MB_FD, 0x2000}, {BCM_PORT_ABIL_100MB_HD, 0x0800},
          {BCM_PORT_ABIL_100MB_FD, 0x0400}, {BCM_PORT_ABIL_1000MB_FD, 0x0001},
      };
      uint32_t advert = 0;
      if (bcmx_port_advert_get(lport, &advert) != BCM_E_NONE) return set ? mau_refuse(req) : fail(req, true);
      if (set) {
        const uint16_t bits = static_cast<uint16_t>((static_cast<uint8_t>(req->text[0]) << 8) | static_cast<uint8_t>(req->text[1]));
        uint32_t next = advert & ~BCM_PORT_ABIL_SPEED_MASK;
        for (const Map& m : kMap)
          if (bits & m.bit) next |= m.ability;
        if (bcmx_port_advert_set(lport, next) != BCM_E_NONE) return mau_refuse(req);
        req->error = 0;
        return 0;
      }
      uint16_t bits = 0;
      uint32_t known = 0;
      for (const Map& m : kMap) {
        known |= m.ability;
        if (advert & m.ability) bits |= m.bit;
      }
      if (advert & BCM_PORT_ABIL_SPEED_MASK & ~known) bits |= 0x8000;
      const uint8_t out[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
      return answer_octets(req, out, 2);
    }
  }
}

// ---- group 6: IEEE 802.3ad ------------------------------------------------------------------

namespace {

int dot3ad_fail(SnmpSystemRequest* req) {
  fail(req);
  req->error = 1;
  return 1;
}

}  // namespace

int snmpapp_system_group6_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 96 || req->item > 99) return 1;
  const int32_t n = board_info().uport_count;
  switch (req->item) {
    case 96: {
      const uint32_t len = static_cast<uint32_t>(n + 7) / 8;
      std::memset(req->text, 0, sizeof req->text);
      if (req->value < 1 || len > sizeof req->text) return dot3ad_fail(req);
      UserPortBitmap members;
      const int rv = trunkmgr_ports_get(static_cast<int32_t>(req->value - 1), &members);
      if (rv == -7) return answer_value(req, len);
      if (rv != 0) return dot3ad_fail(req);
      for (int32_t p = 1; p <= n; ++p)
        if (upbmp_test(&members, p) > 0) req->text[(p - 1) / 8] |= static_cast<char>(0x80u >> ((p - 1) % 8));
      upbmp_free(&members);
      return answer_value(req, len);
    }
    case 97: {
      if (req->index < 1 || req->index > static_cast<uint32_t>(n)) return dot3ad_fail(req);
      const auto port = static_cast<int32_t>(req->index - 1);
      if (req->op == SNMP_OP_SET) {
        if (FE_LamSetPortTimeout(port, (req->value & 0x02u) != 0 ? 1 : 0, 1) != 0) return dot3ad_fail(req);
        return 0;
      }
      LamPortInfo info{};
      if (FE_LamGetPortInfo(port, &info) != 0) return dot3ad_fail(req);
      return answer_value(req, info.actor_oper_state);
    }
    case 98: {
      uint8_t mac[6] = {};
      if (FE_LamGetSystemId(mac) != 0) return dot3ad_fail(req);
      return answer_octets(req, mac, 6);
    }
    default: {  // 99: aggregators are the board's trunk slots, configured or not
      uint32_t count = 0;
      if (xbcmx_trunk_count_get(&count) != 0) return dot3ad_fail(req);
      return answer_value(req, count);
    }
  }
}

// ---- group 9: interfaces extension --------------------------------------------------------

int snmpapp_system_group9_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item != 119 && req->item != 120) return 1;
  int lport = 0;
  if (!port_lport(req->index, &lport)) return fail(req);
  if (req->item == 119) return counter(req, lport, snmpEtherStatsBroadcastPkts);
  uint8_t flags = 0;
  snmpcfg_port_linktrap_get(req->index, &flags);
  if (req->op != SNMP_OP_SET) return answer_value(req, (flags & 1u) != 0 ? 1 : 2);
  // ifLinkUpDownTrapEnable: enabled(1), disabled(2).
  if (req->value != 1 && req->value != 2) return refuse(req);
  snmpcfg_port_linktrap_set(req->index, req->value == 1 ? (flags | 1u) : (flags & ~1u));
  config_save_item("snmp");  // the agent's record keeps the ports' link-trap flags
  return 0;
}
