#include "managers/portsec/portsec.h"

#include <array>
#include <cstring>
#include <new>

#include "core/ports/board.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcmx_lport.h"

namespace {

struct Block {
  uint32_t word = 0;
  std::array<portsec_port, kPortsecRecords> ports{};
  uint32_t total = 0;
};
Block g_block;

void free_list(portsec_macnode* n) {
  while (n != nullptr) {
    portsec_macnode* next = n->next;
    delete n;
    n = next;
  }
}

}  // namespace

int portsec_init() {
  for (portsec_port& p : g_block.ports) free_list(p.macs);
  g_block = Block{};
  g_block.word = 1;
  const int n = portsec_port_count();
  for (int i = 0; i < n && i < kPortsecRecords; ++i) g_block.ports[static_cast<size_t>(i)].present = 1;
  return 0;
}

int portsec_port_count() {
  int count = 0;
  const int32_t last = board_info().uport_count;
  // The unit's record is read once for all its ports, not once per port.
  int info_unit = -1;
  bcm_unit_info_t info;
  for (bcmx_lport_t lp = bcmx_lport_first(); lp != BCMX_LPORT_INVALID; lp = bcmx_lport_next(lp)) {
    int unit = 0;
    bcm_port_t port = 0;
    if (bcmx_lport_to_unit_port(lp, &unit, &port) != BCM_E_NONE) continue;
    if (unit != info_unit) {
      if (bcm_unit_info_get(unit, &info) != BCM_E_NONE) continue;
      info_unit = unit;
    }
    if (port > last || port >= BCM_UNIT_PORTS || !BCM_PBMP_MEMBER(info.port_pbmp, port)) continue;
    if (BCM_PBMP_MEMBER(info.cpu_pbmp, port) || (info.port_flags[port] & 0x60) != 0) continue;
    ++count;
  }
  return count;
}

portsec_port* portsec_port_record(int32_t lport) {
  if (lport < 0 || lport >= kPortsecRecords) return nullptr;
  return &g_block.ports[static_cast<size_t>(lport)];
}

int portsec_mode_set(int32_t lport, uint32_t mode, uint32_t limit) {
  portsec_port* rec = portsec_port_record(lport);
  if (rec == nullptr || mode > kPortsecModeMax || (mode == 3 && limit > kPortsecLimitMax)) return -4;
  const uint32_t prop = DRV_PORT_PROP_SEC_MAC_MODE_NONE + mode;
  const uint32_t value = mode == 3 ? limit : 0;
  // The port belongs to one unit: only that unit's driver holds it.
  int unit = 0;
  bcm_port_t port = 0;
  if (bcmx_lport_to_unit_port(lport, &unit, &port) != BCM_E_NONE) return BCM_E_PORT;
  bcm_pbmp_t pbmp;
  BCM_PBMP_PORT_ADD(pbmp, port);
  const int rc = drv_port_set(unit, pbmp, prop, value);
  if (rc < 0) return rc;
  rec->limit = limit;
  rec->mode = mode;
  return 0;
}

int portsec_mode_get(int32_t lport, uint32_t* mode, uint32_t* limit) {
  const portsec_port* rec = portsec_port_record(lport);
  if (rec == nullptr) return -4;
  if (mode != nullptr) *mode = rec->mode;
  if (limit != nullptr) *limit = rec->mode == 3 ? rec->limit : 0;
  return 0;
}

uint32_t portsec_secmac_total_get() { return g_block.total; }

int portsec_secmac_total_set(uint32_t count) {
  g_block.total = count;
  return 1;
}

int portsec_secmac_get_by_index(int32_t index, int32_t lport, uint32_t* lport_out, uint8_t mac[6]) {
  if (index < 0) return 0;
  const portsec_macnode* n = nullptr;
  uint32_t k = static_cast<uint32_t>(index);
  if (lport == -1) {
    if (k >= g_block.total) return 0;
    for (const portsec_port& p : g_block.ports) {
      if (k < p.mac_count) {
        n = p.macs;
        break;
      }
      k -= p.mac_count;
    }
  } else {
    const portsec_port* rec = portsec_port_record(lport);
    if (rec == nullptr || k >= rec->mac_count) return 0;
    n = rec->macs;
  }
  for (; n != nullptr && k > 0; --k) n = n->next;
  // The counts are the callers'; a list shorter than its count ends the walk.
  if (n == nullptr) return 0;
  if (lport_out != nullptr) *lport_out = n->lport;
  if (mac != nullptr) std::memcpy(mac, n->mac, 6);
  return 1;
}

int portsec_secmac_add(int32_t lport, const uint8_t mac[6]) {
  portsec_port* rec = portsec_port_record(lport);
  if (rec == nullptr || mac == nullptr) return BCM_E_PORT;
  if (portsec_maclist_find(&rec->macs, mac) == 1) return BCM_E_EXISTS;
  // The chip keeps one entry of an address: on a second port it would
  // move there while the first port's list still named it.
  for (portsec_port& other : g_block.ports) {
    if (&other != rec && portsec_maclist_find(&other.macs, mac) == 1) return BCM_E_CONFIG;
  }
  // More than the saved item keeps would be lost at the next restart.
  if (rec->mac_count >= kPortsecAddrMax) return BCM_E_FULL;
  if (const int rc = bcmx_auth_mac_add(lport, mac); rc != BCM_E_NONE) return rc;
  portsec_macnode* node = nullptr;
  if (const int rc = portsec_maclist_add(&rec->macs, mac, &node); rc != 0) {
    bcmx_auth_mac_delete(lport, mac);
    return rc == -2 ? BCM_E_MEMORY : BCM_E_FAIL;
  }
  node->lport = static_cast<uint32_t>(lport);
  ++rec->mac_count;
  ++g_block.total;
  return BCM_E_NONE;
}

int portsec_secmac_remove(int32_t lport, const uint8_t mac[6]) {
  portsec_port* rec = portsec_port_record(lport);
  if (rec == nullptr || mac == nullptr) return BCM_E_PORT;
  if (portsec_maclist_find(&rec->macs, mac) != 1) return BCM_E_NOT_FOUND;
  if (const int rc = bcmx_auth_mac_delete(lport, mac); rc != BCM_E_NONE && rc != BCM_E_NOT_FOUND) return rc;
  portsec_macnode* node = nullptr;
  if (portsec_maclist_remove(&rec->macs, mac, &node) == 0) portsec_macnode_free(node);
  if (rec->mac_count > 0) --rec->mac_count;
  if (g_block.total > 0) --g_block.total;
  return BCM_E_NONE;
}

int portsec_maclist_add(portsec_macnode** head, const uint8_t mac[6], portsec_macnode** node) {
  if (head == nullptr || mac == nullptr) return -4;
  if (portsec_maclist_find(head, mac) == 1) return -8;
  auto* n = new (std::nothrow) portsec_macnode{};
  if (n == nullptr) return -2;
  std::memcpy(n->mac, mac, 6);
  n->next = *head;
  *head = n;
  if (node != nullptr) *node = n;
  return 0;
}

int portsec_maclist_remove(portsec_macnode** head, const uint8_t mac[6], portsec_macnode** node) {
  if (head == nullptr || mac == nullptr) return -7;
  for (portsec_macnode** link = head; *link != nullptr; link = &(*link)->next) {
    if (std::memcmp((*link)->mac, mac, 6) != 0) continue;
    portsec_macnode* n = *link;
    *link = n->next;
    n->next = nullptr;
    if (node != nullptr) *node = n;
    return 0;
  }
  return -7;
}

int portsec_maclist_find(portsec_macnode** head, const uint8_t mac[6]) {
  if (head == nullptr || mac == nullptr) return 0;
  for (const portsec_macnode* n = *head; n != nullptr; n = n->next) {
    if (std::memcmp(n->mac, mac, 6) == 0) return 1;
  }
  return 0;
}

void portsec_macnode_free(portsec_macnode* node) { delete node; }
