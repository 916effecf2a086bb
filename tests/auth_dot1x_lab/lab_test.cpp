// The authenticator against recorded frames, authorisation modes and timers:
// what a supplicant's EAPOL-Start gets, what each port control sets, and the
// retransmission of an unanswered identity request.
#include <gtest/gtest.h>

#include "tests/auth_dot1x_lab/dot1x_lab.h"

namespace {

using dot1x_lab::Lab;

constexpr uint8_t kPort = 3;
constexpr uint8_t kEapolStart = 1;
constexpr uint8_t kEapRequest = 1;
constexpr uint8_t kEapFailure = 4;
constexpr uint8_t kIdentity = 1;

TEST(Dot1xLab, EapolStartGetsARequestIdentityOnThePort) {
  Lab lab;
  ASSERT_TRUE(lab.started());
  lab.start_port(kPort, DOT1X_AUTO);
  const auto first = lab.take();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[first.size() - 2].eap_code(), kEapFailure);
  EXPECT_EQ(first.back().eap_code(), kEapRequest);
  EXPECT_EQ(first.back().eap_type(), kIdentity);
  EXPECT_EQ(lab.auth_mode[kPort], kDot1xChipUnauthorized);

  lab.receive(kPort, kEapolStart);
  const auto sent = lab.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port, kPort);
  EXPECT_EQ(sent[0].eap_code(), kEapRequest);
  EXPECT_EQ(sent[0].eap_type(), kIdentity);
  // From the port's own address to the PAE group address.
  const dot1x_lab::Bytes head(sent[0].frame.begin(), sent[0].frame.begin() + 12);
  EXPECT_EQ(head, (dot1x_lab::Bytes{0x01, 0x80, 0xc2, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x01, kPort + 1}));
  // Nothing goes out on the other ports.
  lab.receive(kPort + 1, kEapolStart);
  EXPECT_TRUE(lab.take().empty());
}

TEST(Dot1xLab, PortControlSetsTheAuthorisationThroughThePlatform) {
  struct Case {
    uint32_t control;
    uint32_t mode;
  };
  for (const Case& c : {Case{DOT1X_FORCE_AUTHORIZED, kDot1xChipAuthorized},
                        Case{DOT1X_FORCE_UNAUTHORIZED, kDot1xChipUnauthorized},
                        Case{DOT1X_AUTO, kDot1xChipUnauthorized}}) {
    SCOPED_TRACE(c.control);
    Lab lab;
    lab.start_port(kPort, c.control);
    EXPECT_EQ(lab.auth_mode[kPort], c.mode);
    // 802.1X off: the port is left uncontrolled.
    ASSERT_EQ(dot1X_SetGlobalState(0), 0);
    EXPECT_EQ(lab.auth_mode[kPort], kDot1xChipUncontrolled);
  }
}

TEST(Dot1xLab, AnUnansweredIdentityRequestIsRepeatedAfterTheTxPeriod) {
  Lab lab;
  lab.start_port(kPort, DOT1X_AUTO);
  lab.take();
  lab.advance(29000);
  EXPECT_TRUE(lab.take().empty());
  lab.advance(1000);
  const auto sent = lab.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].eap_type(), kIdentity);
}

}  // namespace
