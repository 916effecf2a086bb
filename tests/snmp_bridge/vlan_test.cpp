// The Q-bridge VLAN objects of the bridge back end: slots, names and port
// lists, the row record, VLAN rows made, changed and destroyed through the
// row status with their refusals, and the per-port VLAN settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "managers/gvrp/gvrp.h"
#include "managers/port/portmgr.h"
#include "platform/kit/bcm_port.h"
#include "tests/snmp_bridge/bridge_fixture.h"

namespace {

class VlanRows : public BridgeTest {
 protected:
  // A row write (object 121) with the record as the VLAN module sends it.
  static SnmpBridgeRequest row(uint32_t vid, uint32_t status, std::initializer_list<int> egress,
                               std::initializer_list<int> untagged, const char* name = "") {
    SnmpBridgeRequest r{};
    r.module = kBridgeModDot1qVlan;
    r.op = SNMP_OP_SET;
    r.code = 121;
    r.args.vl.vid = vid;
    std::memcpy(r.args.vl.name, name, strnlen(name, sizeof r.args.vl.name));
    for (int p : egress) portlist_set_bit(r.args.vl.egress, p - 1);
    for (int p : untagged) portlist_set_bit(r.args.vl.untagged, p - 1);
    r.args.vl.row_status = status;
    r.value = status;
    r.status = 0xee;
    call(r);
    return r;
  }
  static std::string members(uint32_t vid) {
    UserPortBitmap m;
    UserPortBitmap u;
    if (wss_vlanmgr_get(vid, &m, &u) != 0) return "absent";
    std::string s;
    for (int p = 1; p <= 26; ++p) {
      if (upbmp_test(&m, p) == 0) continue;
      s += upbmp_test(&u, p) != 0 ? 'u' : 't';
      s += std::to_string(p);
      s += ' ';
    }
    upbmp_free(&m);
    upbmp_free(&u);
    return s;
  }
  // The slot of a VID through objects 142 and 141, -1 when absent.
  static int slot_of(uint32_t vid) {
    const uint32_t n = ask(kBridgeModDot1qVlan, 142).value;
    for (uint32_t s = 0; s < n; ++s) {
      if (ask(kBridgeModDot1qVlan, 141, s).value == vid) return static_cast<int>(s);
    }
    return -1;
  }
  // The "vlan" item loaded into a fresh manager: what a restart keeps.
  static std::string after_restart(uint32_t vid) {
    fresh_vlans_8021q();
    EXPECT_EQ(config_load_item("vlan"), 1);
    return members(vid);
  }
};

TEST_F(VlanRows, SlotsNamesListsAndTheRowRecord) {
  make_vlan(2, {1, 2}, {1});
  make_vlan(3, {2, 25, 26}, {26});
  ASSERT_EQ(wss_vlanmgr_name_set(3, "voz"), 0);
  EXPECT_EQ(ask(kBridgeModDot1qBase, 79).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 142).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 107).value, 4u);
  ASSERT_EQ(slot_of(3), 2);

  SnmpBridgeRequest r = ask(kBridgeModDot1qVlan, 117, 2);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.value, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data), r.value), "voz");
  r = ask(kBridgeModDot1qVlan, 118, 2);
  EXPECT_EQ(r.value, 4u);
  EXPECT_EQ(bytes(r.data, 5), (std::vector<uint8_t>{0x40, 0x00, 0x00, 0xc0, 0x00}));
  r = ask(kBridgeModDot1qVlan, 120, 2);
  EXPECT_EQ(bytes(r.data, 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x40}));
  r = ask(kBridgeModDot1qTp, 100, 1);
  EXPECT_EQ(bytes(r.data, 4), (std::vector<uint8_t>{0xc0, 0x00, 0x00, 0x00}));
  EXPECT_EQ(ask(kBridgeModDot1qTp, 103, 1).data[0], 0xc0);

  r = ask(kBridgeModDot1qVlan, 144, 2);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.args.vl.vid, 3u);
  EXPECT_STREQ(r.args.vl.name, "voz");
  EXPECT_EQ(bytes(r.args.vl.egress, 16),
            (std::vector<uint8_t>{0x40, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.args.vl.untagged[3], 0x40);
  EXPECT_EQ(r.args.vl.row_status, 1u);

  // An unused slot: the record is cleared and the request fails.
  r = SnmpBridgeRequest{};
  r.module = kBridgeModDot1qVlan;
  r.code = 144;
  r.index = 3;
  std::memset(&r.args, 0x33, sizeof r.args);
  call(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.args.vl.vid, 0u);
  EXPECT_EQ(r.args.vl.egress[0], 0);

  // Object 143 asks for the VID in the value word.
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 143, 0, SNMP_OP_GET, 3).value, 1u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 143, 0, SNMP_OP_GET, 4).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 143, 0, SNMP_OP_GET, 0).value, 3u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 143, 0, SNMP_OP_GET, 70000).value, 3u);
}

TEST_F(VlanRows, CreateAndGoMakesAStaticVlanThatIsSaved) {
  SnmpBridgeRequest r = row(100, 4, {1, 2}, {1}, "teste");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(members(100), "u1 t2 ");
  EXPECT_EQ(wss_vlanmgr_static_get(100), 1);
  char name[kVlanNameMax + 1] = {};
  wss_vlanmgr_name_get(100, name);
  EXPECT_STREQ(name, "teste");
  // What the VLAN module reads back.
  const int slot = slot_of(100);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 121, static_cast<uint32_t>(slot)).value, 1u);

  // createAndWait then active: active makes the VLAN as well.
  EXPECT_EQ(row(200, 5, {3}, {}).status, 0);
  EXPECT_EQ(wss_vlanmgr_exists(200), 0);
  EXPECT_EQ(row(200, 1, {3}, {}).status, 0);
  EXPECT_EQ(members(200), "t3 ");
  EXPECT_EQ(after_restart(100), "u1 t2 ");
  EXPECT_EQ(members(200), "t3 ");
}

TEST_F(VlanRows, RefusedRowsLeaveNothingBehind) {
  Bmp trunk{7, 8};
  ASSERT_EQ(trunkmgr_set(0, &trunk.b), 0);
  const uint32_t deletes = ask(kBridgeModDot1qVlan, 106).value;
  struct Case {
    const char* what;
    uint32_t vid;
    std::initializer_list<int> egress;
    std::initializer_list<int> untagged;
    const char* name;
  };
  const Case cases[] = {
      {"untagged port not a member", 300, {1}, {2}, ""},
      {"name longer than the manager keeps", 300, {1}, {}, "nove-car9"},
      {"trunk split", 300, {7}, {}, ""},
      {"trunk tagged differently", 300, {7, 8}, {7}, ""},
      {"VID 0", 0, {1}, {}, ""},
      {"VID 4095", 4095, {1}, {}, ""},
  };
  for (const Case& c : cases) {
    SnmpBridgeRequest r = row(c.vid, 4, c.egress, c.untagged, c.name);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.value, 0u) << c.what;
    EXPECT_EQ(wss_vlanmgr_count(), 1) << c.what;
  }
  // A name filling the whole 32-byte field (no NUL) is refused too.
  SnmpBridgeRequest r{};
  r.module = kBridgeModDot1qVlan;
  r.op = SNMP_OP_SET;
  r.code = 121;
  r.args.vl.vid = 300;
  std::memset(r.args.vl.name, 'x', sizeof r.args.vl.name);
  r.args.vl.row_status = 4;
  call(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(wss_vlanmgr_exists(300), 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 106).value, deletes);

  // Port-based VLAN groups take no 802.1Q rows.
  wss_vlanmgr_mode_set(kVlanModePortBased, 0);
  EXPECT_EQ(row(300, 4, {1}, {}).status, 1);
  wss_vlanmgr_mode_set(kVlanMode8021q, 0);
}

TEST_F(VlanRows, ActiveChangesAndDestroyDeletes) {
  make_vlan(10, {1, 2, 3}, {1});
  wss_portmgr_pvid_set(0, 10);
  // Port 1 leaves VLAN 10, its PVID: it moves back to VLAN 1 first.
  EXPECT_EQ(row(10, 1, {2, 3, 4}, {4}, "dez").status, 0);
  EXPECT_EQ(members(10), "t2 t3 u4 ");
  EXPECT_EQ(wss_portmgr_pvid_get(0), 1u);
  // Other row states change nothing.
  for (uint32_t status : {2u, 3u, 5u, 7u}) {
    EXPECT_EQ(row(10, status, {9}, {}).status, 0) << status;
    EXPECT_EQ(members(10), "t2 t3 u4 ") << status;
  }

  const uint32_t deletes = ask(kBridgeModDot1qVlan, 106).value;
  wss_portmgr_pvid_set(3, 10);
  EXPECT_EQ(row(10, 6, {}, {}).status, 0);
  EXPECT_EQ(wss_vlanmgr_exists(10), 0);
  EXPECT_EQ(wss_portmgr_pvid_get(3), 1u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 106).value, deletes + 1);
  EXPECT_EQ(after_restart(10), "absent");
  // Destroying what is not there is no error; VLAN 1 stays.
  EXPECT_EQ(row(10, 6, {}, {}).status, 0);
  EXPECT_EQ(row(1, 6, {}, {}).status, 1);
  EXPECT_EQ(wss_vlanmgr_exists(1), 1);
  // A VLAN that GVRP registered is not management's to delete.
  ASSERT_EQ(wss_vlanmgr_create(20), 0);
  EXPECT_EQ(row(20, 6, {}, {}).status, 1);
  EXPECT_EQ(wss_vlanmgr_exists(20), 1);
}

TEST_F(VlanRows, PortVlanSettings) {
  make_vlan(10, {1, 2}, {});
  // PVID: the VLAN must exist and hold the port.
  EXPECT_EQ(set(kBridgeModDot1qVlan, 122, 1, 10).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 122, 1).value, 10u);
  EXPECT_EQ(wss_portmgr_pvid_get(0), 10u);
  for (uint32_t vid : {0u, 11u, 4095u, 70000u}) EXPECT_EQ(set(kBridgeModDot1qVlan, 122, 1, vid).status, 1) << vid;
  EXPECT_EQ(set(kBridgeModDot1qVlan, 122, 5, 10).status, 1);  // not a member
  EXPECT_EQ(set(kBridgeModDot1qVlan, 122, 27, 1).status, 1);
  EXPECT_EQ(wss_portmgr_pvid_get(4), 1u);

  // Acceptable frame types: admitOnlyVlanTagged is the chip's untagged discard.
  EXPECT_EQ(set(kBridgeModDot1qVlan, 123, 2, 2).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 123, 2).value, 2u);
  int mode = -1;
  bcmx_port_discard_get(lp(2), &mode);
  EXPECT_EQ(mode, BCM_PORT_DISCARD_UNTAG);
  EXPECT_EQ(set(kBridgeModDot1qVlan, 123, 2, 7).status, 0);  // no change
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 123, 2).value, 2u);
  EXPECT_EQ(set(kBridgeModDot1qVlan, 123, 2, 1).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 123, 2).value, 1u);

  // The PVID and the frame types reach the "portconf" item.
  EXPECT_EQ(set(kBridgeModDot1qVlan, 123, 3, 2).status, 0);
  bcmx_port_discard_set(lp(3), BCM_PORT_DISCARD_NONE);
  ASSERT_EQ(config_load_item("portconf"), 1);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 123, 3).value, 2u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 122, 1).value, 10u);

  // Ingress filtering: this chip has no filter per port to set; a port
  // reads the switch's VLAN ingress filter, as a TruthValue.
  EXPECT_EQ(set(kBridgeModDot1qVlan, 124, 1, 1).status, 1);
  ASSERT_EQ(wss_vlanmgr_ingress_filter_set(lp(1), 0), 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 124, 1).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 124, 1).value, 2u);
  ASSERT_EQ(wss_vlanmgr_ingress_filter_set(lp(1), BCM_PORT_VLAN_MEMBER_INGRESS), 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 124, 5).value, 1u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 124, 27).status, 1);
}

}  // namespace

namespace {

// GVRP's global and per-port status are the protocol's own; no SET changes
// them here.
TEST_F(VlanRows, GvrpStatusIsWhatTheProtocolRuns) {
  gvrp_test_mode(true, nullptr);
  EXPECT_EQ(ask(kBridgeModDot1qBase, 80).value, 2u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 125, 3).value, 2u);
  gvrp_enable_set(1);
  gvrp_port_set(1, 3);
  EXPECT_EQ(ask(kBridgeModDot1qBase, 80).value, 1u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 125, 3).value, 1u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 125, 4).value, 2u);
  EXPECT_EQ(set(kBridgeModDot1qVlan, 125, 4, 1).status, 0);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 125, 4).value, 2u) << "a set changes nothing";
  gvrp_enable_set(0);
  gvrp_test_mode(false, nullptr);
  EXPECT_EQ(ask(kBridgeModDot1qBase, 80).value, 2u);
  EXPECT_EQ(ask(kBridgeModDot1qVlan, 125, 3).value, 2u);
}

}  // namespace
