// The RADIUS login's reading of a server's answer, on any attribute bytes as
// if they came in a response that verified: the first byte picks the code
// (Accept, Reject, Challenge or another), the rest is the response.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "auth/radius/radius_login.h"
#include "auth/radius/radlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RadiusContext* ctx = rad_context_create();
  if (ctx == nullptr || size < 1) return 0;
  constexpr int kCodes[] = {RAD_ACCESS_ACCEPT, RAD_ACCESS_REJECT, RAD_ACCESS_CHALLENGE, 0};
  const int code = kCodes[data[0] & 3];
  size_t n = size - 1;
  if (n > kRadPacketMax - 20) n = kRadPacketMax - 20;
  std::memset(ctx->response, 0, 20);
  std::memcpy(ctx->response + 20, data + 1, n);
  ctx->response_length = static_cast<int32_t>(20 + n);
  ctx->cursor = 20;
  RadiusLoginRound round{};
  const RadiusLoginStep step = radius_login_answer(ctx, code, "admin", "pw", &round);
  if (step == RadiusLoginStep::next && (round.eap_length < 6 || round.eap_length > sizeof round.eap))
    __builtin_trap();
  return 0;
}
