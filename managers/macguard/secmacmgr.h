// MAC guard: up to 64 secure MAC addresses (each with its VLAN and port),
// kept as static entries of the chip's address table, and ports in a secure
// authorisation mode that pass only frames from their secure addresses. The
// manager keeps the global enable and the operator's limit; the front-ends
// compare against the limit.
//
// No lock: the web, the command line and the configuration load make one
// change at a time.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_l2.h"

inline constexpr int32_t kSecmacEntries = 64;

// An entry of the secure table: the kit's address record and a used word.
struct secmac_entry {
  bcmx_l2_addr_t addr;
  uint32_t used = 0;
};

// Port flags of a guarded port: the auth mode bit the callers pass, and what
// the manager adds to it (learning, and static-source acceptance).
inline constexpr uint32_t kSecmacGuarded = 0x4;
inline constexpr uint32_t kSecmacGuardExtra = 0x100020;
inline constexpr uint32_t kSecmacUnguarded = 0x1;

void wss_secmacmgr_enable_set(uint32_t enable);
uint32_t wss_secmacmgr_enable_get();
// 1 stored when n < 65; 0 otherwise (nothing stored).
int wss_secmacmgr_l2addr_maxnum_set(int32_t n);
int32_t wss_secmacmgr_l2addr_maxnum_get();
int32_t wss_secmacmgr_l2addr_num_get();
// 1 added; 0 for a full table, a multicast MAC or a refusal of the chip.
int wss_secmacmgr_l2addr_add(const secmac_entry* e);
// 1 removed, or no such entry; 0 when the chip refuses (entry kept).
int wss_secmacmgr_l2addr_delete(const secmac_entry* key);
int wss_secmacmgr_l2addr_get_by_index(int32_t index, secmac_entry* out);
int wss_secmacmgr_l2addr_exists(const secmac_entry* key);
// With kSecmacGuarded: the port's secure entries and learned addresses are
// removed first, and the mode gets kSecmacGuardExtra. The port's
// authorisation mode follows from this and 802.1X's (port_auth.h). 0, or the
// kit's code when it refuses the mode.
int wss_secmacmgr_port_mode_set(int32_t lport, uint32_t flags);
// MAC guard's own mode of the port, as last set (the chip's register also
// carries 802.1X's authorisation, whose authorised mode has the guard bit).
void wss_secmacmgr_port_mode_get(int32_t lport, uint32_t* flags);
void wss_secmacmgr_ports_store(const uint8_t block[64]);

// For tests: the manager's start state (disabled, empty, limit 64).
void wss_secmacmgr_reset();
