// What an SSH connection's user-authentication requests get: password
// authentication only, the administrator's name (or a user a TACACS+ or
// RADIUS server accepts), the login method of the whole system, and at most
// five failed requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SshAuthRecord {
  int32_t success = 0;
  int32_t postponed = 0;
  int32_t valid = 0;     // the user may log in
  int32_t attempt = 0;   // requests received
  int32_t failures = 0;  // requests refused
  std::string user;      // of the first request, cut at ":"
  std::string service;
  std::string style;     // what followed the ":"
};

struct SshAuthResult {
  enum Kind { success, failure, disconnect } kind = failure;
  std::string text;  // the disconnect text
};

// One user-authentication request. password is null for every method but
// "password".
SshAuthResult input_userauth_request(SshAuthRecord& rec, std::string_view user, std::string_view service,
                                     std::string_view method, const char* password);

// The password check by the login method: 1 accepted, 0 refused; a server
// that accepts the user makes the record valid.
int auth_password(SshAuthRecord& rec, const char* password);
