// The web server: one "httpd" thread owns the listeners and 32 connection
// slots and drives each slot's HTTP exchange; "httpd_timer" runs the
// deferred jobs of the web handlers every 750 ms.
#pragma once

#include <cstdint>

#include "web/server/ssp.h"

// One listening port; the start-up fills a table of kHttpdListenerRows
// rows, ended by a row with an empty name or port 0.
struct HttpdListener {
  char name[16];               // "WEB", "WEB-PLAIN", "WEB-SSL"
  uint16_t port;               // the switch's own port number (80, 443)
  uint32_t tls;                // bit 0: connections run TLS
  const SspRealm* realms;      // the realm list served on this port
  int socket;                  // listening socket, -1 while none
};

inline constexpr int kHttpdListenerRows = 4;

// Starts the server for the rows (null: nothing).
void httpd_init(const HttpdListener* rows);

// Makes the "httpd" thread look at its slots now (from any thread): work a
// held request waits for is done (HttpdEngine::hold_over).
void httpd_wake();

// ---- deferred jobs ---------------------------------------------------------

using HttpdJobFn = void (*)(void* arg);
struct HttpdJob;

// A job run every interval_s seconds (0: every pass of the timer thread)
// until cancelled; null when fn is null or no memory.
HttpdJob* httpd_job_add(uint32_t interval_s, HttpdJobFn fn, void* arg);
// Cancels every job of fn; safe from inside the job itself.
void httpd_job_cancel(HttpdJobFn fn);
// One pass over the job list.
void httpd_job_run();
