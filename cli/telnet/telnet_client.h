// The outgoing Telnet client of the "telnet" command.
#pragma once

#include <cstdint>

// Runs a session to TCP port 23 of the address on the caller's console and
// returns when it ends: 0 after a session, -1 when none could be opened.
int telnet_client_run(const char* address_text);
// The same to another port (tests).
int telnet_client_run_port(const char* address_text, uint16_t port);
