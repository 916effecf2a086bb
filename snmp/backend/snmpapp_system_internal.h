// Helpers shared by the group handlers of the system back end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "snmp/backend/snmp_bus.h"

namespace snmpapp {

// Guards the back end's own tables (link state, entity, probe, MAU records).
std::mutex& tables_lock();

// The failure answer: zero value word, empty text; oid_too also zeroes the
// object identifier.
inline int fail(SnmpSystemRequest* req, bool oid_too = false) {
  req->value = 0;
  req->text[0] = '\0';
  if (oid_too) std::memset(req->oid, 0, sizeof req->oid);
  return 1;
}

// The answer to a refused set: the failure answer and the error flag, which
// the MIB modules' writes turn into commitFailed.
inline int refuse(SnmpSystemRequest* req) {
  req->error = 1;
  return fail(req);
}

// A text answer, cut to the text field, with its length in the value word.
inline int answer_text(SnmpSystemRequest* req, std::string_view s) {
  const size_t n = s.size() < sizeof req->text - 1 ? s.size() : sizeof req->text - 1;
  std::memcpy(req->text, s.data(), n);
  req->text[n] = '\0';
  req->value = static_cast<uint32_t>(n);
  return 0;
}

// An octet answer with its length in the value word.
inline int answer_octets(SnmpSystemRequest* req, const uint8_t* bytes, size_t n) {
  if (n > sizeof req->text) n = sizeof req->text;
  std::memcpy(req->text, bytes, n);
  req->value = static_cast<uint32_t>(n);
  return 0;
}

inline int answer_value(SnmpSystemRequest* req, uint32_t v) {
  req->value = v;
  return 0;
}

// An object-identifier answer: the sub-identifiers, the rest zeroed, the
// byte length in the value word.
inline int answer_oid(SnmpSystemRequest* req, const uint32_t* subids, size_t n) {
  constexpr size_t kMax = sizeof req->oid / sizeof req->oid[0];
  if (n > kMax) n = kMax;
  std::memset(req->oid, 0, sizeof req->oid);
  for (size_t i = 0; i < n; ++i) req->oid[i] = subids[i];
  req->value = static_cast<uint32_t>(n * sizeof(uint32_t));
  return 0;
}

// The text that a set carries: NUL-terminated inside the field, at most max
// characters. False (and *out untouched) otherwise.
inline bool set_text(const SnmpSystemRequest* req, size_t max, std::string_view* out) {
  const size_t n = strnlen(req->text, sizeof req->text);
  if (n == sizeof req->text || n > max) return false;
  *out = std::string_view(req->text, n);
  return true;
}

// Copies a checked text into a fixed field of size bytes, NUL-terminated.
inline void copy_text(char* field, size_t size, std::string_view s) {
  const size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(field, s.data(), n);
  field[n] = '\0';
}

// The logical port of a user port 1..N; false for any other index.
bool port_lport(uint32_t uport, int* lport);

}  // namespace snmpapp
