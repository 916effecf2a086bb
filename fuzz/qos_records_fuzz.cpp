// The stored QoS, rate, mirror and MAC guard records read back from NVRAM on
// any bytes, against the chip model. The first byte chooses the record; the
// rest is its bytes, cut or zero-padded to the record's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/config/config_item.h"
#include "core/ports/board.h"
#include "managers/qos/qos_items.h"
#include "managers/qos/qosmgr.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/printf.h"
#include "platform/sim/sim.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    fuzz_quiet_chip();
    qosmgr_init();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const ConfigItemCallback items[] = {qos_item_cb, rate_item_cb, mirror_item_cb, macguard_item_cb};
  const ConfigItemCallback cb = items[data[0] % 4];
  fuzz_record_round_trip(cb, static_cast<uint32_t>(cb(SERIALIZE_OP_COUNT, &fake_medium::io)), data + 1, size - 1);
  return 0;
}
