// The management network device "eth1": the switch's own IP traffic travels
// as packets of the switch kit. Frames the chip hands to the CPU reach the
// stack through the receive hook "ECOSEND"; frames the stack sends leave
// through the kit, tagged with the VLAN in which their destination was last
// heard (or the management VLAN for group addresses).
#pragma once

#include <array>
#include <cstdint>

#include "platform/kit/bcm_l2.h"
#include "platform/kit/pkt.h"

inline constexpr const char* kMgmtIfDevName = "dev_end0";
inline constexpr const char* kMgmtIfName = "eth1";
// The switch MAC when NVRAM "et1macaddr" is unset.
inline constexpr const char* kMgmtIfDefaultMac = "00-10-18-58-36-01";
inline constexpr int kMgmtIfRxPriority = 100;
inline constexpr uint32_t kMgmtIfRxFlags = 0xc0ff;
inline constexpr uint32_t kMgmtIfL2Flags = 0x4020;  // static, priority set
inline constexpr int kMgmtIfL2Priority = 7;
inline constexpr uint32_t kMgmtIfTxFlags = 0x00100030;
inline constexpr int kMgmtIfDmaSize = 1600;

// ---- MAC-to-VLAN cache -----------------------------------------------------------

struct MacVlanEntry {
  uint8_t mac[6] = {};
  uint16_t vid = 0;
  uint8_t valid = 0;
};

inline constexpr int kMacVlanEntries = 256;
inline constexpr uint16_t kMacVlanUnknown = 4095;

// Filled from entry 0 upward without gaps; once full, round-robin
// replacement from the cursor (which survives a clear).
class MacVlanCache {
 public:
  void learn(const uint8_t mac[6], uint16_t vid);
  uint16_t lookup(const uint8_t mac[6]) const;
  // Invalidates every entry; the replacement cursor keeps its value.
  void clear();
  const MacVlanEntry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }
  uint32_t cursor() const { return cursor_; }

 private:
  std::array<MacVlanEntry, kMacVlanEntries> entries_{};
  uint32_t cursor_ = 0;
};

// ---- the device --------------------------------------------------------------------

// Adds "dev_end0" ("eth1") to the stack's device table and runs its
// initialisation (reads "et1macaddr"). Returns 1, or 0 when the MAC address
// text does not parse (no "eth1").
int mgmtif_device_add();

// Fills out as the static entry that delivers the switch MAC in VLAN vid
// (low 16 bits) to the CPU port. 0 until the device has been started once.
int mgmtif_make_l2_entry(uint32_t vid, bcmx_l2_addr_t* out);

// The "ECOSEND" receive hook (exposed for tests).
int mgmtif_rx_hook(int unit, bcm_pkt_t* pkt, void* cookie);

// Where the device reads the management VLAN and the ports' PVIDs:
// mgmtvlan_get and the PVID source that the port manager registers at its
// start (VLAN 1 for every port before), unless a test installs others (null
// restores them).
using MgmtVlanGetter = int (*)(uint32_t* vid);
using PvidGetter = uint32_t (*)(uint32_t port_index);
void mgmtif_pvid_source_register(PvidGetter pvid);
void mgmtif_vlan_sources_set(MgmtVlanGetter mgmt_vlan, PvidGetter pvid);

// The device record, which the hook gets as its cookie (tests).
void* mgmtif_record();
// State of the device record: -1 hook never registered, 0 stopped, 1 started.
int mgmtif_state();
// The MAC-to-VLAN lookup of the running device (tests, diagnostics).
uint16_t mgmtif_cache_lookup(const uint8_t mac[6]);
