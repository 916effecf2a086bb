// The Diffie-Hellman side of the SSH key exchange: the groups the group
// exchange offers, and the check of the peer's value before the shared
// secret is derived.
//
// The group exchange offers RFC 3526 groups 14, 16 and 18 (2048, 4096 and
// 8192 bits), as on the board, which has no moduli file. The engine reads
// them as a moduli file that lives in memory only (ssh_gex_moduli_path), so
// it picks as RFC 4419 asks: the smallest group at or above the client's
// preferred size within its [min, max], else the largest within it, and it
// refuses a request that no group fits. A missing file would leave the
// choice to the engine's fallback, which goes by the client's maximum alone
// (8192 bits for every common client, 4096 for a maximum of 3072).
//
// OpenSSL checks a peer's public value y in a named group by raising it to
// the group's order q (y^q mod p == 1): for the 8192-bit group that is one
// exponentiation with an 8191-bit exponent, many times dearer than the rest
// of the key exchange (whose private exponents are short). In the
// well-known safe-prime groups (p = 2q + 1) the only elements of small order
// are 1 and p - 1, so the range check 1 < y < p - 1 already keeps every
// small subgroup out, which is all that SSH (RFC 4253 8, RFC 4419 3) asks,
// and what OpenSSH's sshd does.
//
// The engine (libssh) takes the peer's key through OpenSSL's
// EVP_PKEY_derive_set_peer, which the program defines (ssh_dh_peer.cpp) so
// that the engine's calls reach dh_derive_set_peer. Every caller in the
// process resolves to it, so it keeps to OpenSSL's own check everywhere but
// on a thread inside an SshKexScope (the SSH connection thread while it runs
// the engine): there a DH key in a safe-prime named group gets the range
// check and is set without OpenSSL's exponentiation; every other key (EC,
// X25519, DH in a group OpenSSL does not know) still gets OpenSSL's check.
//
// The engine refuses a group request that prefers more than its largest
// group (8192 bits) even when the client's bounds hold that group, which
// RFC 4419 asks to send. The connection's relay hands it the request
// preferring 8192 instead (SshKexWatch), and the exchange hash, which holds
// the request, gets the client's own size back: the program defines
// EVP_DigestUpdate too, and on a thread inside an SshGexHashScope the hash
// input of that group exchange is restored before it is hashed
// (ssh_gex_hash_restore); every other digest passes untouched.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "cli/ssh/ssh_kex.h"

// The moduli file the engine reads the offered groups from ("/proc/self/fd/N"
// of an in-memory file made at the first call), or "" when it could not be
// made (logged).
const char* ssh_gex_moduli_path();

// While one lives on a thread, that thread's peer checks are the SSH key
// exchange's.
class SshKexScope {
 public:
  SshKexScope();
  ~SshKexScope();
  SshKexScope(const SshKexScope&) = delete;
  SshKexScope& operator=(const SshKexScope&) = delete;
};

// 1 when peer is a DH (or X9.42 DH) key in a named safe-prime group (RFC 3526 "modp_*",
// RFC 7919 "ffdhe*"), 0 otherwise.
int dh_peer_in_safe_prime_group(const EVP_PKEY* peer);

// The range check 1 < y < p - 1 of a DH key's public value: 0 when it holds,
// -1 otherwise (or when the key has no public value or modulus).
int dh_peer_range_check(const EVP_PKEY* peer);

// EVP_PKEY_derive_set_peer as described above: 1 when the peer is set, <= 0
// when it is refused (as OpenSSL's).
int dh_derive_set_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer);

// Peers set with the range check instead of OpenSSL's, since the start.
uint64_t dh_peer_range_checked();

// 1 when the process's EVP_PKEY_derive_set_peer (what the engine calls) is
// the program's own; 0 when it resolves elsewhere (a library loaded first,
// a program linked without exporting it), where the SSH key exchange gets
// OpenSSL's full check. where names the object it resolves to (may be null).
int dh_derive_override_in_effect(const char** where);

// The client's group request, handed from the relay (which saw it) to the
// engine's thread (which hashes it); preferred 0: none to restore.
struct SshGexHandoff {
  void give(const SshGexRequest& r);
  // The request once given, then never again.
  bool take(SshGexRequest& out);
  std::atomic<uint32_t> min{0};
  std::atomic<uint32_t> max{0};
  std::atomic<uint32_t> preferred{0};
};

// While one lives on a thread, that thread's exchange hash of a group
// exchange takes the client's request from the handoff.
class SshGexHashScope {
 public:
  explicit SshGexHashScope(SshGexHandoff& handoff);
  ~SshGexHashScope();
  SshGexHashScope(const SshGexHashScope&) = delete;
  SshGexHashScope& operator=(const SshGexHashScope&) = delete;
};

// When data is the hash input of a group exchange (the strings V_C, V_S
// (this server's version), I_C, I_S and K_S, then min, preferred and max)
// with the request (client.min, sent, client.max), writes client.preferred
// in place of sent. True when it did.
bool ssh_gex_hash_restore(std::span<uint8_t> data, const SshGexRequest& client, uint32_t sent);

// 1 when the process's EVP_DigestUpdate is the program's own and reaches
// the library's; without it no request is changed (SshKexWatch).
int ssh_gex_hash_restore_in_effect();
