// The slow-protocol receive path on any bytes: the port platform layer's
// receive callback (tag removal), the LACP receive handler, the receive
// machine with LACP running on the port, and the marker responder.
// First byte: bits 0-1 the port (user ports 1-4, LACP on 1 and 2), bit 2
// keeps the frame's own destination address (else it is the slow-protocol
// address). The rest is the frame as the chip hands it to the CPU, CRC
// included.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ports/board.h"
#include "core/proto/wp_timer.h"
#include "lacp/lacp_pdu.h"
#include "lacp/lam_config.h"
#include "lacp/laminit.h"
#include "lacp/pal.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/pkt.h"
#include "platform/sim/sim.h"

// Set up once per process; a unit test that tears the engine down clears
// it so that the next run sets it up again.
inline bool g_lacp_rx_fuzz_ready = false;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_lacp_rx_fuzz_ready) {
    clk_manual_enable(true);
    wpTimerInit();
    sim::chip_reset(0);
    bcmx_device_attach(0);
    board_select_port_map(1u << 21);
    trunkmgr_init();
    pal_start(false);
    FE_LamInit();
    FE_LamRestoreConfig();
    pal_set_tx_hook([](uint32_t, const uint8_t*, uint32_t) {});
    uint8_t ports[16] = {0x03};
    FE_LamEnablePorts(ports);
    g_lacp_rx_fuzz_ready = true;
  }
  if (size < 1 || size > 2048) return 0;
  const uint8_t sel = data[0];
  std::vector<uint8_t> frame(data + 1, data + size);
  if (!(sel & 0x04) && frame.size() >= 6) std::memcpy(frame.data(), kLacpDestMac, 6);
  uint32_t lport = 0;
  if (uport_to_ulpm(static_cast<int32_t>(sel & 0x03) + 1, &lport) != 0) return 0;
  bcm_pkt_t pkt{};
  bcm_pkt_one_buf_setup(&pkt, frame.data(), static_cast<int>(frame.size()));
  pkt.pkt_len = static_cast<int>(frame.size());
  pkt.rx_port = static_cast<int>(lport);
  FL_PalRxHandler(0, &pkt, nullptr);
  return 0;
}
