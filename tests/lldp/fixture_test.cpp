// LLDPDUs that the real lldpd sent fill the remote table through the remote
// data interface, and age out after their TTL on the manual clock.
#include <string>

#include "tests/lldp/engine_fixture.h"

namespace {

using LldpdFixture = LldpEngineTest;

TEST_F(LldpdFixture, FillsTheRemoteTableAndAgesOut) {
  const Bytes pdu = lldpd_med_lldpdu();
  ASSERT_GT(pdu.size(), 100u);
  sim::Endpoint& ep = plug(3);
  send(ep, pdu);

  LldpRemoteSystemData sys{};
  ASSERT_EQ(FE_LLDP_GetMSAPSystemData(0, 2, 0, &sys), 0);
  EXPECT_EQ(sys.chassis_subtype, 4);                             // MAC address
  EXPECT_EQ(Bytes(sys.chassis_id, sys.chassis_id + 6), Bytes(pdu.begin() + 3, pdu.begin() + 9));
  EXPECT_EQ(sys.port_subtype, 3);
  EXPECT_EQ(sys.ttl, 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(sys.system_name), "vm");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sys.system_desc)).rfind("Debian GNU/Linux", 0), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sys.port_desc)).rfind("hlld", 0), 0u);

  // IEEE 802.3 from lldpd: MAC/PHY and link aggregation.
  Lldp8023Data d{};
  ASSERT_EQ(FE_LLDP_GetMSAP8023Data(0, 2, 0, &d), 0);
  EXPECT_EQ(d.present, LLDP_8023_MACPHY | LLDP_8023_LINK_AGG);
  EXPECT_EQ(d.mau_type, 0x36);

  // LLDP-MED: an endpoint of class I with a voice policy and a civic
  // address of several elements.
  uint32_t device_class = 0;
  uint16_t supported = 0, current = 0;
  ASSERT_EQ(FE_LLDP_GetMSAPMEDData(0, 2, 0, &device_class, &supported, &current), 0);
  EXPECT_EQ(device_class, 1u);
  EXPECT_EQ(supported, 0x3f);
  EXPECT_EQ(current, 1 | 2 | 4 | 32);
  uint32_t app = 0;
  LldpMedNetworkPolicy policy{};
  ASSERT_EQ(FE_LLDP_GetRemoteMEDPolicy(0, 2, 0, 0, &app, &policy), 0);
  EXPECT_EQ(app, 1u);
  EXPECT_EQ(policy.vlan_id, 100);
  EXPECT_EQ(policy.priority, 5);
  EXPECT_EQ(policy.dscp, 46);
  uint32_t format = 0;
  uint8_t location[257];
  ASSERT_EQ(FE_LLDP_GetMSAPMEDLocation(0, 2, 0, &format, location), 0);
  EXPECT_EQ(format, 2u);
  EXPECT_EQ(location[2], 'B');
  EXPECT_EQ(location[3], 'R');
  EXPECT_EQ(location[255], 0);
  EXPECT_EQ(location[256], 0);
  LldpMedInventory inventory{};
  ASSERT_EQ(FE_LLDP_GetMSAPMEDInventory(0, 2, 0, &inventory), 0);
  EXPECT_NE(inventory.sw_rev[0], 0);
  EXPECT_EQ(FE_LLDP_GetRemoteMEDPoEPD(0, 2, 0, nullptr, nullptr, nullptr), -4);
  uint16_t power = 0;
  uint32_t source = 0, priority = 0;
  EXPECT_EQ(FE_LLDP_GetRemoteMEDPoEPD(0, 2, 0, &power, &source, &priority), -7);

  // Its TTL is 4 seconds.
  advance_ms(3500);
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, 2, 0, &sys), 0);
  advance_ms(1000);
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, 2, 0, &sys), -7);
  EXPECT_EQ(rx_stats(2).ageouts, 1u);
}

}  // namespace
