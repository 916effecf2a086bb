// The SNTP client: sets the system clock from one time server, periodically
// from its thread "sntp" while enabled, and at once when an operator asks.
//
// Every field is guarded by the kit mutex "sntp"; a query holds it for its
// whole exchange (up to its wait), and takes "datetime" inside it to set the
// clock.
#pragma once

#include <cstdint>

// Query results (last status).
enum : uint32_t {
  kSntpStatusNone = 0,      // no query yet
  kSntpStatusOk = 1,        // the clock was set
  kSntpStatusFailed = 2,    // another failure; also: the module is not started
  kSntpStatusBadServer = 3, // not a dotted-quad IPv4 address
  kSntpStatusSocket = 4,    // the socket could not be made or the request not sent
  kSntpStatusTimeout = 5,   // no usable answer within the wait
};

inline constexpr uint32_t kSntpServerMax = 128;  // with the terminator

// Creates the lock "sntp" and starts the thread (once). The thread's handle,
// or 0 when it cannot be created. Called by time_init.
uintptr_t sntp_start();

// Queries the server now, waiting `wait` seconds (below 1: 5) for the answer.
// A query of the configured server also counts as the periodic one.
uint32_t sntp_query(const char* server, int32_t wait);

int sntp_set_enable(uint32_t flag);
int sntp_get_enable(uint32_t* out);
// -1 for a null or empty text, one of 128 characters or more, or a text that
// is not a dotted-quad IPv4 address.
int sntp_set_server(const char* server);
// Copies at most size - 1 characters, always terminated; -1 for a null
// buffer or a size below 2.
int sntp_get_server(char* buffer, int32_t size);
// -1 for 0 minutes.
int sntp_set_interval(uint32_t minutes);
int sntp_get_interval(uint32_t* out);
int sntp_get_wait(uint32_t* out);
int sntp_get_last_time(uint32_t* out);
int sntp_get_last_status(uint32_t* out);

// One request and its answer: 0 and the server's UTC time in whole seconds,
// or -1 (null result), -2 (socket), -3 (send failed), -4 (no usable answer
// in time). address: IPv4, network order; port: host order.
int32_t sntp_exchange_with(uint32_t address, uint16_t port, int32_t wait_s, int64_t* seconds);

// Tests replace the exchange (null restores the real one, which talks to
// port 123 of the address).
using SntpExchangeFn = int32_t (*)(uint32_t address, int32_t wait_s, int64_t* seconds);
void sntp_exchange_hook_set(SntpExchangeFn fn);
// Tests: forget the settings and the schedule (the thread keeps running).
void sntp_reset_for_test();
