// The LLDP engine's receive path on any frame: the receive hook "802.1AB"
// takes the frame as the switch kit hands it over (with its CRC), the event
// thread runs the receive machine on it (decoding, the remote systems
// table, age-out timers, LLDP-MED fast start, notifications), and the target
// waits until it is handled. The first byte chooses the user port, the
// second whether the frame carries an 802.1Q tag; the rest is the LLDPDU.
// Whatever arrives, a port holds at most one neighbour and its counters
// stay consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/proto/wp_timer.h"
#include "fuzz/fuzz_chip.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_rx.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint8_t kHeader[14] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e, 0x02, 0x00, 0x00, 0x00, 0x00, 0x77, 0x88, 0xcc};

bool start_engine() {
  fuzz_quiet_chip();
  wpTimerInit();
  lldp_debug_level_set(-1);
  if (FE_LLDP_Init() != 1 || FE_LLDP_Start() != 1) std::abort();
  // The fuzz chip has no wires: every port comes up as if its link did.
  for (uint16_t p = 0; p < g_lldp.port_count; ++p) {
    lldp_queue_event(PORTSTATE_CHANGE, p, 1, __func__, "%s\n", "%s %d\n");
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = start_engine();
  (void)ready;
  if (size < 2 || size > kLldpMaxLldpdu + 2) return 0;
  const uint16_t port = static_cast<uint16_t>(data[0] % g_lldp.port_count);
  const bool tagged = (data[1] & 1) != 0;
  const size_t lldpdu = size - 2;
  const size_t len = 14 + (tagged ? 4 : 0) + lldpdu + 4;  // with the CRC
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t chip_port = 0;
  if (uport_to_ulpm(port + 1, &lport) != 0 || bcmx_lport_to_unit_port(lport, &unit, &chip_port) != 0) std::abort();
  bcm_pkt_t* pkt = nullptr;
  if (bcm_pkt_alloc(unit, static_cast<int>(len), 0, &pkt) != 0 || pkt == nullptr) std::abort();
  uint8_t* f = pkt->pkt_data[0].data;
  std::memcpy(f, kHeader, 12);
  size_t at = 12;
  if (tagged) {
    const uint8_t tag[4] = {0x81, 0x00, 0x00, 0x01};
    std::memcpy(f + at, tag, 4);
    at += 4;
  }
  f[at] = 0x88;
  f[at + 1] = 0xcc;
  at += 2;
  if (lldpdu > 0) std::memcpy(f + at, data + 2, lldpdu);
  std::memset(f + at + lldpdu, 0, 4);
  pkt->pkt_data[0].len = static_cast<int>(len);
  pkt->pkt_len = static_cast<int>(len);
  pkt->rx_unit = unit;
  pkt->rx_port = chip_port;

  LldpPortRxStats before{};
  if (FE_LLDP_GetPortStats(port, nullptr, &before) != 0) std::abort();
  if (FL_LLDP_RxHandler(0, pkt, nullptr) != BCM_RX_HANDLED) std::abort();
  bcm_pkt_free(unit, pkt);
  while (lldp_rx_pending_count() != 0) sal_usleep(20);

  LldpPortRxStats rx{};
  if (FE_LLDP_GetPortStats(port, nullptr, &rx) != 0) std::abort();
  if (rx.frames_in != before.frames_in + 1) std::abort();
  if (rx.frames_discarded > rx.frames_in || rx.frames_in_error > rx.frames_in) std::abort();
  LldpRemoteSystemData sys{};
  // One neighbour per port at most.
  if (FE_LLDP_GetMSAPSystemData(0, port, 1, &sys) == 0) std::abort();
  return 0;
}
