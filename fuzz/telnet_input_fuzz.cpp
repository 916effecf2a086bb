// The Telnet option reader of a connection's console on any bytes from the
// peer: every byte and command is interpreted in turn, on one connection's
// option state, as the session's key reads do. Every answer must be one
// whole command (IAC, a verb, the option).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cli/console/telnet_input.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

uint8_t next(void* ctx) {
  auto* in = static_cast<Input*>(ctx);
  return in->at < in->size ? in->data[in->at++] : kCtrlD;  // the end reads as Ctrl-D, as a closed connection
}

void answer(void*, const uint8_t* data, size_t len) {
  if (len != 3 || data[0] != kTelnetIac || data[1] < kTelnetWill) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  TelnetOptions options;
  // Half of the inputs start after the server's offer of echo and
  // suppress-go-ahead, as a Telnet session does.
  if (size > 0 && (data[0] & 1) != 0) {
    static constexpr uint8_t kOffer[] = {kTelnetIac, kTelnetWill, kTelnetOptEcho, kTelnetIac, kTelnetWill, kTelnetOptSga};
    telnet_options_sent(options, kOffer, sizeof kOffer);
  }
  const TelnetPeer peer = {next, answer, &in, &options};
  while (in.at < in.size) {
    uint8_t key = 0;
    const uint8_t first = next(&in);
    if (telnet_input_byte(first, peer, &key) == 1 && key == 0) std::abort();  // NUL is never a key
  }
  return 0;
}
