// The configuration item "LLDP": its bytes, and that loading it starts and
// stops LLDP.
#include "tests/lldp/engine_fixture.h"
#include "tests/support/fake_accessors.h"

namespace {

Bytes save_item() {
  fake_medium::reset();
  EXPECT_EQ(FE_LLDP_Serializer(SERIALIZE_OP_SAVE, &fake_medium::io), 188);
  return fake_medium::bytes;
}

int32_t load_item(const Bytes& record) {
  fake_medium::reset();
  fake_medium::bytes = record;
  return FE_LLDP_Serializer(SERIALIZE_OP_LOAD, &fake_medium::io);
}

Bytes running_defaults() {
  Bytes r = cat({text("LLDP"), Bytes{1, 0x1e, 0, 4, 2, 0, 2, 5, 0, 3}});
  for (int p = 0; p < 26; ++p) r.insert(r.end(), {0, 3, 0, 0, 0, 0});
  r.insert(r.end(), 18, 0);
  return r;
}

Bytes factory_default() { return cat({text("LLDP"), Bytes(184, 0)}); }

using LldpItem = LldpEngineTest;

TEST_F(LldpItem, SavesTheRunningSettings) {
  EXPECT_EQ(FE_LLDP_Serializer(SERIALIZE_OP_VERSION, nullptr), static_cast<int32_t>(0x88740001));
  EXPECT_EQ(FE_LLDP_Serializer(SERIALIZE_OP_LOAD_DEFAULTS, nullptr), 188);
  EXPECT_EQ(save_item(), running_defaults());
  // Port 1: flags, status above 255 saved as its low byte, masks.
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(0, 1), 0);
  ASSERT_EQ(FE_LLDP_SetPortNotifyEnable(0, 2), 0);  // "false": a clear bit
  ASSERT_EQ(FE_LLDP_SetPortMedNotifyEnable(0, 1), 0);
  ASSERT_EQ(FE_LLDP_SetPortAdminState(0, 0x102), 0);
  ASSERT_EQ(FE_LLDP_SetPortEnableTxTLVs(0, 0x0f), 0);
  ASSERT_EQ(FE_LLDP_SetPortEnableMedTxTLVs(0, 0x1f), 0);
  settle();
  const Bytes r = save_item();
  EXPECT_EQ(Bytes(r.begin() + 14, r.begin() + 20), (Bytes{0x05, 0x02, 0x0f, 0, 0, 0x1f}));
}

TEST_F(LldpItem, LoadingStartsAndStopsLldp) {
  // A wrong magic changes nothing.
  Bytes bad = running_defaults();
  bad[3] = 'Q';
  EXPECT_EQ(load_item(bad), -1);
  EXPECT_EQ(FG_LLDP_IsRunning(), 1u);
  // The factory default stops LLDP and resets the settings.
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(3, 1), 0);
  EXPECT_EQ(load_item(factory_default()), 188);
  EXPECT_EQ(FG_LLDP_IsRunning(), 0u);
  EXPECT_EQ(save_item(), factory_default());
  // Enabled byte 2 counts as on. A valid stored interval and txDelay pass
  // together whatever the running pair was: interval 5 (5 / 4 >= txDelay 1)
  // is kept though it is below four times the running txDelay 2.
  Bytes on = running_defaults();
  on[4] = 2;
  on[5] = 5;
  on[8] = 1;
  on[14] = 1;  // port 1 sends
  EXPECT_EQ(load_item(on), 188);
  EXPECT_EQ(FG_LLDP_IsRunning(), 1u);
  uint16_t interval = 0, delay = 0;
  uint8_t hold = 0;
  ASSERT_EQ(FE_LLDP_GetTTL(&interval, &hold), 0);
  ASSERT_EQ(FE_LLDP_GetTxDelay(&delay), 0);
  EXPECT_EQ(interval, 5);
  EXPECT_EQ(hold, 4);
  EXPECT_EQ(delay, 1);
  uint32_t flag = 0;
  ASSERT_EQ(FE_LLDP_GetPortEnableTxManAddr(0, &flag), 0);
  EXPECT_EQ(flag, 1u);
  Bytes saved = on;
  saved[4] = 1;
  EXPECT_EQ(save_item(), saved);

  // The other way round: txDelay 8 needs the interval 40 first.
  Bytes slow = running_defaults();
  slow[5] = 40;
  slow[8] = 8;
  EXPECT_EQ(load_item(slow), 188);
  ASSERT_EQ(FE_LLDP_GetTTL(&interval, &hold), 0);
  ASSERT_EQ(FE_LLDP_GetTxDelay(&delay), 0);
  EXPECT_EQ(interval, 40);
  EXPECT_EQ(delay, 8);
  // A pair that is invalid in itself is still refused: the interval 8
  // (8 / 4 < txDelay 3) keeps the running 40.
  Bytes bad_pair = running_defaults();
  bad_pair[5] = 8;
  bad_pair[8] = 3;
  EXPECT_EQ(load_item(bad_pair), 188);
  ASSERT_EQ(FE_LLDP_GetTTL(&interval, &hold), 0);
  ASSERT_EQ(FE_LLDP_GetTxDelay(&delay), 0);
  EXPECT_EQ(interval, 40);
  EXPECT_EQ(delay, 3);
}

TEST(LldpItemStopped, SavesOffWhenNotRunning) {
  fake_medium::reset();
  EXPECT_EQ(FE_LLDP_Serializer(SERIALIZE_OP_SAVE, &fake_medium::io), 188);
  EXPECT_EQ(fake_medium::bytes, factory_default());
}

}  // namespace
