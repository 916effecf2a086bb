#pragma once
// PBKDF2 with HMAC-SHA-256 (RFC 8018), the derivation behind the stored
// password record. A login pays for every iteration, so the HMAC key's inner
// and outer states are computed once and each iteration compresses exactly two
// pre-padded blocks.

#include <cstdint>
#include <span>

// Fills `out` from the password, the salt and the iteration count. Returns 0,
// or -1 for an iteration count below 1.
int pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                       int iterations, std::span<uint8_t> out);
