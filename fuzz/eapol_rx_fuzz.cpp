// The 802.1X receive path on any frame: user port 5 runs 802.1X in Auto and
// the frames it sends go nowhere. The machines see whatever gets through.
#include <cstddef>
#include <cstdint>
#include <span>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "platform/kit/bcm_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    bcmx_device_attach(0);
    board_select_port_map(1u << 21);
    FE_ProtoSupInit();
    dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2));
    dot1X_SetTxHook([](uint8_t, const uint8_t*, uint32_t) {});
    dot1X_SetGlobalState(1);
    dot1X_PortStatusChange(4, 1, 1);
    uint8_t ports[kDot1xBitmapMax] = {0x10};
    dot1X_EnablePorts(ports);
    dot1X_SetPortControl(4, DOT1X_AUTO);
    return true;
  }();
  (void)ready;
  if (size > 1600) return 0;
  dot1X_RxFrame(5, std::span<const uint8_t>(data, size));
  // The server's side of the relay gets the same bytes.
  if (size > 0) dot1X_RadiusEapCallback(4, data, static_cast<uint32_t>(size));
  return 0;
}
