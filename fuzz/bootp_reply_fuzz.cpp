// The BOOTP auto-configuration's reading of a received frame on any bytes.
// The first 6 bytes are the switch MAC, the next 4 the transaction id, the
// next 2 the management VLAN; the rest is the frame, in a buffer of exactly
// its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/net/bootp_autoconf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  uint8_t mac[6];
  uint32_t xid = 0;
  uint16_t vid = 0;
  std::memcpy(mac, data, 6);
  std::memcpy(&xid, data + 6, 4);
  std::memcpy(&vid, data + 10, 2);
  const size_t n = size - 12;
  std::unique_ptr<uint8_t[]> frame(new uint8_t[n > 0 ? n : 1]);
  if (n > 0) std::memcpy(frame.get(), data + 12, n);
  BootpTarget t;
  if (bootp_reply_parse(std::span<const uint8_t>(frame.get(), n), mac, xid, static_cast<uint16_t>(vid & 0xfff), &t)) {
    // A usable answer always names a server and a terminated file.
    if (t.server == 0 || t.file[0] == '\0' || std::memchr(t.file, 0, sizeof t.file) == nullptr) __builtin_trap();
  }
  return 0;
}
