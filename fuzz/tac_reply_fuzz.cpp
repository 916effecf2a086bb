// The TACACS+ client's check and reading of a received packet on any bytes.
// The first byte picks whether the session has a key; the rest is the packet
// (header and body), in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "auth/tacacs/tac_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  char key[] = "fuzzkey";
  TacSession s{};
  std::memcpy(s.session_id, "\x12\x34\x56\x78", 4);
  s.sock = -1;
  s.key = (data[0] & 1) != 0 ? key : nullptr;
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> p(new uint8_t[n > 0 ? n : 1]);
  if (n > 0) std::memcpy(p.get(), data + 1, n);
  if (tac_packet_accept(s, 2, {p.get(), n}) == 0) {
    char msg[kTacMessageSize];
    char out[kTacMessageSize];
    const int status = tac_reply_decode({p.get(), n}, msg, out);
    if (status < 0 || status > 255) __builtin_trap();
    if (status != 0 && (std::memchr(msg, 0, sizeof msg) == nullptr || std::memchr(out, 0, sizeof out) == nullptr))
      __builtin_trap();
  }
  return 0;
}
