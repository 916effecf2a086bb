// The MAU and 802.3ad modules' SET phases on any varbind the library could
// hand over: the bytes choose the object, the instance, the value's type and
// the value itself; every phase runs as the library would run it (RESERVE1,
// then the rest of a successful or of a failed request) against the real
// system back end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_chip.h"
#include "managers/trunk/trunkmgr.h"
#include "snmp/backend/snmpapp_system.h"
#include "snmp/mibs/mib_dot3ad.h"
#include "snmp/mibs/mib_mau.h"

namespace {

bool start() {
  fuzz_quiet_chip();
  trunkmgr_init();
  snmpapp_system_reboot_hook([] {});
  snmpapp_system_init();
  return true;
}

using Write = int (*)(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 4) return 0;
  const uint8_t object = data[0] % 4;
  const oid instance = data[1];
  static constexpr u_char kTypes[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_OBJECT_ID, ASN_COUNTER, ASN_IPADDRESS};
  const u_char type = kTypes[data[2] % std::size(kTypes)];
  const bool fail_later = (data[3] & 1) != 0;
  // The value as the library stores it: an object identifier's bytes are
  // whole sub-identifiers, an integer one long.
  std::vector<u_char> value(data + 4, data + size);
  if (type == ASN_OBJECT_ID) value.resize(value.size() / sizeof(oid) * sizeof(oid));
  if ((type == ASN_INTEGER || type == ASN_COUNTER) && (data[3] & 2) == 0) value.resize(sizeof(long));

  std::vector<oid> name;
  Write write = nullptr;
  switch (object) {
    case 0:
      name = {1, 3, 6, 1, 2, 1, 26, 2, 1, 1, 11, instance};
      write = swmib::write_ifMauDefaultType;
      break;
    case 1:
      name = {1, 3, 6, 1, 2, 1, 26, 5, 1, 1, 1, instance};
      write = swmib::write_ifMauAutoNegTable;
      break;
    case 2:
      name = {1, 3, 6, 1, 2, 1, 26, 5, 1, 1, 10, instance};
      write = swmib::write_ifMauAutoNegTable;
      break;
    default:
      name = {1, 2, 840, 10006, 300, 43, 1, 2, 1, 1, 20, instance};
      write = swmib::write_dot3adAggPortActorAdminState;
      break;
  }
  u_char* v = value.empty() ? nullptr : value.data();
  if (write(RESERVE1, v, type, value.size(), nullptr, name.data(), name.size()) != SNMP_ERR_NOERROR) {
    write(FREE, v, type, value.size(), nullptr, name.data(), name.size());
    return 0;
  }
  write(RESERVE2, v, type, value.size(), nullptr, name.data(), name.size());
  const int action = write(ACTION, v, type, value.size(), nullptr, name.data(), name.size());
  if (action != SNMP_ERR_NOERROR || fail_later) {
    write(UNDO, v, type, value.size(), nullptr, name.data(), name.size());
  } else {
    write(COMMIT, v, type, value.size(), nullptr, name.data(), name.size());
  }
  write(FREE, v, type, value.size(), nullptr, name.data(), name.size());
  return 0;
}
