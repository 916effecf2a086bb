// Helpers shared by the LLDP back end's files. Not for other callers.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/config/serialize.h"
#include "lldp/lldp_types.h"
#include "snmp/backend/snmp_bus.h"

namespace snmpapp_lldp {

inline constexpr uint32_t kDataSize = sizeof(SnmpLldpRequest::data);
inline constexpr int kInvalid = -4;   // the engine's "invalid argument"
inline constexpr int kNotFound = -7;  // the engine's "no such data"

inline bool is_set(const SnmpLldpRequest* req) { return req->set == 1; }

// Stores the engine's result; 0 (the code was the group's).
inline int done(SnmpLldpRequest* req, int rc) {
  req->result = rc;
  return 0;
}

// The value word on success, then the result.
inline int answer_value(SnmpLldpRequest* req, int rc, uint32_t value) {
  if (rc == 0) req->value = value;
  return done(req, rc);
}

// 1 for a set flag, 2 for a clear one.
inline uint32_t truth(bool on) { return on ? 1u : 2u; }

// The data area cleared, then n bytes of src (at most the area), the value
// word n.
inline void put_bytes(SnmpLldpRequest* req, const void* src, size_t n) {
  if (n > kDataSize) n = kDataSize;
  std::memset(req->data, 0, kDataSize);
  if (n > 0) std::memcpy(req->data, src, n);
  req->value = static_cast<uint32_t>(n);
}

// A text of at most max bytes (it need not end in a NUL): the data holds it
// and a NUL, the value word its length.
inline void put_text(SnmpLldpRequest* req, const void* text, size_t max) {
  const size_t n = strnlen(static_cast<const char*>(text), max < kDataSize ? max : kDataSize - 1);
  put_bytes(req, text, n);
}

// An empty answer: no bytes, value word 0.
inline void put_nothing(SnmpLldpRequest* req) { put_bytes(req, nullptr, 0); }

// The port index of the block (user port - 1); false above 65535.
inline bool port_of(const SnmpLldpRequest* req, uint16_t* port) {
  if (req->port > 0xffffu) return false;
  *port = static_cast<uint16_t>(req->port);
  return true;
}

// The sub-index of the block; false above 65535.
inline bool sub_of(const SnmpLldpRequest* req, uint16_t* sub) {
  if (req->sub > 0xffffu) return false;
  *sub = static_cast<uint16_t>(req->sub);
  return true;
}

// The octets of an LLDP-MED location of the given format (the engine keeps
// no length): a coordinate LCI 16, a civic address its first octet + 1, an
// ELIN its text; at most max, 0 for another format.
inline size_t location_length(uint32_t format, const uint8_t* loc, size_t max) {
  size_t n = 0;
  if (format == 1) n = 16;
  if (format == 2) n = 1u + loc[0];
  if (format == 3) n = strnlen(reinterpret_cast<const char*>(loc), max);
  return n < max ? n : max;
}

// After an accepted write: saves "LLDP". Then the result, as done().
inline int written(SnmpLldpRequest* req, int rc) {
  if (rc == 0) config_save_item("LLDP");
  return done(req, rc);
}

// Object 116..128 of an IEEE 802.3 record (the remote objects 129..141 pass
// code - 13).
void put_8023(SnmpLldpRequest* req, uint32_t code, const Lldp8023Data& d);

}  // namespace snmpapp_lldp
