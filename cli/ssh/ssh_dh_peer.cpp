#include "cli/ssh/ssh_dh_peer.h"

#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ssh/ssh_ident.h"
#include "cli/ssh/ssh_kex.h"
#include "core/log/event_log.h"
#include "core/proto/byte_order.h"

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn_param(const EVP_PKEY* key, const char* name) {
  BIGNUM* b = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &b) != 1) return Bn();
  return Bn(b);
}

thread_local int t_kex_depth = 0;
thread_local SshGexHandoff* t_gex = nullptr;

using DigestUpdate = int (*)(EVP_MD_CTX*, const void*, size_t);

// OpenSSL's own EVP_DigestUpdate, the next definition after the program's.
DigestUpdate library_digest_update() {
  static const DigestUpdate f = reinterpret_cast<DigestUpdate>(dlsym(RTLD_NEXT, "EVP_DigestUpdate"));
  return f;
}

// Skips one SSH string at at; false when data ends first.
bool skip_string(std::span<const uint8_t> data, size_t& at, std::string_view* text = nullptr) {
  if (data.size() - at < 4) return false;
  const uint32_t len = be32(data.data() + at);
  if (len > data.size() - at - 4) return false;
  if (text != nullptr) *text = std::string_view(reinterpret_cast<const char*>(data.data() + at + 4), len);
  at += 4 + static_cast<size_t>(len);
  return true;
}
std::atomic<uint64_t> g_range_checked{0};

// One moduli line (OpenSSH's format, which the engine reads: time, type 2
// "safe prime", tests, trials, size in bits less one, generator, modulus).
bool append_group(std::string& text, BIGNUM* (*prime)(BIGNUM*)) {
  const Bn p(prime(nullptr));
  if (!p) return false;
  char* hex = BN_bn2hex(p.get());
  if (hex == nullptr) return false;
  char head[64];
  std::snprintf(head, sizeof head, "20240101000000 2 6 100 %d 2 ", BN_num_bits(p.get()) - 1);
  text += head;
  text += hex;
  text += '\n';
  OPENSSL_free(hex);
  return true;
}

std::string make_moduli_path() {
  std::string text;
  for (const uint32_t bits : kSshGexGroupBits) {
    BIGNUM* (*prime)(BIGNUM*) = bits == 2048   ? BN_get_rfc3526_prime_2048
                                : bits == 4096 ? BN_get_rfc3526_prime_4096
                                : bits == 8192 ? BN_get_rfc3526_prime_8192
                                               : nullptr;
    if (prime == nullptr || !append_group(text, prime)) return {};
  }
  // The engine opens the file by name for each exchange; the descriptor
  // stays open for the process's life.
  const int fd = memfd_create("ssh-moduli", MFD_CLOEXEC);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      close(fd);
      return {};
    }
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

const char* ssh_gex_moduli_path() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    path = make_moduli_path();
    if (path.empty())
      event_logf(LOG_ERROR, LOGMOD_SSHD, "%s", "sshd: cannot prepare the DH groups; the group exchange picks by the client's maximum");
  });
  return path.c_str();
}

SshKexScope::SshKexScope() { ++t_kex_depth; }
SshKexScope::~SshKexScope() { --t_kex_depth; }

int dh_peer_in_safe_prime_group(const EVP_PKEY* peer) {
  // The SSH engine makes its keys as X9.42 DH ("DHX"), the TLS library as
  // PKCS #3 DH; the check is the same.
  if (peer == nullptr || (EVP_PKEY_is_a(peer, "DH") != 1 && EVP_PKEY_is_a(peer, "DHX") != 1)) return 0;
  std::array<char, 32> name{};
  size_t len = 0;
  if (EVP_PKEY_get_group_name(peer, name.data(), name.size(), &len) != 1 || len >= name.size()) return 0;
  const std::string_view group(name.data(), len);
  return group.starts_with("modp_") || group.starts_with("ffdhe") ? 1 : 0;
}

int dh_peer_range_check(const EVP_PKEY* peer) {
  const Bn y = bn_param(peer, OSSL_PKEY_PARAM_PUB_KEY);
  const Bn p = bn_param(peer, OSSL_PKEY_PARAM_FFC_P);
  if (!y || !p) return -1;
  const Bn top(BN_dup(p.get()));
  if (!top || BN_sub_word(top.get(), 1) != 1) return -1;
  // 1 < y < p - 1
  return BN_cmp(y.get(), BN_value_one()) > 0 && BN_cmp(y.get(), top.get()) < 0 ? 0 : -1;
}

// OpenSSL's own EVP_PKEY_derive_set_peer is EVP_PKEY_derive_set_peer_ex(ctx,
// peer, 1).
int dh_derive_set_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer) {
  if (t_kex_depth == 0 || dh_peer_in_safe_prime_group(peer) != 1) return EVP_PKEY_derive_set_peer_ex(ctx, peer, 1);
  if (dh_peer_range_check(peer) != 0) return -1;
  const int rc = EVP_PKEY_derive_set_peer_ex(ctx, peer, 0);
  if (rc == 1) g_range_checked.fetch_add(1);
  return rc;
}

uint64_t dh_peer_range_checked() { return g_range_checked.load(); }

// The whole program's EVP_PKEY_derive_set_peer: the executable's definition
// comes before the crypto library's for every library that calls it.
extern "C" int EVP_PKEY_derive_set_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer) { return dh_derive_set_peer(ctx, peer); }

void SshGexHandoff::give(const SshGexRequest& r) {
  min.store(r.min);
  max.store(r.max);
  preferred.store(r.preferred, std::memory_order_release);
}

bool SshGexHandoff::take(SshGexRequest& out) {
  out.preferred = preferred.exchange(0, std::memory_order_acquire);
  if (out.preferred == 0) return false;
  out.min = min.load();
  out.max = max.load();
  return true;
}

SshGexHashScope::SshGexHashScope(SshGexHandoff& handoff) { t_gex = &handoff; }
SshGexHashScope::~SshGexHashScope() { t_gex = nullptr; }

bool ssh_gex_hash_restore(std::span<uint8_t> data, const SshGexRequest& client, uint32_t sent) {
  size_t at = 0;
  std::string_view server;
  if (!skip_string(data, at) || !skip_string(data, at, &server) || server != kSshServerVersion ||
      !skip_string(data, at) || !skip_string(data, at) || !skip_string(data, at) || data.size() - at < 12)
    return false;
  if (be32(data.data() + at) != client.min || be32(data.data() + at + 4) != sent ||
      be32(data.data() + at + 8) != client.max)
    return false;
  for (int i = 0; i < 4; ++i) data[at + 4 + i] = static_cast<uint8_t>(client.preferred >> (24 - 8 * i));
  return true;
}

// The whole program's EVP_DigestUpdate, as EVP_PKEY_derive_set_peer above.
extern "C" int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
  const DigestUpdate library = library_digest_update();
  if (library == nullptr) return 0;
  SshGexRequest client;
  if (t_gex != nullptr && d != nullptr && t_gex->take(client)) {
    const auto* bytes = static_cast<const uint8_t*>(d);
    std::vector<uint8_t> input(bytes, bytes + cnt);
    if (ssh_gex_hash_restore(input, client, kSshGexGroupBits.back())) return library(ctx, input.data(), cnt);
    t_gex->give(client);  // not the exchange hash: kept for it
  }
  return library(ctx, d, cnt);
}

int ssh_gex_hash_restore_in_effect() {
  void* const resolved = dlsym(RTLD_DEFAULT, "EVP_DigestUpdate");
  return resolved == reinterpret_cast<void*>(&EVP_DigestUpdate) && library_digest_update() != nullptr ? 1 : 0;
}

int dh_derive_override_in_effect(const char** where) {
  void* const resolved = dlsym(RTLD_DEFAULT, "EVP_PKEY_derive_set_peer");
  Dl_info info{};
  if (where != nullptr)
    *where = resolved != nullptr && dladdr(resolved, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname
                                                                                                 : "(nowhere)";
  return resolved == reinterpret_cast<void*>(&EVP_PKEY_derive_set_peer) ? 1 : 0;
}
