// The IGMP snooping receive path on any frame: the first byte chooses the
// proxy, immediate leave and querier settings and whether a second of the
// timers passes afterwards, the second the ingress port; the rest is the
// frame (tagged or not, without CRC) in a buffer of exactly its size.
// Whatever arrives, only multicast groups are learned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/ports/board.h"
#include "igmp/igmp.h"
#include "igmp/igmp_lock.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/printf.h"
#include "platform/sim/sim.h"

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
    igmp_lock_create();
    igmp_snooping_enable_set(1);
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  igmp_param_set(IGMP_P_PROXY, data[0] & 1);
  igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, (data[0] >> 1) & 1);
  igmp_param_set(IGMP_P_QUERIER, (data[0] >> 2) & 1);
  const uint32_t port = 1 + data[1] % 26;
  const size_t len = size - 2;
  std::unique_ptr<uint8_t[]> frame(new uint8_t[len == 0 ? 1 : len]);
  if (len > 0) std::memcpy(frame.get(), data + 2, len);
  igmp_frame_receive(frame.get(), static_cast<uint32_t>(len), port, 0);
  if ((data[0] & 8) != 0) {
    igmp_timer_tick_once();
    igmp_proxy_tick_once();
  }
  igmp_snoop_lock();
  for (uint32_t r = 0; r < kIgmpGroupRows; ++r) {
    const uint32_t addr = igmpDB_row(r).addr;
    if ((addr & kIgmpRowUsed) == 0) continue;
    // A row holds a multicast group: its address begins with the bits 1110.
    if (((addr >> 28) & 3u) != 2u) std::abort();
  }
  if (igmpDB_group_count() > kIgmpGroupRows || igmp_leave_pending_count() > kIgmpLeaveRecords) std::abort();
  igmp_snoop_unlock();
  return 0;
}
