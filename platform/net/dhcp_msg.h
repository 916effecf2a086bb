// DHCP client messages (RFC 2131, RFC 2132): building the client's requests
// and reading a server's reply. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/bootp.h"

// Size of a client message: the BOOTP minimum of 300 bytes.
inline constexpr size_t kDhcpClientMsgLen = 300;
// The message size the client offers (option 57).
inline constexpr uint16_t kDhcpMaxMsgSize = 576;

struct DhcpClientMsg {
  uint8_t type = DHCPDISCOVER;  // DHCPDISCOVER or DHCPREQUEST
  uint32_t xid = 0;             // network order as sent
  uint16_t secs = 0;
  uint8_t mac[6] = {};
  uint32_t requested_ip = 0;  // option 50 when non-zero (network order)
  uint32_t server_id = 0;     // option 54 when non-zero (network order)
  bool bootp_options = false;  // also ask for options 66 and 67
};

// Writes the message into out (at least kDhcpClientMsgLen bytes). Returns
// its length, or 0 when out is too small.
size_t dhcp_build(const DhcpClientMsg& m, uint8_t* out, size_t cap);
// The parameter request list the client sends (option 55).
size_t dhcp_param_list(bool bootp_options, uint8_t* out, size_t cap);

struct DhcpReply {
  bootp msg;                // the reply as received (cut to the record's size)
  uint8_t type = 0;         // option 53; 0 for a plain BOOTP reply
  uint32_t server_id = 0;   // option 54, network order
  bool has_lease = false;
  uint32_t lease_time = 0;  // option 51, seconds
  uint32_t renewal_time = 0;  // option 58 (0 when absent)
  uint32_t rebind_time = 0;   // option 59 (0 when absent)
};

// Reads a server's reply to the client with this transaction id and hardware
// address. False for anything else: too short, not a reply, another client's
// transaction, a missing cookie or a malformed options area.
bool dhcp_parse_reply(const uint8_t* data, size_t len, uint32_t xid, const uint8_t mac[6], DhcpReply* out);

// The record the client leaves for the system after a lease: the ACK's
// header with its options, led by the message type of the request that
// obtained the lease (53 = DHCPREQUEST) and the lease time (51).
void dhcp_lease_record(const DhcpReply& ack, bootp* out);
