// A small RADIUS client library (RFC 2865, Message-Authenticator of RFC 3579).
// One context carries one request at a time: its servers, its UDP socket, the
// request being built, the last response and the retransmission bookkeeping.
// Shared by 802.1X and the management logins.
//
// Every Access-Request gets a random Request Authenticator and a
// Message-Authenticator. A response is accepted only from the server the
// request last went to, with the request's Identifier, a Response
// Authenticator that verifies, well-formed attributes, and a
// Message-Authenticator that verifies (required when it carries EAP).
// Any other datagram is dropped (RFC 2865 section 3): it neither ends the
// wait for the answer nor brings a retransmission; only the try's time-out
// does.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRadPacketMax = 4096;
inline constexpr uint32_t kRadValueMax = 253;
inline constexpr uint32_t kRadServersMax = 10;
inline constexpr uint32_t kRadSecretMax = 128;
inline constexpr uint32_t kRadPasswordMax = 128;
inline constexpr uint16_t kRadDefaultPort = 1812;

enum : uint8_t {
  RAD_ACCESS_REQUEST = 1,
  RAD_ACCESS_ACCEPT = 2,
  RAD_ACCESS_REJECT = 3,
  RAD_ACCOUNTING_REQUEST = 4,
  RAD_ACCESS_CHALLENGE = 11,
};

enum : uint8_t {
  RAD_USER_NAME = 1,
  RAD_USER_PASSWORD = 2,
  RAD_CHAP_PASSWORD = 3,
  RAD_NAS_IP_ADDRESS = 4,
  RAD_NAS_PORT = 5,
  RAD_STATE = 24,
  RAD_CALLING_STATION_ID = 31,
  RAD_NAS_PORT_TYPE = 61,
  RAD_EAP_MESSAGE = 79,
  RAD_MESSAGE_AUTHENTICATOR = 80,
};

struct RadiusContextServer {
  uint32_t address;  // network order
  uint16_t port;     // host order
  char secret[kRadSecretMax + 1];
  uint32_t secret_length;
  uint32_t timeout;
  uint32_t tries;
  uint32_t sent;
};

struct RadiusContext {
  int socket;
  RadiusContextServer servers[kRadServersMax];
  int32_t server_count;
  uint32_t id_counter;
  uint8_t request[kRadPacketMax];
  uint32_t request_length;
  uint32_t unsigned_length;  // before the Message-Authenticator
  char password[kRadPasswordMax];
  uint32_t password_length;
  uint32_t password_offset;  // 0: no User-Password
  uint8_t chap;
  uint8_t response[kRadPacketMax];
  int32_t response_length;
  uint32_t cursor;
  uint32_t total_tries;
  uint32_t tries_done;
  uint32_t current;
  uint64_t try_deadline_us;  // platform clock: the current try times out
};

// A zeroed context ("Proto"), or null when memory is short.
RadiusContext* rad_context_create();
// Closes the socket, wipes the secrets and the password, frees the context.
void rad_context_free(RadiusContext* ctx);
// 0, or -1 when the context is full, the address is no dotted IPv4 address
// or the secret is longer than kRadSecretMax. Port 0 is 1812.
int rad_server_add(RadiusContext* ctx, const char* address, uint16_t port, const char* secret, uint32_t timeout,
                   uint32_t tries);
// Starts a request of that code with the next identifier and a random
// authenticator. 0, or -1 when no random bytes can be had.
int rad_packet_new(RadiusContext* ctx, uint8_t code);
// 0, or -1 (value over 253 bytes, packet over 4096 bytes, a second password).
int rad_attr_add(RadiusContext* ctx, uint8_t type, const void* value, uint32_t length);
int rad_attr_add_u32(RadiusContext* ctx, uint8_t type, uint32_t value);
// Signs the request and sends it to the first server. 0 with the socket and
// the seconds to wait, or -1.
int rad_request_send(RadiusContext* ctx, int* socket, uint32_t* timeout);
// readable: the socket has a datagram; 0: the try's time-out has passed. The
// response's code when a valid one arrived; 0 when the caller waits again on
// the socket (after a (re)transmission, or after a datagram that was not the
// answer was dropped while the try still runs; *timeout then holds the
// seconds left, rounded up); -1 when every try is spent or the socket failed.
int rad_response_poll(RadiusContext* ctx, int readable, int* socket, uint32_t* timeout);
// Microseconds left of the current try (0 once it has timed out): how long
// the caller waits on the socket before polling with nothing readable.
uint64_t rad_response_wait_us(const RadiusContext* ctx);
// Checks a datagram against the current request as if it came from the
// current server; keeps it as the response when valid. The code, or -1.
int rad_response_accept(RadiusContext* ctx, const uint8_t* data, uint32_t length);
// The next attribute of the response: its type with value and length; 0 at
// the end; -1 when an attribute runs past the response.
int rad_attr_next(RadiusContext* ctx, const uint8_t** value, uint32_t* length);

// The request as it stands (tests, the management logins' diagnostics).
inline const uint8_t* rad_request_bytes(const RadiusContext* ctx) { return ctx->request; }
