// How frames enter and leave the chip model: the wires on the front-port side
// and the kit's packet layer on the CPU side. Everything else about the model
// is in sim.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/kit/bcm_types.h"

// A frame the chip hands to the CPU. Frames to the CPU always carry an
// IEEE 802.1Q tag after the source address, so data.size() >= 18.
struct SimCpuFrame {
  int unit = 0;
  int port = 0;          // ingress chip port
  uint16_t vlan = 0;     // classified VLAN
  uint8_t prio = 0;      // classified priority
  uint32_t reason = 0;   // SIM_RX_REASON_* bits
  std::vector<uint8_t> data;
};

enum : uint32_t {
  SIM_RX_REASON_PROTOCOL = 1u << 0,   // reserved multicast (BPDU, slow protocols, EAPOL, LLDP, GARP)
  SIM_RX_REASON_IGMP = 1u << 1,       // IGMP with snooping on
  SIM_RX_REASON_DHCP = 1u << 2,       // DHCP with the relay trap on
  SIM_RX_REASON_L2_CPU = 1u << 3,     // destination is an L2 entry of the CPU port
  SIM_RX_REASON_FLOOD = 1u << 4,      // flooded (broadcast / unknown) in a VLAN the CPU belongs to
  SIM_RX_REASON_MIRROR = 1u << 5,
};

// A frame the CPU sends. With a non-empty tx_pbmp the frame leaves exactly
// those ports (spanning-tree state is not applied to directed frames); each
// port in untagged_pbmp gets it without a tag, every other port with one
// (VLAN from the frame's own tag, else vlan below). With an empty tx_pbmp the
// chip switches the frame as if it had arrived on the CPU port in vlan.
struct SimTxRequest {
  int unit = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
  bcm_pbmp_t tx_pbmp;
  bcm_pbmp_t untagged_pbmp;
  uint16_t vlan = 1;
  uint8_t prio = 0;
  uint32_t flags = 0;
};

// Front-port side (wires). An output function is called outside the model's
// lock, from the thread that caused the frame, once per frame and port. Once
// sim_port_output_set returns, no call of the old function is still running
// (so its context may be released); an output function must therefore not
// itself attach or detach outputs. Frames that an output function feeds back
// into the model on the same thread are queued and handled after it returns.
using SimPortOutputFn = void (*)(void* ctx, int unit, int port, const uint8_t* frame, size_t len);
void sim_port_output_set(int unit, int port, SimPortOutputFn fn, void* ctx);
// A frame arrived from the wire of a port.
void sim_port_input(int unit, int port, const uint8_t* frame, size_t len);
// Frames that arrived one after the other from the wire of a port: handled
// in order as by one sim_port_input each, under one hold of the model's lock,
// and their outputs delivered, in order, once the last is handled. The frames
// are read in place (they need stay valid only during the call).
struct SimFrameRef {
  const uint8_t* data = nullptr;
  size_t len = 0;
};
void sim_port_input_batch(int unit, int port, std::span<const SimFrameRef> frames);
// The carrier of the port's wire (no wire: down).
void sim_port_carrier_set(int unit, int port, bool up);

// CPU side (the kit's packet layer).
using SimCpuOutputFn = void (*)(void* ctx, SimCpuFrame&& frame);
void sim_cpu_output_set(SimCpuOutputFn fn, void* ctx);
// Returns 0 or a BCM_E_* code.
int sim_cpu_transmit(const SimTxRequest& req);
