// The SET phases of the small modules' writable objects (dot3PauseAdminMode,
// the address translation columns, the probe configuration, the entity's
// serial number, ifLinkUpDownTrapEnable) on any varbind the library could
// hand over: the bytes choose the object, the instance, the value's type and
// the value; every phase runs as the library would run it against the real
// system back end. probeResetControl only goes through its checks (its
// COMMIT reboots).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_chip.h"
#include "snmp/backend/snmpapp_system.h"
#include "snmp/mibs/mib_at_egp.h"
#include "snmp/mibs/mib_entity_ifx.h"
#include "snmp/mibs/mib_etherlike.h"
#include "snmp/mibs/mib_rmon2.h"

namespace {

bool start() {
  fuzz_quiet_chip();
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
  const uint8_t object = data[0] % 10;
  const oid instance = data[1];
  static constexpr u_char kTypes[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_OBJECT_ID, ASN_COUNTER, ASN_IPADDRESS};
  const u_char type = kTypes[data[2] % std::size(kTypes)];
  const bool fail_later = (data[3] & 1) != 0;
  std::vector<u_char> value(data + 4, data + size);
  if (type == ASN_OBJECT_ID) value.resize(value.size() / sizeof(oid) * sizeof(oid));
  if ((type == ASN_INTEGER || type == ASN_COUNTER) && (data[3] & 2) == 0) value.resize(sizeof(long));

  // Instances are well formed unless the fourth byte says otherwise.
  const oid scalar = (data[3] & 4) != 0 ? instance : 0;
  std::vector<oid> name;
  Write write = nullptr;
  bool checks_only = false;
  switch (object) {
    case 0:
      name = {1, 3, 6, 1, 2, 1, 10, 7, 10, 1, 1, instance};
      write = swmib::write_dot3PauseAdminMode;
      break;
    case 1:
      name = {1, 3, 6, 1, 2, 1, 3, 1, 1, 1, instance, 10, 10, 10, 10};
      write = swmib::write_atIfIndex;
      break;
    case 2:
      name = {1, 3, 6, 1, 2, 1, 3, 1, 1, 2, instance, 10, 10, 10, 10};
      write = swmib::write_atPhysAddress;
      break;
    case 3:
      name = {1, 3, 6, 1, 2, 1, 3, 1, 1, 3, instance, 10, 10, 10, 10};
      write = swmib::write_atNetAddress;
      break;
    case 4:
      name = {1, 3, 6, 1, 2, 1, 16, 19, 5, scalar};
      write = swmib::write_probeConfig;
      checks_only = true;
      break;
    case 5:
    case 6:
    case 7:
      name = {1, 3, 6, 1, 2, 1, 16, 19, static_cast<oid>(object + 1), scalar};
      write = swmib::write_probeConfig;
      break;
    case 8:
      name = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1, 11, scalar};
      write = swmib::write_entPhysicalSerialNum;
      break;
    default:
      name = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 14, instance};
      write = swmib::write_ifLinkUpDownTrapEnable;
      break;
  }
  u_char* v = value.empty() ? nullptr : value.data();
  if (write(RESERVE1, v, type, value.size(), nullptr, name.data(), name.size()) != SNMP_ERR_NOERROR || checks_only) {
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
