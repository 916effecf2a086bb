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
#include "tests/support/fake_accessors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static const ConsoleSink sink{[](void*, const void*, size_t n) { return static_cast<int>(n); },
                                  [](void*, uint8_t*, int64_t) { return 0; }, nullptr};
    con_sink_set(&sink);
    sim::chip_reset(0);
    bcmx_device_attach(0);
    board_select_port_map(1u << 21);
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
  const auto record = static_cast<uint32_t>(cb(SERIALIZE_OP_COUNT, nullptr));
  fake_medium::reset();
  fake_medium::bytes.assign(data + 1, data + size);
  fake_medium::bytes.resize(record, 0);
  cb(SERIALIZE_OP_LOAD, &fake_medium::io);
  // Whatever was loaded saves back into a record of the same size.
  fake_medium::reset();
  cb(SERIALIZE_OP_SAVE, &fake_medium::io);
  if (fake_medium::bytes.size() != record) __builtin_trap();
  if (l2static_count() > kL2StaticMax) __builtin_trap();
  return 0;
}
