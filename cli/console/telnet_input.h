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

// The options in force on one connection (RFC 1143): our echo and
// suppress-go-ahead, and the peer's suppress-go-ahead. A request for the
// state an option is in already is an acknowledgement and gets no answer, so
// a peer that refuses an option is answered once, not asked again in a loop.
struct TelnetOptions {
  bool echo = false;
  bool sga = false;
  bool peer_sga = false;
};

// Notes the offers in bytes we sent (IAC WILL o, IAC WONT o) as in force.
void telnet_options_sent(TelnetOptions& options, const uint8_t* bytes, size_t len);

// The connection as the interpreter sees it.
struct TelnetPeer {
  // The next byte; a time-out, a closed connection or an error reads as Ctrl-D.
  uint8_t (*read)(void* ctx);
  // Sends an answer; the result is not looked at.
  void (*send)(void* ctx, const uint8_t* data, size_t len);
  void* ctx;
  TelnetOptions* options;  // the connection's, changed by the negotiation
};

// Interprets first (already read) and, for a Telnet command, the bytes it
// needs after it. Returns 1 with *key set, or 0 when nothing is delivered
// (a NUL, or a command that only needed an answer).
int telnet_input_byte(uint8_t first, const TelnetPeer& peer, uint8_t* key);
