// The MSTP BPDU classification and decoding on any bytes, in a buffer of
// exactly their size. First byte: bits 0-1 the receiving port, bits 2-5 the
// receiving tree's slot. The rest is the BPDU from its protocol identifier on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "stp/mstp_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFF) return 0;
  static const std::unique_ptr<MstpEngine> engine = [] {
    auto e = std::make_unique<MstpEngine>();
    e->VG_MstpPortCount = 4;
    e->VG_MstiCount = 2;
    return e;
  }();
  mstp_engine_use(engine.get());
  MstpEvent ev{};
  ev.port = data[0] & 0x03;
  ev.B_InstNum = static_cast<uint16_t>((data[0] >> 2) & 0x0F);
  const size_t len = size - 1;
  auto bpdu = std::make_unique<uint8_t[]>(len == 0 ? 1 : len);
  if (len != 0) std::memcpy(bpdu.get(), data + 1, len);
  const uint32_t kind = FE_MstpValidateBPDU(bpdu.get(), static_cast<uint16_t>(len), &ev);
  if (kind != kMstpBpduInvalid) {
    MstpRcvdBpdu r;
    FE_MstpGetCopyRcvdBpdu(&r, bpdu.get(), kind);
  }
  return 0;
}
