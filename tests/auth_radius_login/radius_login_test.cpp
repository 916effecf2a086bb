// Management login through RADIUS against a server on loopback that the test
// plays: each login runs in a thread of its own, as a session's login does,
// on its own RADIUS context.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "auth/radius/rad_md5.h"
#include "auth/radius/radius_login.h"
#include "auth/radius/radlib.h"
#include "core/log/log_core.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "platform/clock/clock.h"
#include "tests/support/capture_sink.h"
#include "tests/support/fake_radius_server.h"
#include "tests/support/fresh_chip.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t login_port() { return static_cast<uint8_t>(dot1X_PortCount() - 1); }

// Answers go back to where the last request came from, signed with the secret "s".
struct FakeServer : testsupport::FakeRadiusServer {
  FakeServer() : FakeRadiusServer(5) {}
  void answer(uint8_t code, const Bytes& request, const Bytes& attrs) const {
    send(testsupport::radius_response(code, request, "s", attrs, true), last_from);
  }
};

Bytes attr(uint8_t type, const Bytes& v) {
  Bytes a;
  a.reserve(v.size() + 2);
  a.assign({type, static_cast<uint8_t>(v.size() + 2)});
  a.insert(a.end(), v.begin(), v.end());
  return a;
}

// The value of the first attribute of that type (empty when none).
Bytes attr_of(const Bytes& p, uint8_t type) {
  for (size_t off = 20; off + 2 <= p.size() && p[off + 1] >= 2; off += p[off + 1]) {
    if (p[off] == type) return Bytes(p.begin() + off + 2, p.begin() + off + p[off + 1]);
  }
  return {};
}

class RadiusLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clk_manual_enable(true);
    fresh_chip_and_board();
    FE_ProtoSupInit();
    ASSERT_EQ(dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2)), 0);
    ASSERT_EQ(dot1X_SetGlobalState(1), 0);
    uint8_t none[kDot1xBitmapMax] = {};
    dot1X_EnablePorts(none);  // the pseudo ports always come along
  }
  void TearDown() override {
    for (auto& t : logins) t.join();
    dot1X_DeleteRadiusServer(0x7f000001);
    dot1X_DeleteRadiusServer(0xc6336407);
  }

  std::vector<std::thread> logins;
  std::atomic<int32_t> results[8] = {};
  void start(const char* user, const char* password, int slot = 0) {
    results[slot] = -1;
    logins.emplace_back([this, user, password, slot] { results[slot] = dot1X_RadiusLogin(user, password); });
  }
  int32_t finish(int slot = 0) {
    for (auto& t : logins) t.join();
    logins.clear();
    return results[slot];
  }
};

TEST_F(RadiusLogin, NoServerAndTooLongName) {
  EXPECT_EQ(dot1X_RadiusLogin("admin", "pw"), kRadiusNoServer);
  ASSERT_EQ(dot1X_AddRadiusServer(0xc6336407, 1812, "s", 3, 10), 1);
  EXPECT_EQ(dot1X_RadiusLogin(std::string(50, 'u').c_str(), "pw"), kRadiusRejected);
}

TEST_F(RadiusLogin, ChallengeThenSuccess) {
  FakeServer srv;
  ASSERT_EQ(dot1X_AddRadiusServer(0x7f000001, srv.port, "s", 3, 1), 1);
  const std::string name(49, 'a');
  start(name.c_str(), "pw");
  // Response/Identity: code 2, identifier 1, length 54, type 1, the name.
  const Bytes req = srv.receive();
  ASSERT_FALSE(req.empty());
  const Bytes id = attr_of(req, RAD_EAP_MESSAGE);
  ASSERT_EQ(id.size(), 54u);
  EXPECT_EQ(Bytes(id.begin(), id.begin() + 5), (Bytes{2, 1, 0, 54, 1}));
  EXPECT_EQ(attr_of(req, RAD_USER_NAME), Bytes(name.begin(), name.end()));
  EXPECT_EQ(attr_of(req, RAD_NAS_PORT), (Bytes{0, 0, 0, login_port()}));

  // MD5-Challenge, identifier 9, a 5-byte value, with a State.
  Bytes attrs = attr(RAD_STATE, {'s', 't'});
  const Bytes ch = attr(RAD_EAP_MESSAGE, {1, 9, 0, 11, 4, 5, 'c', 'h', 'a', 'l', 'l'});
  attrs.insert(attrs.end(), ch.begin(), ch.end());
  srv.answer(RAD_ACCESS_CHALLENGE, req, attrs);
  const Bytes req2 = srv.receive();
  ASSERT_FALSE(req2.empty());
  EXPECT_EQ(attr_of(req2, RAD_STATE), (Bytes{'s', 't'}));
  const Bytes resp = attr_of(req2, RAD_EAP_MESSAGE);
  ASSERT_EQ(resp.size(), 49u + 22u);
  EXPECT_EQ(resp[1], 9);
  EXPECT_EQ(resp[4], 4);
  EXPECT_EQ(resp[5], 16);
  // MD5 over identifier, password and challenge (RFC 3748, 5.4).
  const uint8_t input[] = {9, 'p', 'w', 'c', 'h', 'a', 'l', 'l'};
  uint8_t digest[16];
  unsigned int len = 16;
  EVP_Digest(input, sizeof input, digest, &len, EVP_md5(), nullptr);
  EXPECT_EQ(0, std::memcmp(resp.data() + 6, digest, 16));

  srv.answer(RAD_ACCESS_ACCEPT, req2, attr(RAD_EAP_MESSAGE, {3, 9, 0, 4}));
  EXPECT_EQ(finish(), kRadiusAccepted);
}

TEST_F(RadiusLogin, OtherMethodGetsANakThenFailure) {
  FakeServer srv;
  ASSERT_EQ(dot1X_AddRadiusServer(0x7f000001, srv.port, "s", 3, 1), 1);
  start("admin", "pw");
  const Bytes req = srv.receive();
  ASSERT_FALSE(req.empty());
  srv.answer(RAD_ACCESS_CHALLENGE, req, attr(RAD_EAP_MESSAGE, {1, 3, 0, 6, 13, 0}));  // EAP-TLS
  const Bytes req2 = srv.receive();
  EXPECT_EQ(attr_of(req2, RAD_EAP_MESSAGE), (Bytes{2, 3, 0, 6, 3, 4}));
  srv.answer(RAD_ACCESS_REJECT, req2, attr(RAD_EAP_MESSAGE, {4, 3, 0, 4}));
  EXPECT_EQ(finish(), kRadiusRejected);
}

// RFC 3579 2.6.3: the packet type decides; an outcome inside a challenge is a
// bad answer.
TEST_F(RadiusLogin, PacketTypeDecidesNotTheEapInside) {
  FakeServer srv;
  ASSERT_EQ(dot1X_AddRadiusServer(0x7f000001, srv.port, "s", 3, 1), 1);
  const std::pair<uint8_t, Bytes> cases[] = {
      {RAD_ACCESS_REJECT, {3, 1, 0, 4}},
      {RAD_ACCESS_CHALLENGE, {3, 1, 0, 4}},
      {RAD_ACCESS_CHALLENGE, {4, 1, 0, 4}},
  };
  for (const auto& [code, eap] : cases) {
    SCOPED_TRACE(static_cast<int>(code));
    start("admin", "pw");
    const Bytes req = srv.receive();
    ASSERT_FALSE(req.empty());
    srv.answer(code, req, attr(RAD_EAP_MESSAGE, eap));
    EXPECT_EQ(finish(), kRadiusRejected);
  }
}

// Logins at the same time each wait for their own answer: with a silent
// server each ends after its own time-out (1 s, one try), not after the sum.
TEST_F(RadiusLogin, ConcurrentLoginsWaitSideBySideOnASilentServer) {
  FakeServer srv;
  ASSERT_EQ(dot1X_AddRadiusServer(0x7f000001, srv.port, "s", 1, 1), 1);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) start("admin", "pw", i);
  finish();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], kRadiusNoServer) << i;
  // One after another they would take 8 s at least.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(6));
}

// Datagrams that are not the answer are logged, but a flood of them gives
// one warning per 10 s, which counts the ones held back.
TEST_F(RadiusLogin, DroppedDatagramsAreLoggedOncePerInterval) {
  logcore_init();
  CaptureSink events;
  ASSERT_EQ(logcore_register(&events), 1);
  events.ops.set_mask(0xff, &events);
  clk_advance_us(10'000'000);  // past any warning of an earlier test

  FakeServer srv;
  FakeServer impostor;
  RadiusContext* ctx = rad_context_create();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(rad_server_add(ctx, "127.0.0.1", srv.port, "s", 60, 1), 0);
  ASSERT_EQ(rad_packet_new(ctx, RAD_ACCESS_REQUEST), 0);
  int sock = -1;
  uint32_t timeout = 0;
  ASSERT_EQ(rad_request_send(ctx, &sock, &timeout), 0);
  sockaddr_in from{};
  const Bytes req = srv.receive(&from);
  ASSERT_FALSE(req.empty());
  auto drop = [&] {
    impostor.send(testsupport::radius_response(RAD_ACCESS_ACCEPT, req, "s", {}, true), from);
    pollfd p = {sock, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    ASSERT_EQ(rad_response_poll(ctx, 1, &sock, &timeout), 0);
  };
  for (int i = 0; i < 50; ++i) drop();
  auto dropped = [&] {
    std::vector<std::string> out;
    for (const auto& e : events.events)
      if (e.text.find("Resposta RADIUS descartada de 127.0.0.1:") == 0) out.push_back(e.text);
    return out;
  };
  ASSERT_EQ(dropped().size(), 1u);
  EXPECT_NE(dropped()[0].find("(origem errada)"), std::string::npos) << dropped()[0];
  clk_advance_us(10'000'000);
  drop();
  ASSERT_EQ(dropped().size(), 2u);
  EXPECT_NE(dropped()[1].find("49 outras desde a anterior"), std::string::npos) << dropped()[1];
  EXPECT_EQ(ctx->tries_done, 1u);
  rad_context_free(ctx);
  logcore_unregister(&events);
  logcore_shutdown();
}

}  // namespace
