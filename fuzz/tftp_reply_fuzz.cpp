// The TFTP client's handling of the packets a server sends: a read's steps
// over a run of packets into a small buffer, and a write's check of each as
// an acknowledgement. The first byte sets the buffer's room; each packet is
// a 2-byte length (its length on the wire, which may exceed what arrived)
// and then its bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/net/tftp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::array<uint8_t, 1536> buffer{};
  const size_t room = static_cast<size_t>(data[0]) * 6;
  size_t at = 1;
  TftpReadState st;
  bool reading = true;
  while (at + 2 <= size) {
    const size_t wire = static_cast<size_t>(data[at] << 8 | data[at + 1]);
    at += 2;
    // What a 600-byte receive buffer would hold of it.
    size_t held = wire < 600 ? wire : 600;
    if (held > size - at) held = size - at;
    const std::span<const uint8_t> packet(data + at, held);
    at += held;
    if (reading) {
      uint32_t error = 0;
      const int step = tftp_read_step(st, packet, wire < held ? held : wire, buffer.data(), room, &error);
      if (st.total > room) __builtin_trap();
      if (step < 0 && error == 0) __builtin_trap();
      reading = step == 0;
    }
    uint16_t acked = 0;
    tftp_ack_check(packet, static_cast<int32_t>(at % 3) - 1, &acked);
  }
  return 0;
}
