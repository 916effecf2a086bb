#include "core/ports/upbmp.h"

#include <cstring>

#include "core/ports/board.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"

namespace {

// Negative ports are refused as well as ports above N: callers pass 1..N, and
// a negative index would write before the array.
bool port_ok(const UserPortBitmap* bmp, int32_t uport) {
  return bmp != nullptr && bmp->bytes != nullptr && uport >= 0 &&
         uport <= board_info().uport_count && static_cast<uint32_t>(uport / 8) < bmp->count;
}

}  // namespace

int upbmp_alloc(UserPortBitmap* bmp, int32_t port_count) {
  if (bmp == nullptr || port_count < 0) return -4;
  uint32_t n = static_cast<uint32_t>(port_count) / 8 + 1;
  auto* bytes = static_cast<uint8_t*>(sal_alloc(n, "user_bmp"));
  if (bytes == nullptr) return -2;
  std::memset(bytes, 0, n);
  bmp->bytes = bytes;
  bmp->count = n;
  return 0;
}

int upbmp_free(UserPortBitmap* bmp) {
  if (bmp != nullptr && bmp->bytes != nullptr) sal_free(bmp->bytes);
  return 0;
}

int upbmp_add(UserPortBitmap* bmp, int32_t uport) {
  if (!port_ok(bmp, uport)) return -18;
  bmp->bytes[uport / 8] |= static_cast<uint8_t>(1u << (uport % 8));
  return 0;
}

int upbmp_remove(UserPortBitmap* bmp, int32_t uport) {
  if (!port_ok(bmp, uport)) return -18;
  bmp->bytes[uport / 8] &= static_cast<uint8_t>(~(1u << (uport % 8)));
  return 0;
}

int upbmp_test(UserPortBitmap* bmp, int32_t uport) {
  if (!port_ok(bmp, uport)) return 0;
  return (bmp->bytes[uport / 8] >> (uport % 8)) & 1;
}

void upbmp_clear(UserPortBitmap* bmp) {
  if (bmp != nullptr && bmp->bytes != nullptr) std::memset(bmp->bytes, 0, bmp->count);
}

int upbmp_to_lplist(UserPortBitmap* bmp, bcmx_lplist_t* list) {
  if (bmp == nullptr || list == nullptr) return -4;
  bcmx_lplist_clear(list);
  if (bmp->bytes == nullptr) return 0;
  const int32_t last = static_cast<int32_t>(bmp->count * 8) - 1;
  for (int32_t p = 1; p <= last; ++p) {
    if (((bmp->bytes[p / 8] >> (p % 8)) & 1) == 0) continue;
    uint32_t lport = 0;
    if (uport_to_ulpm(p, &lport) != 0) return -18;
    bcmx_lplist_add(list, static_cast<bcmx_lport_t>(lport));
  }
  return 0;
}

int upbmp_from_lplist(bcmx_lplist_t* list, UserPortBitmap* bmp) {
  if (list == nullptr || bmp == nullptr) return -4;
  upbmp_clear(bmp);
  if (list->lp_last < 0) return 0;
  for (int i = 0; i <= list->lp_last; ++i) {
    uint32_t uport = 0;
    if (ulpm_to_uport(static_cast<uint32_t>(list->lp_ports[i]), &uport) != 0) return -18;
    if (upbmp_add(bmp, static_cast<int32_t>(uport)) != 0) return -18;
  }
  return 0;
}
