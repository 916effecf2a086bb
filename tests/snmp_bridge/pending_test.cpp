// The row in creation kept between SETs: one per table, other instances
// refused meanwhile, dropped after five minutes without a write, and freed
// when the back end refuses it so that the next manager can go on.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "snmp/backend/snmpapp_bridge_pending.h"
#include "tests/snmp_bridge/bridge_fixture.h"

namespace {

constexpr uint64_t kMinute = 60ull * 1000 * 1000;

// The static address table's instance: the address and the receive port.
struct StaticKey {
  std::array<uint8_t, 6> mac{};
  uint32_t port = 0;
  bool operator==(const StaticKey&) const = default;
};

TEST(PendingRow, OneRowAtATimeAndDroppedWhenLeft) {
  SnmpPendingRow<uint32_t, Dot1qVlanStaticRecord> rows;
  bool made = false;
  Dot1qVlanStaticRecord* r = rows.claim(200, 0, &made);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(made);
  r->vid = 200;
  r->row_status = 3;
  // Another VLAN is refused while 200 is being written.
  EXPECT_EQ(rows.claim(300, 1 * kMinute), nullptr);
  EXPECT_EQ(rows.find(300, 1 * kMinute), nullptr);
  // A write of the same row keeps it and starts the five minutes again.
  r = rows.claim(200, 4 * kMinute, &made);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(made);
  EXPECT_EQ(r->row_status, 3u);
  EXPECT_EQ(rows.claim(300, 8 * kMinute), nullptr);
  ASSERT_NE(rows.held(8 * kMinute), nullptr);
  EXPECT_EQ(*rows.key(8 * kMinute), 200u);
  // Five minutes after its last write the row is gone; 300 may go on.
  EXPECT_EQ(rows.held(9 * kMinute), nullptr);
  r = rows.claim(300, 9 * kMinute, &made);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(made);
  EXPECT_EQ(r->row_status, 0u);  // nothing of 200's row is left
  rows.release();
  EXPECT_EQ(rows.held(9 * kMinute), nullptr);

  SnmpPendingRow<StaticKey, Dot1dStaticEntryRecord> statics;
  const StaticKey a{{2, 0, 0, 0, 0, 1}, 3};
  const StaticKey b{{2, 0, 0, 0, 0, 1}, 4};
  ASSERT_NE(statics.claim(a, 0), nullptr);
  EXPECT_EQ(statics.claim(b, 0), nullptr);
  EXPECT_NE(statics.find(a, 0), nullptr);
}

using PendingRowBackEnd = BridgeTest;

TEST_F(PendingRowBackEnd, ARefusedRowIsFreedForTheNextVlan) {
  SnmpPendingRow<uint32_t, Dot1qVlanStaticRecord> rows;
  // A manager writes VLAN 400 with an untagged port that is no member, then
  // createAndGo: the back end refuses and the row is freed.
  Dot1qVlanStaticRecord* r = rows.claim(400, 0);
  ASSERT_NE(r, nullptr);
  r->vid = 400;
  portlist_set_bit(r->egress, 0);
  portlist_set_bit(r->untagged, 1);
  r->row_status = 4;
  SnmpBridgeRequest req{};
  req.module = kBridgeModDot1qVlan;
  req.op = SNMP_OP_SET;
  req.code = 121;
  req.args.vl = *r;
  call(req);
  EXPECT_EQ(req.status, 1);
  rows.release();
  EXPECT_EQ(wss_vlanmgr_exists(400), 0);

  // Another manager's VLAN 500 is not blocked and is made.
  r = rows.claim(500, 1);
  ASSERT_NE(r, nullptr);
  r->vid = 500;
  std::memcpy(r->name, "quinhent", 8);  // eight characters fill the name
  portlist_set_bit(r->egress, 0);
  r->row_status = 4;
  req.args.vl = *r;
  call(req);
  EXPECT_EQ(req.status, 0);
  rows.release();
  EXPECT_EQ(wss_vlanmgr_exists(500), 1);
  char name[kVlanNameMax + 1] = {};
  wss_vlanmgr_name_get(500, name);
  EXPECT_STREQ(name, "quinhent");
}

}  // namespace
