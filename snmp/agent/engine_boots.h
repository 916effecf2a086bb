// snmpEngineBoots (RFC 3414): how many times the agent has started. An
// authenticated SNMPv3 message carries the engine ID, boot count and time it
// was made for, so a count that grows at every start keeps a message
// captured before a restart out of the time window after it.
//
// The count is kept in three copies: two files in the agent's directory
// and an NVRAM variable, written one after the other at every start. It is
// taken only when every copy reads and the highest count is held by two of
// them (all three agree, or a kill or a failed write left one behind), so
// that copies damaged, deleted or put back from before cannot leave an older
// count in force. Otherwise the count is lost, and what it would let through
// is closed by the engine ID instead: the count starts again at 1 under a
// random tag kept with it, and while a tag is kept the agent's engine ID is
// derived from the configured one and the tag (engine_boots_engine_id), so
// no message made for an earlier engine ID matches. A start whose count
// cannot be written to every copy takes a tag of its own that is never kept,
// so its engine ID is used for that run only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Past this the count stays put (RFC 3414 latches it).
inline constexpr uint32_t kEngineBootsMax = 2147483647u;
inline constexpr size_t kEngineTagLen = 16;
// The NVRAM variable holding the third copy.
inline constexpr const char* kEngineBootsVar = "snmp_engine_boots";

struct EngineBootsRun {
  uint32_t boots = 1;
  bool tagged = false;  // false: the configured engine ID is the agent's
  std::array<uint8_t, kEngineTagLen> tag{};
};

// Reads the count kept in the directory dir and in NVRAM, keeps this start's
// count (one more) in every copy and returns it with the tag this run's
// engine ID takes. new_board: the board was made at this start (its MAC
// address, and so its default engine ID, is new), so a count it cannot take
// is no loss. Each loss or failed write is logged. -1 only when no random tag
// can be made (nothing is answered then).
int engine_boots_advance(const std::string& dir, bool new_board, EngineBootsRun* run);

// The engine ID the agent takes for the configured one in this run: the
// configured one itself when the run is not tagged, else 80 00 07 e5 05
// (octets, administratively assigned) and 16 bytes of SHA-256 over the tag
// and the configured ID; configured engine IDs always carry format 04, so
// the two kinds never meet. The length written to out, or 0 on failure.
size_t engine_boots_engine_id(const EngineBootsRun& run, std::span<const uint8_t> configured,
                              std::span<uint8_t> out);
