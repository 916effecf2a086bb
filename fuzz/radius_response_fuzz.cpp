// The RADIUS response check and attribute walk on arbitrary datagrams.
#include <cstddef>
#include <cstdint>

#include "auth/radius/radlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RadiusContext* ctx = [] {
    RadiusContext* c = rad_context_create();
    rad_server_add(c, "127.0.0.1", 1812, "secret", 1, 1);
    return c;
  }();
  rad_packet_new(ctx, RAD_ACCESS_REQUEST);
  // The first byte chooses the identifier, so that matching ones get past it.
  if (size > 0) ctx->request[1] = data[0] ^ 0x5a;
  if (size > kRadPacketMax) size = kRadPacketMax;
  if (rad_response_accept(ctx, data, static_cast<uint32_t>(size)) > 0) {
    const uint8_t* v = nullptr;
    uint32_t l = 0;
    while (rad_attr_next(ctx, &v, &l) > 0) {
    }
  }
  return 0;
}
