// Terminal input from a Telnet peer: what one received byte (with the bytes of
// a Telnet command that it starts) delivers to the line editors, and the
// answers to the peer's option negotiation.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kTelnetIac = 255;
inline constexpr uint8_t kTelnetDont = 254;
inline constexpr uint8_t kTelnetDo = 253;
inline constexpr uint8_t kTelnetWont = 252;
inline constexpr uint8_t kTelnetWill = 251;
inline constexpr uint8_t kTelnetIp = 244;  // interrupt process
inline constexpr uint8_t kTelnetOptEcho = 1;
inline constexpr uint8_t kTelnetOptSga = 3;  // suppress go-ahead
inline constexpr uint8_t kTelnetOptTimingMark = 6;
inline constexpr uint8_t kCtrlC = 3;
inline constexpr uint8_t kCtrlD = 4;

// The connection as the interpreter sees it.
struct TelnetPeer {
  // The next byte; a time-out, a closed connection or an error reads as Ctrl-D.
  uint8_t (*read)(void* ctx);
  // Sends an answer; the result is not looked at.
  void (*send)(void* ctx, const uint8_t* data, size_t len);
  void* ctx;
};

// Interprets first (already read) and, for a Telnet command, the bytes it
// needs after it. Returns 1 with *key set, or 0 when nothing is delivered
// (a NUL, or a command that only needed an answer).
int telnet_input_byte(uint8_t first, const TelnetPeer& peer, uint8_t* key);
