// The stack's DHCP/BOOTP client: one run obtains a lease for an interface
// (DISCOVER, OFFER, REQUEST, ACK; a plain BOOTP reply is taken too) and
// leaves the message that configures the interface in a record.
//
// In lab mode it speaks UDP on the interface in the switch's namespace; in
// host mode there is no network to ask and a run fails at once, unless a
// test installed its own transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/net/bootp.h"

// The client's state byte.
enum : uint8_t {
  DHCPSTATE_INIT = 1,
  DHCPSTATE_SELECTING = 2,
  DHCPSTATE_REQUESTING = 3,
  DHCPSTATE_REQUEST_RECV = 4,
  DHCPSTATE_BOUND = 5,
  DHCPSTATE_RENEWING = 6,
  DHCPSTATE_RENEW_RECV = 7,
  DHCPSTATE_REBINDING = 8,
  DHCPSTATE_REBIND_RECV = 9,
  DHCPSTATE_BOOTP_FALLBACK = 10,
  DHCPSTATE_NOTBOUND = 11,
  DHCPSTATE_FAILED = 12,
};

struct dhcp_lease {
  uint32_t lease_time = 0;    // seconds (0xffffffff = infinite); 0 for BOOTP
  uint32_t renewal_time = 0;  // T1, seconds
  uint32_t rebind_time = 0;   // T2, seconds
};

// Runs the client on ifname (bringing the interface up first). On success
// res holds the configuring message, *state is DHCPSTATE_BOUND (or
// DHCPSTATE_BOOTP_FALLBACK for a BOOTP reply) and lease the lease; on failure
// *state is DHCPSTATE_FAILED.
bool do_dhcp(const char* ifname, bootp* res, uint8_t* state, dhcp_lease* lease);
// Aborts a run in progress on the interface (it then fails soon).
void dhcp_socket_close(const char* ifname);

// The transaction id (network order, as sent) of the latest run on any
// interface; 0 before the first. Replies of other transactions are not ours.
uint32_t dhcp_last_xid();

// Read once at the start of each run: non-zero adds options 66 and 67 to
// the parameter request list.
void dhcp_bootp_options_hook_set(uint32_t (*fn)());

// ---- transport ---------------------------------------------------------------

class DhcpTransport {
 public:
  virtual ~DhcpTransport() = default;
  // Broadcasts one client message. 0 or -1.
  virtual int send(const uint8_t* msg, size_t len) = 0;
  // Waits up to timeout_ms for one datagram from a server. Returns its
  // length, 0 on timeout, -1 when aborted or broken.
  virtual int recv(uint8_t* buf, size_t cap, int timeout_ms) = 0;
  // Makes a waiting or later recv return -1 (any thread).
  virtual void abort() = 0;
};

// Makes the transport of a run on ifname, or null when there is none.
using DhcpTransportFactory = std::unique_ptr<DhcpTransport> (*)(const char* ifname);
// Replaces how transports are made (tests); null restores the default.
void dhcp_transport_factory_set(DhcpTransportFactory factory);

// Retransmission: each message is sent up to this many times, waiting this
// long for an answer after each.
inline constexpr int kDhcpTries = 3;
inline constexpr int kDhcpWaitMs = 2000;
