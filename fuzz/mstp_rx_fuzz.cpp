// The MSTP receive path on any bytes: the frame checks (802.1Q tag, 802.3
// length, LLC header), BPDU classification and decoding, and the machines
// the accepted BPDUs drive, on a running engine of 4 ports (two MSTIs)
// whose port 0 is linked to a second engine of the same region and whose
// ports 1 and 2 are up.
// First byte: bits 0-1 the receiving port, bit 2 one second of timers after
// each frame, bit 3 the engine forced to RSTP. Then up to 8 frames, each a
// 2-byte length (most significant first) and that many bytes from the
// destination address on, each handed over in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stp/mstp_engine.h"
#include "tests/mstp/mstp_lab.h"

namespace {

void region() {
  FE_SetVidToMstId(1, 1, 10, 10);
  FE_SetVidToMstId(2, 2, 20, 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  mstp_lab::Lab lab;
  lab.add_bridge(4, 0x10, [control] {
    region();
    if ((control & 0x08) != 0) mstp_engine()->settings.ForceProtocolVersion = 2;
  });
  lab.add_bridge(4, 0x20, region);
  lab.connect(0, 0, 1, 0);
  lab.use(0);
  FL_MstpPortStateChange(1, 1);
  FL_MstpPortStateChange(2, 1);
  lab.pump();
  const uint16_t port = control & 0x03;
  size_t off = 1;
  for (int n = 0; n < 8 && off + 2 <= size; ++n) {
    const size_t len = std::min<size_t>((static_cast<size_t>(data[off]) << 8) | data[off + 1], size - off - 2);
    std::vector<uint8_t> frame(data + off + 2, data + off + 2 + len);
    off += 2 + len;
    lab.use(0);
    const uint8_t* bpdu = nullptr;
    const int32_t blen =
        FL_MstpFrameToBpdu(frame.empty() ? nullptr : frame.data(), static_cast<uint32_t>(frame.size()), &bpdu);
    if (blen >= 0) {
      std::vector<uint8_t> exact(bpdu, bpdu + blen);
      FL_MstpRcvBpdu(port, exact.empty() ? nullptr : exact.data(), static_cast<uint16_t>(exact.size()));
    }
    lab.pump();
    if ((control & 0x04) != 0) lab.tick();
  }
  return 0;
}
