// Port security: each port's lock mode (0 none, 1 static lock, 2 static with
// reject, 3 dynamic lock with a learning limit, 4 dynamic with source check),
// programmed into the chip driver as a port property, and each port's list of
// secure static MAC addresses, newest first.
//
// Settings are kept for user ports 1..kPortsecPorts only, each with at most
// kPortsecAddrMax secure addresses (what the saved item holds). Front ends
// add a secure address with portsec_secmac_add, which keeps that bound, the
// chip, the port's list and the counts together, and remove one with
// portsec_secmac_remove, which keeps them together too.
#pragma once

#include <cstdint>

struct portsec_macnode {
  uint32_t lport = 0;
  uint8_t mac[6] = {};
  portsec_macnode* next = nullptr;
};

struct portsec_port {
  uint32_t present = 0;
  uint32_t mac_count = 0;
  uint32_t limit = 0;
  uint32_t mode = 0;
  portsec_macnode* macs = nullptr;
};

inline constexpr int kPortsecRecords = 128;
inline constexpr uint32_t kPortsecModeMax = 4;
inline constexpr uint32_t kPortsecLimitMax = 24;
// The user ports (1..24) whose port security is kept; the Gigabit ports
// have none.
inline constexpr int32_t kPortsecPorts = 24;
// Secure static addresses one port may hold.
inline constexpr uint32_t kPortsecAddrMax = 24;

int portsec_init();
int portsec_port_count();
// The record of a logical port, or null outside 0..127.
portsec_port* portsec_port_record(int32_t lport);
int portsec_mode_set(int32_t lport, uint32_t mode, uint32_t limit);
int portsec_mode_get(int32_t lport, uint32_t* mode, uint32_t* limit);
uint32_t portsec_secmac_total_get();
int portsec_secmac_total_set(uint32_t count);
int portsec_secmac_get_by_index(int32_t index, int32_t lport, uint32_t* lport_out, uint8_t mac[6]);
// Authorises mac on the logical port in the chip and puts it at the head of
// the port's list, counting it in the port's and the total count. Refused
// with the kit's codes: BCM_E_PORT (-18) no port record, BCM_E_EXISTS (-8)
// already secure on the port, BCM_E_CONFIG (-15) secure on another port
// (the chip keeps one entry of an address), BCM_E_FULL (-6) the port holds kPortsecAddrMax
// addresses, else the chip's refusal or BCM_E_MEMORY; a refusal changes
// nothing.
int portsec_secmac_add(int32_t lport, const uint8_t mac[6]);
// Takes a secure address of the port's list off the chip and the list and
// out of the port's and the total count. Refused with BCM_E_PORT (no port
// record), BCM_E_NOT_FOUND (-7, not in the port's list) or the chip's
// refusal; a refusal changes nothing.
int portsec_secmac_remove(int32_t lport, const uint8_t mac[6]);
int portsec_maclist_add(portsec_macnode** head, const uint8_t mac[6], portsec_macnode** node);
int portsec_maclist_remove(portsec_macnode** head, const uint8_t mac[6], portsec_macnode** node);
int portsec_maclist_find(portsec_macnode** head, const uint8_t mac[6]);
// Releases a node that portsec_maclist_remove handed out.
void portsec_macnode_free(portsec_macnode* node);
