#include "managers/qos/qosmgr.h"

#include <array>

#include "core/ports/board.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_field.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx_lport.h"

namespace {

constexpr int kAllPorts = BCMX_LPORT_ALL;  // the DSCP map of every port
constexpr int kActionCosQueue = 11;

uint32_t g_mode = kQosModeDisabled;
std::array<int32_t, kQosPorts> g_port_prio{};
std::array<uint32_t, 64> g_dscp{};
std::array<uint32_t, 8> g_tos{};
std::array<qosmgr_ip_entry, kQosIpEntries> g_ip{};
uint32_t g_ip_count = 0;
std::array<uint32_t, kQosIpEntries> g_rule{};
uint32_t g_group = 0;

uint32_t n_ports() { return static_cast<uint32_t>(board_info().uport_count); }

int fold(uint32_t v, uint32_t* out) {
  if (v > 7) return 0;
  static constexpr uint32_t kFold[8] = {0, 1, 2, 3, 2, 2, 3, 3};
  *out = kFold[v];
  return 1;
}

int map_all_ports(int mode) {
  for (int32_t p = 1; p <= static_cast<int32_t>(n_ports()); ++p) {
    int lp = 0;
    if (!uport_lport(p, &lp)) return 0;
    if (bcmx_port_dscp_map_mode_set(lp, mode) != BCM_E_NONE) return 0;
  }
  return 1;
}

uint32_t host_order(const uint8_t b[4]) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// Steps 2-5 of adding a rule for entry values at index i: 1 built, 0 the
// action refused, -1 the rule not made.
int build_rule(uint32_t i, const qosmgr_ip_entry& e) {
  bcm_field_entry_t id = 0;
  if (bcmx_field_entry_create(static_cast<bcm_field_group_t>(g_group), &id) != BCM_E_NONE) return -1;
  g_rule[i] = static_cast<uint32_t>(id);
  if (bcmx_field_qualify_ip(id, host_order(e.ip), host_order(e.mask)) != BCM_E_NONE) return -1;
  int cosq = 0;
  bcmx_cosq_mapping_get(static_cast<int>(e.priority & 7), &cosq);
  if (bcmx_field_action_add(id, kActionCosQueue, static_cast<uint32_t>(cosq), 0) != BCM_E_NONE) return 0;
  if (bcmx_field_entry_install(id) != BCM_E_NONE) return -1;
  return 1;
}

bool drop_rule(uint32_t i) {
  const auto id = static_cast<bcm_field_entry_t>(g_rule[i]);
  if (bcmx_field_entry_remove(id) != BCM_E_NONE || bcmx_field_entry_destroy(id) != BCM_E_NONE) return false;
  g_rule[i] = 0;
  return true;
}

}  // namespace

int qosmgr_init() {
  g_ip = {};
  g_port_prio = {};
  g_dscp = {};
  g_rule = {};
  g_group = 0;
  g_ip_count = 0;
  g_tos = {};
  g_mode = kQosModeDisabled;
  bcm_field_qset_t qset;
  qset.w[0] |= 0x20000;
  qset.w[1] |= 0x100;
  bcm_field_group_t group = 0;
  const int rv = bcmx_field_group_create(qset, 0, &group);
  g_group = static_cast<uint32_t>(group);
  return rv == BCM_E_NONE ? 1 : 0;
}

int qosmgr_mode_get(uint32_t* out) {
  if (out == nullptr) return 0;
  *out = g_mode;
  return 1;
}

int qosmgr_mode_set(uint32_t m) {
  if (m == g_mode) return 1;
  if (m > kQosModeIp || g_mode > kQosModeIp) return 0;
  if (g_mode == kQosModeDscp || g_mode == kQosModeTos) {
    if (map_all_ports(BCM_PORT_DSCP_MAP_NONE) == 0) return 0;
    for (int d = 0; d < 64; ++d) {
      if (bcmx_port_dscp_map_set(kAllPorts, d, d, 0) != BCM_E_NONE) return 0;
    }
  }
  if ((m == kQosModeDscp || m == kQosModeTos) && map_all_ports(BCM_PORT_DSCP_MAP_ALL) == 0) return 0;
  g_mode = m;
  return 1;
}

int qos_port_mod_priority_by_index(uint32_t index, int32_t priority) {
  if (index >= n_ports() || priority < 0) return 0;
  int lp = 0;
  if (!uport_lport(static_cast<int32_t>(index + 1), &lp)) return 0;
  int unit = 0;
  bcm_port_t port = 0;
  if (bcmx_lport_to_unit_port(lp, &unit, &port) != BCM_E_NONE) return BCM_E_PORT;
  const uint32_t addr = drv_reg_addr(unit, DRV_REG_PORT_PRI_OVERRIDE, 0, 0);
  const int len = drv_reg_length_get(unit, DRV_REG_PORT_PRI_OVERRIDE);
  if (addr == 0 || len < 0) return BCM_E_NOT_FOUND;
  uint32_t reg[2] = {};
  uint32_t field[2] = {};
  int rv = drv_reg_read(unit, addr, reg, len);
  if (rv == BCM_E_NONE) rv = drv_reg_field_get(unit, DRV_REG_PORT_PRI_OVERRIDE, reg, DRV_FLD_PORT_PRI_MAP, field);
  if (rv != BCM_E_NONE) return rv;
  const uint32_t bit = 1u << (port % 32);
  if (priority > 0) field[port / 32] |= bit;
  else field[port / 32] &= ~bit;
  rv = drv_reg_field_set(unit, DRV_REG_PORT_PRI_OVERRIDE, reg, DRV_FLD_PORT_PRI_MAP, field);
  if (rv == BCM_E_NONE) rv = drv_reg_write(unit, addr, reg, len);
  if (rv != BCM_E_NONE) return rv;
  g_port_prio[index] = priority;
  return 1;
}

int qosmgr_port_priority_get_by_index(uint32_t index, uint32_t* out) {
  if (index >= n_ports() || out == nullptr) return 0;
  *out = g_port_prio[index] > 0 ? 1 : 0;
  return 1;
}

int qosmgr_dscp_base_set_by_index(uint32_t dscp, uint32_t priority) {
  if (dscp > 63) return 0;
  g_dscp[dscp] = priority;
  const int d = static_cast<int>(dscp);
  return bcmx_port_dscp_map_set(kAllPorts, d, d, static_cast<int>(priority)) == BCM_E_NONE ? 1 : 0;
}

int qosmgr_dscp_base_get_by_index(uint32_t dscp, uint32_t* out) {
  if (dscp > 63 || out == nullptr) return 0;
  return fold(g_dscp[dscp], out);
}

int qosmgr_tos_base_set_by_index(uint32_t t, uint32_t priority) {
  if (t > 7) return 0;
  g_tos[t] = priority;
  for (int d = static_cast<int>(8 * t); d < static_cast<int>(8 * t + 8); ++d) {
    if (bcmx_port_dscp_map_set(kAllPorts, d, d, static_cast<int>(priority)) != BCM_E_NONE) return 0;
  }
  return 1;
}

int qosmgr_tos_base_get_by_index(uint32_t t, uint32_t* out) {
  if (t > 7 || out == nullptr) return 0;
  return fold(g_tos[t], out);
}

uint32_t qosmgr_ip_base_cnt_get() { return g_ip_count; }

int qosmgr_ip_base_full() { return g_ip_count >= kQosIpEntries ? 1 : 0; }

int qosmgr_ip_base_find(const uint8_t ip[4], const uint8_t mask[4]) {
  for (uint32_t i = 0; i < g_ip_count; ++i) {
    bool same = true;
    for (int b = 0; b < 4; ++b) same = same && g_ip[i].ip[b] == ip[b] && g_ip[i].mask[b] == mask[b];
    if (same) return static_cast<int>(i);
  }
  return -1;
}

int qosmgr_ip_base_add(const uint8_t ip[4], const uint8_t mask[4], uint32_t priority) {
  if (g_ip_count >= kQosIpEntries) return 0;
  qosmgr_ip_entry e{};
  for (int b = 0; b < 4; ++b) {
    e.ip[b] = ip[b];
    e.mask[b] = mask[b];
  }
  e.priority = priority;
  const int rv = build_rule(g_ip_count, e);
  if (rv != 1) return rv;
  g_ip[g_ip_count] = e;
  return static_cast<int>(g_ip_count++);
}

int qosmgr_ip_base_get_by_index(uint32_t index, uint8_t ip[4], uint8_t mask[4], uint32_t* priority) {
  if (index >= g_ip_count) return 0;
  for (int b = 0; b < 4; ++b) {
    ip[b] = g_ip[index].ip[b];
    mask[b] = g_ip[index].mask[b];
  }
  *priority = g_ip[index].priority;
  return 1;
}

int qosmgr_ip_base_set_by_index(uint32_t index, uint32_t priority) {
  if (index >= g_ip_count) return 0;
  g_ip[index].priority = priority;
  if (!drop_rule(index)) return 0;
  return build_rule(index, g_ip[index]) == 1 ? 1 : 0;
}

int qosmgr_ip_base_delete_by_index(uint32_t k) {
  if (k >= g_ip_count) return 0;
  for (uint32_t i = 0; i < kQosIpEntries; ++i) {
    if (!drop_rule(i)) return 0;
  }
  for (uint32_t i = k; i + 1 < g_ip_count; ++i) g_ip[i] = g_ip[i + 1];
  --g_ip_count;
  g_ip[g_ip_count] = {};
  for (uint32_t i = 0; i < g_ip_count; ++i) {
    if (build_rule(i, g_ip[i]) != 1) return 0;
  }
  return 1;
}
