// The link aggregation port platform layer: ports, link and speed, slow
// protocol frames in and out, link changes, the VLANs of a port.
#pragma once

#include <cstdint>
#include <functional>

struct PalFrameInfo {
  uint8_t* frame;   // untagged frame, destination address first
  uint16_t length;  // bytes of frame
  uint16_t vid;     // VLAN id of the removed 802.1Q tag, 0 when untagged
  uint8_t* frame2;
  uint32_t zero;
  uint32_t type;
};

using PalPortStateCb = void (*)(uint32_t port, uint32_t up, void* cookie);
using PalRecvCb = void (*)(uint32_t port, PalFrameInfo* info, void* cookie);
struct PalHandler;

int FE_PalInit();
// FE_PalInit without (false) or with the kit's receive and link-scan
// callbacks; tests feed frames and link changes themselves.
int pal_start(bool kit_callbacks);
void FE_PalUninit();
int FE_PalGetNumPorts(uint32_t* count, uint32_t* first);
int FE_PalGetPortLinkStatus(uint32_t port, uint32_t* up);
int FE_PalGetPortSpeedDuplex(uint32_t port, uint32_t* speed, uint32_t* duplex);
int FE_PalGetPortMac(uint32_t port, uint8_t out[6]);
// Member and untagged 4096-bit maps; 0, 104 or -1.
int FE_PalGetPortVlans(uint32_t port, uint8_t member[512], uint8_t untagged[512]);
PalHandler* FE_PalRegPortStateHandler(PalPortStateCb cb, void* cookie);
void FE_PalUnRegPortStateHandler(PalHandler* h);
PalHandler* FE_PalRegRcvHandler(PalRecvCb cb, void* cookie, uint32_t mask);
void FE_PalUnRegRcvHandler(PalHandler* h);
uint8_t* FE_PalAllocFrame(uint32_t size);
void FE_PalFreeFrame(uint8_t* frame);
// Sends a frame from FE_PalAllocFrame; it belongs to the layer afterwards.
// vlan -1 sends untagged; otherwise the port's membership of that VLAN
// decides: untagged member untagged, member tagged, else 368; 360 when the
// VLAN's ports cannot be read.
int FE_PalSendFrame(uint8_t* frame, uint32_t length, uint32_t port, int16_t vlan);
// Switch counters 0..10 (low words), then 57..63 as high, low pairs; 0.
inline constexpr uint32_t kPalStatWords = 27;
int FE_PalGetPortStats(uint32_t port, uint32_t out[kPalStatWords]);
// Joins (leaves) a port to a multicast address in a VLAN; 0, or -1 when
// the kit refuses.
int FE_PalMcastJoin(const uint8_t mac[6], uint16_t vid, uint32_t port);
int FE_PalMcastLeave(const uint8_t mac[6], uint16_t vid, uint32_t port);

// The kit's receive callback and link-scan handler (tests call them too).
struct bcm_pkt_t;
struct bcm_port_info_t;
int FL_PalRxHandler(int unit, bcm_pkt_t* pkt, void* cookie);
// Handles a link report of port index p (what the link-scan callback does
// after mapping the logical port).
void pal_link_report(uint32_t port, uint32_t link);

// Tests: frames sent go to the hook (which must not keep the pointer)
// instead of the kit; an empty hook restores the kit.
void pal_set_tx_hook(std::function<void(uint32_t port, const uint8_t* frame, uint32_t len)> hook);
