// The LLDPDU receive path's codec on any bytes: the walk into a remote
// record, the record compared with a second decoding of the same bytes, and
// the release of everything. The bytes are the LLDPDU (what follows the
// EtherType), in a buffer of exactly their size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lldp/lldp_engine.h"
#include "lldp/lldp_tlv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    lldp_debug_level_set(-1);
    return true;
  }();
  (void)quiet;
  if (size > kLldpMaxLldpdu) return 0;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  LldpRemoteData* a = FG_LLDP_AllocateRemoteSystemData();
  LldpRemoteData* b = FG_LLDP_AllocateRemoteSystemData();
  if (a == nullptr || b == nullptr) std::abort();
  uint32_t dropped = 0, unrecognised = 0, error = 0;
  const int valid = FL_LLDP_ValidateTLV(0, copy.get(), static_cast<int32_t>(size), a, &dropped, &unrecognised, &error);
  if (valid != 0 && error != 0) std::abort();
  if (valid == 0 && error == 0) std::abort();
  if (valid != 0) {
    FL_LLDP_ValidateTLV(0, copy.get(), static_cast<int32_t>(size), b, &dropped, &unrecognised, &error);
    // The same bytes decode to the same information.
    if (FG_LLDP_MSAPCompare(a, b) != 1) std::abort();
  }
  FG_LLDP_FreeRemoteSystemData(a);
  FG_LLDP_FreeRemoteSystemData(b);
  return 0;
}
