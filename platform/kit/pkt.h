// The switch kit's packet layer: the packet descriptor, receive callbacks
// (by name and priority, run in the packet-receive thread "bcmRX") and
// transmit with an asynchronous completion callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/bcm_types.h"

// One piece of frame data.
struct bcm_pkt_blk_t {
  uint8_t* data = nullptr;
  int len = 0;
};

struct bcm_pkt_t;

// Transmit completion: called once from the kit's transmit thread after the
// frame has gone, with the cookie given to bcm_tx / bcmx_tx.
using bcm_pkt_cb_f = void (*)(int unit, bcm_pkt_t* pkt, void* cookie);

// Flags word of a packet. The high nibble of the low byte (0xf0) describes
// where the frame's CRC is; callers clear it and set their own value.
enum : uint32_t {
  // The data holds no VLAN tag of its own (informational for the model).
  BCM_PKT_F_NO_VTAG = 0x04,
  // The data ends without a CRC; the kit adds one on the wire.
  BCM_PKT_F_CRC_APPEND = 0x10,
  // The last 4 data bytes are the CRC's place; the kit computes the CRC
  // there. Without BCM_PKT_F_CRC_APPEND these 4 bytes are dropped before the
  // frame leaves (the model's wires carry no CRC).
  BCM_PKT_F_CRC_REGEN = 0x20,
  BCM_PKT_F_CRC_MASK = 0xf0,
  // Set by bcmx_pkt_untagged_set: bcmx_tx_uc sends the frame untagged.
  BCM_PKT_F_TX_UNTAG = 0x00010000,
};

// The packet descriptor. A zeroed descriptor is a valid empty packet; pkt_data
// may be left null, the built-in block is then used.
struct bcm_pkt_t {
  int unit = 0;
  bcm_pkt_blk_t* pkt_data = nullptr;  // array of blk_count blocks
  int blk_count = 0;
  bcm_pkt_blk_t builtin_blk;          // for packets of one block
  int pkt_len = 0;                    // whole packet, CRC bytes included
  uint32_t flags = 0;                 // BCM_PKT_F_*
  bcm_pbmp_t tx_pbmp;                 // transmit: leave exactly these ports
  bcm_pbmp_t tx_upbmp;                // transmit: ...of which these untagged
  bcm_vlan_t vlan = 0;                // receive: from the tag; transmit: tag VLAN
  uint8_t prio_int = 0;               // receive: from the tag; transmit: priority
  int rx_unit = 0;
  int rx_port = 0;                    // ingress logical port
  uint32_t rx_reason = 0;             // SIM_RX_REASON_* bits
  bcm_pkt_cb_f call_back = nullptr;
  void* cookie = nullptr;             // the caller's own; the kit never reads it
};

// Points the packet at one block of data (pkt_data = the built-in block).
void bcm_pkt_one_buf_setup(bcm_pkt_t* pkt, uint8_t* buf, int len);
// Allocates a zeroed descriptor (sal_alloc) with one block of size bytes of
// DMA memory (soc_cm_salloc) and the given flags. Returns BCM_E_NONE,
// BCM_E_PARAM or BCM_E_MEMORY (nothing left allocated).
int bcm_pkt_alloc(int unit, int size, uint32_t flags, bcm_pkt_t** pkt_out);
// Frees the data of every block (soc_cm_sfree; null blocks skipped) and the
// descriptor of a packet from bcm_pkt_alloc. Null is ignored.
int bcm_pkt_free(int unit, bcm_pkt_t* pkt);

// ---- receive --------------------------------------------------------------

// Answers of a receive callback.
enum : int {
  BCM_RX_NOT_HANDLED = 1,  // offer the packet to the next callback
  BCM_RX_HANDLED = 2,      // consumed; the kit frees the packet on return
};

// Receive callback. The packet is valid only during the call: its one block
// holds the tagged frame followed by the 4-byte CRC (pkt_len includes it).
using bcm_rx_cb_f = int (*)(int unit, bcm_pkt_t* pkt, void* cookie);

// Starts the packet-receive thread "bcmRX" and takes frames from the chip.
// Calling it again does nothing. Returns BCM_E_NONE or BCM_E_MEMORY.
int bcmx_rx_start();
// Registers a callback. Callbacks run in descending priority, registration
// order among equal priorities, until one answers BCM_RX_HANDLED. flags is
// kept but not interpreted. Returns BCM_E_NONE, BCM_E_PARAM, BCM_E_EXISTS
// (this callback is already registered) or BCM_E_RESOURCE (table full).
int bcmx_rx_register(const char* name, bcm_rx_cb_f callback, int priority, void* cookie,
                     uint32_t flags);
// Removes the callback registered with that priority. Once it returns the
// callback is not running (unless called from the callback itself) and will
// not run again. Returns BCM_E_NONE or BCM_E_NOT_FOUND.
int bcmx_rx_unregister(bcm_rx_cb_f callback, int priority);

struct BcmRxStats {
  uint64_t received = 0;      // frames taken from the chip
  uint64_t queue_drops = 0;   // lost because the receive queue was full
  uint64_t handled = 0;       // a callback answered BCM_RX_HANDLED
  uint64_t not_handled = 0;   // no callback took it
};
void bcmx_rx_stats_get(BcmRxStats* out);

// The registered callbacks in calling order (diagnostics).
struct BcmRxRegistration {
  std::string name;
  int priority = 0;
  uint32_t flags = 0;
};
std::vector<BcmRxRegistration> bcmx_rx_registrations();
// Blocks until every frame queued so far has been dispatched (tests).
void bcmx_rx_drain();

// ---- transmit -------------------------------------------------------------

// Sends the packet: its blocks are gathered into one frame, which leaves the
// ports of tx_pbmp (tx_upbmp of them untagged), or, with an empty tx_pbmp,
// is switched by the chip in the packet's VLAN. On BCM_E_NONE the completion
// callback (when set) is called later from the kit's transmit thread; on a
// negative result it is never called and the caller still owns the packet.
int bcm_tx(int unit, bcm_pkt_t* pkt, void* cookie);
int bcmx_tx(bcm_pkt_t* pkt, void* cookie);
// Sends the packet out of one logical port, untagged when the packet's
// untagged indication is on. The packet's own port bitmaps are not used or
// changed. flags is reserved (0). The completion, when set, gets a null cookie.
int bcmx_tx_uc(bcm_pkt_t* pkt, bcmx_lport_t lport, uint32_t flags);
// Sets the untagged indication used by bcmx_tx_uc (BCM_PKT_F_TX_UNTAG).
int bcmx_pkt_untagged_set(bcm_pkt_t* pkt, int untagged);
// Blocks until every completion queued so far has been called (tests).
void bcm_tx_drain();

struct BcmTxStats {
  uint64_t sent = 0;     // accepted by the chip
  uint64_t refused = 0;  // bad packets and refusals of the chip
  uint64_t completions = 0;
};
void bcm_tx_stats_get(BcmTxStats* out);
