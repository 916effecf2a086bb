// The spanning-tree objects of the bridge back end against the RSTP engine:
// reads fail while RSTP is off, times in hundredths, the bridge timer
// relations, port settings, and the "rstpconf" item after every set.
#include <gtest/gtest.h>

#include "core/proto/proto_sup.h"
#include "stp/rstp_intf.h"
#include "tests/snmp_bridge/bridge_fixture.h"

namespace {

constexpr uint32_t kStp = kBridgeModDot1dStp;

class StpObjects : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    static const bool started = [] {
      FE_ProtoSupInit();
      FE_RstpInit();
      return true;
    }();
    (void)started;
    FE_Rstp_Disable();
  }
  void TearDown() override {
    FE_Rstp_Disable();
    BridgeTest::TearDown();
  }
  static uint16_t max_age() {
    uint16_t v = 0;
    FE_Rstp_GetMaxAge(&v);
    return v;
  }
};

TEST_F(StpObjects, ReadsFailWhileRstpIsOff) {
  ASSERT_EQ(FE_Rstp_IsEnabled(), 0);
  EXPECT_EQ(ask(kStp, 33).value, 3u);
  EXPECT_EQ(ask(kStp, 45).value, 1u);
  for (uint32_t code : {34u, 35u, 36u, 37u, 38u, 41u, 43u, 46u, 47u, 48u, 49u}) {
    EXPECT_EQ(ask(kStp, code).status, 1) << code;
  }
  for (uint32_t code : {51u, 54u, 55u, 57u, 60u, 61u, 63u, 64u, 65u}) {
    EXPECT_EQ(ask(kStp, code, 1).status, 1) << code;
  }
  // The port state answers disabled; the identifiers answer zero bytes.
  SnmpBridgeRequest r = ask(kStp, 52, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 1u);
  r = ask(kStp, 56, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 8u);
  EXPECT_EQ(bytes(r.data, 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(ask(kStp, 59, 1).value, 2u);
  EXPECT_EQ(set(kStp, 46, 0, 4096).status, 1);
  EXPECT_EQ(set(kStp, 47, 0, 21).status, 1);
  EXPECT_EQ(set(kStp, 44, 0, 3).status, 1);
}

TEST_F(StpObjects, BridgeObjectsAndTimerRelations) {
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  EXPECT_EQ(ask(kStp, 46).value, 32768u);
  EXPECT_EQ(ask(kStp, 43).value, 2u);
  EXPECT_EQ(ask(kStp, 47).value, 2000u);
  EXPECT_EQ(ask(kStp, 48).value, 200u);
  EXPECT_EQ(ask(kStp, 49).value, 1500u);
  EXPECT_EQ(ask(kStp, 38).value, 2000u);  // this bridge is the root
  SnmpBridgeRequest r = ask(kStp, 41);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 8u);
  EXPECT_EQ(r.data[0], 0x80);
  EXPECT_EQ(ask(kStp, 37).value, 0u);
  EXPECT_EQ(ask(kStp, 42).status, 1);
  EXPECT_EQ(ask(kStp, 44).status, 1);

  // Hello 2 s, forward delay 15 s: max age 21 fits, 29 does not.
  EXPECT_EQ(set(kStp, 47, 0, 21).status, 0);
  EXPECT_EQ(max_age(), 21);
  EXPECT_EQ(set(kStp, 47, 0, 29).status, 1);
  EXPECT_EQ(max_age(), 21);
  EXPECT_EQ(set(kStp, 48, 0, 10).status, 1);  // 2 x 11 > 21
  EXPECT_EQ(set(kStp, 48, 0, 9).status, 0);   // 2 x 10 <= 21 and <= 28
  EXPECT_EQ(set(kStp, 49, 0, 11).status, 1);  // 2 x 10 < 21
  EXPECT_EQ(set(kStp, 49, 0, 12).status, 0);
  EXPECT_EQ(ask(kStp, 49).value, 1200u);

  EXPECT_EQ(set(kStp, 46, 0, 4096).status, 0);
  EXPECT_EQ(ask(kStp, 46).value, 4096u);
  EXPECT_EQ(set(kStp, 46, 0, 4097).status, 1);
  EXPECT_EQ(set(kStp, 43, 0, 1).status, 1);
  EXPECT_EQ(set(kStp, 43, 0, 0).status, 0);
  EXPECT_EQ(ask(kStp, 43).value, 0u);

  // Saved: the item loaded again restores what SNMP set.
  ASSERT_EQ(FE_Rstp_SetBridgePriority(32768), 0u);
  ASSERT_EQ(config_load_item("rstpconf"), 1);
  ASSERT_EQ(FE_Rstp_IsEnabled(), 1);
  EXPECT_EQ(ask(kStp, 46).value, 4096u);
  EXPECT_EQ(max_age(), 21);
}

TEST_F(StpObjects, PortObjects) {
  ASSERT_EQ(FE_Rstp_Enable(26), 0);
  EXPECT_EQ(ask(kStp, 51, 3).value, 128u);
  EXPECT_EQ(ask(kStp, 53, 3).value, 1u);
  EXPECT_EQ(ask(kStp, 55, 3).value, 0u);
  EXPECT_EQ(ask(kStp, 52, 3).status, 0);
  EXPECT_EQ(ask(kStp, 63, 3).value, 2u);
  EXPECT_EQ(ask(kStp, 64, 3).value, 2u);
  EXPECT_EQ(ask(kStp, 65, 3).value, 0u);
  EXPECT_GT(ask(kStp, 54, 3).value, 0u);  // the cost in use, automatic here
  EXPECT_EQ(ask(kStp, 58, 3).value, 8u);
  EXPECT_EQ(ask(kStp, 51, 27).status, 1);

  EXPECT_EQ(set(kStp, 51, 3, 130).status, 1);
  EXPECT_EQ(set(kStp, 51, 3, 256).status, 1);
  EXPECT_EQ(set(kStp, 51, 3, 64).status, 0);
  EXPECT_EQ(ask(kStp, 51, 3).value, 64u);
  EXPECT_EQ(set(kStp, 65, 3, 5000).status, 0);
  EXPECT_EQ(ask(kStp, 65, 3).value, 5000u);
  EXPECT_EQ(ask(kStp, 54, 3).value, 5000u);
  EXPECT_EQ(set(kStp, 63, 3, 1).status, 0);
  EXPECT_EQ(ask(kStp, 63, 3).value, 1u);
  EXPECT_EQ(set(kStp, 64, 3, 1).status, 0);
  EXPECT_EQ(ask(kStp, 64, 3).value, 1u);
  EXPECT_EQ(set(kStp, 64, 3, 3).status, 1);
  EXPECT_EQ(set(kStp, 62, 3, 1).status, 0);
  EXPECT_EQ(set(kStp, 62, 3, 2).status, 0);

  EXPECT_EQ(set(kStp, 53, 3, 2).status, 0);
  EXPECT_EQ(ask(kStp, 53, 3).value, 2u);
  EXPECT_EQ(ask(kStp, 51, 3).status, 1);  // no longer an RSTP port
  EXPECT_EQ(set(kStp, 53, 3, 3).status, 1);
  EXPECT_EQ(set(kStp, 53, 3, 1).status, 0);
  EXPECT_EQ(ask(kStp, 53, 3).value, 1u);
}

}  // namespace
