// Which peers may open a Telnet session: the management access list (items
// "ipaccesslist" / "ipaccessifenabled") that also holds the web login.
#pragma once

#include <cstdint>

// True when the list is off, or when the peer's address (IPv4, network byte
// order) is one of its entries.
bool telnet_peer_allowed(uint32_t peer_address);
