#include "core/net/sntp_packet.h"

#include <algorithm>

#include "core/system/datetime.h"

namespace {

constexpr uint8_t kRequestHead = 0x23;  // LI 0, version 4, mode 3 (client)
constexpr uint8_t kModeServer = 4;
constexpr uint8_t kStratumMax = 15;

constexpr size_t kOffOriginate = 24;
constexpr size_t kOffReceive = 32;
constexpr size_t kOffTransmit = 40;

SntpTimestamp read_ts(std::span<const uint8_t> p, size_t at) {
  SntpTimestamp v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | p[at + i];
  return v;
}

void write_ts(std::span<uint8_t> p, size_t at, SntpTimestamp v) {
  for (size_t i = 0; i < 8; ++i) p[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// a - b as a signed 32.32 number, wrapping with the era.
int64_t diff(SntpTimestamp a, SntpTimestamp b) { return static_cast<int64_t>(a - b); }

// A signed 32.32 number in microseconds, rounded down.
int64_t micros(int64_t fixed) {
  const int64_t whole = fixed >> 32;  // arithmetic: the floor
  const auto fraction = static_cast<uint64_t>(fixed) & 0xffffffffu;
  return whole * 1000000 + static_cast<int64_t>((fraction * 1000000) >> 32);
}

}  // namespace

SntpTimestamp sntp_timestamp_of(int64_t clock, uint32_t fraction) {
  const auto seconds = static_cast<uint32_t>(static_cast<uint64_t>(clock + kNtpUnixDelta));
  return (static_cast<SntpTimestamp>(seconds) << 32) | fraction;
}

void sntp_request_build(SntpTimestamp transmit, std::span<uint8_t, kSntpPacketSize> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  out[0] = kRequestHead;
  write_ts(out, kOffTransmit, transmit);
}

int sntp_reply_parse(std::span<const uint8_t> datagram, SntpTimestamp request_transmit, SntpReply* out) {
  if (datagram.size() < kSntpPacketSize) return kSntpReplyShort;
  SntpReply r;
  r.leap = static_cast<uint8_t>(datagram[0] >> 6);
  r.version = static_cast<uint8_t>((datagram[0] >> 3) & 7);
  r.mode = static_cast<uint8_t>(datagram[0] & 7);
  r.stratum = datagram[1];
  r.originate = read_ts(datagram, kOffOriginate);
  r.receive = read_ts(datagram, kOffReceive);
  r.transmit = read_ts(datagram, kOffTransmit);
  if (out != nullptr) *out = r;
  if (r.mode != kModeServer) return kSntpReplyMode;
  if (r.stratum == 0 || r.stratum > kStratumMax) return kSntpReplyStratum;
  if (r.transmit == 0) return kSntpReplyNoTransmit;
  if (r.originate != request_transmit) return kSntpReplyOriginate;
  return kSntpReplyOk;
}

int64_t sntp_server_us(const SntpReply& reply, int64_t clock_at_arrival, int64_t round_trip_us) {
  const SntpTimestamp t4 = sntp_timestamp_of(clock_at_arrival, 0);
  const int64_t transmit = clock_at_arrival * 1000000 + micros(diff(reply.transmit, t4));
  const int64_t held = std::clamp<int64_t>(micros(diff(reply.transmit, reply.receive)), 0,
                                           std::max<int64_t>(round_trip_us, 0));
  return transmit + (std::max<int64_t>(round_trip_us, 0) - held) / 2;
}
