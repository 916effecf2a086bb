// Every limit of the management logins in one place: the places of the
// services that take a password over the network, what one address may hold
// of them before it has logged in, the time a connection has to log in, and
// the pace at which wrong passwords are checked. The servers check their own
// connection limits against these at compile time.
#pragma once

#include <algorithm>
#include <cstdint>

struct StartupService {
  uint32_t cap;         // connections of the service, logged in or not
  uint32_t per_source;  // of them from one address before login (below cap)
  uint32_t reserved;    // the last places: only an address that logged in before takes them
};

// Telnet's sessions and SSH's connections share one count per address
// (kTerminalStartupsPerSource over both); the web counts its slots whose
// request is not complete yet.
inline constexpr StartupService kTelnetStartups = {16, 8, 1};
inline constexpr StartupService kSshStartups = {3, 2, 1};
inline constexpr uint32_t kTerminalStartupsPerSource = 8;
inline constexpr StartupService kWebStartups = {32, 16, 1};

// The places one gate keeps track of: enough for the largest group of
// services that shares a gate.
inline constexpr uint32_t kLoginMaxPlaces = std::max(kTelnetStartups.cap + kSshStartups.cap, kWebStartups.cap);

// The login grace time of Telnet and SSH (shorter when the session time-out
// is), and the pre-login time of every connection while its service is more
// than half full.
inline constexpr uint32_t kLoginGraceMaxS = 60;
inline constexpr uint64_t kTerminalCrowdedLoginUs = 10000000;
inline constexpr uint64_t kWebCrowdedLoginUs = 5000000;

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

// Addresses that logged in lately over the network (the console has none).
inline constexpr uint32_t kKnownSourceRows = 16;
