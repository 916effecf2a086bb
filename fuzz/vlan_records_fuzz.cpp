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
  fake_medium::reset();
  fake_medium::bytes.assign(data + 1, data + size);
  fake_medium::bytes.resize(it.size, 0);
  it.cb(SERIALIZE_OP_LOAD, &fake_medium::io);
  // Whatever was loaded saves back into a record of the same size.
  fake_medium::reset();
  it.cb(SERIALIZE_OP_SAVE, &fake_medium::io);
  if (fake_medium::bytes.size() != it.size) __builtin_trap();
  return 0;
}
