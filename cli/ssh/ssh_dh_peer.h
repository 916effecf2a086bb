// The check of a key-exchange peer's Diffie-Hellman value before the shared
// secret is derived.
//
// OpenSSL checks a peer's public value y in a named group by raising it to
// the group's order q (y^q mod p == 1): for the group-exchange's 8192-bit
// group that is one exponentiation with an 8191-bit exponent, many times
// dearer than the rest of the key exchange (whose private exponents are
// short). In the well-known safe-prime groups (p = 2q + 1) the only elements
// of small order are 1 and p - 1, so the range check 1 < y < p - 1 already
// keeps every small subgroup out, which is all that SSH (RFC 4253 8, RFC
// 4419 3) and FFDHE (RFC 7919 5.1) ask, and what OpenSSH's sshd does.
//
// The program defines OpenSSL's EVP_PKEY_derive_set_peer (in sshd.cpp, so
// that it is always linked), which the SSH engine (libssh) and the TLS
// library call when they take the peer's key, as dh_derive_set_peer: for a DH
// key in a safe-prime named group it does the range check and then sets the
// peer without OpenSSL's exponentiation; every other key (EC, X25519, DH in a
// group OpenSSL does not know) gets OpenSSL's own full check, as before.
#pragma once

#include <openssl/evp.h>

// 1 when peer is a DH (or X9.42 DH) key in a named safe-prime group (RFC 3526 "modp_*",
// RFC 7919 "ffdhe*"), 0 otherwise.
int dh_peer_in_safe_prime_group(const EVP_PKEY* peer);

// The range check 1 < y < p - 1 of a DH key's public value: 0 when it holds,
// -1 otherwise (or when the key has no public value or modulus).
int dh_peer_range_check(const EVP_PKEY* peer);

// EVP_PKEY_derive_set_peer as described above: 1 when the peer is set, <= 0
// when it is refused (as OpenSSL's).
int dh_derive_set_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer);
