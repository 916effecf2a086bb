// Ping: ICMP echo requests to one IPv4 address over a raw socket, with the
// statistics of the last run for pages that show them afterwards.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPingFlagPrint = 1;       // a line per reply and a summary
inline constexpr uint32_t kPingFlagStopAtReply = 2;  // end at the first reply

// Indexes of ping_get_stat.
inline constexpr uint32_t kPingStatTarget = 1;
inline constexpr uint32_t kPingStatSent = 2;
inline constexpr uint32_t kPingStatReceived = 3;
inline constexpr uint32_t kPingStatOther = 4;  // packets that were not our target's reply
inline constexpr uint32_t kPingStatReplied = 5;

inline constexpr uint32_t kPingRequestSize = 72;
inline constexpr uint64_t kPingWaitUs = 1000000;

// Sends count echo requests to target (IPv4, host byte order), waiting up to
// a second for each reply. Returns 0, or -11 when the raw socket cannot be
// opened. One ping runs at a time; a second caller waits for the first.
int32_t ping_host(uint32_t target, int32_t count, uint32_t flags);
// A statistic of the last run (kPingStat*), or -4 for another index.
int32_t ping_get_stat(uint32_t index);
