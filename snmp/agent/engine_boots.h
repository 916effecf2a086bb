// snmpEngineBoots (RFC 3414): how many times the agent has started. An
// authenticated SNMPv3 message carries the boot count and time it was made
// for, so a count that grows at every start keeps a message captured before
// a restart out of the time window after it.
#pragma once

#include <cstdint>
#include <string>

// Past this the count stays put (RFC 3414 latches it).
inline constexpr uint32_t kEngineBootsMax = 2147483647u;

// Reads the count kept in the directory dir, keeps this start's count (one
// more) there and returns it. The count sits in two files written one after
// the other, each replaced whole, so a kill at any moment or one damaged file
// still leaves the last count; only when neither can be read does counting
// start again at 1 (logged). A count that cannot be kept is logged and still
// returned.
uint32_t engine_boots_advance(const std::string& dir);
