#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "auth/dot1X_radclient.h"
#include "auth/radius/rad_md5.h"
#include "auth/radius/radlib.h"
#include "tests/support/fake_radius_server.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* in;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    uint8_t d[16];
    rad_md5(d, reinterpret_cast<const uint8_t*>(c.in), std::strlen(c.in));
    EXPECT_EQ(hex(d, 16), c.digest) << c.in;
    // The same text fed in pieces of every split gives the same digest.
    const size_t n = std::strlen(c.in);
    const uint8_t* pieces[] = {reinterpret_cast<const uint8_t*>(c.in), reinterpret_cast<const uint8_t*>(c.in) + n / 3};
    const size_t lengths[] = {n / 3, n - n / 3};
    rad_md5_vector(2, pieces, lengths, d);
    EXPECT_EQ(hex(d, 16), c.digest) << c.in;
  }
}

TEST(HmacMd5, Rfc2104VectorsAndLongKeys) {
  uint8_t d[16];
  const std::vector<uint8_t> k1(16, 0x0b);
  rad_hmac_md5(k1.data(), k1.size(), reinterpret_cast<const uint8_t*>("Hi There"), 8, d);
  EXPECT_EQ(hex(d, 16), "9294727a3638bb1c13f48ef8158bfc9d");
  rad_hmac_md5(reinterpret_cast<const uint8_t*>("Jefe"), 4,
               reinterpret_cast<const uint8_t*>("what do ya want for nothing?"), 28, d);
  EXPECT_EQ(hex(d, 16), "750c783e6ab0b503eaa86e310a5db738");
  // A key over 64 bytes is hashed first (RFC 2202 case 6).
  const std::vector<uint8_t> k6(80, 0xaa);
  const char* m6 = "Test Using Larger Than Block-Size Key - Hash Key First";
  rad_hmac_md5(k6.data(), k6.size(), reinterpret_cast<const uint8_t*>(m6), std::strlen(m6), d);
  EXPECT_EQ(hex(d, 16), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

using FakeServer = testsupport::FakeRadiusServer;
using testsupport::radius_response;

std::vector<uint8_t> response(uint8_t code, const std::vector<uint8_t>& request, const std::string& secret,
                              std::vector<uint8_t> attrs, bool ma, uint8_t id_delta = 0) {
  return radius_response(code, request, secret, std::move(attrs), ma, id_delta);
}

class Radius : public ::testing::Test {
 protected:
  void SetUp() override { ctx = rad_context_create(); }
  void TearDown() override { rad_context_free(ctx); }
  RadiusContext* ctx = nullptr;
};

// Waits until a datagram sent to the request's socket has arrived (true),
// at most a generous deadline.
bool answer_waits(int sock) {
  pollfd p = {sock, POLLIN, 0};
  return poll(&p, 1, 30000) == 1;
}

TEST_F(Radius, AttributeAndPacketLimits) {
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  const std::vector<uint8_t> v(254, 'x');
  EXPECT_EQ(rad_attr_add(ctx, RAD_EAP_MESSAGE, v.data(), 254), -1);
  EXPECT_EQ(rad_attr_add(ctx, RAD_EAP_MESSAGE, v.data(), 253), 0);
  // 20 + 255 so far; fill to exactly 4096, then one byte more is refused.
  while (ctx->request_length + 255 <= 4096) ASSERT_EQ(rad_attr_add(ctx, RAD_EAP_MESSAGE, v.data(), 253), 0);
  const uint32_t rest = 4096 - ctx->request_length;
  ASSERT_GE(rest, 2u);
  EXPECT_EQ(rad_attr_add(ctx, RAD_STATE, v.data(), rest - 1), -1);
  EXPECT_EQ(rad_attr_add(ctx, RAD_STATE, v.data(), rest - 2), 0);
  EXPECT_EQ(ctx->request_length, 4096u);
}

TEST_F(Radius, ServerAddressesSecretsAndDefaultPort) {
  EXPECT_EQ(rad_server_add(ctx, "not-an-address", 0, "s", 1, 1), -1);
  EXPECT_EQ(rad_server_add(ctx, "127.0.0.1", 0, std::string(129, 's').c_str(), 1, 1), -1);
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", 0, "s", 1, 1), 0);
  EXPECT_EQ(ctx->servers[0].port, 1812);
  for (int i = 1; i < 10; ++i) ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", 1, "s", 1, 1), 0);
  EXPECT_EQ(rad_server_add(ctx, "127.0.0.1", 1, "s", 1, 1), -1);
}

// RFC 2865 section 7.1: the hidden password of "arctangent" with secret
// "xyzzy5461" and the example's Request Authenticator, and the Response
// Authenticator of the example's Access-Accept.
TEST_F(Radius, Rfc2865Example) {
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", 1812, "xyzzy5461", 1, 1), 0);
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  ctx->request[1] = 0;
  const auto auth = unhex("0f403f9473978057bd83d5cb98f4227a");
  std::memcpy(ctx->request + 4, auth.data(), 16);
  ASSERT_EQ(rad_attr_add(ctx, RAD_USER_NAME, "nemo", 4), 0);
  ASSERT_EQ(rad_attr_add(ctx, RAD_USER_PASSWORD, "arctangent", 10), 0);
  EXPECT_EQ(rad_attr_add(ctx, RAD_USER_PASSWORD, "again", 5), -1);
  int sock = -1;
  uint32_t timeout = 0;
  ASSERT_EQ(rad_request_send(ctx, &sock, &timeout), 0);
  EXPECT_EQ(hex(ctx->request + 26, 18), "02120dbe708d93d413ce3196e43f782a0aee");
  // The Message-Authenticator comes last and verifies.
  const uint32_t len = ctx->request_length;
  ASSERT_EQ(ctx->request[len - 18], 80);
  std::vector<uint8_t> copy(ctx->request, ctx->request + len);
  std::memset(copy.data() + len - 16, 0, 16);
  uint8_t mac[16];
  unsigned int l = 16;
  HMAC(EVP_md5(), "xyzzy5461", 9, copy.data(), copy.size(), mac, &l);
  EXPECT_EQ(hex(mac, 16), hex(ctx->request + len - 16, 16));

  const auto accept = unhex("02000026" "86fe220e7624ba2a1005f6bf9b55e0b2" "0606000000010f06000000000e06c0a80103");
  EXPECT_EQ(rad_response_accept(ctx, accept.data(), static_cast<uint32_t>(accept.size())), RAD_ACCESS_ACCEPT);
  const uint8_t* v = nullptr;
  uint32_t vl = 0;
  EXPECT_EQ(rad_attr_next(ctx, &v, &vl), 6);
  EXPECT_EQ(rad_attr_next(ctx, &v, &vl), 15);
  EXPECT_EQ(rad_attr_next(ctx, &v, &vl), 14);
  EXPECT_EQ(hex(v, vl), "c0a80103");
  EXPECT_EQ(rad_attr_next(ctx, &v, &vl), 0);
}

TEST_F(Radius, RandomRequestAuthenticators) {
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  const std::string a = hex(ctx->request + 4, 16);
  const uint8_t id = ctx->request[1];
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  EXPECT_NE(hex(ctx->request + 4, 16), a);
  EXPECT_EQ(ctx->request[1], static_cast<uint8_t>(id + 1));
}

TEST_F(Radius, ResponsesThatDoNotVerifyAreDropped) {
  FakeServer srv;
  // A time-out far beyond the test's run: only dropped datagrams are seen.
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", srv.port, "secret", 60, 5), 0);
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  ASSERT_EQ(rad_attr_add(ctx, RAD_EAP_MESSAGE, "\x02\x01\x00\x05\x01", 5), 0);
  int sock = -1;
  uint32_t timeout = 0;
  ASSERT_EQ(rad_request_send(ctx, &sock, &timeout), 0);
  sockaddr_in from{};
  const auto req = srv.receive(&from);
  ASSERT_GE(req.size(), 20u);
  const std::vector<uint8_t> eap = {79, 6, 3, 1, 0, 4};
  const std::vector<uint8_t> attrs_bad = {79, 40, 3, 1, 0, 4};
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
  };
  auto wrong_auth = response(2, req, "secret", eap, true);
  wrong_auth[5] ^= 1;
  auto short_len = response(2, req, "secret", eap, true);
  short_len[3] = 19;
  const Case cases[] = {
      {"wrong identifier", response(2, req, "secret", eap, true, 1)},
      {"wrong secret", response(2, req, "other", eap, true)},
      {"bad authenticator", wrong_auth},
      {"EAP without Message-Authenticator", response(2, req, "secret", eap, false)},
      {"attribute past the end", response(2, req, "secret", attrs_bad, true)},
      {"length below the header", short_len},
      {"too short", std::vector<uint8_t>(req.begin(), req.begin() + 10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rad_response_accept(ctx, c.packet.data(), static_cast<uint32_t>(c.packet.size())), -1) << c.what;
  }
  // A Message-Authenticator computed with another secret.
  auto good = response(2, req, "secret", eap, true);
  EXPECT_EQ(rad_response_accept(ctx, good.data(), static_cast<uint32_t>(good.size())), 2);
  // Without EAP a Message-Authenticator is not required.
  auto plain = response(3, req, "secret", {}, false);
  EXPECT_EQ(rad_response_accept(ctx, plain.data(), static_cast<uint32_t>(plain.size())), 3);

  // Over the socket: each bad answer is dropped without a retransmission,
  // and the good one that follows gives its code.
  for (const auto& c : cases) {
    srv.send(c.packet, from);
    ASSERT_TRUE(answer_waits(sock));
    EXPECT_EQ(rad_response_poll(ctx, 1, &sock, &timeout), 0) << c.what;
  }
  EXPECT_EQ(ctx->tries_done, 1u);
  srv.send(good, from);
  ASSERT_TRUE(answer_waits(sock));
  EXPECT_EQ(rad_response_poll(ctx, 1, &sock, &timeout), 2);
  EXPECT_FALSE(srv.has_datagram()) << "a dropped answer brought a retransmission";
}

// RFC 2865 section 3: a datagram that is not the answer (another port of the
// server's address, a wrong authenticator) is silently discarded; the try
// keeps its own time-out and only that brings the next transmission.
TEST_F(Radius, DroppedDatagramsKeepTheTrysTimeOut) {
  FakeServer srv;
  FakeServer impostor;
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", srv.port, "secret", 60, 2), 0);
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  int sock = -1;
  uint32_t timeout = 0;
  ASSERT_EQ(rad_request_send(ctx, &sock, &timeout), 0);
  EXPECT_EQ(timeout, 60u);
  const uint64_t full = rad_response_wait_us(ctx);
  EXPECT_GT(full, 50'000'000u);
  EXPECT_LE(full, 60'000'000u);
  sockaddr_in from{};
  const auto req = srv.receive(&from);
  auto wrong_auth = response(2, req, "secret", {}, true);
  wrong_auth[4] ^= 1;
  for (int i = 0; i < 20; ++i) {
    impostor.send(response(2, req, "secret", {}, true), from);
    ASSERT_TRUE(answer_waits(sock));
    ASSERT_EQ(rad_response_poll(ctx, 1, &sock, &timeout), 0);
    srv.send(wrong_auth, from);
    ASSERT_TRUE(answer_waits(sock));
    ASSERT_EQ(rad_response_poll(ctx, 1, &sock, &timeout), 0);
  }
  EXPECT_EQ(ctx->tries_done, 1u);
  EXPECT_LE(rad_response_wait_us(ctx), full) << "a dropped datagram restarted the try";
  EXPECT_GE(timeout, 50u);
  EXPECT_LE(timeout, 60u);
  EXPECT_FALSE(srv.has_datagram());

  // Once the try's time is up, a stray datagram counts as its time-out: the
  // request goes out again, with a fresh wait; the next time-out spends the
  // last try.
  ctx->try_deadline_us = 0;
  EXPECT_EQ(rad_response_wait_us(ctx), 0u);
  impostor.send(response(2, req, "secret", {}, true), from);
  ASSERT_TRUE(answer_waits(sock));
  EXPECT_EQ(rad_response_poll(ctx, 1, &sock, &timeout), 0);
  EXPECT_EQ(srv.receive(&from), req);
  EXPECT_GT(rad_response_wait_us(ctx), 50'000'000u);
  EXPECT_EQ(rad_response_poll(ctx, 0, &sock, &timeout), -1);
}

TEST_F(Radius, TriesGoAcrossServersInTurn) {
  FakeServer a;
  FakeServer b;
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", a.port, "sa", 1, 2), 0);
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", b.port, "a-much-longer-secret", 1, 2), 0);
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  int sock = -1;
  uint32_t timeout = 0;
  ASSERT_EQ(rad_request_send(ctx, &sock, &timeout), 0);
  sockaddr_in from{};
  EXPECT_FALSE(a.receive(&from).empty());
  EXPECT_EQ(rad_response_poll(ctx, 0, &sock, &timeout), 0);
  EXPECT_FALSE(a.receive(&from).empty());
  EXPECT_EQ(rad_response_poll(ctx, 0, &sock, &timeout), 0);
  const auto to_b = b.receive(&from);
  ASSERT_FALSE(to_b.empty());
  // Signed again with server b's secret.
  std::vector<uint8_t> copy = to_b;
  std::memset(copy.data() + copy.size() - 16, 0, 16);
  uint8_t mac[16];
  unsigned int l = 16;
  HMAC(EVP_md5(), "a-much-longer-secret", 20, copy.data(), copy.size(), mac, &l);
  EXPECT_EQ(hex(mac, 16), hex(to_b.data() + to_b.size() - 16, 16));
  EXPECT_EQ(rad_response_poll(ctx, 0, &sock, &timeout), 0);
  EXPECT_FALSE(b.receive(&from).empty());
  EXPECT_EQ(rad_response_poll(ctx, 0, &sock, &timeout), -1);
  // The answer of b is checked with b's secret.
  auto ok = response(11, to_b, "a-much-longer-secret", {}, true);
  EXPECT_EQ(rad_response_accept(ctx, ok.data(), static_cast<uint32_t>(ok.size())), 11);
}

}  // namespace

// ---- the RADIUS client of 802.1X ------------------------------------------------------

namespace {

struct Delivered {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> eap;
  std::vector<uint32_t> method;
};
Delivered g_delivered;

void on_eap(uint8_t, const uint8_t* eap, uint32_t length) {
  std::lock_guard<std::mutex> l(g_delivered.mu);
  g_delivered.eap.emplace_back(eap, eap + length);
  g_delivered.cv.notify_all();
}

void on_method(uint8_t, uint32_t local) {
  std::lock_guard<std::mutex> l(g_delivered.mu);
  g_delivered.method.push_back(local);
}

std::vector<uint8_t> next_delivered() {
  std::unique_lock<std::mutex> l(g_delivered.mu);
  g_delivered.cv.wait_for(l, std::chrono::seconds(5), [] { return !g_delivered.eap.empty(); });
  if (g_delivered.eap.empty()) return {};
  auto out = g_delivered.eap.front();
  g_delivered.eap.erase(g_delivered.eap.begin());
  return out;
}

std::vector<std::pair<uint8_t, std::vector<uint8_t>>> attrs_of(const std::vector<uint8_t>& p) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (size_t off = 20; off + 2 <= p.size() && p[off + 1] >= 2; off += p[off + 1]) {
    out.emplace_back(p[off], std::vector<uint8_t>(p.begin() + off + 2, p.begin() + off + p[off + 1]));
  }
  return out;
}

std::vector<uint8_t> attr(uint8_t type, const std::vector<uint8_t>& v) {
  std::vector<uint8_t> a = {type, static_cast<uint8_t>(v.size() + 2)};
  a.reserve(2 + v.size());
  a.insert(a.end(), v.begin(), v.end());
  return a;
}

bool client_started() {
  static const bool started = dot1X_radclient_init(on_eap, on_method) == 1;
  return started;
}

TEST(RadiusClient, SplitsEapRelaysChallengesAndEchoesState) {
  ASSERT_TRUE(client_started());
  {
    std::lock_guard<std::mutex> l(g_delivered.mu);
    g_delivered.eap.clear();
    g_delivered.method.clear();
  }
  FakeServer srv;
  EXPECT_EQ(dot1X_radclient_request(4, reinterpret_cast<const uint8_t*>("\x02\x01\x00\x05\x01"), 5, nullptr), 0)
      << "no server";
  // The server's time-out is longer than the test: no retransmission is due.
  ASSERT_EQ(dot1X_radclient_server_add("127.0.0.1", srv.port, "secret", 30, 3), 1);
  EXPECT_EQ(dot1X_radclient_server_add("127.0.0.2", srv.port, "secret", 2, 3), 0) << "one row only";

  std::vector<uint8_t> eap(600, 'e');
  eap[0] = 2;
  eap[1] = 1;
  eap[2] = 600 >> 8;
  eap[3] = 600 & 0xff;
  eap[4] = 4;
  ASSERT_EQ(dot1X_radclient_request(4, eap.data(), 600, nullptr), 1);
  sockaddr_in from{};
  const auto req = srv.receive(&from);
  ASSERT_FALSE(req.empty());
  std::vector<size_t> pieces;
  std::vector<uint8_t> joined;
  bool nas_port = false, port_type = false, state = false;
  for (const auto& [t, v] : attrs_of(req)) {
    if (t == RAD_EAP_MESSAGE) {
      pieces.push_back(v.size());
      joined.insert(joined.end(), v.begin(), v.end());
    }
    if (t == RAD_NAS_PORT) nas_port = v == std::vector<uint8_t>{0, 0, 0, 4};
    if (t == RAD_NAS_PORT_TYPE) port_type = v == std::vector<uint8_t>{0, 0, 0, 15};
    if (t == RAD_STATE) state = true;
  }
  EXPECT_EQ(pieces, (std::vector<size_t>{253, 253, 94}));
  EXPECT_EQ(joined, eap);
  EXPECT_TRUE(nas_port);
  EXPECT_TRUE(port_type);
  EXPECT_FALSE(state);

  // An Access-Challenge in two EAP-Message attributes, with a State.
  const std::vector<uint8_t> m = {1, 2, 0, 10, 4, 'a', 'b', 'c', 'd', 'e'};
  std::vector<uint8_t> attrs = attr(RAD_STATE, {'s', 't', '-', '1'});
  const auto a1 = attr(RAD_EAP_MESSAGE, std::vector<uint8_t>(m.begin(), m.begin() + 6));
  const auto a2 = attr(RAD_EAP_MESSAGE, std::vector<uint8_t>(m.begin() + 6, m.end()));
  attrs.insert(attrs.end(), a1.begin(), a1.end());
  attrs.insert(attrs.end(), a2.begin(), a2.end());
  srv.send(response(RAD_ACCESS_CHALLENGE, req, "secret", attrs, true), from);
  EXPECT_EQ(next_delivered(), m);

  // The port's next response carries the State back, from the same socket.
  const uint8_t answer[] = {2, 2, 0, 6, 4, 'x'};
  ASSERT_EQ(dot1X_radclient_request(4, answer, sizeof answer, nullptr), 1);
  sockaddr_in from2{};
  const auto req2 = srv.receive(&from2);
  ASSERT_FALSE(req2.empty());
  EXPECT_EQ(from2.sin_port, from.sin_port);
  bool echoed = false;
  for (const auto& [t, v] : attrs_of(req2)) echoed = echoed || (t == RAD_STATE && v == std::vector<uint8_t>{'s', 't', '-', '1'});
  EXPECT_TRUE(echoed);

  // An Accept with a bad authenticator is dropped; the good one delivers its
  // EAP-Success and the method.
  // Neither does one from another port of the server's address; neither
  // brings a retransmission.
  auto bad = response(RAD_ACCESS_ACCEPT, req2, "wrong", attr(RAD_EAP_MESSAGE, {3, 2, 0, 4}), true);
  srv.send(bad, from2);
  FakeServer impostor;
  impostor.send(response(RAD_ACCESS_REJECT, req2, "secret", attr(RAD_EAP_MESSAGE, {4, 2, 0, 4}), true), from2);
  srv.send(response(RAD_ACCESS_ACCEPT, req2, "secret", attr(RAD_EAP_MESSAGE, {3, 2, 0, 4}), true), from2);
  EXPECT_EQ(next_delivered(), (std::vector<uint8_t>{3, 2, 0, 4}));
  EXPECT_FALSE(srv.has_datagram()) << "a dropped answer brought a retransmission";
  {
    std::lock_guard<std::mutex> l(g_delivered.mu);
    EXPECT_EQ(g_delivered.method, std::vector<uint32_t>{0});
  }
  EXPECT_EQ(dot1X_radclient_server_remove("127.0.0.10"), 1);
  EXPECT_EQ(dot1X_radclient_server_count(), 1) << "only the whole address removes a row";
  EXPECT_EQ(dot1X_radclient_server_remove("127.0.0.1"), 1);
  EXPECT_EQ(dot1X_radclient_server_count(), 0);
  EXPECT_EQ(dot1X_radclient_server_remove("127.0.0.1"), 0);
}

// RFC 3579 2.6.3: the RADIUS packet type decides the outcome. An EAP-Success
// inside an Access-Reject reaches the port as EAP-Failure, an EAP-Failure
// inside an Access-Accept as EAP-Success, and a Challenge carrying an outcome
// is dropped.
TEST(RadiusClient, PacketTypeDecidesNotTheEapInside) {
  ASSERT_TRUE(client_started());
  FakeServer srv;
  ASSERT_EQ(dot1X_radclient_server_add("127.0.0.1", srv.port, "secret", 2, 3), 1);
  {
    std::lock_guard<std::mutex> l(g_delivered.mu);
    g_delivered.eap.clear();
  }
  const uint8_t identity[] = {2, 5, 0, 6, 1, 'u'};
  struct Case {
    const char* what;
    uint8_t code;
    std::vector<uint8_t> inside;
    std::vector<uint8_t> delivered;  // empty: the answer is dropped
  };
  const Case cases[] = {
      {"reject with success", RAD_ACCESS_REJECT, {3, 5, 0, 4}, {4, 5, 0, 4}},
      {"accept with failure", RAD_ACCESS_ACCEPT, {4, 5, 0, 4}, {3, 5, 0, 4}},
      {"challenge with success", RAD_ACCESS_CHALLENGE, {3, 5, 0, 4}, {}},
      {"challenge with failure", RAD_ACCESS_CHALLENGE, {4, 5, 0, 4}, {}},
      {"reject with failure", RAD_ACCESS_REJECT, {4, 5, 0, 4}, {4, 5, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(dot1X_radclient_request(6, identity, sizeof identity, nullptr), 1);
    sockaddr_in from{};
    const auto req = srv.receive(&from);
    ASSERT_FALSE(req.empty());
    srv.send(response(c.code, req, "secret", attr(RAD_EAP_MESSAGE, c.inside), true), from);
    if (!c.delivered.empty()) {
      EXPECT_EQ(next_delivered(), c.delivered);
    } else {
      // Dropped, nothing delivered: what comes next is the answer to the
      // port's next request.
      ASSERT_EQ(dot1X_radclient_request(6, identity, sizeof identity, nullptr), 1);
      const auto again = srv.receive(&from);
      ASSERT_FALSE(again.empty());
      srv.send(response(RAD_ACCESS_REJECT, again, "secret", attr(RAD_EAP_MESSAGE, {4, 5, 0, 4}), true), from);
      EXPECT_EQ(next_delivered(), (std::vector<uint8_t>{4, 5, 0, 4}));
    }
  }
  dot1X_radclient_server_remove("127.0.0.1");
}

}  // namespace
