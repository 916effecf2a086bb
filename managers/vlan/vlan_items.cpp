#include "managers/vlan/vlan_items.h"

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "core/config/record_item.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "managers/port/port_settings.h"

namespace {

constexpr uint32_t kFixedPorts = 26;  // "protected" and "noneq" always hold 26 characters

uint32_t n_ports() { return static_cast<uint32_t>(board_info().uport_count > 0 ? board_info().uport_count : 0); }
uint32_t upb_bytes() { return n_ports() / 8 + 1; }
uint32_t pb0_bytes() { return (n_ports() + 7) / 8; }
uint32_t vlan_entry_size() { return 2 * (n_ports() / 8) + 13; }

int32_t version(uint32_t v) { return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | v); }

// A bitmap owning its bytes for the board's port count.
struct Map {
  UserPortBitmap b;
  Map() { upbmp_alloc(&b, board_info().uport_count); }
  ~Map() { upbmp_free(&b); }
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
};

struct List {
  bcmx_lplist_t l{};
  ~List() { bcmx_lplist_free(&l); }
};

// ---- "vlan" ----------------------------------------------------------------------

constexpr size_t kDefaultVidOffset = 1;  // in entry 0, after the untagged-set count

void vlan_save(std::span<uint8_t> rec) {
  const uint32_t es = vlan_entry_size();
  const uint32_t upb = upb_bytes();
  uint32_t mode = 0;
  wss_vlanmgr_mode_get(&mode);
  rec.back() = static_cast<uint8_t>(mode);
  uint32_t written = 0;
  const uint16_t count = wss_vlanmgr_count();
  for (uint32_t row = 0; row < count && written < kVlanRows; ++row) {
    const uint32_t vid = wss_vlanmgr_vid_get(row);
    if (vid < 1 || vid > 4094 || wss_vlanmgr_static_get(vid) != 1) continue;
    List members;
    List untagged;
    if (bcmx_vlan_port_get(static_cast<bcm_vlan_t>(vid), &members.l, &untagged.l) != BCM_E_NONE) continue;
    Map m;
    Map u;
    wss_vlanmgr_lplist_to_bmp(&members.l, &m.b);
    wss_vlanmgr_lplist_to_bmp(&untagged.l, &u.b);
    bcm_stg_t stg = 0;
    bcmx_vlan_stg_get(static_cast<bcm_vlan_t>(vid), &stg);
    uint8_t* e = rec.data() + written * es;
    e[0] = static_cast<uint8_t>(upb);
    std::memcpy(e + 4, u.b.bytes, upb);
    e[4 + upb] = static_cast<uint8_t>(upb);
    std::memcpy(e + 8 + upb, m.b.bytes, upb);
    e[8 + 2 * upb] = static_cast<uint8_t>(stg);
    e[9 + 2 * upb] = static_cast<uint8_t>(vid);
    e[10 + 2 * upb] = static_cast<uint8_t>(vid >> 8);
    ++written;
  }
  // The switch's default VLAN id rides in the first entry's spare bytes after
  // its untagged-set count; 1 (the factory value) leaves them zero, so older
  // records and records of switches that never changed it read the same.
  const uint16_t def = wss_vlanmgr_default_vid_get();
  if (written > 0 && def > 1 && def <= 4094) {
    rec[kDefaultVidOffset] = static_cast<uint8_t>(def);
    rec[kDefaultVidOffset + 1] = static_cast<uint8_t>(def >> 8);
  }
}

void vlan_load(std::span<const uint8_t> rec) {
  if (rec.back() != 0) return;  // port-based groups come from "pvlan"
  const uint32_t es = vlan_entry_size();
  const uint32_t upb = upb_bytes();
  // The chip keeps its default VLAN from being destroyed: back to 1 first.
  if (wss_vlanmgr_default_vid_get() != 1) bcmx_vlan_default_set(1);
  wss_vlanmgr_destroy_all();
  wss_vlanmgr_mode_set(0, 0);
  for (uint32_t i = 0; i < kVlanRows; ++i) {
    const uint8_t* e = rec.data() + i * es;
    const uint32_t vid = (e[9 + 2 * upb] | (e[10 + 2 * upb] << 8)) & 0x0fff;
    if (vid == 0) break;
    Map m;
    Map u;
    bool ok = vid <= 4094 && e[0] == upb && e[4 + upb] == upb && m.b.bytes != nullptr && u.b.bytes != nullptr;
    if (ok) {
      std::memcpy(u.b.bytes, e + 4, upb);
      std::memcpy(m.b.bytes, e + 8 + upb, upb);
      // Bit 0 and bits beyond the last port name no port.
      for (uint32_t bit = 0; bit < upb * 8; ++bit) {
        if (bit == 0 || bit > n_ports()) {
          u.b.bytes[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
          m.b.bytes[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
        }
      }
      for (uint32_t p = 1; p <= n_ports() && ok; ++p) {
        if (upbmp_test(&u.b, static_cast<int32_t>(p)) != 0 && upbmp_test(&m.b, static_cast<int32_t>(p)) == 0) ok = false;
      }
    }
    if (!ok) {
      event_logf(LOG_WARNING, LOGMOD_VLAN, "Configuracao VLAN: entrada %d invalida (VLAN %d) ignorada",
                 static_cast<int>(i + 1), static_cast<int>(vid));
      continue;
    }
    if (vid != 1) wss_vlanmgr_create(vid);
    wss_vlan_entry entry;
    entry.vid = vid;
    entry.member = &m.b;
    entry.untagged = &u.b;
    wss_vlanmgr_entry_set(&entry, 1);
    bcmx_vlan_stg_set(static_cast<bcm_vlan_t>(vid), e[8 + 2 * upb]);
    wss_vlanmgr_static_set(vid, 1);
  }
  const uint32_t def = rec[kDefaultVidOffset] | (rec[kDefaultVidOffset + 1] << 8);
  const uint32_t want = def >= 2 && def <= 4094 && wss_vlanmgr_exists(def) != 0 ? def : 1;
  if (want != 1) bcmx_vlan_default_set(static_cast<bcm_vlan_t>(want));
}

// ---- "pvlan" ---------------------------------------------------------------------

void pvlan_save(std::span<uint8_t> rec) {
  uint32_t mode = 0;
  wss_vlanmgr_mode_get(&mode);
  rec[0] = static_cast<uint8_t>(mode);
  if (mode != kVlanModePortBased) return;
  const uint32_t pb0 = pb0_bytes();
  uint32_t groups = 0;
  for (uint32_t row = 0; row < kVlanGroups; ++row) {
    std::array<char, kVlanNameMax + 1> name{};
    if (wss_vlanmgr_name_get_by_index(row, name.data()) != 0) break;
    UserPortBitmap members;
    if (wss_vlanmgr_member_get_by_index(row, &members) != 0) break;
    uint8_t* g = rec.data() + 4 + row * (8 + pb0);
    std::memcpy(g, name.data(), kVlanNameMax);
    for (uint32_t p = 1; p <= n_ports(); ++p) {
      if (upbmp_test(&members, static_cast<int32_t>(p)) != 0) g[8 + (p - 1) / 8] |= static_cast<uint8_t>(1u << ((p - 1) % 8));
    }
    upbmp_free(&members);
    ++groups;
  }
  rec[2] = static_cast<uint8_t>(groups);
}

void pvlan_load(std::span<const uint8_t> rec) {
  const uint32_t mode = rec[0] | (rec[1] << 8);
  if (mode == 0) return;
  uint32_t groups = rec[2] | (rec[3] << 8);
  if (groups > kVlanGroups) groups = kVlanGroups;
  wss_vlanmgr_destroy_all();
  wss_vlanmgr_mode_set(mode, 0);
  const uint32_t pb0 = pb0_bytes();
  for (uint32_t i = 0; i < groups; ++i) {
    const uint8_t* g = rec.data() + 4 + i * (8 + pb0);
    std::array<char, kVlanNameMax + 1> name{};
    std::memcpy(name.data(), g, kVlanNameMax);
    Map m;
    for (uint32_t p = 1; p <= n_ports(); ++p) {
      if ((g[8 + (p - 1) / 8] >> ((p - 1) % 8)) & 1U) upbmp_add(&m.b, static_cast<int32_t>(p));
    }
    wss_vlanmgr_group_add(i + 1, name.data(), &m.b);
  }
}

// ---- "portconf" ------------------------------------------------------------------

struct SpeedCode {
  int speed;
  int duplex;
  uint32_t abilities;
};
// Codes 1..5; any other code reads as 1.
constexpr std::array<SpeedCode, 6> kCodes = {{{10, 0, 0x01},
                                               {10, 0, 0x01},
                                               {10, 1, 0x03},
                                               {100, 0, 0x07},
                                               {100, 1, 0x0f},
                                               {1000, 1, 0x2f}}};

const SpeedCode& code_of(uint32_t c) { return kCodes[c >= 1 && c <= 5 ? c : 1]; }

uint32_t code_for(int speed, int duplex) {
  for (uint32_t c = 1; c <= 5; ++c) {
    if (kCodes[c].speed == speed && kCodes[c].duplex == (duplex != 0 ? 1 : 0)) return c;
  }
  return 1;
}

bool is_combo(uint32_t p) { return p + 1 >= n_ports(); }  // the last two ports

void portconf_load_port(uint32_t p, const uint8_t* w) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(static_cast<int32_t>(p), &lp)) return;
  const int enable = w[0] & 1;
  const int an = (w[0] >> 1) & 1;
  const SpeedCode& sc = code_of((w[0] >> 2) & 7);
  const int fc = (w[0] >> 5) & 1;
  const int fibre1000 = (w[0] >> 6) & 1;
  const int prio = w[1] & 7;
  const uint32_t pvid = ((w[1] >> 3) & 0x1f) | ((w[2] & 0x7f) << 5);
  const int discard = w[3] & 3;
  const int ifilter = (w[3] >> 2) & 1;

  bcmx_port_enable_set(lp, enable);
  if (!is_combo(p)) {
    bcmx_port_autoneg_set(lp, an);
  } else {
    bcm_phy_config_t cu;
    bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    cu.autoneg_enable = an;
    bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  }
  bcmx_port_mdix_set(lp, an != 0 ? 0 : 1);
  if (!is_combo(p)) {
    bcmx_port_speed_set(lp, sc.speed);
    bcmx_port_duplex_set(lp, sc.duplex);
    port_speed_duplex_set(p - 1, sc.speed, sc.duplex);
  } else {
    bcm_phy_config_t cu;
    bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    cu.force_speed = sc.speed;
    cu.force_duplex = sc.duplex;
    bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  }
  port_flowctrl_set(p - 1, static_cast<uint8_t>(fc));
  if (an != 0) {
    uint32_t advert = 0;
    bcmx_port_advert_get(lp, &advert);
    if (fc != 0) advert |= BCM_PORT_ABIL_PAUSE;
    else advert &= ~static_cast<uint32_t>(BCM_PORT_ABIL_PAUSE);
    advert = (advert & ~0x3fu) | sc.abilities;
    bcmx_port_advert_set(lp, advert);
  }
  bcmx_port_pause_set(lp, fc, fc);
  bcmx_port_untagged_priority_set(lp, prio);
  bcmx_port_untagged_vlan_set(lp, static_cast<bcm_vlan_t>(pvid));
  wss_portmgr_pvid_set(p - 1, pvid);
  bcmx_port_discard_set(lp, discard);
  bcmx_port_ifilter_set(lp, ifilter);
  if (is_combo(p)) {
    bcm_phy_config_t fi;
    bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi);
    fi.force_speed = fibre1000 != 0 ? 1000 : 100;
    bcmx_port_enable_set(lp, 0);
    sal_usleep(kComboMediumPauseUs);
    bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_FIBER, &fi);
    // The stored enable holds: a port saved as disabled stays disabled.
    bcmx_port_enable_set(lp, enable);
  }
}

void portconf_save_port(uint32_t p, uint8_t* w) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(static_cast<int32_t>(p), &lp)) return;
  int enable = 0;
  int an = 0;
  int speed = 0;
  int duplex = 0;
  bcmx_port_enable_get(lp, &enable);
  if (!is_combo(p)) {
    bcmx_port_autoneg_get(lp, &an);
    speed = port_speed_get(p - 1);
    duplex = port_duplex_get(p - 1);
  } else {
    bcm_phy_config_t cu;
    bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    an = cu.autoneg_enable;
    speed = cu.force_speed;
    duplex = cu.force_duplex;
  }
  int prio = 0;
  bcmx_port_untagged_priority_get(lp, &prio);
  const uint32_t pvid = wss_portmgr_pvid_get(p - 1) & 0x0fff;
  int discard = 0;
  bcmx_port_discard_get(lp, &discard);
  int ifilter = 0;
  if (bcmx_port_ifilter_get(lp, &ifilter) != BCM_E_NONE) ifilter = 0;
  int fibre1000 = 0;
  if (is_combo(p)) {
    bcm_phy_config_t fi;
    if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi) == BCM_E_NONE) fibre1000 = fi.force_speed == 1000;
  }
  w[0] = static_cast<uint8_t>((enable != 0 ? 1 : 0) | (an != 0 ? 2 : 0) | (code_for(speed, duplex) << 2) |
                              ((port_flowctrl_get(p - 1) != 0 ? 1 : 0) << 5) | (fibre1000 << 6));
  w[1] = static_cast<uint8_t>((prio & 7) | ((pvid & 0x1f) << 3));
  w[2] = static_cast<uint8_t>((pvid >> 5) & 0x7f);
  w[3] = static_cast<uint8_t>((discard & 3) | ((ifilter != 0 ? 1 : 0) << 2));
}

// ---- shared shape of the binary records --------------------------------------------

// "protected" and "noneq": one character per port 1..26.
void protected_save(std::span<uint8_t> rec) {
  for (uint32_t p = 1; p <= kFixedPorts; ++p) {
    uint32_t on = 0;
    bcmx_lport_t lp = 0;
    if (p <= n_ports() && uport_lport(static_cast<int32_t>(p), &lp)) wss_vlanmgr_protected_port_get(lp, &on);
    rec[p - 1] = on != 0 ? '0' : '1';
  }
}
void protected_load(std::span<const uint8_t> rec) {
  for (uint32_t p = 1; p <= kFixedPorts && p <= n_ports(); ++p) {
    bcmx_lport_t lp = 0;
    if (uport_lport(static_cast<int32_t>(p), &lp)) wss_vlanmgr_protected_port_set(lp, rec[p - 1] == '0' ? 1 : 0);
  }
}
void noneq_save(std::span<uint8_t> rec) {
  for (uint32_t p = 1; p <= kFixedPorts; ++p) {
    uint32_t on = 0;
    bcmx_lport_t lp = 0;
    if (p <= n_ports() && uport_lport(static_cast<int32_t>(p), &lp)) wss_vlanmgr_drop_non1q_get(lp, &on);
    rec[p - 1] = on != 0 ? '1' : '0';
  }
}
void noneq_load(std::span<const uint8_t> rec) {
  for (uint32_t p = 1; p <= kFixedPorts && p <= n_ports(); ++p) {
    bcmx_lport_t lp = 0;
    if (uport_lport(static_cast<int32_t>(p), &lp)) wss_vlanmgr_drop_non1q_set(lp, rec[p - 1] != '0' ? 1 : 0);
  }
}
void portconf_save(std::span<uint8_t> rec) {
  for (uint32_t p = 1; p <= n_ports(); ++p) portconf_save_port(p, rec.data() + 4 * (p - 1));
}
void portconf_load(std::span<const uint8_t> rec) {
  for (uint32_t p = 1; p <= n_ports(); ++p) portconf_load_port(p, rec.data() + 4 * (p - 1));
}

}  // namespace

uint32_t vlan_item_size() { return kVlanRows * vlan_entry_size() + 1; }
uint32_t pvlan_item_size() { return 8 * pb0_bytes() + 68; }
uint32_t portconf_item_size() { return 4 * n_ports(); }

int32_t vlan_item_serialize(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 2, vlan_item_size(), vlan_save, vlan_load);
}

int32_t pvlan_item_serialize(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 2, pvlan_item_size(), pvlan_save, pvlan_load);
}

int32_t portconf_item_serialize(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 2, portconf_item_size(), portconf_save, portconf_load);
}

int32_t protected_item_serialize(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 2, kFixedPorts, protected_save, protected_load);
}

int32_t noneq_item_serialize(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) {
    noneq_load(std::vector<uint8_t>(kFixedPorts, '0'));
    return 0;
  }
  return config_record_item(op, io, 1, kFixedPorts, noneq_save, noneq_load);
}

int32_t ingressfilter_item_serialize(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return version(1);
    case SERIALIZE_OP_LOAD: {
      const char* t = io->load_string();
      if (t == nullptr) return -1;
      const uint32_t flags = t[0] == '0' ? 0 : (t[0] == '2' ? 2 : 1);
      wss_vlanmgr_ingress_filter_set(0, flags);
      return 1;
    }
    case SERIALIZE_OP_SAVE: {
      uint32_t flags = 0;
      wss_vlanmgr_ingress_filter_get(0, &flags);
      io->save_string(flags == 0 ? "0" : (flags == 2 ? "2" : "1"));
      return 1;
    }
    case SERIALIZE_OP_LOAD_DEFAULTS:
      wss_vlanmgr_ingress_filter_set(0, 0);
      return 0;
    default:
      return 1;
  }
}
