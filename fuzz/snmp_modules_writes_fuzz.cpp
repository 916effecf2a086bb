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
#include "fuzz/fuzz_snmp_write.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 4) return 0;
  const uint8_t object = data[0] % 10;
  const oid instance = data[1];
  FuzzSnmpValue value = fuzz_snmp_value(data, size);

  // Instances are well formed unless the fourth byte says otherwise.
  const oid scalar = (data[3] & 4) != 0 ? instance : 0;
  std::vector<oid> name;
  FuzzSnmpWrite write = nullptr;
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
  fuzz_snmp_write_phases(write, value, name, checks_only);
  return 0;
}
