// MSTP on the switch's own platform: switching it on and off through the
// mode word, the interface's checks, and the "mstp" and "mstp_extend" items
// across a stop and start. The protocol timers stay on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/proto/proto_sup.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/sim/sim.h"
#include "stp/mstp_engine.h"
#include "stp/mstp_intf.h"
#include "tests/stp_switch/switch_env.h"
#include "core/proto/pdep_platform.h"
#include "platform/clock/clock.h"
#include "tests/support/fake_accessors.h"

namespace {

const ConfigAccessors kMedium{fake_medium::load_string, fake_medium::save_string, fake_medium::load_bytes,
                              fake_medium::save_bytes,  fake_medium::load_u32,    fake_medium::save_u32,
                              fake_medium::load_u16,    fake_medium::save_u16};

std::vector<uint8_t> save(int32_t (*item)(uint32_t, const ConfigAccessors*), int32_t size) {
  fake_medium::reset();
  EXPECT_EQ(item(SERIALIZE_OP_SAVE, &kMedium), size);
  return fake_medium::bytes;
}

void load(int32_t (*item)(uint32_t, const ConfigAccessors*), const std::vector<uint8_t>& bytes) {
  fake_medium::reset();
  fake_medium::bytes = bytes;
  EXPECT_EQ(item(SERIALIZE_OP_LOAD, &kMedium), static_cast<int32_t>(bytes.size()));
}

class MstpSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    rstp_switch_up();
    FE_MstpBootInit();
    bcm_vlan_create(0, 10);
    bcm_vlan_create(0, 11);
    bcm_vlan_create(0, 20);
    if (FE_Mstp_IsEnabled() != 0) FE_Mstp_Disable();
  }
  void TearDown() override {
    if (FE_Mstp_IsEnabled() != 0) FE_Mstp_Disable();
  }
};

}  // namespace

TEST_F(MstpSwitch, EnableFollowsTheModeWord) {
  EXPECT_EQ(FE_Mstp_Disable(), -1);  // not running
  ASSERT_EQ(FE_Mstp_Enable(), 0);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeMstp);
  EXPECT_EQ(FE_Mstp_Enable(), kMstpErrMode);
  EXPECT_EQ(FE_Mstp_Disable(), 0);
  EXPECT_EQ(FE_ProtoGetStpMode(), kStpModeNone);
  EXPECT_EQ(FE_Mstp_ConfigBridgeParam(kMstpUnchanged, kMstpUnchanged, kMstpUnchanged, kMstpUnchanged, 9,
                                      kMstpUnchanged),
            kMstpErrNotRunning);
}

TEST_F(MstpSwitch, InterfaceRefusesBadInputAndChangesNothing) {
  ASSERT_EQ(FE_Mstp_Enable(), 0);
  for (const char* list : {"1,,2", "1 -5", "1;2", "", "5-3", "0"}) {
    EXPECT_EQ(FE_Mstp_MapVlansToInst(list, 1, 7), kMstpErrVlanText) << list;
  }
  EXPECT_EQ(FE_Mstp_MapVlansToInst("12", 1, 7), kMstpErrVlan);  // VLAN 12 not in the switch
  EXPECT_EQ(FE_Mstp_MapVlansToInst("10", 2, 7), kMstpErrInstance);  // not the next slot
  EXPECT_EQ(FE_Mstp_MapVlansToInst("10", 1, 0), kMstpErrInstance);
  EXPECT_EQ(FE_Mstp_InstanceCount(), 0u);
  ASSERT_EQ(FE_Mstp_MapVlansToInst("10-11", 1, 7), 0);
  EXPECT_EQ(FE_Mstp_MapVlansToInst("10", 2, 8), kMstpErrVlan);  // already in MSTI 7
  EXPECT_EQ(FE_Mstp_MapVlansToInst("20", 2, 7), kMstpErrInstance);  // MSTI 7 lives in slot 1
  EXPECT_EQ(FE_Mstp_UnmapVlansFromInst(1, "10-11"), kMstpErrVlan);  // an instance keeps one VLAN
  EXPECT_EQ(FE_Mstp_ConfigBridgePriority(4097, 0), -1);
  EXPECT_EQ(FE_Mstp_ConfigPortInstParam(0, 100, kMstpUnchanged, kMstpUnchanged, 0), kMstpErrPortPriority);
  EXPECT_EQ(FE_Mstp_ConfigPortInstParam(0, kMstpUnchanged, kMstpUnchanged, 5, 1), kMstpErrPathCost);
  EXPECT_EQ(FE_Mstp_ConfigBridgeConfigId("123456789012345678901234567890123", 1), kMstpErrName);
  EXPECT_EQ(FE_Mstp_ConfigBridgeParam(kMstpUnchanged, 10, kMstpUnchanged, kMstpUnchanged, kMstpUnchanged,
                                      kMstpUnchanged),
            kMstpErrMaxAgeHello);  // 20 < 2 x (10 + 1)
  EXPECT_EQ(FE_Mstp_InstanceCount(), 1u);
  MstpConfigIdInfo info{};
  ASSERT_EQ(FE_Mstp_GetConfigIdInfo(&info), 0);
  EXPECT_STREQ(info.name, "Region_One");
  EXPECT_EQ(info.vlanMap[1][1], 0x0C);  // VLANs 10 and 11
  EXPECT_EQ(info.vlanMap[0][1] & 0x0C, 0);
  EXPECT_EQ(mstp_instance_destroy(0), kMstpErrInstance);
  EXPECT_EQ(mstp_instance_destroy(1), 0);
  EXPECT_EQ(FE_Mstp_InstanceCount(), 0u);
}

TEST_F(MstpSwitch, ItemsRoundTripAcrossAStop) {
  // Stopped: "mstp" is all zero bytes.
  const std::vector<uint8_t> off = save(FE_Mstp_Serializer, 9987);
  EXPECT_EQ(off, std::vector<uint8_t>(9987, 0));
  EXPECT_EQ(FE_Mstp_Serializer(SERIALIZE_OP_VERSION, nullptr), static_cast<int32_t>(0x88740001u));

  ASSERT_EQ(FE_Mstp_Enable(), 0);
  const char name32[] = "abcdefghijklmnopqrstuvwxyz012345";
  ASSERT_EQ(FE_Mstp_ConfigBridgeConfigId(name32, 9), 0);
  ASSERT_EQ(FE_Mstp_MapVlansToInst("10-11", 1, 7), 0);
  ASSERT_EQ(FE_Mstp_MapVlansToInst("20", 2, 300), 0);
  ASSERT_EQ(FE_Mstp_ConfigBridgePriority(8192, 0), 0);
  ASSERT_EQ(FE_Mstp_ConfigBridgePriority(0, 2), 0);
  ASSERT_EQ(FE_Mstp_ConfigPortParam(3, kMstpUnchanged, 1, kMstpUnchanged, 2, kMstpUnchanged), 0);
  ASSERT_EQ(FE_Mstp_ConfigPortInstParam(4, 16, 5000, kMstpUnchanged, 2), 0);
  ASSERT_EQ(FE_Mstp_ConfigPortInstParam(5, 64, kMstpUnchanged, 123, 0), 0);
  ASSERT_EQ(FE_Mstp_ConfigBridgeParam(30, kMstpUnchanged, 20, kMstpUnchanged, 12, kMstpUnchanged), 0);
  const std::vector<uint8_t> on = save(FE_Mstp_Serializer, 9987);
  const std::vector<uint8_t> ext = save(FE_Mstp_ExtendSerializer, 1004);
  EXPECT_EQ(on[0], 1);
  EXPECT_EQ(0, std::memcmp(&on[3], name32, 32));  // 32 characters, no terminator
  EXPECT_EQ(on[7777 + 3], 0x05);  // port 3: edge, point-to-point automatic
  EXPECT_EQ(ext[0], 30);
  EXPECT_EQ(ext[2], 20);
  EXPECT_EQ(ext[4], 12);

  // Off and on again: the defaults; the items bring everything back.
  ASSERT_EQ(FE_Mstp_Disable(), 0);
  ASSERT_EQ(FE_Mstp_Enable(), 0);
  EXPECT_EQ(FE_Mstp_InstanceCount(), 0u);
  load(FE_Mstp_Serializer, on);
  load(FE_Mstp_ExtendSerializer, ext);
  EXPECT_EQ(save(FE_Mstp_Serializer, 9987), on);
  EXPECT_EQ(save(FE_Mstp_ExtendSerializer, 1004), ext);
  MstpPortInfo port{};
  ASSERT_EQ(FE_Mstp_GetPortInstInfo(4, 2, &port), 0);
  EXPECT_EQ(port.priority, 1);  // 16 kept as 16 / 16
  EXPECT_EQ(port.internalCost, 5000u);

  // A zero image stops MSTP, and the instances' groups go with it: every
  // VLAN is back in the default group, and instances can be made again.
  load(FE_Mstp_Serializer, off);
  EXPECT_EQ(FE_Mstp_IsEnabled(), 0);
  const sim::Chip chip = sim::chip_copy(0);
  for (int stg = 1; stg <= BCM_STG_MAX; ++stg) EXPECT_EQ(chip.stgs[stg].valid, stg == BCM_STG_DEFAULT) << stg;
  for (int vid : {10, 11, 20}) EXPECT_EQ(chip.vlans[vid].stg, BCM_STG_DEFAULT) << vid;
  ASSERT_EQ(FE_Mstp_Enable(), 0);
  EXPECT_EQ(FE_Mstp_MapVlansToInst("10-11", 1, 7), 0);
}

namespace {

// A port's state in the chip's default spanning-tree group, the CIST's.
int cist_state(int32_t uport) {
  uint32_t stg = 0;
  uint32_t lport = 0;
  int state = -1;
  if (FE_PdepStgDefaultGet(&stg) != 0 || uport_to_ulpm(uport, &lport) != 0 ||
      bcmx_stg_stp_get(static_cast<bcm_stg_t>(stg), static_cast<bcmx_lport_t>(lport), &state) != 0) {
    return -1;
  }
  return state;
}

bool forwarding(std::initializer_list<int32_t> ports) {
  for (int32_t p : ports) {
    if (cist_state(p) != BCM_STG_STP_FORWARD) return false;
  }
  return true;
}

void one_second() { clk_advance_us(1000 * 1000); }

}  // namespace

// A LAG of ports 1-2 whose members follow their links (as LACP has them):
// each member's cut and return changes the trunk's members, and the trunk
// keeps forwarding through it, whichever member goes. (The link words are
// set as the kit's link scan would; the information update after each
// change looks at the ports again.)
TEST_F(MstpSwitch, AMemberLinkChangeNeverStopsTheTrunk) {
  auto link = [](int32_t p, int up) {
    force_link(p, up);
    set_port_words(static_cast<uint32_t>(p), static_cast<uint32_t>(up), up != 0 ? 100 : 0);
  };
  for (int32_t p : {1, 2}) link(p, 1);
  ASSERT_EQ(FE_Mstp_Enable(), 0);
  set_trunk({1, 2});
  // The information update brings the new trunk's port up; twice the
  // forward delay later it forwards.
  ASSERT_TRUE(test_wait::wait_until([] { return forwarding({1, 2}); }, one_second));

  for (const TrunkMemberStep& st : kTrunkMemberSteps) {
    SCOPED_TRACE(st.what);
    link(st.port, st.up);
    set_trunk(st.members);
    EXPECT_TRUE(forwarding(st.members));
    // Seconds of protocol time, an information update among them.
    for (int s = 0; s < 3; ++s) {
      one_second();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(forwarding(st.members)) << s;
    }
    if (st.up == 0) {
      EXPECT_NE(cist_state(st.port), BCM_STG_STP_FORWARD);
    }
  }
  for (int32_t p : {1, 2}) {
    force_link(p, -1);
    set_port_words(static_cast<uint32_t>(p), 0, 100);
  }
  set_trunk({});
}

// A topology change in one tree flushes what the trunk's port learned in
// that tree's VLANs: the trunk's addresses (they are no port's), never
// another tree's.
TEST_F(MstpSwitch, ATreesFlushTakesTheTrunksAddressesInItsVlansOnly) {
  ASSERT_EQ(FE_Mstp_Enable(), 0);
  ASSERT_EQ(FE_Mstp_MapVlansToInst("10", 1, 1), 0);
  set_trunk({3, 4});
  auto add = [](uint8_t last, bcm_vlan_t vid) {
    const bcm_mac_t mac = {2, 0, 0, 0, 1, last};
    bcmx_l2_addr_t a;
    bcmx_l2_addr_init(&a, mac, vid);
    a.flags = BCM_L2_TRUNK_MEMBER;
    a.tgid = 0;
    ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  };
  auto present = [](uint8_t last, bcm_vlan_t vid) {
    const bcm_mac_t mac = {2, 0, 0, 0, 1, last};
    bcmx_l2_addr_t a;
    return bcmx_l2_addr_get(mac, vid, &a) == BCM_E_NONE;
  };
  add(1, 10);
  add(2, 20);
  const MstpPlatformOps ops = mstp_engine()->ops;
  ASSERT_NE(ops.flush_fdb, nullptr);
  ops.flush_fdb(ops.ctx, 2, 1);  // port 3, MSTI 1 (VLAN 10)
  EXPECT_FALSE(present(1, 10));
  EXPECT_TRUE(present(2, 20));
  ops.flush_fdb(ops.ctx, 2, 0);  // the CIST: VLAN 20 among its VLANs
  EXPECT_FALSE(present(2, 20));
  set_trunk({});
}
