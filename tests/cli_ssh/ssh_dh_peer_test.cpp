// The check of a key-exchange peer's DH value: the range check in the
// well-known safe-prime groups within the SSH key exchange, OpenSSL's own
// check for every other key and every other caller; and one real group
// exchange through the SSH engine in this process.
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/ssh/ssh_dh_peer.h"
#include "cli/ssh/ssh_ident.h"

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

// The shared secret of own with peer, or empty when the peer is refused; as
// in the SSH key exchange unless library_check.
std::vector<unsigned char> derive(EVP_PKEY* own, EVP_PKEY* peer, bool library_check = false) {
  std::unique_ptr<SshKexScope> kex(library_check ? nullptr : new SshKexScope);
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

TEST(SshDhPeer, OutsideTheKeyExchangeTheLibrarysCheckHolds) {
  // p - 2 passes the range check but lies outside the group's prime-order
  // subgroup: only OpenSSL's own check refuses it, as any other caller in
  // the process (the TLS library, the crypto library itself) must see.
  const Pkey own = own_key("modp_2048", "DH");
  ASSERT_TRUE(own);
  const Bn p = param(own.get(), OSSL_PKEY_PARAM_FFC_P), g = param(own.get(), OSSL_PKEY_PARAM_FFC_G);
  Bn y(BN_dup(p.get()));
  ASSERT_TRUE(y && BN_sub_word(y.get(), 2) == 1);
  const Pkey peer = peer_key(p.get(), g.get(), y.get(), "DH");
  ASSERT_TRUE(peer);
  const uint64_t before = dh_peer_range_checked();
  EXPECT_TRUE(derive(own.get(), peer.get(), true).empty());
  std::thread other([&] { EXPECT_TRUE(derive(own.get(), peer.get(), true).empty()); });
  other.join();
  EXPECT_EQ(dh_peer_range_checked(), before);
  // Through the process's symbol, as a library calls it.
  Ctx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  ASSERT_TRUE(ctx && EVP_PKEY_derive_init(ctx.get()) == 1);
  EXPECT_NE(EVP_PKEY_derive_set_peer(ctx.get(), peer.get()), 1);
  EXPECT_FALSE(derive(own.get(), peer.get()).empty());
  EXPECT_EQ(dh_peer_range_checked(), before + 1);
}

struct SessionFree {
  void operator()(ssh_session s) const { ssh_free(s); }
};
using Session = std::unique_ptr<ssh_session_struct, SessionFree>;

TEST(SshDhPeer, OneGroupExchangeThroughTheEngineUsesTheProgramsCheck) {
  const char* where = nullptr;
  ASSERT_EQ(dh_derive_override_in_effect(&where), 1) << where;
  ASSERT_NE(ssh_gex_moduli_path()[0], '\0');
  ssh_key key = nullptr;
  ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_RSA, 2048, &key), SSH_OK);
  ssh_bind bind = ssh_bind_new();
  ASSERT_NE(bind, nullptr);
  const int no = 0;
  const char* kex = "diffie-hellman-group-exchange-sha1";
  ASSERT_EQ(ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no), SSH_OK);
  ASSERT_EQ(ssh_bind_options_set(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kex), SSH_OK);
  ASSERT_EQ(ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, "ssh-rsa"), SSH_OK);
  ASSERT_EQ(ssh_bind_options_set(bind, SSH_BIND_OPTIONS_MODULI, ssh_gex_moduli_path()), SSH_OK);
  ASSERT_EQ(ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key), SSH_OK);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const uint64_t before = dh_peer_range_checked();
  Session server(ssh_new());
  Session client(ssh_new());
  ASSERT_TRUE(server && client);
  int server_rc = SSH_ERROR;
  std::thread server_thread([&] {
    const SshKexScope scope;
    if (ssh_bind_accept_fd(bind, server.get(), pair[0]) == SSH_OK) server_rc = ssh_handle_key_exchange(server.get());
  });
  // The client's thread is no SSH server's: its own check is the library's.
  socket_t fd = pair[1];
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_PROCESS_CONFIG, &no), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_FD, &fd), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_HOST, "switch"), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_KEY_EXCHANGE, kex), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_HOSTKEYS, "ssh-rsa"), SSH_OK);
  const int client_rc = ssh_connect(client.get());
  server_thread.join();
  EXPECT_EQ(client_rc, SSH_OK) << ssh_get_error(client.get());
  EXPECT_EQ(server_rc, SSH_OK) << ssh_get_error(server.get());
  // The server's check of the client's value, and only that one.
  EXPECT_EQ(dh_peer_range_checked(), before + 1);
  ssh_disconnect(client.get());
  client.reset();
  server.reset();
  ssh_bind_free(bind);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_string(std::vector<uint8_t>& out, std::string_view s) {
  put32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// The input of a group exchange's hash as the engine builds it, up to the
// request and the start of p.
std::vector<uint8_t> hash_input(std::string_view server_version, uint32_t min, uint32_t preferred, uint32_t max) {
  std::vector<uint8_t> out;
  put_string(out, "SSH-2.0-Go");
  put_string(out, server_version);
  put_string(out, std::string(40, '\x14'));  // I_C
  put_string(out, std::string(30, '\x14'));  // I_S
  put_string(out, std::string(270, 'k'));     // K_S
  for (const uint32_t v : {min, preferred, max, 1025u}) put32(out, v);
  out.insert(out.end(), 8, 0xFF);
  return out;
}

std::vector<uint8_t> sha1_of(const std::vector<uint8_t>& data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::vector<uint8_t> md(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), md.data(), &len) != 1)
    return {};
  md.resize(len);
  return md;
}

TEST(SshGexHash, TheClientsRequestGoesBackIntoTheExchangeHashOnly) {
  const SshGexRequest client{2048, 9000, 16384};
  const std::string server(kSshServerVersion);
  const auto engine = hash_input(server, 2048, 8192, 16384);
  const auto want = hash_input(server, 2048, 9000, 16384);
  auto got = engine;
  ASSERT_TRUE(ssh_gex_hash_restore(got, client, 8192));
  EXPECT_EQ(got, want);
  // Anything else is left alone: another server line, other bounds, another
  // size sent, a buffer cut short.
  for (auto other : {hash_input("SSH-2.0-other", 2048, 8192, 16384), hash_input(server, 1024, 8192, 16384),
                     hash_input(server, 2048, 8192, 8192), hash_input(server, 2048, 4096, 16384),
                     std::vector<uint8_t>(engine.begin(), engine.begin() + 370), std::vector<uint8_t>{}}) {
    const auto before = other;
    EXPECT_FALSE(ssh_gex_hash_restore(other, client, 8192));
    EXPECT_EQ(other, before);
  }

  // Through the process's EVP_DigestUpdate, as the engine hashes: within
  // the scope the hash is that of the client's request, once; outside it,
  // and for other input, the hash of what was given.
  ASSERT_EQ(ssh_gex_hash_restore_in_effect(), 1);
  const auto engine_hash = sha1_of(engine), client_hash = sha1_of(want);
  const std::vector<uint8_t> other = {1, 2, 3};
  const auto other_hash = sha1_of(other);
  ASSERT_FALSE(engine_hash.empty());
  ASSERT_NE(engine_hash, client_hash);
  SshGexHandoff handoff;
  handoff.give(client);
  EXPECT_EQ(sha1_of(engine), engine_hash);  // no scope on this thread
  const SshGexHashScope scope(handoff);
  EXPECT_EQ(sha1_of(other), other_hash);
  EXPECT_EQ(sha1_of(engine), client_hash);
  EXPECT_EQ(sha1_of(engine), engine_hash);  // once only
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
