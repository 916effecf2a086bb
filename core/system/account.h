// The switch's one local administrator account, checked by every login that
// uses local authentication (console, Telnet, SSH, web).
//
// The password is never kept or stored in a readable form: the account holds
// a salted PBKDF2-HMAC-SHA256 hash, and the login paths ask
// account_check_password instead of reading the password back. The factory
// account is "admin" with the empty password.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"

inline constexpr size_t kAccountTextMax = 15;
inline constexpr const char* kAccountFactoryName = "admin";

// Stored form of the "password" item, version 3: u8 kind (0 = the empty
// password, nothing else follows of meaning; 1 = hashed), u8 salt[16],
// u8 hash[32]. The factory record is 49 zero bytes.
inline constexpr uint32_t kPasswordItemVersion = 3;
inline constexpr size_t kPasswordSaltLen = 16;
inline constexpr size_t kPasswordHashLen = 32;
inline constexpr int32_t kPasswordRecordSize = 1 + kPasswordSaltLen + kPasswordHashLen;
inline constexpr int kPasswordIterations = 100000;

// 1, or 0 for a null text or one of 16 or more characters (nothing changes).
int user_set_name(const char* name);
int user_set_password(const char* password);
// 1 when the name fit (with its terminator) and was copied; 0 for a null
// buffer, size 0 or a buffer too small (nothing copied).
int user_get_name(char* buf, uint32_t size);
// 1 when user and password are the account's, else 0. A null text never
// matches; the comparison takes the same time wherever the texts differ.
int account_check_password(const char* user, const char* password);
// Back to the factory account (tests, factory restore of the running state).
void account_reset();
// A number that changes whenever the name or the password changes (set,
// loaded or reset), so that logins made before can be ended.
uint32_t account_generation();

// "username": a text of at most 15 characters, version 1.
int32_t username_item_cb(uint32_t op, const ConfigAccessors* io);
// "password": the record above.
int32_t password_item_cb(uint32_t op, const ConfigAccessors* io);
