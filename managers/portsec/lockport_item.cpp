#include "managers/portsec/lockport_item.h"

#include <cstring>

#include "core/config/record_item.h"
#include "core/ports/board.h"
#include "managers/portsec/portsec.h"
#include "platform/kit/bcm_auth.h"

namespace {

constexpr auto kPorts = static_cast<uint32_t>(kPortsecPorts);
constexpr uint32_t kAddrs = kPortsecAddrMax;
constexpr uint32_t kPortBytes = 3 + kAddrs * 7;  // 171
constexpr uint32_t kSize = kPorts * kPortBytes;  // 4104

bool lport_of(uint32_t p, uint32_t* lport) { return uport_to_ulpm(static_cast<int32_t>(p), lport) == 0; }

void save(std::span<uint8_t> rec) {
  for (uint32_t p = 1; p <= kPorts; ++p) {
    uint32_t lport = 0;
    if (!lport_of(p, &lport)) continue;
    uint8_t* w = &rec[(p - 1) * kPortBytes];
    uint32_t mode = 0;
    uint32_t limit = 0;
    portsec_mode_get(static_cast<int32_t>(lport), &mode, &limit);
    const portsec_port* r = portsec_port_record(static_cast<int32_t>(lport));
    uint32_t count = 0;
    for (uint32_t i = 0; r != nullptr && i < r->mac_count && i < kAddrs; ++i) {
      uint32_t node_lport = 0;
      if (portsec_secmac_get_by_index(static_cast<int32_t>(i), static_cast<int32_t>(lport), &node_lport,
                                      &w[3 + count * 7]) != 1)
        break;
      w[3 + count * 7 + 6] = static_cast<uint8_t>(node_lport);
      ++count;
    }
    w[0] = static_cast<uint8_t>(mode);
    w[1] = static_cast<uint8_t>(count);
    w[2] = static_cast<uint8_t>(limit);
  }
}

void load(std::span<const uint8_t> rec) {
  for (uint32_t p = 1; p <= kPorts; ++p) {
    uint32_t lport = 0;
    if (lport_of(p, &lport)) bcmx_auth_mac_delete_all(static_cast<bcmx_lport_t>(lport));
  }
  portsec_init();
  for (uint32_t p = 1; p <= kPorts; ++p) {
    uint32_t lport = 0;
    if (!lport_of(p, &lport)) continue;
    const uint8_t* w = &rec[(p - 1) * kPortBytes];
    const auto lp = static_cast<int32_t>(lport);
    portsec_mode_set(lp, w[0], w[2]);
    const uint32_t count = w[1] < kAddrs ? w[1] : kAddrs;
    // The list keeps the newest address first and saving walks it from the
    // head: adding from the last stored address back gives the same order.
    for (uint32_t i = count; i-- > 0;) portsec_secmac_add(lp, &w[3 + i * 7]);
  }
}

}  // namespace

int32_t lockport_item_cb(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 0, kSize, save, load);
}
