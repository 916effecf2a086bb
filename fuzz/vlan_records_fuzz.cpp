// The stored VLAN records read back from NVRAM on any bytes: "vlan",
// "pvlan", "protected" and "noneq" loads against the chip model. The first
// byte chooses the record; the rest is its bytes, cut or zero-padded to the
// record's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/config/config_item.h"
#include "core/ports/board.h"
#include "managers/vlan/vlan_items.h"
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
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  struct Item {
    ConfigItemCallback cb;
    uint32_t size;
  };
  const Item items[] = {{vlan_item_serialize, vlan_item_size()},
                        {pvlan_item_serialize, pvlan_item_size()},
                        {protected_item_serialize, 26},
                        {noneq_item_serialize, 26}};
  const Item& it = items[data[0] % 4];
  fuzz_record_round_trip(it.cb, it.size, data + 1, size - 1);
  return 0;
}
