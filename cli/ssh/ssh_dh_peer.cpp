#include "cli/ssh/ssh_dh_peer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <array>
#include <memory>
#include <string_view>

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

}  // namespace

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
  if (dh_peer_in_safe_prime_group(peer) != 1) return EVP_PKEY_derive_set_peer_ex(ctx, peer, 1);
  if (dh_peer_range_check(peer) != 0) return -1;
  return EVP_PKEY_derive_set_peer_ex(ctx, peer, 0);
}
