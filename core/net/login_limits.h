// Every limit of the management logins in one place: the places of the
// services that take a password over the network, what one address may hold
// of them before it has logged in, the time a connection has to log in, and
// the pace at which wrong passwords are checked. The servers check their own
// connection limits against these at compile time.
#pragma once

#include <algorithm>
#include <cstdint>

// The time a connection before login has once its service is more than
// half full: the pre-login time of an address that never logged in, and of
// any address's connection that has sent nothing since its admission. Also
// the time after which any address's connection still before login may
// lose its place to an address that logged in before, or to a newcomer
// with a clean record.
inline constexpr uint64_t kTerminalCrowdedLoginUs = 10000000;
inline constexpr uint64_t kWebCrowdedLoginUs = 5000000;

// The time an SSH connection has for its identification and first key
// exchange (a client does both in well under a second): past it, still
// without them, anyone may take its place, and while the service is more
// than half full it is cut; its address takes a strike either way.
inline constexpr uint64_t kSshHandshakeUs = 5000000;

// How long an SSH connection still in its handshake may stand still (no
// byte either way) while a newcomer waits for a place: a client answers
// each step of the handshake at once, so a connection that does not is no
// operator at work, and its place goes to the newcomer (a strike against
// its address).
inline constexpr uint64_t kSshStallUs = 2000000;

// On Telnet and SSH a client at the keyboard answers the prompt (or its
// program the handshake) within this time of its admission: until then,
// and while its client talks within the crowded time, a connection is at
// work and keeps its place against an address that logged in before (and,
// with a record, against a clean one).
inline constexpr uint64_t kLoginFirstWordUs = 2000000;

struct StartupService {
  uint32_t cap;         // connections of the service, logged in or not
  uint32_t per_source;  // of them from one address before login (below cap)
  uint64_t crowded_us = kTerminalCrowdedLoginUs;  // as above
  uint64_t handshake_us = 0;  // as kSshHandshakeUs; 0: the service has no handshake
  uint64_t stall_us = 0;      // as kSshStallUs; 0: none
  bool keeps_talkers = false;  // a connection at work keeps its place (kLoginFirstWordUs)
};

// Telnet's sessions and SSH's connections share one count per address
// (kTerminalStartupsPerSource over both); the web counts its slots whose
// request is not complete yet. An address that logged in before is held
// only to the service's cap, but its places beyond per_source go to any
// newcomer who needs one. It takes the place of a connection of an address
// that never did whenever the service is full (not one at work on Telnet
// or SSH, kLoginFirstWordUs: a first-time operator at his login), and that
// of another address that logged in before when that connection has not
// logged in within the crowded time, or has sent nothing yet while its
// address holds two of the places more than the newcomer's; so no place
// needs to be kept for it.
inline constexpr StartupService kTelnetStartups = {16, 8, kTerminalCrowdedLoginUs, 0, 0, true};
inline constexpr StartupService kSshStartups = {3, 2, kTerminalCrowdedLoginUs, kSshHandshakeUs, kSshStallUs, true};
inline constexpr uint32_t kTerminalStartupsPerSource = 8;
inline constexpr StartupService kWebStartups = {32, 16, kWebCrowdedLoginUs};

// A connection that finds no place waits for one (its client sees nothing
// yet): the places that come free go to the waiting connections, the
// address with the cleanest record first (StartupLine). A service keeps
// this many waiting, at most this many of one address, each this long.
inline constexpr uint32_t kLoginLineRows = 32;
inline constexpr uint32_t kLoginLinePerSource = 2;
inline constexpr uint64_t kLoginLineWaitUs = 60000000;

// The listen queue of a service with a line: a burst of connections (an
// operator's windows, or a flood from many addresses at once) is taken
// into the line at once instead of having its SYNs dropped, which would
// bring the flood's connections in seconds later, each still unknown to the
// line, ahead of an operator who came meanwhile.
inline constexpr int kLoginListenBacklog = 512;

// The places one gate keeps track of: enough for the largest group of
// services that shares a gate.
inline constexpr uint32_t kLoginMaxPlaces = std::max(kTelnetStartups.cap + kSshStartups.cap, kWebStartups.cap);

// The login grace time of Telnet and SSH (shorter when the session time-out
// is).
inline constexpr uint32_t kLoginGraceMaxS = 60;

// Wrong passwords: per address, free ones and then a doubling wait; over all
// addresses together, a budget per minute and then one check per spacing
// for the addresses that have not logged in before. The console is never
// slowed.
inline constexpr uint32_t kLoginFreeFailures = 3;
inline constexpr uint64_t kLoginFirstDelayUs = 1000000;
inline constexpr uint64_t kLoginMaxDelayUs = 30000000;
inline constexpr uint64_t kLoginQuietUs = 300000000;
inline constexpr uint32_t kLoginThrottleRows = 256;
inline constexpr uint32_t kLoginBudgetPerMinute = 20;
inline constexpr uint64_t kLoginBudgetSpacingUs = 2000000;

// Addresses that logged in lately over the network (the console has none),
// kept in the state directory across restarts and forgotten when the
// account goes back to its factory default.
inline constexpr uint32_t kKnownSourceRows = 16;

// Connections that ended without a login (their login time ran out, but
// not while their password waited for its turn; or a failed password once
// the address waits the throttle's longest delay): per address, a few free
// ones, then the address is refused at accept for a time that doubles with
// every further one up to a cap; forgotten after a quiet spell or at its
// next login. An address that logged in before is no exception: it may be
// a pool, a NAT or a jump host.
inline constexpr uint32_t kPenaltyFreeStrikes = 2;
inline constexpr uint64_t kPenaltyFirstUs = 5000000;
inline constexpr uint64_t kPenaltyMaxUs = 300000000;
inline constexpr uint64_t kPenaltyQuietUs = 600000000;
inline constexpr uint32_t kPenaltyRows = 512;
