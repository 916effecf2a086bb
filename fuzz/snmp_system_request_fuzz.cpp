// The system back end on any request block: the bytes are the block as a
// MIB module would fill it (group, operation, item, index, value, text,
// object identifier, error flag), gets and sets alike. The board reset that
// a probe reset control asks for is replaced by nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_chip.h"
#include "managers/trunk/trunkmgr.h"
#include "snmp/backend/snmpapp_system.h"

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
  SnmpSystemRequest req{};
  std::memcpy(&req, data, size < sizeof req ? size : sizeof req);
  snmpapp_system_handler(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req, nullptr);
  return 0;
}
