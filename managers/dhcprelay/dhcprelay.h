// The DHCP relay: client broadcasts from the relay VLANs go to one DHCP
// server in the switch's own subnet as unicasts with the switch's address as
// relay agent and a relay agent information option (82) naming the client's
// VLAN, port and MAC; the server's answers go back without it as broadcasts
// into that VLAN on that port only. The relay builds whole Ethernet frames itself and
// learns the server's MAC address by ARP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"
#include "platform/kit/pkt.h"

inline constexpr uint32_t kDhcpRelayVlans = 8;
inline constexpr size_t kDhcpMsgLen = 548;      // relayed message bytes
inline constexpr size_t kDhcpOptionsAt = 240;   // after the magic cookie
inline constexpr size_t kDhcpRelayFrameLen = 590;
inline constexpr uint8_t kDhcpOptRelayInfo = 82;

// ---- settings ("dhcprelayinfo") ----------------------------------------------

int dhcprelay_get_enable(uint32_t* out);
int dhcprelay_set_enable(uint32_t enable);
// The server address text, 16 bytes ("0.0.0.0" when none).
int dhcprelay_get_server(char out[16]);
int dhcprelay_set_server(const char* text);
int dhcprelay_get_vlans(uint16_t out[kDhcpRelayVlans]);
int dhcprelay_set_vlans(const uint16_t vlans[kDhcpRelayVlans]);

int32_t dhcprelayinfo_item_cb(uint32_t op, const ConfigAccessors* io);

// ---- the relay -------------------------------------------------------------------

void dhcprelay_start();
void dhcprelay_stop();
// The IPv4 address text of the active interface ("eth1" when it has an
// address, else "eth0"); also keeps its netmask and the own MAC.
void dhcprelay_local_addr_get(char ip_out[16]);
// The own MAC that dhcprelay_local_addr_get chose last.
void dhcprelay_own_mac_get(uint8_t out[6]);
// The receive handler "dhcp_relay".
int dhcprelay_rx(int unit, bcm_pkt_t* pkt, void* cookie);
// One pass of the "dhcprelay" thread after the interface has its address:
// rebuilds the server data and sends the ARP request. 1 while the thread
// should go on, 0 when it ends.
int dhcprelay_resolve_pass();
// 1 once the server's MAC address is known (until the next pass).
int dhcprelay_server_mac_known();

// ---- DHCP options (area of len bytes: code, length, data; 0 pad, 255 end) ------
// Every walk stops at the end of the area; an option whose length runs past
// it ends the walk as if it were absent.

// The data of the option, or null when absent.
const uint8_t* dhcp_option_find(const uint8_t* options, size_t len, uint8_t code);
// The offset of the end option, or -1 when there is none within the area.
int dhcp_option_end(const uint8_t* options, size_t len);
// Writes the option where the end option stood and a new end after it. 0, or
// -1 when there is no end option or no room.
int dhcp_option_append(uint8_t* options, size_t len, uint8_t code, uint8_t length, const uint8_t* data);
// Puts the end option in place of the option and zeroes the length + 2 bytes
// after it (so every later option is dropped too). 0, or -1 when absent.
int dhcp_option_cut(uint8_t* options, size_t len, uint8_t code);
// Option 82 as this switch adds it (18 data bytes).
void dhcprelay_option82_build(uint16_t vid, uint8_t uport, const uint8_t mac[6], uint8_t out[18]);

// ---- frame transmit --------------------------------------------------------------

enum : uint32_t {
  DHCPRELAY_TO_MGMT_VLAN = 1,
  DHCPRELAY_TO_RELAY_VLANS = 2,
  DHCPRELAY_TO_ALL_PORTS = 3,
};
void dhcprelay_frame_send(uint32_t mode, const uint8_t* frame, uint32_t length);
// Sends the frame into VLAN vid out of user port uport only (a server's
// answer towards its client); nothing when the port is no forwarding member
// of that relay VLAN.
void dhcprelay_frame_send_to_client(const uint8_t* frame, uint32_t length, uint16_t vid, uint32_t uport);
int dhcprelay_bootp_request_send();
// The Ethernet, IPv4 and UDP headers (42 bytes) in front of a UDP payload of
// payload_len bytes at frame + 42, with both checksums.
void dhcprelay_udp_frame_build(uint8_t* frame, const uint8_t dst_mac[6], const uint8_t src_mac[6],
                               const uint8_t src_ip[4], const uint8_t dst_ip[4], uint16_t ip_id,
                               uint16_t src_port, uint16_t dst_port, uint16_t payload_len);
