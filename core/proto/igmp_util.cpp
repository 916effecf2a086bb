#include "core/proto/igmp_util.h"

#include <cstring>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/trunk_record.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcmx_lport.h"

namespace {

constexpr uint32_t kModuleIgmp = 48;

bool link_up(int32_t uport) {
  int lport = 0;
  int status = 0;
  return uport_lport(uport, &lport) && bcmx_port_link_status_get(lport, &status) == 0 && status != 0;
}

}  // namespace

uint16_t igmp_inet_checksum(const void* data, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  int32_t i = 0;
  for (; i + 1 < length; i += 2) {
    uint16_t word = 0;
    std::memcpy(&word, p + i, 2);
    sum += word;
  }
  if (i < length) {
    uint16_t word = 0;
    std::memcpy(&word, p + i, 1);
    sum += word;
  }
  while ((sum >> 16) != 0) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

int igmp_bmp_is_empty(const UserPortBitmap* ports) {
  if (ports == nullptr || ports->bytes == nullptr) return 1;
  for (uint32_t i = 0; i < ports->count; ++i) {
    const uint8_t b = i == 0 ? static_cast<uint8_t>(ports->bytes[0] & 0xfe) : ports->bytes[i];
    if (b != 0) return 0;
  }
  return 1;
}

int igmp_bmp_or(UserPortBitmap* dst, const UserPortBitmap* src) {
  for (uint32_t i = 0; i < dst->count && i < src->count; ++i) dst->bytes[i] |= src->bytes[i];
  return 0;
}

int igmp_bmp_and(UserPortBitmap* dst, const UserPortBitmap* src) {
  for (uint32_t i = 0; i < dst->count; ++i) dst->bytes[i] &= i < src->count ? src->bytes[i] : 0;
  return 0;
}

void igmp_bmp_drop_nonforwarding(UserPortBitmap* ports) {
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    if (upbmp_test(ports, p) != 1) continue;
    int lport = 0;
    int state = 0;
    if (!uport_lport(p, &lport) || bcmx_port_stp_get(lport, &state) != 0) {
      event_logf(1, kModuleIgmp, "%s %d", "falha ao obter status STP em user_port", p);
      continue;
    }
    if (state != BCM_STG_STP_FORWARD) upbmp_remove(ports, p);
  }
}

void igmp_bmp_trunk_reduce(int32_t ingress, UserPortBitmap* ports, UserPortBitmap* untagged) {
  const int32_t n = board_info().uport_count;
  const int32_t ingress_trunk = trunk_record_trunk_of_port(ingress);
  for (int32_t p = 1; p <= n; ++p) {
    const int32_t trunk = trunk_record_trunk_of_port(p);
    if (trunk < 0 || upbmp_test(ports, p) != 1) continue;
    // The first set member of this trunk in port order decides for all.
    bool kept = false;
    for (int32_t q = 1; q <= n; ++q) {
      if (trunk_record_trunk_of_port(q) != trunk) continue;
      const bool keep = !kept && trunk != ingress_trunk && upbmp_test(ports, q) == 1 && link_up(q);
      if (keep) {
        kept = true;
        continue;
      }
      upbmp_remove(ports, q);
      upbmp_remove(untagged, q);
    }
  }
}

int igmp_lplist_has_port(const bcmx_lplist_t* list, uint32_t lport) {
  if (list == nullptr) return 0;
  return bcmx_lplist_member(list, static_cast<bcmx_lport_t>(lport)) ? 1 : 0;
}
