// The RADIUS client of the authenticator: the server table and the thread
// "Dot1X_rad" that relays each port's EAP exchange to the server.
#pragma once

#include <cstdint>

using Dot1xRadEapCallback = void (*)(uint8_t port, const uint8_t* eap, uint32_t length);
using Dot1xRadMethodCallback = void (*)(uint8_t port, uint32_t local);

inline constexpr uint32_t kRadServerAddressText = 19;
inline constexpr uint32_t kRadServerSecretText = 132;

// 1, or 0 when a lock or the thread cannot be made.
int dot1X_radclient_init(Dot1xRadEapCallback eap, Dot1xRadMethodCallback method);
// 1 queued; 0 no server, no context or an attribute refused; 3 no memory.
int dot1X_radclient_request(uint8_t port, const uint8_t* eap, uint16_t length, uint8_t* unused);
int dot1X_radclient_port_drop(uint8_t port);

// address and secret: at least kRadServerAddressText / kRadServerSecretText
// bytes. 1 with the row, 0 when there is none.
int dot1X_radclient_server_get(int index, char* address, uint32_t* port, char* secret);
int dot1X_radclient_server_add(const char* address, uint32_t port, const char* secret, uint32_t timeout,
                               uint32_t tries);
int dot1X_radclient_server_remove(const char* address);
uint8_t dot1X_radclient_server_count();
// A RADIUS context of its own with the configured servers, for an exchange
// that runs outside the client's thread (a management login); null when no
// server is configured or memory is short. Free with rad_context_free.
struct RadiusContext;
RadiusContext* dot1X_radclient_context_new();
// Starts an Access-Request in ctx with the attributes every request of a
// port carries (NAS address, NAS port and its type, the port's station).
// 1 done, 0 when an attribute does not fit.
int dot1X_radclient_request_start(RadiusContext* ctx, uint8_t port);
