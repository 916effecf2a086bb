// Builds LLDPDUs byte by byte for the codec and engine tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes tlv(uint8_t type, const Bytes& info) {
  Bytes out{static_cast<uint8_t>((type << 1) | ((info.size() >> 8) & 1)), static_cast<uint8_t>(info.size() & 0xff)};
  out.reserve(2 + info.size());
  out.insert(out.end(), info.begin(), info.end());
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// An LLDPDU of the real lldpd, with LLDP-MED on.
inline Bytes lldpd_med_lldpdu() {
  return from_hex(
#include "tests/lldp/fixtures/lldpd_med.inc"
  );
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes org(const Bytes& oui, uint8_t subtype, const Bytes& rest) {
  return tlv(127, cat({oui, Bytes{subtype}, rest}));
}

inline const Bytes kOui8021{0x00, 0x80, 0xc2};
inline const Bytes kOui8023{0x00, 0x12, 0x0f};
inline const Bytes kOuiMed{0x00, 0x12, 0xbb};

inline Bytes chassis_mac(uint8_t last) { return tlv(1, {4, 0x02, 0x10, 0x18, 0x00, 0x00, last}); }
inline Bytes port_ifname(const std::string& name) { return tlv(2, cat({Bytes{5}, text(name)})); }
inline Bytes ttl(uint16_t seconds) { return tlv(3, {static_cast<uint8_t>(seconds >> 8), static_cast<uint8_t>(seconds)}); }
inline Bytes end_tlv() { return {0, 0}; }

// Chassis id, port id, TTL, the given TLVs and End.
inline Bytes lldpdu(std::initializer_list<Bytes> middle, uint8_t chassis = 1, uint16_t seconds = 120) {
  Bytes out = cat({chassis_mac(chassis), port_ifname("eth0"), ttl(seconds)});
  for (const Bytes& p : middle) out.insert(out.end(), p.begin(), p.end());
  Bytes e = end_tlv();
  out.insert(out.end(), e.begin(), e.end());
  return out;
}
