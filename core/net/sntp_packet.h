// The SNTP version 4 packet (RFC 4330): building the client's request,
// checking a server's reply, and the clock offset from the four timestamps.
// No sockets here: bytes in, values out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kSntpPacketSize = 48;
inline constexpr uint16_t kSntpPort = 123;

// An NTP timestamp as one word: seconds since 1900 in the high half, the
// binary fraction in the low half. Seconds wrap every 2^32 (the NTP era).
using SntpTimestamp = uint64_t;

// The timestamp of a clock value (seconds since 1970) with the given
// fraction.
SntpTimestamp sntp_timestamp_of(int64_t clock, uint32_t fraction);

// The request: LI 0, version 4, mode 3 (byte 0x23), the transmit timestamp,
// every other field 0.
void sntp_request_build(SntpTimestamp transmit, std::span<uint8_t, kSntpPacketSize> out);

struct SntpReply {
  uint8_t leap = 0;
  uint8_t version = 0;
  uint8_t mode = 0;
  uint8_t stratum = 0;
  SntpTimestamp originate = 0;  // T1
  SntpTimestamp receive = 0;    // T2
  SntpTimestamp transmit = 0;   // T3
};

// Why a reply is not used.
enum : int {
  kSntpReplyOk = 0,
  kSntpReplyShort = -1,
  kSntpReplyMode = -2,
  kSntpReplyStratum = -3,     // 0 (kiss-o'-death) or 16 and above
  kSntpReplyNoTransmit = -4,  // transmit timestamp 0
  kSntpReplyOriginate = -5,   // not the echo of our request's transmit timestamp
};

// Reads a datagram as a server's answer to the request whose transmit
// timestamp was `request_transmit`: at least 48 bytes, mode 4 (server),
// stratum 1 to 15, a non-zero transmit timestamp and an originate timestamp
// equal to the request's. Fills out (when not null) with what it read, and
// returns kSntpReplyOk or the reason it is refused.
int sntp_reply_parse(std::span<const uint8_t> datagram, SntpTimestamp request_transmit, SntpReply* out);

// The server's time at the reply's arrival, in microseconds since 1970: the
// server's transmit time T3 plus half the network delay, the round trip
// measured here (`round_trip_us`, T4 - T1 on a steady clock) less the time
// the server held the request (T3 - T2). Neither the request's transmit
// timestamp (its fraction is random) nor the local clock's phase enters it:
// `clock_at_arrival` (whole seconds) only places T3 in its NTP era, so a
// local clock and a server on either side of an era boundary (7 February
// 2036) still agree, as long as they are less than 68 years apart.
int64_t sntp_server_us(const SntpReply& reply, int64_t clock_at_arrival, int64_t round_trip_us);
