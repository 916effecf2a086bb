// QoS manager: the enhance mode (which of the DSCP, IP-precedence or
// IP-address classifications is in force), the per-port priority, the
// priorities of the 64 DSCP values and the 8 IP precedences, and the table of
// up to 128 IP-address rules. The DSCP map and the port priority register are
// programmed into the chip; the IP-address rules go to the field processor,
// which this chip lacks: they are kept, listed and saved, and match nothing.
//
// Most calls answer 1 for success and 0 for failure. No lock: the callers
// (web, command line, configuration load) make one change at a time.
#pragma once

#include <cstdint>

inline constexpr uint32_t kQosModeDisabled = 0;
inline constexpr uint32_t kQosModeDscp = 1;
inline constexpr uint32_t kQosModeTos = 2;
inline constexpr uint32_t kQosModeIp = 3;
inline constexpr uint32_t kQosIpEntries = 128;
inline constexpr uint32_t kQosPorts = 128;

struct qosmgr_ip_entry {
  uint8_t ip[4];    // network byte order
  uint8_t mask[4];  // network byte order
  uint32_t priority;
};

int qosmgr_init();
int qosmgr_mode_get(uint32_t* out);
int qosmgr_mode_set(uint32_t mode);
// 1; 0 for a bad index, a port without logical port or a negative priority;
// -18 invalid logical port; else the driver's negative code.
int qos_port_mod_priority_by_index(uint32_t index, int32_t priority);
int qosmgr_port_priority_get_by_index(uint32_t index, uint32_t* out);
int qosmgr_dscp_base_set_by_index(uint32_t dscp, uint32_t priority);
// Stored 0..3 read as themselves, 4-5 as 2, 6-7 as 3; above 7: 0.
int qosmgr_dscp_base_get_by_index(uint32_t dscp, uint32_t* out);
int qosmgr_tos_base_set_by_index(uint32_t precedence, uint32_t priority);
int qosmgr_tos_base_get_by_index(uint32_t precedence, uint32_t* out);
uint32_t qosmgr_ip_base_cnt_get();
int qosmgr_ip_base_full();
int qosmgr_ip_base_find(const uint8_t ip[4], const uint8_t mask[4]);
// Index of the new entry; 0 when full or the action is refused; -1 when the
// rule cannot be made (entry not added).
int qosmgr_ip_base_add(const uint8_t ip[4], const uint8_t mask[4], uint32_t priority);
int qosmgr_ip_base_get_by_index(uint32_t index, uint8_t ip[4], uint8_t mask[4], uint32_t* priority);
int qosmgr_ip_base_set_by_index(uint32_t index, uint32_t priority);
int qosmgr_ip_base_delete_by_index(uint32_t index);
