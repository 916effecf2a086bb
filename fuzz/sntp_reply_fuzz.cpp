// The SNTP reply check and the offset arithmetic on any bytes. The first 8
// bytes are the clock at arrival (seconds, kept within the clock's range),
// the rest is the datagram. Each datagram is checked twice: against a
// request it does not answer, and against the one its originate timestamp
// names, so that the arithmetic behind a good reply runs as well.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/net/sntp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t raw = 0;
  for (size_t i = 0; i < 8; ++i) raw = (raw << 8) | data[i];
  // Years 1903 to 2037 and a little beyond, either side of 1970.
  const int64_t clock = static_cast<int64_t>(raw % (uint64_t{1} << 33)) - (int64_t{1} << 32);
  const std::span<const uint8_t> datagram(data + 8, size - 8);

  SntpReply reply;
  sntp_reply_parse(datagram, 0x0123456789abcdefull, &reply);
  SntpTimestamp echoed = 0;
  if (datagram.size() >= 32)
    for (size_t i = 24; i < 32; ++i) echoed = (echoed << 8) | datagram[i];
  if (sntp_reply_parse(datagram, echoed, &reply) == kSntpReplyOk) {
    volatile int64_t us = sntp_server_us(reply, clock, static_cast<int64_t>(raw >> 40));
    (void)us;
  }
  return 0;
}
