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
#include "fuzz/fuzz_snmp_write.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 4) return 0;
  const uint8_t object = data[0] % 4;
  const oid instance = data[1];
  FuzzSnmpValue value = fuzz_snmp_value(data, size);

  std::vector<oid> name;
  FuzzSnmpWrite write = nullptr;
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
  fuzz_snmp_write_phases(write, value, name);
  return 0;
}
