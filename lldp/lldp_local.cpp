// What the switch says about itself in its LLDPDUs, and the statistics.
#include <cstdio>
#include <cstring>

#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/system/build_info.h"
#include "core/system/system_name.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_seams.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_port.h"

namespace {

constexpr uint32_t kMaxVlans = 4096;
constexpr uint32_t kSystemOid[] = {1, 3, 6, 1, 4, 1, 2021, 10, 5};

// Engine running and a valid port: 0, else the code.
int check(uint16_t port) {
  if (g_lldp.running == 0) return -17;
  if (port >= g_lldp.port_count) return -4;
  return 0;
}
int check() { return g_lldp.running == 0 ? -17 : 0; }

const char* system_description() {
  const char* name = board_info().name;
  return name != nullptr ? name : "";
}

// The switch kit's advertisement word as ifMauAutoNegCapAdvertisedBits
// (RFC 4836; bit 0 is the most significant bit of the 16), which the 802.3
// MAC/PHY TLV carries: only what the port itself advertises.
uint16_t pmd_bits(uint32_t advert, bool fibre) {
  uint16_t bits = 0;
  if ((advert & BCM_PORT_ABIL_10MB_HD) != 0) bits |= 0x4000;   // 10BASE-T
  if ((advert & BCM_PORT_ABIL_10MB_FD) != 0) bits |= 0x2000;   // 10BASE-T FD
  if ((advert & BCM_PORT_ABIL_100MB_HD) != 0) bits |= 0x0800;  // 100BASE-TX
  if ((advert & BCM_PORT_ABIL_100MB_FD) != 0) bits |= 0x0400;  // 100BASE-TX FD
  if ((advert & BCM_PORT_ABIL_1000MB_HD) != 0) bits |= fibre ? 0x0008 : 0x0002;  // 1000BASE-X / -T
  if ((advert & BCM_PORT_ABIL_1000MB_FD) != 0) bits |= fibre ? 0x0004 : 0x0001;  // their FD
  const uint32_t pause = advert & BCM_PORT_ABIL_PAUSE;
  if (pause == BCM_PORT_ABIL_PAUSE) {
    bits |= 0x0020;  // symmetric PAUSE
  } else if (pause != 0) {
    bits |= 0x0040;  // asymmetric PAUSE
  }
  return bits;
}

// The VIDs of the VLANs the port belongs to (the one set both the count and
// the n-th lookup use).
uint32_t port_vlans(uint16_t port, uint16_t* vids) { return lldp_port_vlans(port + 1u, vids, kMaxVlans); }

}  // namespace

int FE_LLDP_GetRemoteTableStats(LldpRemoteTableStats* out) {
  if (int rc = check(); rc != 0) return rc;
  if (out == nullptr) return -4;
  LldpLock lock;
  *out = g_lldp.table_stats;
  return 0;
}

int FE_LLDP_GetPortStats(uint16_t port, LldpPortTxStats* tx, LldpPortRxStats* rx) {
  if (int rc = check(port); rc != 0) return rc;
  if (tx == nullptr && rx == nullptr) return -4;
  LldpLock lock;
  if (tx != nullptr) *tx = g_lldp.tx_stats[port];
  if (rx != nullptr) *rx = g_lldp.rx_stats[port];
  return 0;
}

int FE_LLDP_GetLocalSystemData(LldpLocalSystemData* out) {
  char name[kSysTextSize] = {};
  sysname_get_name(name);
  if (int rc = check(); rc != 0) return rc;
  if (out == nullptr) return -4;
  std::memset(out, 0, sizeof(*out));
  out->chassis_subtype = 4;
  FE_PdepGetSwitchMac(0, out->chassis_id);
  std::snprintf(out->system_name, sizeof(out->system_name), "%s", name);
  std::snprintf(out->system_desc, sizeof(out->system_desc), "%s", system_description());
  out->cap_supported = 4;
  out->cap_enabled = 4;
  return 0;
}

int FE_LLDP_GetLocalSystemPortData(uint16_t port, LldpLocalPortData* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  const uint32_t u = port + 1u;
  std::memset(out, 0, sizeof(*out));
  out->port_subtype = 3;
  FE_PdepGetPortMac(0, u, out->port_id);
  const BoardInfo& b = board_info();
  const uint32_t fast = static_cast<uint32_t>(b.uport_count) - b.gig_count;
  if (u <= fast) {
    std::snprintf(out->port_desc, sizeof(out->port_desc), "%s, Port #%u", system_description(), u);
  } else {
    std::snprintf(out->port_desc, sizeof(out->port_desc), "%s, Port #G%u", system_description(),
                  u - static_cast<uint32_t>(b.uport_count) + 2);
  }
  return 0;
}

int FE_LLDP_GetLocalManagementAddressCount(uint16_t port, uint16_t* count) {
  if (int rc = check(port); rc != 0) return rc;
  if (count == nullptr) return -4;
  *count = 1;
  return 0;
}

int FE_LLDP_GetLocalManagementAddressType(uint16_t port, uint16_t /*n*/, uint8_t* subtype, uint8_t* address) {
  if (int rc = check(port); rc != 0) return rc;
  if (subtype == nullptr || address == nullptr) return -4;
  *subtype = 1;
  NetIfConfig cfg;
  netif_get_config("eth1", &cfg, 0);
  if (cfg.state == -1) netif_get_config("eth0", &cfg, 0);
  if (cfg.state == -1) return -7;
  // Only an address the interface really holds is one a neighbour can
  // reach the switch at: none while it is unconfigured or on loopback.
  uint8_t ip[4] = {};
  if (cfg.state != NETIF_STATIC && cfg.state != NETIF_DHCP_BOUND) return -7;
  if (ip_from_string_strict(cfg.address, ip) != 0 || ip[0] == 0 || ip[0] == 127) return -7;
  std::memcpy(address, ip, 4);
  return 0;
}

int FE_LLDP_GetLocalManagementAddress(uint16_t port, uint8_t /*subtype*/, const uint8_t* address,
                                      LldpLocalManAddr* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (address == nullptr || out == nullptr) return -4;
  std::memset(out, 0, sizeof(*out));
  out->addr_string_length = 5;
  out->if_number = port + 1u;
  out->if_subtype = 2;
  size_t used = 0;
  for (uint32_t arc : kSystemOid) {
    const int n = std::snprintf(out->oid + used, sizeof(out->oid) - used, "%s%lu", used == 0 ? "" : ".",
                                static_cast<unsigned long>(arc));
    if (n < 0 || used + static_cast<size_t>(n) >= sizeof(out->oid)) break;
    used += static_cast<size_t>(n);
  }
  out->oid_length = static_cast<uint8_t>(used);
  return 0;
}

int FE_LLDP_GetLocal8021PVID(uint16_t port, uint16_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = static_cast<uint16_t>(wss_portmgr_pvid_get(port));
  return 0;
}

int FE_LLDP_GetLocal8021PPVIDCount(uint16_t port, uint16_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 0;
  return 0;
}

int FE_LLDP_GetLocal8021PPVID(uint16_t port, uint16_t /*n*/, uint16_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 1;
  return 0;
}

int FE_LLDP_GetLocal8021PPVIDData(uint16_t port, uint16_t /*ppvid*/, uint32_t* supported, uint32_t* enabled) {
  if (int rc = check(port); rc != 0) return rc;
  if (supported == nullptr || enabled == nullptr) return -4;
  *supported = 0;
  *enabled = 0;
  return 0;
}

int FE_LLDP_GetLocal8021VlansCount(uint16_t port, uint16_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = static_cast<uint16_t>(port_vlans(port, nullptr));
  return 0;
}

int FE_LLDP_GetLocal8021Vlans(uint16_t port, uint16_t n, uint16_t* vid) {
  if (int rc = check(port); rc != 0) return rc;
  if (vid == nullptr) return -4;
  static thread_local uint16_t vids[kMaxVlans];
  const uint32_t count = port_vlans(port, vids);
  if (n < count && n < kMaxVlans) *vid = vids[n];
  return 0;
}

int FE_LLDP_GetLocal8021VlanData(uint16_t port, uint16_t vid, char* name) {
  if (int rc = check(port); rc != 0) return rc;
  if (name == nullptr) return -4;
  std::snprintf(name, kLldpVlanNameSize, "VLAN %d", vid);
  return 0;
}

int FE_LLDP_GetLocal8021NumOfProtocols(uint16_t port, uint16_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 0;
  return 0;
}

int FE_LLDP_GetLocal8021ProtocolID(uint16_t port, uint16_t /*n*/, uint8_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  std::memset(out, 0, 256);
  out[0] = 4;
  std::memcpy(out + 1, "RSTP", 4);
  return 0;
}

int FE_LLDP_GetLocal8023Data(uint16_t port, Lldp8023Data* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  uint32_t lport = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0) return -18;
  int on = 0;
  out->autoneg = 0x01;
  if (bcmx_port_autoneg_get(lport, &on) == 0 && on != 0) out->autoneg |= 0x02;
  uint32_t advert = 0;
  if (bcmx_port_advert_get(lport, &advert) == 0) {
    int medium = 0;
    const bool fibre = bcmx_port_medium_get(lport, &medium) == 0 && medium == BCM_PORT_MEDIUM_FIBER;
    out->pmd_advertised = pmd_bits(advert, fibre);
  }
  out->mau_type = 0;
  int link = 0;
  if (bcmx_port_link_status_get(lport, &link) == 0 && link == 1) {
    int speed = 0;
    int duplex = 0;
    const bool known = bcmx_port_speed_get(lport, &speed) == 0 && bcmx_port_duplex_get(lport, &duplex) == 0;
    if (known) {
      const bool full = duplex == 1;
      if (speed == 1000) {
        int medium = 0;
        const bool copper = bcmx_port_medium_get(lport, &medium) == 0 && medium == 1;
        out->mau_type = copper ? (full ? 30 : 29) : (full ? 22 : 21);
      } else if (speed == 10) {
        out->mau_type = full ? 11 : 10;
      } else {
        out->mau_type = full ? 16 : 15;
      }
    }
  }
  out->mdi_power_support = 0;
  out->pse_power_pair = 0;
  out->power_class = 0;
  out->agg_status = 0x01;
  uint16_t key = 0;
  if (lldp_lacp_admin_key(port, &key) == 0) {
    out->agg_port_id = key;
    out->agg_status |= 0x02;
  } else {
    const int32_t trunk = trunkmgr_trunk_of_port(port + 1);
    if (trunk < 0) {
      out->agg_port_id = 0;
    } else {
      out->agg_port_id = static_cast<uint32_t>(trunk) + 1;
      out->agg_status |= 0x02;
    }
  }
  int frame_max = 0;
  out->max_frame_size = bcmx_port_frame_max_get(lport, &frame_max) == 0 ? static_cast<uint16_t>(frame_max) : 0;
  return 0;
}

int FE_LLDP_GetLocalMEDCap(uint16_t* out) {
  if (int rc = check(); rc != 0) return rc;
  if (out == nullptr) return -4;
  // TIA-1057 10.2.2.3: LLDP-MED capabilities, network policy, location
  // identification and inventory; the switch has no power via MDI.
  *out = 0x0027;
  return 0;
}

int FE_LLDP_GetLocalMedNetPolicyCount(uint16_t port, uint16_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 0;
  return 0;
}

int FE_LLDP_GetLocalMEDNetPolicyApplicationType(uint16_t port, uint16_t /*n*/, uint8_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 0;
  return 0;
}

int FE_LLDP_GetLocalMEDPolicy(uint16_t port, uint8_t /*app_type*/, LldpMedNetworkPolicy* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = LldpMedNetworkPolicy{0, 0, 1, 0, 0};
  return 0;
}

int FE_LLDP_GetLocalMEDLocationSubType(uint16_t port, uint32_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 2;
  return 0;
}

int FE_LLDP_GetLocalMEDLocation(uint16_t port, uint32_t format, uint8_t* out) {
  if (int rc = check(port); rc != 0) return rc;
  if (out == nullptr) return -4;
  std::memset(out, 0, 16);
  // A civic address: its LCI length counts the 5 octets that follow (what,
  // country code and one empty element), so that peers can parse it.
  if (format == 2) out[0] = 5;
  return 0;
}

int FE_LLDP_GetLocalMEDInventory(LldpMedInventory* out) {
  if (int rc = check(); rc != 0) return rc;
  if (out == nullptr) return -4;
  std::memset(out, 0, sizeof(*out));
  std::snprintf(out->hw_rev, sizeof(out->hw_rev), "HW Rev");
  std::snprintf(out->fw_rev, sizeof(out->fw_rev), "%s", build_info.firmware_version);
  std::snprintf(out->sw_rev, sizeof(out->sw_rev), "SW Rev");
  std::snprintf(out->serial, sizeof(out->serial), "Serial No");
  std::snprintf(out->manufacturer, sizeof(out->manufacturer), "Broadcom");
  std::snprintf(out->model, sizeof(out->model), "%s", system_description());
  std::snprintf(out->asset_id, sizeof(out->asset_id), "Asset ID");
  return 0;
}

int FE_LLDP_GetLocalMEDPoEDeviceType(uint32_t* out) {
  if (int rc = check(); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 1;
  return 0;
}

int FE_LLDP_GetLocalMEDPoEPSE(uint16_t port, uint16_t* power, uint32_t* priority) {
  if (int rc = check(port); rc != 0) return rc;
  if (power == nullptr || priority == nullptr) return -4;
  *power = 0;
  *priority = 1;
  return 0;
}

int FE_LLDP_GetLocalMEDPoEPSEPowerSource(uint32_t* out) {
  if (int rc = check(); rc != 0) return rc;
  if (out == nullptr) return -4;
  *out = 1;
  return 0;
}

int FE_LLDP_GetLocalMEDPoEPD(uint16_t* power, uint32_t* source, uint32_t* priority) {
  if (int rc = check(); rc != 0) return rc;
  if (power == nullptr || source == nullptr || priority == nullptr) return -4;
  *power = 0;
  *source = 1;
  *priority = 1;
  return 0;
}
