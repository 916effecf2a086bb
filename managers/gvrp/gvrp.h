// GVRP: the GARP application that registers VLANs. It starts and stops the
// protocol, lets ports take part, turns registrations into (tagged) VLAN
// memberships through the VLAN manager, declares static memberships, and
// receives and sends GVRP frames.
#pragma once
#include <cstdint>

#include "managers/gvrp/garp.h"
#include "platform/kit/pkt.h"

struct GvrpVlanRequest {
  uint32_t port = 0;
  uint16_t vid = 0;
  uint16_t mode = 1;
  uint32_t one = 1;
};

// The running application, null while GVRP is off.
GarpApplication* gvrp_application();

void gvrp_enable_set(uint8_t enable);
int gvrp_port_set(uint8_t enable, uint32_t uport);
int gvrp_port_enabled(uint32_t uport);
void gvrp_port_show(int32_t uport);
int gvrp_static_vlan_port_added(GarpApplication* app, uint32_t uport, uint32_t vid);
int gvrp_static_vlan_port_removed(GarpApplication* app, uint32_t uport, uint32_t vid);
// 1; out holds one character per user port ('0', '1' untagged, '2' tagged)
// and a NUL, so N + 1 bytes.
int gvrp_vlan_port_string(uint32_t vid, char* out);
void gvrp_reg_vlan_port(const GvrpVlanRequest* req);
void gvrp_remove_vlan_port(const GvrpVlanRequest* req);
int gvrp_create_port2(uint32_t uport, uint16_t mode, uint16_t vid);
// The receive operation: every message of a received PDU into the port's
// machines (a malformed PDU is dropped whole).
void gvr_rcv(GarpApplication* app, GarpPort* port, const uint8_t* frame, uint32_t len);
// The receive hook "gvrpsnooping".
int gvrp_rx(int unit, bcm_pkt_t* pkt, void* cookie);
// Hands a received frame to GVRP as if it came in on the user port (the hook
// does this after its checks). 2 taken.
int gvrp_rx_frame(const uint8_t* frame, uint32_t len, uint32_t uport);
void gvrp_tx(uint32_t uport, const uint8_t* frame, uint32_t len);
// Runs the VLAN changes that registrations asked for (done outside the
// engine's lock by every path that runs the engine).
void gvrp_flush_requests();

// Tests: no "GVRP" thread (they drive garp_thread_pass themselves), and a
// record of the frames sent instead of the kit.
void gvrp_test_mode(bool no_thread, void (*sent)(uint32_t uport, const uint8_t* frame, uint32_t len));

// The "gvrp" configuration item.
struct ConfigAccessors;
int32_t gvrp_serialize(uint32_t op, const ConfigAccessors* io);
// GVRP as the operator set it (1 on, 0 off), written by every front end
// and the stored settings: read and written whole.
uint32_t gvrp_admin_enabled_get();
void gvrp_admin_enabled_set(uint32_t on);
