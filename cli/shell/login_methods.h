// The login methods behind every management login: the method byte and the
// TACACS+ and RADIUS checks, which the login policy (core/net/login_policy.h)
// reaches through login_methods_install.
//
// The remote checks are reached through a small table so that tests can play
// the servers; the system's table calls the TACACS+ and RADIUS clients.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/net/login_policy.h"

struct LoginBackend {
  int (*get_method)(uint8_t* out);
  int32_t (*tacacs)(const char* user, const char* password);
  int32_t (*radius)(const char* user, const char* password);
};

// Null puts the system's table back. The table must outlive its use. Either
// way the login policy is given login_remote_verdict.
void login_backend_set(const LoginBackend* backend);
// The system's table, given to the login policy (at start).
void login_methods_install();

// The method byte now (values above 4 are returned as they are).
uint8_t login_method_get();
// True for the methods that check the local account only (0 and values above 4).
bool login_method_is_local(uint8_t method);

// What the servers of a remote method (1 to 4) say: accept, reject, or
// "check the local account" (method 2 with no TACACS+ server reachable,
// method 4 with no RADIUS server or answer). Local methods give local.
LoginVerdict login_remote_verdict(uint8_t method, const char* user, const char* password);

// Overwrites a secret in a way the compiler keeps.
void login_secret_clear(void* data, size_t size);
