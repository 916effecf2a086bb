// The receiving side of the outgoing Telnet client: separates data from
// Telnet commands and answers the server's option negotiation. The state
// lives across reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kTelnetClientQueueSize = 128;

struct TelnetClientProto {
  // 0 plain data, 1 data after a command, 2 after IAC, 3 option expected,
  // 4 inside a sub-negotiation, 5 IAC inside a sub-negotiation.
  uint8_t state = 0;
  uint8_t command = 0;  // the last negotiation command (WILL .. DONT)
  uint8_t options = 0;  // bit 0 remote echo, bit 1 suppress go-ahead
  std::array<uint8_t, kTelnetClientQueueSize> replies{};
  size_t reply_len = 0;
};

inline constexpr uint8_t kTelnetClientEcho = 0x01;
inline constexpr uint8_t kTelnetClientSga = 0x02;

struct TelnetClientIo {
  // Sends answers to the server.
  void (*send)(void* ctx, const uint8_t* data, size_t len);
  // Shows text on the operator's console.
  void (*print)(void* ctx, const uint8_t* data, size_t len);
  void* ctx;
};

// Handles one read from the server: answers go out (after the whole read),
// the data bytes are printed in order.
void telnet_client_receive(TelnetClientProto& proto, std::span<const uint8_t> in, const TelnetClientIo& io);
