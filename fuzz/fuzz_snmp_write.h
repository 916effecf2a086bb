// Shared pieces of the fuzz targets that drive a MIB module's write method:
// a byte reader, the value as the agent library hands it over, and the SET
// phases in the order the library runs them.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

using FuzzSnmpWrite = int (*)(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

// The input read byte by byte; 0 once it is used up.
struct FuzzBytes {
  const uint8_t* p;
  size_t n;
  uint8_t take() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// From the input's third and fourth bytes and its rest: the value's type,
// whether a later varbind fails (bit 0 of the fourth byte) and the value as
// the library stores it (an object identifier's bytes are whole
// sub-identifiers, an integer one long unless bit 1 asks for raw bytes).
struct FuzzSnmpValue {
  u_char type = ASN_INTEGER;
  bool fail_later = false;
  std::vector<u_char> bytes;
};

inline FuzzSnmpValue fuzz_snmp_value(const uint8_t* data, size_t size) {
  static constexpr u_char kTypes[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_OBJECT_ID, ASN_COUNTER, ASN_IPADDRESS};
  FuzzSnmpValue v;
  v.type = kTypes[data[2] % std::size(kTypes)];
  v.fail_later = (data[3] & 1) != 0;
  v.bytes.assign(data + 4, data + size);
  if (v.type == ASN_OBJECT_ID) v.bytes.resize(v.bytes.size() / sizeof(oid) * sizeof(oid));
  if ((v.type == ASN_INTEGER || v.type == ASN_COUNTER) && (data[3] & 2) == 0) v.bytes.resize(sizeof(long));
  return v;
}

// RESERVE1, then FREE on a refusal (or when only the check is wanted);
// otherwise RESERVE2, ACTION, then UNDO when ACTION or a later varbind
// failed, else COMMIT, and FREE.
inline void fuzz_snmp_write_phases(FuzzSnmpWrite write, FuzzSnmpValue& value, std::vector<oid>& name,
                                   bool checks_only = false) {
  u_char* v = value.bytes.empty() ? nullptr : value.bytes.data();
  const size_t len = value.bytes.size();
  if (write(RESERVE1, v, value.type, len, nullptr, name.data(), name.size()) != SNMP_ERR_NOERROR || checks_only) {
    write(FREE, v, value.type, len, nullptr, name.data(), name.size());
    return;
  }
  write(RESERVE2, v, value.type, len, nullptr, name.data(), name.size());
  const int action = write(ACTION, v, value.type, len, nullptr, name.data(), name.size());
  write(action != SNMP_ERR_NOERROR || value.fail_later ? UNDO : COMMIT, v, value.type, len, nullptr, name.data(),
        name.size());
  write(FREE, v, value.type, len, nullptr, name.data(), name.size());
}
