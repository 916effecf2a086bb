#include "cli/telnet/telnet_client_proto.h"

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSga = 3;

void flush(TelnetClientProto& p, const TelnetClientIo& io) {
  if (p.reply_len > 0) io.send(io.ctx, p.replies.data(), p.reply_len);
  p.reply_len = 0;
}

void queue(TelnetClientProto& p, const TelnetClientIo& io, uint8_t command, uint8_t option) {
  if (p.reply_len + 3 > p.replies.size()) flush(p, io);
  p.replies[p.reply_len++] = kIac;
  p.replies[p.reply_len++] = command;
  p.replies[p.reply_len++] = option;
}

void answer(TelnetClientProto& p, const TelnetClientIo& io, uint8_t option) {
  const uint8_t cmd = p.command;
  if (option == kOptEcho) {
    const bool on = (p.options & kTelnetClientEcho) != 0;
    if (cmd == kDo) {
      queue(p, io, kWont, option);
      return;
    }
    if (cmd == kDont || (cmd == kWill && on) || (cmd == kWont && !on)) return;
    p.options ^= kTelnetClientEcho;
    queue(p, io, (p.options & kTelnetClientEcho) != 0 ? kDo : kDont, option);
    static constexpr uint8_t kCrLf[] = {'\r', '\n'};
    io.print(io.ctx, kCrLf, sizeof kCrLf);
    return;
  }
  if (option == kOptSga) {
    const bool on = (p.options & kTelnetClientSga) != 0;
    if ((cmd == kWill && on) || (cmd == kWont && !on)) return;
    p.options ^= kTelnetClientSga;
    queue(p, io, on ? kDont : kDo, option);
    return;
  }
  if (cmd == kWill) queue(p, io, kDont, option);
  if (cmd == kDo) queue(p, io, kWont, option);
}

// One piece of at most kTelnetClientQueueSize bytes.
void receive_piece(TelnetClientProto& p, std::span<const uint8_t> in, const TelnetClientIo& io) {
  std::array<uint8_t, kTelnetClientQueueSize> data{};
  size_t n = 0;
  for (const uint8_t b : in) {
    switch (p.state) {
      case 0:
      case 1:
        if (b == kIac) {
          p.state = 2;
        } else {
          data[n++] = b;
        }
        break;
      case 2:
        if (b == kIac) {
          data[n++] = b;
          p.state = 1;
        } else if (b == kSb) {
          p.state = 4;
        } else if (b >= kWill && b <= kDont) {
          p.command = b;
          p.state = 3;
        } else {
          p.state = 1;
        }
        break;
      case 3:
        answer(p, io, b);
        p.state = 1;
        break;
      case 4:
        if (b == kIac) p.state = 5;
        break;
      default:
        p.state = b == kSe ? 1 : 4;
        break;
    }
  }
  if (p.state != 0) {
    flush(p, io);
    if (p.state == 1) p.state = 0;
  }
  if (n > 0) io.print(io.ctx, data.data(), n);
}

}  // namespace

void telnet_client_receive(TelnetClientProto& proto, std::span<const uint8_t> in, const TelnetClientIo& io) {
  while (!in.empty()) {
    const size_t take = in.size() < kTelnetClientQueueSize ? in.size() : kTelnetClientQueueSize;
    receive_piece(proto, in.first(take), io);
    in = in.subspan(take);
  }
}
