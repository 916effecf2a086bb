// Frames for the loop-detection and DHCP-relay tests: received frames as the
// kit hands them to a receive callback (tagged, CRC room at the end).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/ports/board.h"
#include "platform/kit/pkt.h"

using Bytes = std::vector<uint8_t>;

inline bcmx_lport_t lport_of(int uport) {
  uint32_t l = 0;
  uport_to_ulpm(uport, &l);
  return static_cast<bcmx_lport_t>(l);
}

// An untagged frame as a tagged one: the 802.1Q tag after the source address.
inline Bytes with_tag(const Bytes& untagged, uint16_t vid) {
  Bytes f(untagged.begin(), untagged.begin() + 12);
  f.push_back(0x81);
  f.push_back(0x00);
  f.push_back(static_cast<uint8_t>(vid >> 8));
  f.push_back(static_cast<uint8_t>(vid));
  f.insert(f.end(), untagged.begin() + 12, untagged.end());
  return f;
}

// Hands the frame (plus 4 CRC bytes) to the callback as if it came in on the
// user port.
inline int deliver(bcm_rx_cb_f cb, Bytes frame, int uport) {
  frame.insert(frame.end(), 4, 0);
  bcm_pkt_t pkt{};
  bcm_pkt_one_buf_setup(&pkt, frame.data(), static_cast<int>(frame.size()));
  pkt.pkt_len = static_cast<int>(frame.size());
  pkt.rx_unit = 0;
  pkt.rx_port = lport_of(uport);
  return cb(0, &pkt, nullptr);
}
