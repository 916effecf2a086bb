#include "cli/console/telnet_input.h"

#include <array>

namespace {

void answer(const TelnetPeer& peer, uint8_t verb, uint8_t option) {
  const std::array<uint8_t, 3> msg = {kTelnetIac, verb, option};
  peer.send(peer.ctx, msg.data(), msg.size());
}

}  // namespace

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
      // The peer's own options: only suppress-go-ahead is welcome. WONT gets
      // the same answer as WILL.
      const uint8_t opt = peer.read(peer.ctx);
      if (opt == kCtrlD) break;
      answer(peer, opt == kTelnetOptSga ? kTelnetDo : kTelnetDont, opt);
      return 0;
    }
    case kTelnetDo:
    case kTelnetDont: {
      // Our options: we echo and suppress go-ahead, whatever the peer asks.
      const uint8_t opt = peer.read(peer.ctx);
      if (opt == kCtrlD) break;
      const bool ours = opt == kTelnetOptEcho || opt == kTelnetOptSga;
      answer(peer, ours ? kTelnetWill : kTelnetWont, opt);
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
