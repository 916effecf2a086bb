// The RSTP receive path on any bytes: frame checks (802.1Q tag, 802.3
// length, LLC header), the BPDU checks and the machines the accepted BPDUs
// drive, on a running engine of 4 ports with two links up.
// First byte: bits 0-1 the receiving port - 1, bit 2 STP-compatible mode,
// bit 3 root guard on the port, bit 4 one second of timers after the frame.
// The rest is the frame, from its destination address on, in a buffer of
// exactly its size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stp/rstp_engine.h"
#include "stp/rstp_intf.h"
#include "tests/stp/rstp_lab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  rstp_lab::Lab lab;
  lab.drop_all = true;
  lab.add_bridge(4, 0x10);
  lab.use(0);
  if ((control & 0x04) != 0) FE_Rstp_SetForceVersion(0);
  const uint16_t port = static_cast<uint16_t>((control & 0x03) + 1);
  if ((control & 0x08) != 0) FE_Rstp_SetPortRootGuard(port, 1);
  lab.set_link(0, 1, 1);
  lab.set_link(0, 2, 1);
  std::vector<uint8_t> frame(data + 1, data + size);
  lab.use(0);
  const uint8_t* bpdu = nullptr;
  const int32_t len = FL_RstpFrameToBpdu(frame.empty() ? nullptr : frame.data(), static_cast<uint32_t>(frame.size()), &bpdu);
  if (len >= 0) {
    // The BPDU in a buffer of exactly its length.
    std::vector<uint8_t> exact(bpdu, bpdu + len);
    FE_Rstp_RcvBpdu(0, port, exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()));
  }
  if ((control & 0x10) != 0) lab.tick();
  return 0;
}
