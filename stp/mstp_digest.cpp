// The MST configuration digest: the HMAC-MD5 of the VLAN-to-MSTI table.
#include <algorithm>

#include "stp/mstp_engine.h"
#include "stp/mstp_md5.h"

const uint8_t kMstpDigestKey[16] = {0x13, 0xAC, 0x06, 0xA6, 0x2E, 0x47, 0xFD, 0x51,
                                    0xF9, 0x5D, 0x2B, 0xA2, 0x43, 0xCD, 0x03, 0x46};

void FE_SetConfigDigest(uint8_t digest[16]) {
  MstpEngine* e = mstp_engine();
  auto& table = e->VG_MstpConfigTable;
  std::fill(table.begin(), table.end(), 0);
  const uint32_t last = std::min<uint32_t>(e->VG_MstiCount, kMstpMaxMsti);
  for (uint32_t slot = 0; slot <= last; ++slot) {
    const uint16_t msti = slot == 0 ? 0 : e->VG_MstpInstanceTable[slot].mstiId;
    const auto& map = e->VG_MstpVlanMap[slot];
    for (uint32_t v = 1; v <= 4094; ++v) {
      if ((map[v / 8] & (1u << (v % 8))) == 0) continue;
      table[2 * v] = static_cast<uint8_t>(msti >> 8);
      table[2 * v + 1] = static_cast<uint8_t>(msti);
    }
  }
  MD5Hmac(table.data(), static_cast<int32_t>(table.size()), kMstpDigestKey, 16, digest);
}
