// The stored address-table records read back from NVRAM on any bytes: "l2",
// "aging", "lockport" and "mcast" loads against the chip model. The first
// byte chooses the record; the rest is its bytes, cut or zero-padded to the
// record's size.
#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"
#include "core/ports/board.h"
#include "managers/l2/l2_items.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcast_item.h"
#include "managers/portsec/lockport_item.h"
#include "managers/portsec/portsec.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/printf.h"
#include "platform/sim/sim.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    fuzz_quiet_chip();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    l2static_init();
    portsec_init();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const ConfigItemCallback items[] = {l2_item_cb, aging_item_cb, lockport_item_cb, mcast_item_cb};
  const ConfigItemCallback cb = items[data[0] % 4];
  fuzz_record_round_trip(cb, static_cast<uint32_t>(cb(SERIALIZE_OP_COUNT, nullptr)), data + 1, size - 1);
  if (l2static_count() > kL2StaticMax) __builtin_trap();
  return 0;
}
