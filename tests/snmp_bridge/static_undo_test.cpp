// A static-address write of dot1dStatic or dot1qStatic that a later varbind
// undoes, on the real back end: the address comes back as the switch held
// it, an address learned on a trunk on its trunk, and the static table and
// its saved item are as they were.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_static.h"
#include "snmp/mibs/mib_dot1q.h"
#include "tests/snmp_bridge/bridge_fixture.h"

namespace {

constexpr uint8_t kTrunkMac[6] = {0x02, 0x00, 0x00, 0x00, 0xaa, 0x01};
constexpr uint8_t kPortMac[6] = {0x02, 0x00, 0x00, 0x00, 0xaa, 0x02};
constexpr uint8_t kNewMac[6] = {0x02, 0x00, 0x00, 0x00, 0xaa, 0x03};

class StaticUndo : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    snmp_bus_reset_caches();
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, system, nullptr);
    swmib::init_dot1dStatic();
    Bmp trunk{7, 8};
    ASSERT_EQ(trunkmgr_set(0, &trunk.b), 0);
  }
  void TearDown() override {
    snmp_bus_reset_caches();
    BridgeTest::TearDown();
  }
  // The port count and the 802.1Q mode, as the system back end answers.
  static int system(uint32_t, uint32_t, void* block, void*) {
    auto* req = static_cast<SnmpSystemRequest*>(block);
    if (req->group == 1 && req->item == 11) req->value = 26;
    if (req->group == 0 && req->item == 7) req->value = 2;
    return 0;
  }
  // An address the chip learned on trunk 0 (ports 7 and 8), from a frame
  // that came in on port 8.
  static void learn_on_trunk(const uint8_t* mac) {
    bcm_l2_addr_t a;
    std::memcpy(a.mac, mac, 6);
    a.vid = 1;
    a.flags = BCM_L2_TRUNK_MEMBER;
    a.tgid = 0;
    a.port = lp(8);
    ASSERT_EQ(bcm_l2_addr_add(0, &a), BCM_E_NONE);
  }
  // The address's entry, and the receive port the tables give it.
  static std::string entry(const uint8_t* mac) {
    bcmx_l2_addr_t a;
    if (bcmx_l2_addr_get(mac, 1, &a) != BCM_E_NONE) return "none";
    const int row = row_of(mac);
    char text[80];
    std::snprintf(text, sizeof text, "flags=%#x lport=%d tgid=%d port %u", a.flags, a.lport, a.tgid,
                  row < 0 ? 0u : ask(kBridgeModDot1dStatic, 27, static_cast<uint32_t>(row)).value);
    return text;
  }
  // One varbind through the phases of a SET whose next varbind fails in
  // ACTION: the agent then runs UNDO.
  static int set_then_undo(WriteMethod* write, std::vector<oid> name, long value) {
    auto phase = [&](int action) {
      return write(action, reinterpret_cast<u_char*>(&value), ASN_INTEGER, sizeof value, nullptr, name.data(),
                   name.size());
    };
    for (int action : {RESERVE1, RESERVE2}) {
      if (const int err = phase(action); err != SNMP_ERR_NOERROR) {
        phase(FREE);
        return err;
      }
    }
    const int err = phase(ACTION);
    phase(UNDO);
    return err;
  }
  static std::vector<oid> dot1d_status(const uint8_t* mac, oid port) {
    std::vector<oid> n = {1, 3, 6, 1, 2, 1, 17, 5, 1, 1, 4};
    n.insert(n.end(), mac, mac + 6);
    n.push_back(port);
    return n;
  }
  static std::vector<oid> dot1q_status(const uint8_t* mac, oid port) {
    std::vector<oid> n = {1, 3, 6, 1, 2, 1, 17, 7, 1, 3, 1, 1, 4, 1};
    n.insert(n.end(), mac, mac + 6);
    n.push_back(port);
    return n;
  }
};

TEST_F(StaticUndo, ATrunkLearnedAddressComesBackOnItsTrunk) {
  learn_on_trunk(kTrunkMac);
  learn(kPortMac, 1, 4);
  const std::string trunk_before = entry(kTrunkMac);
  const std::string port_before = entry(kPortMac);
  ASSERT_EQ(trunk_before, "flags=0x80 lport=-1 tgid=0 port 8");
  // The receive port the table gives the trunk's address.
  const auto trunk_port = static_cast<oid>(ask(kBridgeModDot1dStatic, 27, row_of(kTrunkMac)).value);
  ASSERT_EQ(config_save_item("l2"), 1);
  const std::string saved = nv("l2");
  struct Case {
    const char* what;
    WriteMethod* write;
    std::vector<oid> name;
    long value;
  };
  const Case cases[] = {
      {"dot1dStatic invalid", swmib::write_dot1dStaticTable, dot1d_status(kTrunkMac, 3), 2},
      {"dot1dStatic permanent on port 3", swmib::write_dot1dStaticTable, dot1d_status(kTrunkMac, 3), 3},
      {"dot1qStatic invalid", swmib::write_dot1qStaticUnicastStatus, dot1q_status(kTrunkMac, trunk_port), 2},
      {"dot1qStatic static", swmib::write_dot1qStaticUnicastStatus, dot1q_status(kTrunkMac, trunk_port), 4},
      {"dot1qStatic deleteOnTimeout", swmib::write_dot1qStaticUnicastStatus, dot1q_status(kTrunkMac, trunk_port), 5},
      {"dot1dStatic port address permanent", swmib::write_dot1dStaticTable, dot1d_status(kPortMac, 4), 3},
      {"dot1qStatic port address static", swmib::write_dot1qStaticUnicastStatus, dot1q_status(kPortMac, 4), 4},
      {"dot1dStatic new address", swmib::write_dot1dStaticTable, dot1d_status(kNewMac, 5), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_then_undo(c.write, c.name, c.value), SNMP_ERR_NOERROR) << c.what;
    EXPECT_EQ(entry(kTrunkMac), trunk_before) << c.what;
    EXPECT_EQ(entry(kPortMac), port_before) << c.what;
    EXPECT_EQ(entry(kNewMac), "none") << c.what;
    EXPECT_EQ(l2static_count(), 0) << c.what;
    EXPECT_EQ(nv("l2"), saved) << c.what;
  }
  EXPECT_EQ(swmib::set_undo_pending(), 0u);
}

}  // namespace
