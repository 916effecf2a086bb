// Helpers shared by the bridge back end's two files (bridge and Q-bridge
// modules). Not for other callers.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "managers/l2/l2static.h"
#include "snmp/backend/snmp_bus.h"

namespace snmpapp_bridge {

inline constexpr uint32_t kDataSize = sizeof(SnmpBridgeRequest::data);

// A failed request: the value word and the first data byte zero.
inline int fail(SnmpBridgeRequest* req) {
  req->value = 0;
  req->data[0] = 0;
  return 1;
}

inline int32_t ports() { return board_info().uport_count; }
inline uint32_t list_len() { return ports() > 0 ? (static_cast<uint32_t>(ports()) + 7) / 8 : 0; }
inline bool port_ok(uint32_t p) { return p >= 1 && p <= static_cast<uint32_t>(ports()); }
// The logical port of a user port from the index field; false outside 1..N.
inline bool lport_of(uint32_t uport, int* lport) {
  return port_ok(uport) && uport_lport(static_cast<int32_t>(uport), lport);
}

// Saves one configuration item; true when it was written.
inline bool save(const char* item) { return config_save_item(item) == 1; }

inline bool is_static(const l2static_entry& e) { return (e.addr.flags & BCM_L2_STATIC) != 0; }

// The user port of an address-table entry, 0 when it has none (the CPU, a
// trunk).
inline uint32_t uport_of(const l2static_entry& e) {
  uint32_t up = 0;
  if (e.addr.lport < 0 || ulpm_to_uport(static_cast<uint32_t>(e.addr.lport), &up) != 0) return 0;
  return up;
}

// The snapshot entry of the index field.
inline bool snapshot_entry(const SnmpBridgeRequest* req, l2static_entry* out) {
  return req->index < static_cast<uint32_t>(kL2SnapshotMax) &&
         l2table_snapshot_get_by_index(static_cast<int32_t>(req->index), out) == 1;
}

// The MAC of the address in the data area (6 bytes).
inline void put_mac(SnmpBridgeRequest* req, const uint8_t* mac) {
  std::memcpy(req->data, mac, 6);
  req->value = 6;
}

// The MAC followed by the VID (host order) in the data area.
inline void put_mac_vid(SnmpBridgeRequest* req, const uint8_t* mac, uint16_t vid) {
  std::memcpy(req->data, mac, 6);
  std::memcpy(req->data + 6, &vid, sizeof vid);
  req->value = 8;
}

// An empty port list of the board's length in the cleared data area.
inline void put_empty_list(SnmpBridgeRequest* req) {
  std::memset(req->data, 0, kDataSize);
  req->value = list_len();
}

}  // namespace snmpapp_bridge
