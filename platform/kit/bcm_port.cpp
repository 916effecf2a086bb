// Per-port settings and status.
#include "platform/kit/bcm_port.h"

#include <atomic>

#include "platform/kit/bcm_vlan.h"
#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;
using sim::Port;

sim::PhyConfig& active_phy(Port& p) { return p.phy[p.medium]; }

bool valid_speed(int port, int speed) {
  return speed == 0 || speed == 10 || speed == 100 || (speed == 1000 && sim::is_gig_port(port));
}

// Settings that only front ports have.
int front_only(int port) { return sim::is_front_port(port) ? BCM_E_NONE : BCM_E_UNAVAIL; }

void fill_info(const sim::Chip& c, int port, uint32_t mask, bcm_port_info_t* info) {
  const Port& p = c.ports[port];
  auto want = [&](uint32_t bit) { return (mask & bit) != 0; };
  if (want(BCM_PORT_ATTR_ENABLE_MASK)) info->enable = p.enable ? 1 : 0;
  if (want(BCM_PORT_ATTR_LINKSTAT_MASK)) info->linkstatus = sim::port_link_up(c, port) ? 1 : 0;
  if (want(BCM_PORT_ATTR_AUTONEG_MASK)) info->autoneg = p.phy[p.medium].autoneg;
  int speed = 0;
  int duplex = 0;
  sim::port_mode(c, port, &speed, &duplex);
  if (want(BCM_PORT_ATTR_SPEED_MASK)) info->speed = speed;
  if (want(BCM_PORT_ATTR_DUPLEX_MASK)) info->duplex = duplex;
  if (want(BCM_PORT_ATTR_LINKSCAN_MASK)) info->linkscan = 1;
  if (want(BCM_PORT_ATTR_LEARN_MASK)) info->learn = p.learn;
  if (want(BCM_PORT_ATTR_DISCARD_MASK)) info->discard = p.discard;
  if (want(BCM_PORT_ATTR_VLANFILTER_MASK)) info->vlanfilter = c.vlan_member_flags;
  if (want(BCM_PORT_ATTR_UNTAG_PRI_MASK)) info->untagged_priority = p.untag_prio;
  if (want(BCM_PORT_ATTR_UNTAG_VLAN_MASK)) info->untagged_vlan = p.pvid;
  if (want(BCM_PORT_ATTR_STP_STATE_MASK)) {
    info->stp_state = c.stgs[c.default_stg].valid ? c.stgs[c.default_stg].state[port] : 0;
  }
  if (want(BCM_PORT_ATTR_PAUSE_TX_MASK)) info->pause_tx = p.pause_tx;
  if (want(BCM_PORT_ATTR_PAUSE_RX_MASK)) info->pause_rx = p.pause_rx;
  if (want(BCM_PORT_ATTR_LOCAL_ADVERT_MASK)) info->local_advert = p.phy[p.medium].advert;
  if (want(BCM_PORT_ATTR_REMOTE_ADVERT_MASK)) {
    info->remote_advert = sim::port_link_up(c, port) ? p.partner_advert : 0;
  }
  if (want(BCM_PORT_ATTR_RATE_MCAST_MASK)) {
    info->mcast_limit = p.mcast.rate;
    info->mcast_limit_enable = p.mcast.rate != 0 ? 1 : 0;
  }
  if (want(BCM_PORT_ATTR_RATE_BCAST_MASK)) {
    info->bcast_limit = p.bcast.rate;
    info->bcast_limit_enable = p.bcast.rate != 0 ? 1 : 0;
  }
  if (want(BCM_PORT_ATTR_RATE_DLFBC_MASK)) {
    info->dlfbc_limit = p.dlf.rate;
    info->dlfbc_limit_enable = p.dlf.rate != 0 ? 1 : 0;
  }
  if (want(BCM_PORT_ATTR_SPEED_MAX_MASK)) info->speed_max = sim::is_gig_port(port) || port == sim::kCpuPort ? 1000 : 100;
  if (want(BCM_PORT_ATTR_ABILITY_MASK)) info->ability = sim::port_ability(c, port);
  if (want(BCM_PORT_ATTR_FRAME_MAX_MASK)) info->frame_max = p.frame_max;
  if (want(BCM_PORT_ATTR_MDIX_MASK)) info->mdix = p.phy[p.medium].mdix;
  if (want(BCM_PORT_ATTR_MDIX_STATUS_MASK)) {
    info->mdix_status = p.phy[p.medium].mdix == BCM_PORT_MDIX_XOVER ? BCM_PORT_MDIX_STATUS_XOVER
                                                                     : BCM_PORT_MDIX_STATUS_NORMAL;
  }
  if (want(BCM_PORT_ATTR_MEDIUM_MASK)) info->medium = port == sim::kCpuPort ? BCM_PORT_MEDIUM_NONE : p.medium;
}

}  // namespace

// ---- unit level ----------------------------------------------------------------

int bcm_port_enable_set(int unit, bcm_port_t port, int enable) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.enable = enable != 0;
    return BCM_E_NONE;
  });
}

int bcm_port_enable_get(int unit, bcm_port_t port, int* enable) {
  if (enable == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *enable = p.enable ? 1 : 0;
    return BCM_E_NONE;
  });
}

int bcm_port_link_status_get(int unit, bcm_port_t port, int* status) {
  if (status == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    *status = sim::port_link_up(a.chip, port) ? BCM_PORT_LINK_STATUS_UP : BCM_PORT_LINK_STATUS_DOWN;
    return BCM_E_NONE;
  });
}

int bcm_port_stp_set(int unit, bcm_port_t port, int state) {
  if (state < BCM_STG_STP_DISABLE || state > BCM_STG_STP_FORWARD) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    sim::Stg& s = a.chip.stgs[a.chip.default_stg];
    if (!s.valid) return BCM_E_INTERNAL;
    s.state[port] = static_cast<uint8_t>(state);
    return BCM_E_NONE;
  });
}

int bcm_port_stp_get(int unit, bcm_port_t port, int* state) {
  if (state == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    const sim::Stg& s = a.chip.stgs[a.chip.default_stg];
    if (!s.valid) return BCM_E_INTERNAL;
    *state = s.state[port];
    return BCM_E_NONE;
  });
}

int bcm_port_speed_set(int unit, bcm_port_t port, int speed) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    if (!valid_speed(port, speed)) return BCM_E_PARAM;
    active_phy(p).force_speed = speed == 0 ? (sim::is_gig_port(port) ? 1000 : 100) : speed;
    return BCM_E_NONE;
  });
}

int bcm_port_speed_get(int unit, bcm_port_t port, int* speed) {
  if (speed == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    bcm_port_info_t info;
    fill_info(a.chip, port, BCM_PORT_ATTR_SPEED_MASK, &info);
    *speed = info.speed;
    return BCM_E_NONE;
  });
}

int bcm_port_speed_max(int unit, bcm_port_t port, int* speed) {
  if (speed == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port&) -> int {
    *speed = sim::is_gig_port(port) || port == sim::kCpuPort ? 1000 : 100;
    return BCM_E_NONE;
  });
}

int bcm_port_duplex_set(int unit, bcm_port_t port, int duplex) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    if (duplex != BCM_PORT_DUPLEX_HALF && duplex != BCM_PORT_DUPLEX_FULL) return BCM_E_PARAM;
    active_phy(p).force_duplex = duplex;
    return BCM_E_NONE;
  });
}

int bcm_port_duplex_get(int unit, bcm_port_t port, int* duplex) {
  if (duplex == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    *duplex = sim::port_duplex(a.chip, port);
    return BCM_E_NONE;
  });
}

int bcm_port_autoneg_set(int unit, bcm_port_t port, int autoneg) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    active_phy(p).autoneg = autoneg != 0 ? 1 : 0;
    return BCM_E_NONE;
  });
}

int bcm_port_autoneg_get(int unit, bcm_port_t port, int* autoneg) {
  if (autoneg == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *autoneg = port == sim::kCpuPort ? 0 : active_phy(p).autoneg;
    return BCM_E_NONE;
  });
}

int bcm_port_advert_set(int unit, bcm_port_t port, uint32_t ability) {
  return kit::with_port(unit, port, [&](ChipAccess& a, Port& p) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    // Abilities the port lacks are not advertised.
    active_phy(p).advert = ability & sim::port_ability(a.chip, port) & ~uint32_t{BCM_PORT_ABIL_AN};
    return BCM_E_NONE;
  });
}

int bcm_port_advert_get(int unit, bcm_port_t port, uint32_t* ability) {
  if (ability == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *ability = port == sim::kCpuPort ? 0 : active_phy(p).advert;
    return BCM_E_NONE;
  });
}

int bcm_port_ability_get(int unit, bcm_port_t port, uint32_t* ability) {
  if (ability == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    *ability = sim::port_ability(a.chip, port);
    return BCM_E_NONE;
  });
}

int bcm_port_pause_set(int unit, bcm_port_t port, int pause_tx, int pause_rx) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.pause_tx = pause_tx != 0 ? 1 : 0;
    p.pause_rx = pause_rx != 0 ? 1 : 0;
    return BCM_E_NONE;
  });
}

int bcm_port_pause_get(int unit, bcm_port_t port, int* pause_tx, int* pause_rx) {
  if (pause_tx == nullptr || pause_rx == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *pause_tx = p.pause_tx;
    *pause_rx = p.pause_rx;
    return BCM_E_NONE;
  });
}

int bcm_port_mdix_set(int unit, bcm_port_t port, int mode) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    if (mode < BCM_PORT_MDIX_AUTO || mode > BCM_PORT_MDIX_XOVER) return BCM_E_PARAM;
    active_phy(p).mdix = mode;
    return BCM_E_NONE;
  });
}

int bcm_port_mdix_get(int unit, bcm_port_t port, int* mode) {
  if (mode == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    *mode = active_phy(p).mdix;
    return BCM_E_NONE;
  });
}

int bcm_port_mdix_status_get(int unit, bcm_port_t port, int* status) {
  if (status == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
    bcm_port_info_t info;
    fill_info(a.chip, port, BCM_PORT_ATTR_MDIX_STATUS_MASK, &info);
    *status = info.mdix_status;
    return BCM_E_NONE;
  });
}

int bcm_port_medium_get(int unit, bcm_port_t port, int* medium) {
  if (medium == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *medium = port == sim::kCpuPort ? BCM_PORT_MEDIUM_NONE : p.medium;
    return BCM_E_NONE;
  });
}

namespace {
int check_medium(int port, int medium) {
  if (int rv = front_only(port); rv != BCM_E_NONE) return rv;
  if (medium == BCM_PORT_MEDIUM_COPPER) return BCM_E_NONE;
  if (medium == BCM_PORT_MEDIUM_FIBER && sim::is_gig_port(port)) return BCM_E_NONE;
  return BCM_E_PARAM;
}
}  // namespace

int bcm_port_medium_config_set(int unit, bcm_port_t port, int medium, const bcm_phy_config_t* config) {
  if (config == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port& p) -> int {
    if (int rv = check_medium(port, medium); rv != BCM_E_NONE) return rv;
    if (!valid_speed(port, config->force_speed) ||
        (config->force_duplex != BCM_PORT_DUPLEX_HALF && config->force_duplex != BCM_PORT_DUPLEX_FULL) ||
        config->mdix < BCM_PORT_MDIX_AUTO || config->mdix > BCM_PORT_MDIX_XOVER) {
      return BCM_E_PARAM;
    }
    sim::PhyConfig& phy = p.phy[medium];
    phy.enable = config->enable;
    phy.preferred = config->preferred;
    phy.autoneg = config->autoneg_enable != 0 ? 1 : 0;
    phy.advert = config->autoneg_advert & sim::port_ability(a.chip, port) & ~uint32_t{BCM_PORT_ABIL_AN};
    phy.force_speed = config->force_speed == 0 ? (sim::is_gig_port(port) ? 1000 : 100) : config->force_speed;
    phy.force_duplex = config->force_duplex;
    phy.master = config->master;
    phy.mdix = config->mdix;
    return BCM_E_NONE;
  });
}

int bcm_port_medium_config_get(int unit, bcm_port_t port, int medium, bcm_phy_config_t* config) {
  if (config == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if (int rv = check_medium(port, medium); rv != BCM_E_NONE) return rv;
    const sim::PhyConfig& phy = p.phy[medium];
    config->enable = phy.enable;
    config->preferred = phy.preferred;
    config->autoneg_enable = phy.autoneg;
    config->autoneg_advert = phy.advert;
    config->force_speed = phy.force_speed;
    config->force_duplex = phy.force_duplex;
    config->master = phy.master;
    config->mdix = phy.mdix;
    return BCM_E_NONE;
  });
}

int bcm_port_frame_max_set(int unit, bcm_port_t port, int size) {
  if (size < 64 || size > sim::kMaxFrameMax) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.frame_max = size;
    return BCM_E_NONE;
  });
}

int bcm_port_frame_max_get(int unit, bcm_port_t port, int* size) {
  if (size == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *size = p.frame_max;
    return BCM_E_NONE;
  });
}

int bcm_port_untagged_vlan_set(int unit, bcm_port_t port, bcm_vlan_t vid) {
  if (vid < BCM_VLAN_MIN || vid > BCM_VLAN_MAX) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port& p) -> int {
    sim::l2_secure_move(a, port, p.pvid, vid);
    p.pvid = vid;
    return BCM_E_NONE;
  });
}

int bcm_port_untagged_vlan_get(int unit, bcm_port_t port, bcm_vlan_t* vid) {
  if (vid == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *vid = p.pvid;
    return BCM_E_NONE;
  });
}

namespace {
std::atomic<int> g_priority_failures{0};
}  // namespace

void bcm_port_fail_next_priority_set(int count) { g_priority_failures = count > 0 ? count : 0; }
int bcm_port_priority_set_failures_left() { return g_priority_failures.load(); }

int bcm_port_untagged_priority_set(int unit, bcm_port_t port, int priority) {
  if (priority < 0 || priority > 7) return BCM_E_PARAM;
  for (int left = g_priority_failures.load(); left > 0;) {
    if (g_priority_failures.compare_exchange_weak(left, left - 1)) return BCM_E_FAIL;
  }
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.untag_prio = priority;
    return BCM_E_NONE;
  });
}

int bcm_port_untagged_priority_get(int unit, bcm_port_t port, int* priority) {
  if (priority == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *priority = p.untag_prio;
    return BCM_E_NONE;
  });
}

int bcm_port_discard_set(int unit, bcm_port_t port, int mode) {
  if (mode < BCM_PORT_DISCARD_NONE || mode > BCM_PORT_DISCARD_TAG) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.discard = mode;
    return BCM_E_NONE;
  });
}

int bcm_port_discard_get(int unit, bcm_port_t port, int* mode) {
  if (mode == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *mode = p.discard;
    return BCM_E_NONE;
  });
}

int bcm_port_learn_set(int unit, bcm_port_t port, uint32_t flags) {
  if ((flags & ~uint32_t{0xf}) != 0) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.learn = flags;
    return BCM_E_NONE;
  });
}

int bcm_port_learn_get(int unit, bcm_port_t port, uint32_t* flags) {
  if (flags == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *flags = p.learn;
    return BCM_E_NONE;
  });
}

int bcm_port_vlan_member_set(int unit, bcm_port_t port, uint32_t flags) {
  if ((flags & ~uint32_t{BCM_PORT_VLAN_MEMBER_INGRESS | BCM_PORT_VLAN_MEMBER_EGRESS}) != 0) {
    return BCM_E_PARAM;
  }
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    a.chip.vlan_member_flags = flags;
    return BCM_E_NONE;
  });
}

int bcm_port_vlan_member_get(int unit, bcm_port_t port, uint32_t* flags) {
  if (flags == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    *flags = a.chip.vlan_member_flags;
    return BCM_E_NONE;
  });
}

int bcm_port_ifilter_set(int unit, bcm_port_t port, int) {
  if (int rv = kit::check_port(unit, port); rv != BCM_E_NONE) return rv;
  return BCM_E_UNAVAIL;
}

int bcm_port_ifilter_get(int unit, bcm_port_t port, int*) {
  if (int rv = kit::check_port(unit, port); rv != BCM_E_NONE) return rv;
  return BCM_E_UNAVAIL;
}

int bcm_port_dscp_map_mode_set(int unit, bcm_port_t port, int mode) {
  if (mode < BCM_PORT_DSCP_MAP_NONE || mode > BCM_PORT_DSCP_MAP_ALL) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    p.dscp_mode = mode;
    return BCM_E_NONE;
  });
}

int bcm_port_dscp_map_mode_get(int unit, bcm_port_t port, int* mode) {
  if (mode == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *mode = p.dscp_mode;
    return BCM_E_NONE;
  });
}

int bcm_port_dscp_map_set(int unit, bcm_port_t port, int srccp, int mapcp, int prio) {
  if (srccp < 0 || srccp > 63 || mapcp < 0 || mapcp > 63 || prio < 0 || prio > 7) return BCM_E_PARAM;
  auto set = [&](Port& p) {
    p.dscp_map[srccp] = static_cast<uint8_t>(mapcp);
    p.dscp_prio[srccp] = static_cast<uint8_t>(prio);
  };
  if (port == -1) {
    return kit::with_chip(unit, [&](ChipAccess& a) -> int {
      for (Port& p : a.chip.ports) set(p);
      return BCM_E_NONE;
    });
  }
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    set(p);
    return BCM_E_NONE;
  });
}

int bcm_port_dscp_map_get(int unit, bcm_port_t port, int srccp, int* mapcp, int* prio) {
  if (srccp < 0 || srccp > 63 || mapcp == nullptr || prio == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *mapcp = p.dscp_map[srccp];
    *prio = p.dscp_prio[srccp];
    return BCM_E_NONE;
  });
}

int bcm_port_info_get(int unit, bcm_port_t port, bcm_port_info_t* info) {
  if (info == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    *info = bcm_port_info_t{};
    fill_info(a.chip, port, BCM_PORT_ATTR_ALL_MASK, info);
    info->action_mask = BCM_PORT_ATTR_ALL_MASK;
    return BCM_E_NONE;
  });
}

int bcm_port_selective_get(int unit, bcm_port_t port, bcm_port_info_t* info) {
  if (info == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess& a, Port&) -> int {
    fill_info(a.chip, port, info->action_mask, info);
    return BCM_E_NONE;
  });
}

// ---- logical-port layer --------------------------------------------------------

#define BCMX_PORT_CALL(call) kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return call; })

int bcmx_port_enable_set(bcmx_lport_t lport, int enable) { return BCMX_PORT_CALL(bcm_port_enable_set(unit, port, enable)); }
int bcmx_port_enable_get(bcmx_lport_t lport, int* enable) { return BCMX_PORT_CALL(bcm_port_enable_get(unit, port, enable)); }
int bcmx_port_link_status_get(bcmx_lport_t lport, int* status) {
  return BCMX_PORT_CALL(bcm_port_link_status_get(unit, port, status));
}
int bcmx_port_stp_set(bcmx_lport_t lport, int state) { return BCMX_PORT_CALL(bcm_port_stp_set(unit, port, state)); }
int bcmx_port_stp_get(bcmx_lport_t lport, int* state) { return BCMX_PORT_CALL(bcm_port_stp_get(unit, port, state)); }
int bcmx_port_speed_set(bcmx_lport_t lport, int speed) { return BCMX_PORT_CALL(bcm_port_speed_set(unit, port, speed)); }
int bcmx_port_speed_get(bcmx_lport_t lport, int* speed) { return BCMX_PORT_CALL(bcm_port_speed_get(unit, port, speed)); }
int bcmx_port_speed_max(bcmx_lport_t lport, int* speed) { return BCMX_PORT_CALL(bcm_port_speed_max(unit, port, speed)); }
int bcmx_port_duplex_set(bcmx_lport_t lport, int duplex) { return BCMX_PORT_CALL(bcm_port_duplex_set(unit, port, duplex)); }
int bcmx_port_duplex_get(bcmx_lport_t lport, int* duplex) { return BCMX_PORT_CALL(bcm_port_duplex_get(unit, port, duplex)); }
int bcmx_port_autoneg_set(bcmx_lport_t lport, int autoneg) {
  return BCMX_PORT_CALL(bcm_port_autoneg_set(unit, port, autoneg));
}
int bcmx_port_autoneg_get(bcmx_lport_t lport, int* autoneg) {
  return BCMX_PORT_CALL(bcm_port_autoneg_get(unit, port, autoneg));
}
int bcmx_port_advert_set(bcmx_lport_t lport, uint32_t ability) {
  return BCMX_PORT_CALL(bcm_port_advert_set(unit, port, ability));
}
int bcmx_port_advert_get(bcmx_lport_t lport, uint32_t* ability) {
  return BCMX_PORT_CALL(bcm_port_advert_get(unit, port, ability));
}
int bcmx_port_ability_get(bcmx_lport_t lport, uint32_t* ability) {
  return BCMX_PORT_CALL(bcm_port_ability_get(unit, port, ability));
}
int bcmx_port_pause_set(bcmx_lport_t lport, int pause_tx, int pause_rx) {
  return BCMX_PORT_CALL(bcm_port_pause_set(unit, port, pause_tx, pause_rx));
}
int bcmx_port_pause_get(bcmx_lport_t lport, int* pause_tx, int* pause_rx) {
  return BCMX_PORT_CALL(bcm_port_pause_get(unit, port, pause_tx, pause_rx));
}
int bcmx_port_mdix_set(bcmx_lport_t lport, int mode) { return BCMX_PORT_CALL(bcm_port_mdix_set(unit, port, mode)); }
int bcmx_port_mdix_get(bcmx_lport_t lport, int* mode) { return BCMX_PORT_CALL(bcm_port_mdix_get(unit, port, mode)); }
int bcmx_port_mdix_status_get(bcmx_lport_t lport, int* status) {
  return BCMX_PORT_CALL(bcm_port_mdix_status_get(unit, port, status));
}
int bcmx_port_medium_get(bcmx_lport_t lport, int* medium) {
  return BCMX_PORT_CALL(bcm_port_medium_get(unit, port, medium));
}
int bcmx_port_medium_config_set(bcmx_lport_t lport, int medium, const bcm_phy_config_t* config) {
  return BCMX_PORT_CALL(bcm_port_medium_config_set(unit, port, medium, config));
}
int bcmx_port_medium_config_get(bcmx_lport_t lport, int medium, bcm_phy_config_t* config) {
  return BCMX_PORT_CALL(bcm_port_medium_config_get(unit, port, medium, config));
}
int bcmx_port_frame_max_set(bcmx_lport_t lport, int size) {
  return BCMX_PORT_CALL(bcm_port_frame_max_set(unit, port, size));
}
int bcmx_port_frame_max_get(bcmx_lport_t lport, int* size) {
  return BCMX_PORT_CALL(bcm_port_frame_max_get(unit, port, size));
}
int bcmx_port_untagged_vlan_set(bcmx_lport_t lport, bcm_vlan_t vid) {
  return BCMX_PORT_CALL(bcm_port_untagged_vlan_set(unit, port, vid));
}
int bcmx_port_untagged_vlan_get(bcmx_lport_t lport, bcm_vlan_t* vid) {
  return BCMX_PORT_CALL(bcm_port_untagged_vlan_get(unit, port, vid));
}
int bcmx_port_untagged_priority_set(bcmx_lport_t lport, int priority) {
  return BCMX_PORT_CALL(bcm_port_untagged_priority_set(unit, port, priority));
}
int bcmx_port_untagged_priority_get(bcmx_lport_t lport, int* priority) {
  return BCMX_PORT_CALL(bcm_port_untagged_priority_get(unit, port, priority));
}
int bcmx_port_discard_set(bcmx_lport_t lport, int mode) { return BCMX_PORT_CALL(bcm_port_discard_set(unit, port, mode)); }
int bcmx_port_discard_get(bcmx_lport_t lport, int* mode) { return BCMX_PORT_CALL(bcm_port_discard_get(unit, port, mode)); }
int bcmx_port_learn_set(bcmx_lport_t lport, uint32_t flags) { return BCMX_PORT_CALL(bcm_port_learn_set(unit, port, flags)); }
int bcmx_port_learn_get(bcmx_lport_t lport, uint32_t* flags) { return BCMX_PORT_CALL(bcm_port_learn_get(unit, port, flags)); }
int bcmx_port_vlan_member_set(bcmx_lport_t lport, uint32_t flags) {
  return BCMX_PORT_CALL(bcm_port_vlan_member_set(unit, port, flags));
}
int bcmx_port_vlan_member_get(bcmx_lport_t lport, uint32_t* flags) {
  return BCMX_PORT_CALL(bcm_port_vlan_member_get(unit, port, flags));
}
int bcmx_port_ifilter_set(bcmx_lport_t lport, int mode) { return BCMX_PORT_CALL(bcm_port_ifilter_set(unit, port, mode)); }
int bcmx_port_ifilter_get(bcmx_lport_t lport, int* mode) { return BCMX_PORT_CALL(bcm_port_ifilter_get(unit, port, mode)); }
int bcmx_port_dscp_map_mode_set(bcmx_lport_t lport, int mode) {
  return BCMX_PORT_CALL(bcm_port_dscp_map_mode_set(unit, port, mode));
}
int bcmx_port_dscp_map_mode_get(bcmx_lport_t lport, int* mode) {
  return BCMX_PORT_CALL(bcm_port_dscp_map_mode_get(unit, port, mode));
}
int bcmx_port_dscp_map_set(bcmx_lport_t lport, int srccp, int mapcp, int prio) {
  if (lport == BCMX_LPORT_ALL) return bcm_port_dscp_map_set(kit::kBcmxUnit, -1, srccp, mapcp, prio);
  return BCMX_PORT_CALL(bcm_port_dscp_map_set(unit, port, srccp, mapcp, prio));
}
int bcmx_port_dscp_map_get(bcmx_lport_t lport, int srccp, int* mapcp, int* prio) {
  return BCMX_PORT_CALL(bcm_port_dscp_map_get(unit, port, srccp, mapcp, prio));
}
int bcmx_port_info_get(bcmx_lport_t lport, bcm_port_info_t* info) {
  return BCMX_PORT_CALL(bcm_port_info_get(unit, port, info));
}
int bcmx_port_selective_get(bcmx_lport_t lport, bcm_port_info_t* info) {
  return BCMX_PORT_CALL(bcm_port_selective_get(unit, port, info));
}
