// The web server: listeners, realms and the server's start.
#pragma once

#include <cstdint>

struct HttpdRealm {
  const char* name;
};

// The main realm serves every page behind the login; the redirect realm sends
// every request on the plain port to the TLS listener.
extern const HttpdRealm httpd_realm_main;
extern const HttpdRealm httpd_realm_redirect;

struct HttpdListener {
  char name[17];  // empty name ends the table
  uint16_t port;
  uint32_t ssl;
  const HttpdRealm* realm;
  uint32_t reserved;
};

inline constexpr int kHttpdListenerRows = 4;

void httpd_init(const HttpdListener* table);
