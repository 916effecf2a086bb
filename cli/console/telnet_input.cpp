#include "cli/console/telnet_input.h"

#include <array>

namespace {

void answer(const TelnetPeer& peer, uint8_t verb, uint8_t option) {
  const std::array<uint8_t, 3> msg = {kTelnetIac, verb, option};
  peer.send(peer.ctx, msg.data(), msg.size());
}

}  // namespace

void telnet_options_sent(TelnetOptions& options, const uint8_t* bytes, size_t len) {
  for (size_t i = 0; i + 2 < len; ++i) {
    if (bytes[i] != kTelnetIac || (bytes[i + 1] != kTelnetWill && bytes[i + 1] != kTelnetWont)) continue;
    const bool on = bytes[i + 1] == kTelnetWill;
    if (bytes[i + 2] == kTelnetOptEcho) options.echo = on;
    if (bytes[i + 2] == kTelnetOptSga) options.sga = on;
    i += 2;
  }
}

int telnet_input_byte(uint8_t first, const TelnetPeer& peer, uint8_t* key) {
  if (first == 0) return 0;  // the NUL of a Telnet CR NUL
  if (first != kTelnetIac) {
    *key = first;
    return 1;
  }
  const uint8_t cmd = peer.read(peer.ctx);
  switch (cmd) {
    case kTelnetIac:
      *key = kTelnetIac;
      return 1;
    case kTelnetWill:
    case kTelnetWont: {
      // The peer's own options: only suppress-go-ahead is welcome.
      const uint8_t opt = peer.read(peer.ctx);
      if (opt == kCtrlD) break;
      if (opt != kTelnetOptSga) {
        answer(peer, kTelnetDont, opt);
        return 0;
      }
      const bool on = cmd == kTelnetWill;
      if (peer.options->peer_sga != on) {
        peer.options->peer_sga = on;
        answer(peer, on ? kTelnetDo : kTelnetDont, opt);
      }
      return 0;
    }
    case kTelnetDo:
    case kTelnetDont: {
      // Our options: we echo and suppress go-ahead while the peer lets us.
      const uint8_t opt = peer.read(peer.ctx);
      if (opt == kCtrlD) break;
      bool* ours = opt == kTelnetOptEcho ? &peer.options->echo : opt == kTelnetOptSga ? &peer.options->sga : nullptr;
      if (ours == nullptr) {
        answer(peer, kTelnetWont, opt);
        return 0;
      }
      const bool on = cmd == kTelnetDo;
      if (*ours != on) {
        *ours = on;
        answer(peer, on ? kTelnetWill : kTelnetWont, opt);
      }
      return 0;
    }
    case kTelnetIp:
      answer(peer, kTelnetWont, kTelnetOptTimingMark);
      *key = kCtrlC;
      return 1;
    case kCtrlD:
      break;
    default:
      // Sub-negotiation, no-operation and the rest: the command byte is
      // consumed, what follows is read as data.
      return 0;
  }
  *key = kCtrlD;
  return 1;
}
