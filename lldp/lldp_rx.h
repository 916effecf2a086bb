// The LLDP receive hook and the count of received frames still queued.
#pragma once

#include <cstdint>

#include "platform/kit/pkt.h"

// Receive hook "802.1AB" (priority 103).
int FL_LLDP_RxHandler(int unit, bcm_pkt_t* pkt, void* cookie);
void lldp_rx_pending_done();
// Received frames handed to the event thread and not yet handled.
uint32_t lldp_rx_pending_count();
void lldp_rx_pending_reset();
// An LLDP frame (to the LLDP group address, EtherType 88-cc, tagged or not).
bool lldp_is_lldp_frame(const uint8_t* frame, uint32_t size);
// Handles one LLDPDU as the receive hook does, without the Ethernet header
// (tests and fuzzing).
int lldp_rx_lldpdu(uint16_t port, const uint8_t* lldpdu, uint32_t length);
