// The check of a key-exchange peer's DH value: the range check in the
// well-known safe-prime groups, OpenSSL's own check for every other key.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

#include "cli/ssh/ssh_dh_peer.h"

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn param(const EVP_PKEY* key, const char* name) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(key, name, &b);
  return Bn(b);
}

// The peer's key as the SSH engine builds it from the wire: p, g and y only.
Pkey peer_key(const BIGNUM* p, const BIGNUM* g, const BIGNUM* y, const char* type = "DHX") {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, y) != 1)
    return Pkey();
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return Pkey();
  return Pkey(key);
}

// A key pair in a named group, made as the SSH engine (X9.42 DH, "DHX")
// makes its own: parameters from p and g, then a key. The TLS library's are
// PKCS #3 DH ("DH").
Pkey own_key(const char* group, const char* type = "DHX") {
  Ctx named(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
  EVP_PKEY* ref = nullptr;
  OSSL_PARAM name[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
                       OSSL_PARAM_construct_end()};
  if (!named || EVP_PKEY_paramgen_init(named.get()) != 1 || EVP_PKEY_CTX_set_params(named.get(), name) != 1 ||
      EVP_PKEY_generate(named.get(), &ref) != 1)
    return Pkey();
  const Pkey group_params(ref);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  const Bn p = param(ref, OSSL_PKEY_PARAM_FFC_P), g = param(ref, OSSL_PKEY_PARAM_FFC_G);
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g.get()) != 1)
    return Pkey();
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  Ctx from(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* domain = nullptr;
  if (!params || !from || EVP_PKEY_fromdata_init(from.get()) != 1 ||
      EVP_PKEY_fromdata(from.get(), &domain, EVP_PKEY_KEY_PARAMETERS, params.get()) != 1)
    return Pkey();
  const Pkey domain_key(domain);
  Ctx gen(EVP_PKEY_CTX_new_from_pkey(nullptr, domain, nullptr));
  EVP_PKEY* key = nullptr;
  if (!gen || EVP_PKEY_keygen_init(gen.get()) != 1 || EVP_PKEY_generate(gen.get(), &key) != 1) return Pkey();
  return Pkey(key);
}

Pkey peer_of(const EVP_PKEY* key, const char* type) {
  return peer_key(param(key, OSSL_PKEY_PARAM_FFC_P).get(), param(key, OSSL_PKEY_PARAM_FFC_G).get(),
                  param(key, OSSL_PKEY_PARAM_PUB_KEY).get(), type);
}

// The shared secret of own with peer, or empty when the peer is refused.
std::vector<unsigned char> derive(EVP_PKEY* own, EVP_PKEY* peer) {
  Ctx ctx(EVP_PKEY_CTX_new(own, nullptr));
  size_t len = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || dh_derive_set_peer(ctx.get(), peer) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1)
    return {};
  std::vector<unsigned char> out(len);
  if (EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1) return {};
  out.resize(len);
  return out;
}

TEST(SshDhPeer, BothSidesAgreeInTheWellKnownGroups) {
  const struct {
    const char* group;
    const char* type;
  } cases[] = {{"modp_2048", "DHX"}, {"ffdhe2048", "DHX"}, {"modp_2048", "DH"}, {"ffdhe2048", "DH"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.group << " " << c.type);
    const Pkey a = own_key(c.group, c.type), b = own_key(c.group, c.type);
    ASSERT_TRUE(a && b);
    const Pkey pa = peer_of(a.get(), c.type), pb = peer_of(b.get(), c.type);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(dh_peer_in_safe_prime_group(pb.get()), 1);
    const auto s1 = derive(a.get(), pb.get());
    EXPECT_FALSE(s1.empty());
    EXPECT_EQ(s1, derive(b.get(), pa.get()));
  }
}

TEST(SshDhPeer, ValuesOutsideTheRangeAreRefused) {
  const Pkey own = own_key("modp_2048");
  ASSERT_TRUE(own);
  const Bn p = param(own.get(), OSSL_PKEY_PARAM_FFC_P), g = param(own.get(), OSSL_PKEY_PARAM_FFC_G);
  // y = p + delta (delta < 0) or y = delta (delta >= 0).
  const struct {
    long delta;
    bool from_top;
    bool taken;
  } cases[] = {{0, false, false}, {1, false, false}, {2, false, true},
               {-2, true, true},  {-1, true, false}, {0, true, false}, {1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.from_top ? "p" : "") << (c.delta >= 0 && c.from_top ? "+" : "") << c.delta);
    Bn y(c.from_top ? BN_dup(p.get()) : BN_new());
    ASSERT_TRUE(y);
    if (c.from_top) {
      ASSERT_EQ(c.delta < 0 ? BN_sub_word(y.get(), -c.delta) : BN_add_word(y.get(), c.delta), 1);
    } else {
      ASSERT_EQ(BN_set_word(y.get(), c.delta), 1);
    }
    const Pkey peer = peer_key(p.get(), g.get(), y.get());
    if (!peer) {
      EXPECT_FALSE(c.taken);  // refused already when the key is made
      continue;
    }
    EXPECT_EQ(dh_peer_range_check(peer.get()), c.taken ? 0 : -1);
    EXPECT_EQ(derive(own.get(), peer.get()).empty(), !c.taken);
  }
}

TEST(SshDhPeer, OtherKeysKeepTheLibrarysCheck) {
  EXPECT_EQ(dh_peer_in_safe_prime_group(nullptr), 0);
  // The same prime with another generator is no group OpenSSL knows.
  const Pkey own = own_key("modp_2048");
  ASSERT_TRUE(own);
  Bn five(BN_new());
  ASSERT_EQ(BN_set_word(five.get(), 5), 1);
  const Pkey odd = peer_key(param(own.get(), OSSL_PKEY_PARAM_FFC_P).get(), five.get(),
                            param(own.get(), OSSL_PKEY_PARAM_PUB_KEY).get());
  ASSERT_TRUE(odd);
  EXPECT_EQ(dh_peer_in_safe_prime_group(odd.get()), 0);
  // An EC key, and X25519, go to the library's own check.
  Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Pkey x(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  ASSERT_TRUE(ec && x);
  EXPECT_EQ(dh_peer_in_safe_prime_group(ec.get()), 0);
  EXPECT_EQ(dh_peer_in_safe_prime_group(x.get()), 0);
  Pkey x2(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  Ctx ctx(EVP_PKEY_CTX_new(x.get(), nullptr));
  ASSERT_TRUE(ctx && EVP_PKEY_derive_init(ctx.get()) == 1);
  EXPECT_EQ(dh_derive_set_peer(ctx.get(), x2.get()), 1);
}

}  // namespace
