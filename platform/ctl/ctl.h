// The simulation's control socket: a Unix stream socket with a line protocol
// through which tests drive what would be physical on a real board (links,
// wires, the reset button) and read the chip's tables. It is never part of
// the switch's own behaviour.
//
// One command per line; the reply is zero or more lines followed by a final
// line "ok" or "err <reason>". Ports are front-panel labels (1-26, g1, g2).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Opens the socket at path (mode 0600; a stale socket file there is
// replaced, anything else is left alone) and starts serving it. Returns 0, or
// -1 with a message on the console.
int ctl_start(const char* path);
// Stops serving, closes every connection and removes the socket file.
void ctl_stop();

// Longest command line accepted, newline excluded.
inline constexpr size_t kCtlMaxLine = 4096;

// Runs one command line (without its newline) and appends the reply lines,
// the final "ok" / "err <reason>" included.
void ctl_execute(std::string_view line, std::vector<std::string>& reply);
