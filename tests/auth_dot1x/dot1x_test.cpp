// The authenticator on the manual clock: frames go in through the receive
// path, the server's answers through the RADIUS client's callbacks, and what
// the switch sends is captured.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "core/proto/sys_events.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/qos/qos_items.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/sal.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace {

constexpr uint8_t kPort = 4;  // user port 5
const uint8_t kSupp[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};

struct Sent {
  uint8_t port;
  std::vector<uint8_t> frame;
  uint8_t eap_code() const { return frame[18]; }
  uint8_t eap_id() const { return frame[19]; }
};

std::mutex g_mu;
std::vector<Sent> g_sent;

void capture(uint8_t port, const uint8_t* frame, uint32_t length) {
  std::lock_guard<std::mutex> l(g_mu);
  g_sent.push_back({port, std::vector<uint8_t>(frame, frame + length)});
}

std::vector<Sent> take_sent() {
  std::lock_guard<std::mutex> l(g_mu);
  std::vector<Sent> out;
  out.swap(g_sent);
  return out;
}

std::vector<uint8_t> eapol(uint8_t type, std::vector<uint8_t> body, int body_length = -1, bool tagged = false) {
  std::vector<uint8_t> f = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
  f.insert(f.end(), kSupp, kSupp + 6);
  if (tagged) f.insert(f.end(), {0x81, 0x00, 0x00, 0x01});
  const auto n = static_cast<uint32_t>(body_length < 0 ? body.size() : static_cast<size_t>(body_length));
  f.insert(f.end(), {0x88, 0x8e, 0x02, type, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  f.insert(f.end(), body.begin(), body.end());
  while (f.size() < 60) f.push_back(0);
  return f;
}

std::vector<uint8_t> eap(uint8_t code, uint8_t id, uint8_t type, const std::string& data) {
  const auto n = static_cast<uint32_t>(5 + data.size());
  std::vector<uint8_t> e(n);
  e[0] = code;
  e[1] = id;
  e[2] = static_cast<uint8_t>(n >> 8);
  e[3] = static_cast<uint8_t>(n);
  e[4] = type;
  for (size_t i = 0; i < data.size(); ++i) e[5 + i] = static_cast<uint8_t>(data[i]);
  return e;
}

void rx(const std::vector<uint8_t>& frame, uint32_t uport = kPort + 1) {
  dot1X_RxFrame(uport, std::span<const uint8_t>(frame.data(), frame.size()));
}

void server(const std::vector<uint8_t>& m) { dot1X_RadiusEapCallback(kPort, m.data(), static_cast<uint32_t>(m.size())); }
std::vector<uint8_t> server_result(uint8_t code, uint8_t id) { return {code, id, 0, 4}; }

uint32_t chip_mode(uint8_t port = kPort) {
  uint32_t lport = 0;
  uint32_t mode = 0;
  EXPECT_EQ(uport_to_ulpm(port + 1, &lport), 0);
  bcmx_auth_mode_get(static_cast<bcmx_lport_t>(lport), &mode);
  return mode;
}

uint32_t auth_param(uint32_t field) {
  uint32_t v = 0xdead;
  dot1X_GetPortAuthParam(kPort, field, &v);
  return v;
}

uint32_t session(uint32_t field) {
  uint32_t v = 0xdead;
  dot1X_GetPortSessionInfo(kPort, field, &v);
  return v;
}

void advance_s(uint32_t s) { clk_advance_us(static_cast<uint64_t>(s) * 1000000); }

class Dot1x : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clk_manual_enable(true);
    fresh_chip_and_board();
    FE_ProtoSupInit();
    ASSERT_EQ(dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2)), 0);
    dot1X_SetTxHook(capture);
  }

  void SetUp() override {
    uint8_t all[kDot1xBitmapMax];
    std::memset(all, 0xff, sizeof all);
    dot1X_SetGlobalState(0);
    dot1X_DisablePorts(all);
    for (uint8_t p = 0; p < dot1X_PortCount() - 2; ++p) dot1X_PortStatusChange(p, 1, 0);
    dot1X_ResetStaticConfig();
    take_sent();
  }

  // 802.1X on, link up on the port, the port enabled in Auto: it has sent
  // EAP-Failure and the first Request/Identity (identifier 1).
  void start_auto() {
    ASSERT_EQ(dot1X_SetGlobalState(1), 0);
    dot1X_PortStatusChange(kPort, 1, 1);
    uint8_t ports[kDot1xBitmapMax] = {};
    ports[kPort / 8] = 1u << (kPort % 8);
    dot1X_EnablePorts(ports);
    ASSERT_EQ(dot1X_SetPortControl(kPort, DOT1X_AUTO), 0);
    const auto sent = take_sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].eap_code(), 4);
    // Byte for byte: to the PAE group from the port's own address (the
    // switch's base address plus the user port), version 1, EAP-Packet of 5
    // bytes: Request, identifier 1, length 5, Identity. No padding.
    uint8_t mac[6];
    dot1X_GetPortMac(kPort + 1, mac);
    std::vector<uint8_t> want = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
    want.insert(want.end(), mac, mac + 6);
    for (uint8_t b : {0x88, 0x8e, 1, 0, 0, 5, 1, 1, 0, 5, 1}) want.push_back(b);
    EXPECT_EQ(sent.back().frame, want);
    EXPECT_EQ(auth_param(0), PAE_CONNECTING);
    EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  }

  // The supplicant answers the identity request; the backend waits on the
  // server.
  void identify() {
    rx(eapol(0, eap(2, 1, 1, "alice")));
    EXPECT_EQ(auth_param(0), PAE_AUTHENTICATING);
    EXPECT_EQ(auth_param(1), BE_RESPONSE);
  }

  void challenge_and_answer() {
    server(eap(1, 7, 4, std::string(17, 'c')));
    auto sent = take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame.size(), 18u + 22u);
    EXPECT_EQ(sent[0].eap_code(), 1);
    EXPECT_EQ(sent[0].eap_id(), 7);
    EXPECT_EQ(auth_param(1), BE_REQUEST);
    rx(eapol(0, eap(2, 7, 4, std::string(17, 'r'))));
    EXPECT_EQ(auth_param(1), BE_RESPONSE);
  }
};

TEST_F(Dot1x, ServerAcceptsAuthorisesThePort) {
  start_auto();
  identify();
  char text[18] = "x";
  uint8_t status = 0;
  dot1X_GetPortAuthStatus(kPort, text, &status);
  EXPECT_EQ(status, 3);
  EXPECT_STREQ(text, "02-00-00-00-00-05");
  challenge_and_answer();
  server(server_result(3, 7));
  const auto sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].eap_code(), 3);
  EXPECT_EQ(sent[0].eap_id(), 7);
  EXPECT_EQ(sent[0].frame.size(), 22u);
  EXPECT_EQ(auth_param(0), PAE_AUTHENTICATED);
  EXPECT_EQ(chip_mode(), kDot1xChipAuthorized);
  EXPECT_EQ(cvar_switch.ports[kPort].w[kPortWordAuthorized], 1u);
  EXPECT_EQ(session(0), 999u);
  uint32_t name[16] = {};
  ASSERT_EQ(dot1X_GetPortSessionInfo(kPort, 8, name), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "alice");

  // Logoff: unauthorised again, cause 1, EAP-Failure.
  rx(eapol(2, {}));
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  EXPECT_EQ(cvar_switch.ports[kPort].w[kPortWordAuthorized], 0u);
  EXPECT_EQ(session(0), 1u);
  const auto after = take_sent();
  ASSERT_GE(after.size(), 1u);
  EXPECT_EQ(after[0].eap_code(), 4);
  // Switching 802.1X off leaves the port uncontrolled; session cause 999.
  ASSERT_EQ(dot1X_SetGlobalState(0), 0);
  EXPECT_EQ(chip_mode(), kDot1xChipUncontrolled);
  EXPECT_EQ(session(0), 999u);
}

TEST_F(Dot1x, ServerRejectsThenTheQuietPeriod) {
  start_auto();
  identify();
  challenge_and_answer();
  server(server_result(4, 7));
  auto sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].eap_code(), 4);
  EXPECT_EQ(auth_param(0), PAE_HELD);
  EXPECT_EQ(session(0), 4u);
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  advance_s(59);
  EXPECT_EQ(auth_param(0), PAE_HELD);
  EXPECT_TRUE(take_sent().empty());
  advance_s(2);
  EXPECT_EQ(auth_param(0), PAE_CONNECTING);
  sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].eap_code(), 1);
}

// A refused supplicant and a silent server are authentication failures
// posted on the event bus (the trap sender hears them there); an accepted
// one is not.
std::vector<SysEvent> g_failures;
void on_failure(const SysEvent& e, void*) {
  std::lock_guard<std::mutex> l(g_mu);
  g_failures.push_back(e);
}

TEST_F(Dot1x, RefusalsAndServerSilenceArePostedAsAuthenticationFailures) {
  ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_AUTH_FAILURE), on_failure, nullptr), 0);
  struct Case {
    const char* what;
    void (*answer)();
    size_t failures;
  };
  const Case cases[] = {
      {"server accepts", [] { server(server_result(3, 7)); }, 0},
      {"server rejects", [] { server(server_result(4, 7)); }, 1},
      {"server silent", [] { advance_s(31); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    start_auto();
    identify();
    challenge_and_answer();
    {
      std::lock_guard<std::mutex> l(g_mu);
      g_failures.clear();
    }
    c.answer();
    std::lock_guard<std::mutex> l(g_mu);
    ASSERT_EQ(g_failures.size(), c.failures);
    for (const SysEvent& e : g_failures) {
      EXPECT_EQ(e.source, SYS_AUTH_DOT1X);
      EXPECT_EQ(e.port, kPort + 1u);
    }
  }
  sys_event_unsubscribe(on_failure, nullptr);
}

TEST_F(Dot1x, ServerSilenceLeavesThePortAuthenticatingAndBlocked) {
  start_auto();
  identify();
  advance_s(31);
  EXPECT_EQ(auth_param(1), BE_IDLE);
  EXPECT_EQ(auth_param(0), PAE_AUTHENTICATING);
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  // A late Success of the server opens nothing.
  server(server_result(3, 2));
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  // The supplicant restarts: a new exchange.
  rx(eapol(1, {}));
  EXPECT_EQ(auth_param(0), PAE_CONNECTING);
}

TEST_F(Dot1x, IdentityRequestsRepeatThenDisconnect) {
  start_auto();
  rx(eapol(0, eap(2, 9, 1, "alice")));  // wrong identifier
  EXPECT_EQ(auth_param(0), PAE_CONNECTING);
  for (int i = 0; i < 2; ++i) {
    advance_s(30);
    const auto sent = take_sent();
    ASSERT_EQ(sent.size(), 1u) << i;
    EXPECT_EQ(sent[0].eap_code(), 1);
    EXPECT_EQ(sent[0].eap_id(), 1);
  }
  // The fourth Request/Identity is followed at once by EAP-Failure and a
  // new exchange with the next identifier.
  advance_s(30);
  const auto sent = take_sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].eap_code(), 1);
  EXPECT_EQ(sent[0].eap_id(), 1);
  EXPECT_EQ(sent[1].eap_code(), 4);
  EXPECT_EQ(sent[1].eap_id(), 1);
  EXPECT_EQ(sent[2].eap_code(), 1);
  EXPECT_EQ(sent[2].eap_id(), 2);
}

TEST_F(Dot1x, BadFramesAreDroppedAndNeverAuthorise) {
  start_auto();
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  auto wrong_type = eapol(0, eap(2, 1, 1, "alice"));
  wrong_type[12] = 0x88;
  wrong_type[13] = 0xcc;
  auto other_dst = eapol(0, eap(2, 1, 1, "alice"));
  other_dst[5] = 0x0e;
  auto eap_longer = eap(2, 1, 1, "alice");
  eap_longer[3] = 40;
  auto eap_short = eap(2, 1, 1, "");
  eap_short[3] = 4;
  std::vector<uint8_t> short_frame = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03, 1, 2, 3, 4, 5, 6, 0x88, 0x8e, 2};
  const Case cases[] = {
      {"EAPOL type 5", eapol(5, {1, 2, 3})},
      {"EAP-Packet with an empty body", eapol(0, {})},
      {"body longer than the frame", eapol(0, eap(2, 1, 1, "alice"), 900)},
      {"EAP length beyond the body", eapol(0, eap_longer)},
      {"Response without a type", eapol(0, eap_short)},
      {"identity over 49 bytes", eapol(0, eap(2, 1, 1, std::string(50, 'a')))},
      {"Request from the supplicant side", eapol(0, eap(1, 1, 1, "x"))},
      {"other EtherType", wrong_type},
      {"other destination", other_dst},
      {"frame cut inside the header", short_frame},
      {"unknown EAP type", eapol(0, eap(2, 1, 26, "x"))},
  };
  for (const auto& c : cases) {
    rx(c.frame);
    EXPECT_EQ(auth_param(0), PAE_CONNECTING) << c.what;
    EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized) << c.what;
  }
  uint32_t frames = 0;
  dot1X_GetPortStats(kPort, 0, &frames);
  EXPECT_EQ(frames, 8u);  // counted: every EAPOL frame of this port that reached the checks
  // Server messages that do not add up are dropped too.
  identify();
  const std::vector<uint8_t> bad_server[] = {{3, 1, 0}, {3, 1, 0, 9}, {3, 1, 0, 2}};
  for (const auto& m : bad_server) server(m);
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  EXPECT_EQ(auth_param(1), BE_RESPONSE);
}

TEST_F(Dot1x, TaggedStartAndForcedModes) {
  start_auto();
  rx(eapol(1, {}, -1, true));
  const auto sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].eap_code(), 1);
  // Stopping the port: uncontrolled, authorised word 1.
  uint8_t ports[kDot1xBitmapMax] = {};
  ports[kPort / 8] = 1u << (kPort % 8);
  dot1X_DisablePorts(ports);
  EXPECT_EQ(chip_mode(), kDot1xChipUncontrolled);
  EXPECT_EQ(dot1X_SetPortControl(kPort, DOT1X_AUTO), -1);
}

TEST_F(Dot1x, PortWhoseStartFailsStaysBlocked) {
  ASSERT_EQ(dot1X_SetGlobalState(1), 0);
  dot1X_PortStatusChange(kPort, 1, 1);
  uint8_t ports[kDot1xBitmapMax] = {};
  ports[kPort / 8] = 1u << (kPort % 8);
  sal_alloc_fail_next(1, "Proto");
  dot1X_EnablePorts(ports);
  sal_alloc_fail_next(0);
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
  char text[18] = "";
  uint8_t status = 0;
  dot1X_GetPortAuthStatus(kPort, text, &status);
  EXPECT_EQ(status, 4);
  rx(eapol(1, {}));
  EXPECT_EQ(chip_mode(), kDot1xChipUnauthorized);
}

// Frames, link changes and the port's stop and start from several threads at
// once: no event runs on a freed record and nothing deadlocks.
TEST_F(Dot1x, ConcurrentFramesLinkChangesAndRestarts) {
  start_auto();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      while (!stop) {
        rx(eapol(static_cast<uint8_t>(1 + t % 2), {}));
        rx(eapol(0, eap(2, 1, 1, "alice")));
        server(eap(1, 3, 4, "xxxxxxxx"));
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      dot1X_PortStatusChange(kPort, 1, 0);
      dot1X_PortStatusChange(kPort, 1, 1);
    }
  });
  uint8_t ports[kDot1xBitmapMax] = {};
  ports[kPort / 8] = 1u << (kPort % 8);
  for (int i = 0; i < 50; ++i) {
    dot1X_DisablePorts(ports);
    dot1X_EnablePorts(ports);
    dot1X_SetPortControl(kPort, DOT1X_AUTO);
  }
  stop = true;
  for (auto& t : threads) t.join();
  take_sent();
}

// MAC guard and 802.1X program one register of the port. In a seeded random
// order, MAC guard guards and frees the port (on its own and by loading its
// item, as every start does after 802.1X's own load), and 802.1X switches
// off, holds the port unauthorised or authorises a supplicant: a port 802.1X
// holds passes EAPOL only, whatever MAC guard did; an authorised or
// uncontrolled port keeps the guard's source check while guarded; and MAC
// guard never takes 802.1X's authorisation for its own guard.
// PORT_AUTH_SEED replays a seed.
TEST_F(Dot1x, MacGuardNeverOpensWhat8021xHoldsInAnyOrder) {
  const char* replay = std::getenv("PORT_AUTH_SEED");
  const uint32_t seed = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                                          : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (PORT_AUTH_SEED replays it)");
  std::mt19937 rng(seed);
  uint32_t lport = 0;
  ASSERT_EQ(uport_to_ulpm(kPort + 1, &lport), 0);
  const auto lp = static_cast<int32_t>(lport);
  uint8_t ports[kDot1xBitmapMax] = {};
  ports[kPort / 8] = 1u << (kPort % 8);
  dot1X_PortStatusChange(kPort, 1, 1);

  enum class X { off, held, authorised } dot1x = X::off;
  bool guarded = false;
  wss_secmacmgr_port_mode_set(lp, kSecmacUnguarded);
  auto guard_item = [&](bool guard) {
    fake_medium::reset();
    ASSERT_GT(macguard_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 0);
    std::vector<uint8_t> rec = fake_medium::bytes;
    rec[576 + kPort] = guard ? '1' : '0';
    fake_medium::reset();
    fake_medium::bytes = rec;
    ASSERT_GT(macguard_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 0);
  };
  for (int step = 0; step < 60; ++step) {
    const int op = static_cast<int>(rng() % 5);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    switch (op) {
      case 0:
      case 1:
        guarded = rng() % 2 == 0;
        if (op == 0) {
          wss_secmacmgr_port_mode_set(lp, guarded ? kSecmacGuarded : kSecmacUnguarded);
        } else {
          guard_item(guarded);
        }
        break;
      case 2:
        ASSERT_EQ(dot1X_SetGlobalState(0), 0);
        dot1x = X::off;
        break;
      case 3:
      case 4:
        // A fresh start of the port in Auto: it asks for the identity.
        ASSERT_EQ(dot1X_SetGlobalState(1), 0);
        dot1X_DisablePorts(ports);
        dot1X_EnablePorts(ports);
        ASSERT_EQ(dot1X_SetPortControl(kPort, DOT1X_AUTO), 0);
        take_sent();
        dot1x = X::held;
        if (op == 4) {
          identify();
          challenge_and_answer();
          server(server_result(3, 7));
          ASSERT_EQ(auth_param(0), PAE_AUTHENTICATED);
          dot1x = X::authorised;
        }
        take_sent();
        break;
    }
    const uint32_t mode = chip_mode();
    if (dot1x == X::held) {
      EXPECT_EQ(mode, kDot1xChipUnauthorized);
    } else {
      EXPECT_EQ((mode & BCM_AUTH_MODE_UNAUTH) != 0, false);
      EXPECT_EQ((mode & BCM_AUTH_SEC_STATIC_ACCEPT) != 0, guarded) << std::hex << mode;
      EXPECT_EQ((mode & BCM_AUTH_MODE_UNCONTROLLED) != 0, dot1x == X::off && !guarded) << std::hex << mode;
    }
    uint32_t flags = 0;
    wss_secmacmgr_port_mode_get(lp, &flags);
    EXPECT_EQ((flags & kSecmacGuarded) != 0, guarded);
    fake_medium::reset();
    ASSERT_GT(macguard_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 0);
    EXPECT_EQ(fake_medium::bytes[576 + kPort], guarded ? '1' : '0');
  }
  wss_secmacmgr_port_mode_set(lp, kSecmacUnguarded);
}

TEST_F(Dot1x, EnablingAlwaysAddsThePseudoPorts) {
  ASSERT_EQ(dot1X_SetGlobalState(1), 0);
  uint8_t ports[kDot1xBitmapMax] = {};
  dot1X_EnablePorts(ports);
  const uint32_t n = dot1X_PortCount();
  EXPECT_EQ((ports[(n - 2) / 8] >> ((n - 2) % 8)) & 1, 1);
  EXPECT_EQ((ports[(n - 1) / 8] >> ((n - 1) % 8)) & 1, 1);
  // The login pseudo port shows the switch's address plus its number.
  char text[18] = "";
  uint8_t status = 0;
  dot1X_GetPortAuthStatus(static_cast<uint8_t>(n - 1), text, &status);
  uint8_t mac[6];
  dot1X_GetPortMac(static_cast<uint8_t>(n), mac);
  char expect[18];
  std::snprintf(expect, sizeof expect, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  EXPECT_STREQ(text, expect);
}

TEST_F(Dot1x, FullRingRefusesAndKeepsItsEvents) {
  // Events for an index without a port record are dropped by the drain.
  EXPECT_EQ(dot1X_PostEvent(DOT1X_EV_NONE, 0), 1);
  int queued = 0;
  while (dot1X_PostEvent(DOT1X_EV_GLOBAL, 63) == 1) ++queued;
  EXPECT_EQ(queued, 130);
  EXPECT_EQ(dot1X_PostEvent(DOT1X_EV_GLOBAL, 63), 8);
  for (int i = 0; i < 130; ++i) dot1X_DrainEvents();
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(dot1X_PostEvent(DOT1X_EV_GLOBAL, 63), 1);
    dot1X_DrainEvents();
  }
}

TEST(Dot1xText, IpTextParseAndFormat) {
  uint32_t a = 0;
  EXPECT_EQ(dot1X_ParseIpText(&a, "10.0.0.26"), 1);
  EXPECT_EQ(a, 0x0a00001au);
  char out[16];
  dot1X_FormatIpText(a, out);
  EXPECT_STREQ(out, "10.0.0.26");
  for (const char* bad : {"10..0.26", ".10.0.0", "1.2.3.4.5", "1.2.3.256", "1.2.3", "1.2.3.x", ""}) {
    EXPECT_EQ(dot1X_ParseIpText(&a, bad), 0) << bad;
  }
}

TEST_F(Dot1x, ItemRoundTripAndSecretLimit) {
  // Record: on, server 198.51.100.7:1812 secret of 16 characters, ports 1 and 2.
  std::vector<uint8_t> rec(27, 0);
  rec[0] = 1;
  rec[1] = 7;
  rec[2] = 100;
  rec[3] = 51;
  rec[4] = 198;
  rec[5] = 0x14;
  rec[6] = 0x07;
  std::memcpy(rec.data() + 7, "0123456789abcdef", 16);
  rec[23] = 0x03;
  fake_medium::reset();
  fake_medium::bytes = rec;
  EXPECT_EQ(dot1X_Serializer(SERIALIZE_OP_LOAD, &fake_medium::io), 27);
  EXPECT_EQ(dot1X_GetRadiusServerCount(), 1);
  uint32_t v = 0;
  EXPECT_EQ(dot1X_GetPortAuthParam(0, 4, &v), 0);
  EXPECT_EQ(v, DOT1X_AUTO);
  fake_medium::reset();
  EXPECT_EQ(dot1X_Serializer(SERIALIZE_OP_SAVE, &fake_medium::io), 27);
  rec[26] = 0x0c;  // the pseudo ports 26 and 27
  EXPECT_EQ(fake_medium::bytes, rec);
  // A second server is refused; so is a secret the item could not keep.
  EXPECT_EQ(dot1X_AddRadiusServer(0xc6336408, 1812, "s", 3, 10), 0);
  dot1X_DeleteRadiusServer(0xc6336407);
  EXPECT_EQ(dot1X_GetRadiusServerCount(), 0);
  EXPECT_EQ(dot1X_AddRadiusServer(0xc6336408, 1812, "0123456789abcdefg", 3, 10), 0);
  EXPECT_EQ(dot1X_GetRadiusServerCount(), 0);
  // Ports absent from a loaded record are stopped and uncontrolled.
  std::vector<uint8_t> none(27, 0);
  none[0] = 1;
  fake_medium::reset();
  fake_medium::bytes = none;
  dot1X_Serializer(SERIALIZE_OP_LOAD, &fake_medium::io);
  EXPECT_EQ(chip_mode(0), kDot1xChipUncontrolled);
  EXPECT_EQ(dot1X_GetPortAuthParam(0, 4, &v), -1);
}

}  // namespace
