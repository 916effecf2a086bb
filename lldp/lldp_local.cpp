// What the switch says about itself in its LLDPDUs, and the statistics.
#include <cstdio>
#include <cstring>

#include "core/ports/board.h"
#include "core/system/build_info.h"
#include "core/system/system_name.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_seams.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"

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
  g_lldp.ops.switch_mac(g_lldp.ops.ctx, out->chassis_id);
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
  g_lldp.ops.port_mac(g_lldp.ops.ctx, port, out->port_id);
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
  uint8_t ip[4] = {};
  if (int rc = g_lldp.ops.mgmt_ipv4(g_lldp.ops.ctx, ip); rc != 0) return rc;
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
  LldpPortPhy phy{};
  if (int rc = g_lldp.ops.port_phy(g_lldp.ops.ctx, port, &phy); rc != 0) return rc;
  out->autoneg = 0x01;
  if (phy.autoneg_enabled != 0) out->autoneg |= 0x02;
  out->pmd_advertised = phy.pmd_advertised;
  out->mau_type = phy.mau_type;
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
  out->max_frame_size = phy.max_frame_size;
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
