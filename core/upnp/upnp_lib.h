// The UPnP device library (libupnp) under the advertisement service: it
// holds the root device, registered from the description our web server
// serves, with its handle. What the library cannot do at run time (the TTL
// and copies of every SSDP message, the send switch, following an address
// change, a bye-bye without unregistering, the SSDP group route) is done by
// the service's own SSDP sender beside it; the library's own SSDP listener is
// kept silent so that searches get one answer, the sender's.
#pragma once

#include <cstdint>

// Library codes of ours, beside libupnp's own negative codes.
inline constexpr int kUpnpLibInternalError = -911;
inline constexpr int kUpnpLibInvalidHandle = -100;

// Starts the library for the Linux interface ifname once it is ready (its
// mini server on a port of its own on the loopback address, never on the
// network), silences its SSDP listener, adds the SSDP route through ifname
// and registers the root device from the description at url. 0 and *handle,
// or the library's code with the library shut down again.
int upnp_lib_start(const char* ifname, const char* url, int* handle);
// Unregisters the device (the library says its own bye-bye then), deletes
// the SSDP route and shuts the library down. 0, or the first failing code.
int upnp_lib_stop(int handle);
// Follows an address change: the handle must be the registered one; the SSDP
// route is added again on the recorded SSDP socket. 0, -100 unknown handle,
// -1 no SSDP socket, -911 route add failed.
int upnp_lib_update_host(int handle, const char* address);

// Adds (add 1) or deletes the route of the SSDP group through the management
// interface, as an interface route; sock is any socket of the stack. 0, or
// -911 when an add fails (a failed delete answers 0).
int ssdp_route_set(int sock, uint32_t add);
// The library's SSDP receive socket, -1 while the library is not started.
void ssdp_recv_socket_get(int32_t* out);
