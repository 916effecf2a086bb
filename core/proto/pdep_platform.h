// The protocol engines' platform layer: time and byte order, the switch's
// and the ports' MAC addresses, link and duplex, spanning-tree port states
// (a trunk acts as one port), spanning-tree groups and VLANs, LLC frames, and
// the one convention by which every engine registers its receive callback.
// Ports are user ports (1..N) unless said otherwise; "ignored" leading words
// are the engines' bridge or instance handles.
#pragma once

#include <cstdint>

#include "platform/kit/pkt.h"

// ---- time and byte order ------------------------------------------------------

// out[0] = the kit's seconds clock, out[1] = microseconds within the second.
void FE_PdepGetTime(uint32_t out[2]);
uint32_t FE_PdepNtohs(uint32_t v);
uint32_t FE_PdepHtons(uint32_t v);
uint32_t FE_PdepNtohl(uint32_t v);
uint32_t FE_PdepHtonl(uint32_t v);

// ---- addresses ----------------------------------------------------------------

// NVRAM "et1macaddr" (else "et0macaddr") when it parses; otherwise the last
// good value (00:00:00:00:00:01 before any). 0.
int FE_PdepGetSwitchMac(uint32_t ignored, uint8_t out[6]);
// The switch MAC plus the low 8 bits of offset, carried from byte 5 towards
// byte 1; byte 0 never changes. 0.
int FE_PdepGetPortMac(uint32_t ignored, uint32_t offset, uint8_t out[6]);

// ---- port status ----------------------------------------------------------------

// 0 with *up = 1 when the port is enabled and has link; -18 for a bad port.
int FE_PdepGetPortLink(int32_t uport, uint32_t* up);
int FE_PdepIsPortLinkUp(uint32_t ignored, int32_t port);
int FE_PdepIsPortFullDuplex(uint32_t ignored, int32_t port);
// Deletes the addresses learned on the port: the kit's result, -18 for a bad
// port.
int FE_PdepFlushPortFdb(uint32_t ignored, int32_t port);
// Deletes what was learned on a spanning-tree port: the addresses of the
// trunk it stands for (nothing for another member), or the port's own; only in the VLANs of the map (512
// bytes, bit v for VLAN v) when one is given. 0 or the kit's code.
int FE_PdepFlushStpPort(uint32_t uport, const uint8_t* vlans);

// ---- spanning-tree port states ----------------------------------------------------

// In MSTP mode the state of the port in that group, otherwise the port's
// single state. 0, or -18 for a bad port.
int FE_PdepSetStpState(uint32_t group, int32_t uport, uint32_t state);
// As above, but a trunk member other than the lowest changes nothing and the
// lowest member's state is set on every member.
int FE_PdepSetPortState(uint32_t uport, uint32_t group, uint32_t state);
int FE_PdepSetPortStateAll(uint32_t ignored, uint32_t port, uint32_t state);
// Start-up: the front ports come up discarding and stay so until the saved
// settings that decide what they may carry (VLANs, 802.1X, port security, MAC
// guard, trunks, the spanning tree) are in force. While held, the states
// set above are kept instead of written; the release writes the latest
// state of every port in every group (those that close first) and lets
// every later state through at once.
void FE_PdepPortStatesHold();
void FE_PdepPortStatesRelease();
void FE_PdepNoopHook1();
void FE_PdepNoopHook2();
void FE_PdepNoopHook3();
void FE_PdepNoopHook4();

// ---- spanning-tree groups and VLANs (the kit's results) ------------------------------

int FE_PdepStgCount(uint32_t* out);
int FE_PdepStgDefaultGet(uint32_t* out);
int FE_PdepStgCreate(uint32_t group);
int FE_PdepStgDestroy(int32_t group);
// Nothing for the kit's default group.
int FE_PdepStgVlanAdd(uint32_t group, uint32_t vlan);
int FE_PdepStgVlanRemove(uint32_t group, uint32_t vlan);
// Bit v of out for every VLAN v that exists. 0.
int FE_PdepGetVlanBitmap(uint8_t out[512]);
// Keeps a copy of MSTP's VLAN-to-instance mapping under "RSTPGARP". 0.
int FE_PdepStoreVlanInstanceMap(const uint8_t map[8192], const uint8_t block[64], uint32_t value);
int FE_PdepAddNewGroup(int32_t vlan, const uint8_t* mac);

// The lock "RSTPGARP" of the snapshot (made once by the support layer's start).
void pdep_snapshot_lock_create();
// A copy of the snapshot (tests, diagnostics); false before it exists.
bool pdep_snapshot_get(uint8_t map[8192], uint8_t block[64], uint32_t* value);

// ---- frames -----------------------------------------------------------------------

inline constexpr uint16_t kPdepMaxFrameLen = 1518;  // with the 4 FCS bytes
inline constexpr uint32_t kPdepMinFrameLen = 60;    // without them
enum : uint32_t {
  PF_FRAME_LLC = 1,  // 802.3 length and LLC header
  PF_FRAME_LLC2 = 2,
  PF_FRAME_ETHERNET = 3,  // 14 header bytes, written by the caller
};

struct PF_FrameInfo {
  uint32_t caller[4];  // the engine's own words
  uint8_t dst_mac[6];
  uint8_t src_mac[6];
  uint8_t* frame;    // byte 0 of the frame
  uint8_t* payload;  // where the PDU goes; moves back as headers are added
  uint16_t B_FrameLen;  // whole frame, the 4 FCS bytes included
  uint16_t payload_len;
};

// A zeroed packet for the port: max(payload + header, 60) + 4 bytes, leaving
// that port untagged. Null when the port is bad, the frame would exceed 1518
// bytes or memory is short.
bcm_pkt_t* FE_PdepAllocFrame(PF_FrameInfo* info, int32_t uport, uint32_t payload_len, uint32_t type);
// Adds the LLC header (DSAP = SSAP = sap, UI), the 802.3 length and both MAC
// addresses, and sends. 0, or the kit's refusal; -4 for a descriptor that
// does not fit its packet. The packet is freed whatever happens.
int FE_PdepSendLlcFrame(PF_FrameInfo* info, uint32_t sap, bcm_pkt_t* pkt);

// ---- receive callbacks ------------------------------------------------------------

inline constexpr uint32_t kPdepRxFlags = 0xc0ff;
// The fixed priority of a receive callback's name; -1 for a name not in the
// system's table.
int pdep_rx_priority(const char* name);
// Registers a callback under its name with the table's priority: the kit's
// result, BCM_E_PARAM for a name not in the table.
int pdep_rx_register(const char* name, bcm_rx_cb_f callback, void* cookie);
int pdep_rx_unregister(const char* name, bcm_rx_cb_f callback);
