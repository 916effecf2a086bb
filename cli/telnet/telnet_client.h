// The outgoing Telnet client of the "telnet" command.
#pragma once

// Runs a session to TCP port 23 of the address on the caller's console and
// returns when it ends.
int telnet_client_run(const char* address_text);
