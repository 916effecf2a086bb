// Management login through RADIUS on the manual clock: the login runs in a
// thread of its own, as a session's login does, and the server's answers come
// in through the RADIUS client's callback for the login pseudo port.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "auth/radius/radius_login.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "platform/clock/clock.h"
#include "tests/support/fresh_chip.h"

namespace {

uint8_t login_port() { return static_cast<uint8_t>(dot1X_PortCount() - 1); }

uint32_t status() {
  PdepLockGuard run(dot1X_RunLock(), __LINE__, "test");
  return Dot1xLoginStatus;
}

// Waits (real time, bounded) until the login reached a status.
bool wait_status(uint32_t want) {
  for (int i = 0; i < 400; ++i) {
    if (status() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void server(const std::vector<uint8_t>& eap) {
  dot1X_RadiusEapCallback(login_port(), eap.data(), static_cast<uint32_t>(eap.size()));
  dot1X_DrainEvents();
}

// The supplicant message the login holds now.
std::vector<uint8_t> supplicant_eap() {
  Dot1xPortRecord* pr = dot1X_LookupPort(login_port());
  PdepLockGuard run(dot1X_RunLock(), __LINE__, "test");
  PdepLockGuard a(pr->auth_lock, __LINE__, "test");
  return {pr->auth->supp_eap, pr->auth->supp_eap + pr->auth->supp_eap_length};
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
  void TearDown() override { dot1X_DeleteRadiusServer(0xc6336407); }

  std::atomic<int32_t> result{-1};
  std::thread login;
  void start(const char* user, const char* password) {
    login = std::thread([this, user, password] { result = dot1X_RadiusLogin(user, password); });
  }
  int32_t finish() {
    login.join();
    return result;
  }
};

TEST_F(RadiusLogin, NoServerAndTooLongName) {
  EXPECT_EQ(dot1X_RadiusLogin("admin", "pw"), kRadiusNoServer);
  ASSERT_EQ(dot1X_AddRadiusServer(0xc6336407, 1812, "s", 3, 10), 1);
  EXPECT_EQ(dot1X_RadiusLogin(std::string(50, 'u').c_str(), "pw"), kRadiusRejected);
}

TEST_F(RadiusLogin, ChallengeThenSuccess) {
  ASSERT_EQ(dot1X_AddRadiusServer(0xc6336407, 1812, "s", 3, 10), 1);
  const std::string name(49, 'a');
  start(name.c_str(), "pw");
  ASSERT_TRUE(wait_status(1));
  // Response/Identity: code 2, identifier 1, length 54, type 1, the name.
  const auto id = supplicant_eap();
  ASSERT_EQ(id.size(), 54u);
  EXPECT_EQ(id[0], 2);
  EXPECT_EQ(id[1], 1);
  EXPECT_EQ(id[3], 54);
  EXPECT_EQ(id[4], 1);

  // MD5-Challenge, identifier 9, a 5-byte value.
  server({1, 9, 0, 11, 4, 5, 'c', 'h', 'a', 'l', 'l'});
  ASSERT_TRUE(wait_status(4));
  const auto resp = supplicant_eap();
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

  server({3, 9, 0, 4});
  EXPECT_EQ(finish(), kRadiusAccepted);
  EXPECT_EQ(status(), 0u);
}

TEST_F(RadiusLogin, OtherMethodGetsANakThenFailure) {
  ASSERT_EQ(dot1X_AddRadiusServer(0xc6336407, 1812, "s", 3, 10), 1);
  start("admin", "pw");
  ASSERT_TRUE(wait_status(1));
  server({1, 3, 0, 6, 13, 0});  // EAP-TLS
  ASSERT_TRUE(wait_status(3));
  EXPECT_EQ(supplicant_eap(), (std::vector<uint8_t>{2, 3, 0, 6, 3, 4}));
  server({4, 3, 0, 4});
  EXPECT_EQ(finish(), kRadiusRejected);
}

TEST_F(RadiusLogin, SilenceIsNoAnswer) {
  ASSERT_EQ(dot1X_AddRadiusServer(0xc6336407, 1812, "s", 3, 10), 1);
  start("admin", "pw");
  ASSERT_TRUE(wait_status(1));
  // The backend timer of the pseudo port runs out.
  dot1X_TimerExpired(reinterpret_cast<void*>(static_cast<uintptr_t>(dot1X_TimerCookie(login_port(), DOT1X_TIMER_AWHILE))));
  dot1X_DrainEvents();
  EXPECT_EQ(finish(), kRadiusNoServer);
}

}  // namespace
