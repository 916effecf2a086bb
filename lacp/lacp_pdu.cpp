#include "lacp/lacp_pdu.h"

#include <cstring>

#include "core/proto/byte_order.h"

namespace {

void put_side(uint8_t* p, const LacpPduSide& s) {
  put16(p, s.sys_pri);
  std::memcpy(p + 2, s.sys, 6);
  put16(p + 8, s.key);
  put16(p + 10, s.port_pri);
  put16(p + 12, s.port);
  p[14] = s.state;
}

void get_side(const uint8_t* p, LacpPduSide* s) {
  s->sys_pri = be16(p);
  std::memcpy(s->sys, p + 2, 6);
  s->key = be16(p + 8);
  s->port_pri = be16(p + 10);
  s->port = be16(p + 12);
  s->state = p[14];
}

// Slow-protocols destination, source, type, subtype and version 1.
void put_slow_header(uint8_t* f, const uint8_t src[6], uint8_t subtype) {
  std::memcpy(f, kLacpDestMac, 6);
  std::memcpy(f + 6, src, 6);
  put16(f + 12, kSlowProtoType);
  f[14] = subtype;
  f[15] = 1;
}

}  // namespace

void lacp_build_pdu(std::span<uint8_t, kLacpduLen> out, const uint8_t src[6], const LacpPduSide& actor,
                    const LacpPduSide& partner) {
  uint8_t* f = out.data();
  std::memset(f, 0, kLacpduLen);
  put_slow_header(f, src, kSlowSubtypeLacp);
  f[16] = 1;
  f[17] = 20;
  put_side(f + 18, actor);
  f[36] = 2;
  f[37] = 20;
  put_side(f + 38, partner);
  f[56] = 3;
  f[57] = 16;
  put16(f + 58, 10);
  // terminator TLV (type 0, length 0) and reserved bytes stay zero
}

int lacp_parse_pdu(std::span<const uint8_t> frame, Lacpdu* out) {
  if (frame.size() < kLacpduMinLen) return -1;
  const uint8_t* f = frame.data();
  if (f[17] != 20 || f[37] != 20 || f[57] != 16 || f[73] != 0) return -1;
  if (out) {
    out->version = f[15];
    get_side(f + 18, &out->actor);
    get_side(f + 38, &out->partner);
    out->collector_max_delay = be16(f + 58);
  }
  return 0;
}

int lacp_marker_check(std::span<const uint8_t> frame) {
  if (frame.size() < kMarkerMinLen) return -1;
  const uint8_t* f = frame.data();
  const uint8_t type = f[kMarkerTlvOffset];
  if (f[14] != kSlowSubtypeMarker || (type != 1 && type != 2) || f[17] != 16 || f[32] != 0 || f[33] != 0) return -1;
  return type;
}

int lacp_marker_response(std::span<const uint8_t> frame, const uint8_t src[6],
                         std::span<uint8_t, kMarkerRespLen> out) {
  if (lacp_marker_check(frame) != 1) return -1;
  uint8_t* f = out.data();
  std::memset(f, 0, kMarkerRespLen);
  put_slow_header(f, src, kSlowSubtypeMarker);
  f[kMarkerTlvOffset] = 2;
  f[17] = 16;
  // Requester port (2), system (6) and transaction id (4); the pad,
  // terminator and reserved bytes stay zero.
  std::memcpy(f + 18, frame.data() + 18, 12);
  return 0;
}

std::span<uint8_t> lacp_strip_tag(std::span<uint8_t> frame, uint16_t* vid) {
  if (vid) *vid = 0;
  if (frame.size() < 18 || frame[12] != 0x81 || frame[13] != 0x00) return frame;
  if (vid) *vid = static_cast<uint16_t>((frame[14] << 8 | frame[15]) & 0x0fff);
  std::memmove(frame.data() + 4, frame.data(), 12);
  return frame.subspan(4);
}
