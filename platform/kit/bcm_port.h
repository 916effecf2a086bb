// Per-port settings and status.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_types.h"

// Abilities (advertisement and local ability words).
enum : uint32_t {
  BCM_PORT_ABIL_10MB_HD = 0x001,
  BCM_PORT_ABIL_10MB_FD = 0x002,
  BCM_PORT_ABIL_100MB_HD = 0x004,
  BCM_PORT_ABIL_100MB_FD = 0x008,
  BCM_PORT_ABIL_1000MB_HD = 0x010,
  BCM_PORT_ABIL_1000MB_FD = 0x020,
  BCM_PORT_ABIL_SPEED_MASK = 0x03f,
  BCM_PORT_ABIL_PAUSE_TX = 0x400,
  BCM_PORT_ABIL_PAUSE_RX = 0x800,
  BCM_PORT_ABIL_PAUSE = 0xc00,
  BCM_PORT_ABIL_AN = 0x1000,
};

enum : int {
  BCM_PORT_DUPLEX_HALF = 0,
  BCM_PORT_DUPLEX_FULL = 1,
};

enum : int {
  BCM_PORT_LINK_STATUS_DOWN = 0,
  BCM_PORT_LINK_STATUS_UP = 1,
};

// Medium of a port (combo ports choose one).
enum : int {
  BCM_PORT_MEDIUM_NONE = 0,
  BCM_PORT_MEDIUM_COPPER = 1,
  BCM_PORT_MEDIUM_FIBER = 2,
};

enum : int {
  BCM_PORT_MDIX_AUTO = 0,
  BCM_PORT_MDIX_FORCE_AUTO = 1,
  BCM_PORT_MDIX_NORMAL = 2,
  BCM_PORT_MDIX_XOVER = 3,
};
enum : int {
  BCM_PORT_MDIX_STATUS_NORMAL = 0,
  BCM_PORT_MDIX_STATUS_XOVER = 1,
};

// Acceptable frame types (discard modes).
enum : int {
  BCM_PORT_DISCARD_NONE = 0,
  BCM_PORT_DISCARD_ALL = 1,
  BCM_PORT_DISCARD_UNTAG = 2,  // untagged and priority-tagged frames
  BCM_PORT_DISCARD_TAG = 3,
};

// Learn mode bits.
enum : uint32_t {
  BCM_PORT_LEARN_ARL = 0x1,      // learn source addresses
  BCM_PORT_LEARN_CPU = 0x2,      // copy frames with a new source to the CPU
  BCM_PORT_LEARN_FWD = 0x4,      // forward frames with a new source
  BCM_PORT_LEARN_PENDING = 0x8,
};

// VLAN membership checks (bcmx_port_vlan_member_set). On this chip the setting
// is one for the whole unit: setting it on any port sets it for all.
enum : uint32_t {
  BCM_PORT_VLAN_MEMBER_INGRESS = 0x1,  // drop frames from ports outside the VLAN
  BCM_PORT_VLAN_MEMBER_EGRESS = 0x2,
};

// DSCP mapping modes.
enum : int {
  BCM_PORT_DSCP_MAP_NONE = 0,
  BCM_PORT_DSCP_MAP_ZERO = 1,
  BCM_PORT_DSCP_MAP_ALL = 2,
};

// Attribute bits of bcm_port_info_t::action_mask.
enum : uint32_t {
  BCM_PORT_ATTR_ENABLE_MASK = 0x00000001,
  BCM_PORT_ATTR_LINKSTAT_MASK = 0x00000002,
  BCM_PORT_ATTR_AUTONEG_MASK = 0x00000004,
  BCM_PORT_ATTR_SPEED_MASK = 0x00000008,
  BCM_PORT_ATTR_DUPLEX_MASK = 0x00000010,
  BCM_PORT_ATTR_LINKSCAN_MASK = 0x00000020,
  BCM_PORT_ATTR_LEARN_MASK = 0x00000040,
  BCM_PORT_ATTR_DISCARD_MASK = 0x00000080,
  BCM_PORT_ATTR_VLANFILTER_MASK = 0x00000100,
  BCM_PORT_ATTR_UNTAG_PRI_MASK = 0x00000200,
  BCM_PORT_ATTR_UNTAG_VLAN_MASK = 0x00000400,
  BCM_PORT_ATTR_STP_STATE_MASK = 0x00000800,
  BCM_PORT_ATTR_PFM_MASK = 0x00001000,
  BCM_PORT_ATTR_LOOPBACK_MASK = 0x00002000,
  BCM_PORT_ATTR_PHY_MASTER_MASK = 0x00004000,
  BCM_PORT_ATTR_INTERFACE_MASK = 0x00008000,
  BCM_PORT_ATTR_PAUSE_TX_MASK = 0x00010000,
  BCM_PORT_ATTR_PAUSE_RX_MASK = 0x00020000,
  BCM_PORT_ATTR_PAUSE_MAC_MASK = 0x00040000,
  BCM_PORT_ATTR_LOCAL_ADVERT_MASK = 0x00080000,
  BCM_PORT_ATTR_REMOTE_ADVERT_MASK = 0x00100000,
  BCM_PORT_ATTR_ENCAP_MASK = 0x00200000,
  BCM_PORT_ATTR_RATE_MCAST_MASK = 0x00400000,
  BCM_PORT_ATTR_RATE_BCAST_MASK = 0x00800000,
  BCM_PORT_ATTR_RATE_DLFBC_MASK = 0x01000000,
  BCM_PORT_ATTR_SPEED_MAX_MASK = 0x02000000,
  BCM_PORT_ATTR_ABILITY_MASK = 0x04000000,
  BCM_PORT_ATTR_FRAME_MAX_MASK = 0x08000000,
  BCM_PORT_ATTR_MDIX_MASK = 0x10000000,
  BCM_PORT_ATTR_MDIX_STATUS_MASK = 0x20000000,
  BCM_PORT_ATTR_MEDIUM_MASK = 0x40000000,
  BCM_PORT_ATTR_ALL_MASK = 0xffffffff,
};

// Everything about one port. bcmx_port_info_get fills every field;
// bcmx_port_selective_get only those that action_mask names.
struct bcm_port_info_t {
  int enable = 0;
  int linkstatus = 0;        // BCM_PORT_LINK_STATUS_*
  int autoneg = 0;
  int speed = 0;             // Mb/s (the port's mode, also while the link is down)
  int duplex = 0;            // BCM_PORT_DUPLEX_*
  int linkscan = 0;
  uint32_t learn = 0;        // BCM_PORT_LEARN_*
  int discard = 0;           // BCM_PORT_DISCARD_*
  uint32_t vlanfilter = 0;   // BCM_PORT_VLAN_MEMBER_*
  int untagged_priority = 0;
  bcm_vlan_t untagged_vlan = 0;
  int stp_state = 0;         // BCM_STG_STP_*, in the default STG
  int pfm = 0;
  int loopback = 0;
  int phy_master = 0;
  int interface = 0;
  int pause_tx = 0;
  int pause_rx = 0;
  int encap_mode = 0;
  uint32_t local_advert = 0;   // BCM_PORT_ABIL_*
  uint32_t remote_advert = 0;
  int mcast_limit = 0;
  int mcast_limit_enable = 0;
  int bcast_limit = 0;
  int bcast_limit_enable = 0;
  int dlfbc_limit = 0;
  int dlfbc_limit_enable = 0;
  int speed_max = 0;
  uint32_t ability = 0;        // what the port can do
  int frame_max = 0;
  int mdix = 0;                // BCM_PORT_MDIX_*
  int mdix_status = 0;
  int medium = 0;              // BCM_PORT_MEDIUM_*
  uint32_t action_mask = 0;    // BCM_PORT_ATTR_* for the selective read
};

// Configuration of one medium of a port: eight 32-bit words.
struct bcm_phy_config_t {
  int enable = 1;
  int preferred = 0;
  int autoneg_enable = 1;
  uint32_t autoneg_advert = 0;
  int force_speed = 0;   // Mb/s
  int force_duplex = 0;  // BCM_PORT_DUPLEX_*
  int master = 0;
  int mdix = 0;
};

// ---- unit level -----------------------------------------------------------
// Codes: BCM_E_NONE, BCM_E_UNIT, BCM_E_PORT (no such port), BCM_E_PARAM
// (null pointer or a value the port cannot take).
int bcm_port_enable_set(int unit, bcm_port_t port, int enable);
int bcm_port_enable_get(int unit, bcm_port_t port, int* enable);
int bcm_port_link_status_get(int unit, bcm_port_t port, int* status);
int bcm_port_stp_set(int unit, bcm_port_t port, int state);
int bcm_port_stp_get(int unit, bcm_port_t port, int* state);
int bcm_port_speed_set(int unit, bcm_port_t port, int speed);
int bcm_port_speed_get(int unit, bcm_port_t port, int* speed);
int bcm_port_speed_max(int unit, bcm_port_t port, int* speed);
int bcm_port_duplex_set(int unit, bcm_port_t port, int duplex);
int bcm_port_duplex_get(int unit, bcm_port_t port, int* duplex);
int bcm_port_autoneg_set(int unit, bcm_port_t port, int autoneg);
int bcm_port_autoneg_get(int unit, bcm_port_t port, int* autoneg);
int bcm_port_advert_set(int unit, bcm_port_t port, uint32_t ability);
int bcm_port_advert_get(int unit, bcm_port_t port, uint32_t* ability);
int bcm_port_ability_get(int unit, bcm_port_t port, uint32_t* ability);
int bcm_port_pause_set(int unit, bcm_port_t port, int pause_tx, int pause_rx);
int bcm_port_pause_get(int unit, bcm_port_t port, int* pause_tx, int* pause_rx);
int bcm_port_mdix_set(int unit, bcm_port_t port, int mode);
int bcm_port_mdix_get(int unit, bcm_port_t port, int* mode);
int bcm_port_mdix_status_get(int unit, bcm_port_t port, int* status);
int bcm_port_medium_get(int unit, bcm_port_t port, int* medium);
int bcm_port_medium_config_set(int unit, bcm_port_t port, int medium, const bcm_phy_config_t* config);
int bcm_port_medium_config_get(int unit, bcm_port_t port, int medium, bcm_phy_config_t* config);
int bcm_port_frame_max_set(int unit, bcm_port_t port, int size);
int bcm_port_frame_max_get(int unit, bcm_port_t port, int* size);
int bcm_port_untagged_vlan_set(int unit, bcm_port_t port, bcm_vlan_t vid);
int bcm_port_untagged_vlan_get(int unit, bcm_port_t port, bcm_vlan_t* vid);
int bcm_port_untagged_priority_set(int unit, bcm_port_t port, int priority);
// Failure injection (tests, the control socket): the next `count` sets of
// a port's untagged priority fail with BCM_E_FAIL and change nothing, as a
// chip that stops answering would; 0 clears.
void bcm_port_fail_next_priority_set(int count);
int bcm_port_priority_set_failures_left();
int bcm_port_untagged_priority_get(int unit, bcm_port_t port, int* priority);
int bcm_port_discard_set(int unit, bcm_port_t port, int mode);
int bcm_port_discard_get(int unit, bcm_port_t port, int* mode);
int bcm_port_learn_set(int unit, bcm_port_t port, uint32_t flags);
int bcm_port_learn_get(int unit, bcm_port_t port, uint32_t* flags);
int bcm_port_vlan_member_set(int unit, bcm_port_t port, uint32_t flags);
int bcm_port_vlan_member_get(int unit, bcm_port_t port, uint32_t* flags);
// Port ingress filtering is not available on this chip: BCM_E_UNAVAIL.
int bcm_port_ifilter_set(int unit, bcm_port_t port, int mode);
int bcm_port_ifilter_get(int unit, bcm_port_t port, int* mode);
int bcm_port_dscp_map_mode_set(int unit, bcm_port_t port, int mode);
int bcm_port_dscp_map_mode_get(int unit, bcm_port_t port, int* mode);
// port -1: every port. srccp 0..63, mapcp 0..63, prio 0..7.
int bcm_port_dscp_map_set(int unit, bcm_port_t port, int srccp, int mapcp, int prio);
int bcm_port_dscp_map_get(int unit, bcm_port_t port, int srccp, int* mapcp, int* prio);
int bcm_port_info_get(int unit, bcm_port_t port, bcm_port_info_t* info);
int bcm_port_selective_get(int unit, bcm_port_t port, bcm_port_info_t* info);

// ---- logical-port layer ---------------------------------------------------
// Same meaning as the unit-level calls; BCM_E_PORT for an invalid logical port.
int bcmx_port_enable_set(bcmx_lport_t lport, int enable);
int bcmx_port_enable_get(bcmx_lport_t lport, int* enable);
int bcmx_port_link_status_get(bcmx_lport_t lport, int* status);
int bcmx_port_stp_set(bcmx_lport_t lport, int state);
int bcmx_port_stp_get(bcmx_lport_t lport, int* state);
int bcmx_port_speed_set(bcmx_lport_t lport, int speed);
int bcmx_port_speed_get(bcmx_lport_t lport, int* speed);
int bcmx_port_speed_max(bcmx_lport_t lport, int* speed);
int bcmx_port_duplex_set(bcmx_lport_t lport, int duplex);
int bcmx_port_duplex_get(bcmx_lport_t lport, int* duplex);
int bcmx_port_autoneg_set(bcmx_lport_t lport, int autoneg);
int bcmx_port_autoneg_get(bcmx_lport_t lport, int* autoneg);
int bcmx_port_advert_set(bcmx_lport_t lport, uint32_t ability);
int bcmx_port_advert_get(bcmx_lport_t lport, uint32_t* ability);
int bcmx_port_ability_get(bcmx_lport_t lport, uint32_t* ability);
int bcmx_port_pause_set(bcmx_lport_t lport, int pause_tx, int pause_rx);
int bcmx_port_pause_get(bcmx_lport_t lport, int* pause_tx, int* pause_rx);
int bcmx_port_mdix_set(bcmx_lport_t lport, int mode);
int bcmx_port_mdix_get(bcmx_lport_t lport, int* mode);
int bcmx_port_mdix_status_get(bcmx_lport_t lport, int* status);
int bcmx_port_medium_get(bcmx_lport_t lport, int* medium);
int bcmx_port_medium_config_set(bcmx_lport_t lport, int medium, const bcm_phy_config_t* config);
int bcmx_port_medium_config_get(bcmx_lport_t lport, int medium, bcm_phy_config_t* config);
int bcmx_port_frame_max_set(bcmx_lport_t lport, int size);
int bcmx_port_frame_max_get(bcmx_lport_t lport, int* size);
int bcmx_port_untagged_vlan_set(bcmx_lport_t lport, bcm_vlan_t vid);
int bcmx_port_untagged_vlan_get(bcmx_lport_t lport, bcm_vlan_t* vid);
int bcmx_port_untagged_priority_set(bcmx_lport_t lport, int priority);
int bcmx_port_untagged_priority_get(bcmx_lport_t lport, int* priority);
int bcmx_port_discard_set(bcmx_lport_t lport, int mode);
int bcmx_port_discard_get(bcmx_lport_t lport, int* mode);
int bcmx_port_learn_set(bcmx_lport_t lport, uint32_t flags);
int bcmx_port_learn_get(bcmx_lport_t lport, uint32_t* flags);
int bcmx_port_vlan_member_set(bcmx_lport_t lport, uint32_t flags);
int bcmx_port_vlan_member_get(bcmx_lport_t lport, uint32_t* flags);
int bcmx_port_ifilter_set(bcmx_lport_t lport, int mode);  // BCM_E_UNAVAIL
int bcmx_port_ifilter_get(bcmx_lport_t lport, int* mode); // BCM_E_UNAVAIL
int bcmx_port_dscp_map_mode_set(bcmx_lport_t lport, int mode);
int bcmx_port_dscp_map_mode_get(bcmx_lport_t lport, int* mode);
// lport BCMX_LPORT_ALL (-3): every port.
int bcmx_port_dscp_map_set(bcmx_lport_t lport, int srccp, int mapcp, int prio);
int bcmx_port_dscp_map_get(bcmx_lport_t lport, int srccp, int* mapcp, int* prio);
int bcmx_port_info_get(bcmx_lport_t lport, bcm_port_info_t* info);
int bcmx_port_selective_get(bcmx_lport_t lport, bcm_port_info_t* info);
