// The static L2 table and the address-table snapshot, port security's
// records and lists, and the static multicast table with the chip groups it
// programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstring>
#include <vector>

#include "commands/xc_l2.h"
#include "core/ports/board.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/port/portmgr.h"
#include "managers/portsec/portsec.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcmx_lport.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/mem_console.h"
#include "tests/support/port_bitmap.h"

namespace {

bcmx_lport_t lp(int uport) {
  uint32_t l = 0;
  uport_to_ulpm(uport, &l);
  return static_cast<bcmx_lport_t>(l);
}

l2static_entry entry(uint8_t last, uint16_t vid, int uport, uint8_t first = 0x00) {
  l2static_entry e;
  const uint8_t mac[6] = {first, 0x11, 0x22, 0x33, 0x44, last};
  bcmx_l2_addr_init(&e.addr, mac, vid);
  e.addr.flags = BCM_L2_STATIC;
  e.addr.lport = lp(uport);
  return e;
}

class L2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    l2static_init();
    l2table_snapshot_clear();
    portsec_init();
    mcastmgr_addr_clear_all();
  }
  void TearDown() override {
    mcastmgr_addr_clear_all();
    portsec_init();
    wss_vlanmgr_reset();
  }
};

// ---- static L2 table -------------------------------------------------------------

TEST_F(L2Test, StaticTableLimitsAndCodes) {
  for (uint8_t i = 0; i < 8; ++i) {
    const l2static_entry e = entry(i, 1, 1 + i);
    ASSERT_EQ(l2static_add(&e), 1);
  }
  const l2static_entry ninth = entry(8, 1, 9);
  EXPECT_EQ(l2static_add(&ninth), 0);
  EXPECT_EQ(l2static_count(), 8);
  bcmx_l2_addr_t in_chip;
  EXPECT_NE(bcmx_l2_addr_get(ninth.addr.mac, 1, &in_chip), BCM_E_NONE);

  // Deleting the first keeps the other seven in order.
  const l2static_entry first = entry(0, 1, 1);
  ASSERT_EQ(l2static_delete(&first), 1);
  ASSERT_EQ(l2static_count(), 7);
  for (int i = 0; i < 7; ++i) {
    l2static_entry e;
    ASSERT_EQ(l2static_get_by_index(i, &e), 1);
    EXPECT_EQ(e.addr.mac[5], i + 1);
    EXPECT_EQ(e.used, 1u);
  }
  l2static_entry out;
  EXPECT_EQ(l2static_get_by_index(7, &out), 0);
  EXPECT_EQ(l2static_delete(&first), 0);
  EXPECT_EQ(l2static_exists(&first), 0);
  EXPECT_EQ(bcmx_l2_addr_get(first.addr.mac, 1, &in_chip), BCM_E_NOT_FOUND);
}

TEST_F(L2Test, MulticastAndChipRefusalsAddNothing) {
  const l2static_entry mc = entry(1, 1, 1, 0x01);
  EXPECT_EQ(l2static_add(&mc), 0);
  l2static_entry bad_vid = entry(2, 1, 1);
  bad_vid.addr.vid = 0;  // the chip refuses it
  EXPECT_EQ(l2static_add(&bad_vid), 0);
  EXPECT_EQ(l2static_count(), 0);
  // Same MAC in another VLAN is another key.
  const l2static_entry a = entry(3, 1, 1);
  const l2static_entry b = entry(3, 2, 1);
  ASSERT_EQ(l2static_add(&a), 1);
  EXPECT_EQ(l2static_exists(&b), 0);
}

TEST_F(L2Test, ReservedSlotsHoldLacpAndPaeAddresses) {
  ASSERT_GT(bcmx_l2_bpdu_count(), 2);
  bcm_mac_t mac{};
  ASSERT_EQ(bcmx_l2_bpdu_get(1, mac), BCM_E_NONE);
  EXPECT_EQ(mac[5], 0x02);
  ASSERT_EQ(bcmx_l2_bpdu_get(2, mac), BCM_E_NONE);
  EXPECT_EQ(mac[5], 0x03);
}

TEST_F(L2Test, SnapshotCountsStaticAndLearnedEntries) {
  const l2static_entry s = entry(1, 1, 3);
  ASSERT_EQ(l2static_add(&s), 1);
  bcmx_l2_addr_t learned;
  const uint8_t mac[6] = {0x00, 0xaa, 0, 0, 0, 1};
  bcmx_l2_addr_init(&learned, mac, 1);
  learned.lport = lp(4);
  ASSERT_EQ(bcmx_l2_addr_add(&learned, nullptr), BCM_E_NONE);

  EXPECT_EQ(l2table_snapshot_count(0), 0);  // not filled yet
  ASSERT_EQ(l2table_snapshot_fill(), 0);
  EXPECT_EQ(l2table_snapshot_count(0), 2);
  EXPECT_EQ(l2table_snapshot_count(1), 1);
  EXPECT_EQ(l2table_snapshot_count(2), 1);
  EXPECT_EQ(l2table_snapshot_count(3), -4);
  l2static_entry e;
  EXPECT_EQ(l2table_snapshot_get_by_index(2, &e), 0);
  bool saw_learned = false;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(l2table_snapshot_get_by_index(i, &e), 1);
    if (e.addr.flags != BCM_L2_STATIC) {
      saw_learned = true;
      EXPECT_EQ(e.addr.lport, lp(4));
    }
  }
  EXPECT_TRUE(saw_learned);
  // Deleting a static entry leaves the snapshot as it was.
  ASSERT_EQ(l2static_delete(&s), 1);
  EXPECT_EQ(l2table_snapshot_count(0), 2);
  l2table_snapshot_clear();
  EXPECT_EQ(l2table_snapshot_count(0), 0);
}

TEST_F(L2Test, ListingPagesEvery22EntriesAndQuitEndsIt) {
  for (uint8_t i = 0; i < 30; ++i) {
    bcmx_l2_addr_t a;
    const uint8_t mac[6] = {0x00, 0xaa, 0, 0, 1, i};
    bcmx_l2_addr_init(&a, mac, 1);
    a.lport = lp(1 + i % 20);
    ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  }
  auto rows = [](const std::string& out) {
    size_t n = 0;
    for (size_t at = out.find("Dynamic"); at != std::string::npos; at = out.find("Dynamic", at + 1)) ++n;
    return n;
  };
  MemConsole c;
  c.feed("xq");  // other keys are ignored
  {
    ConsoleScope scope(c);
    l2table_show_all();
  }
  std::string out = render(c.take_output());
  EXPECT_NE(out.find("count of l2addrs is 30\n"), std::string::npos) << out;
  EXPECT_EQ(rows(out), 22u);
  EXPECT_NE(out.find(" --- More <space> --   or (q)uit ---\n"), std::string::npos);
  c.feed(" ");
  {
    ConsoleScope scope(c);
    l2table_show_all();
  }
  out = render(c.take_output());
  EXPECT_EQ(rows(out), 30u);
  // A filtered listing pages on the rows it prints, not on the entries it
  // looks at: one address (the table's last) is one row without a prompt, and
  // so are the two entries of port 1.
  c.feed("q");
  const uint8_t one[6] = {0x00, 0xaa, 0, 0, 1, 29};
  {
    ConsoleScope scope(c);
    l2table_show_by_mac(one);
    l2table_show_by_port("1");
  }
  out = render(c.take_output());
  EXPECT_EQ(rows(out), 1u + 2u) << out;
  EXPECT_EQ(out.find("More"), std::string::npos) << out;
  // A VLAN that does not exist is named, nothing is listed.
  {
    ConsoleScope scope(c);
    l2table_show_by_vlan(77);
  }
  EXPECT_EQ(render(c.take_output()), "VLAN 77 does not exist!\n");
}

// ---- port security -------------------------------------------------------------------

TEST_F(L2Test, PortSecurityModesAndLimits) {
  const int32_t p = lp(1);
  struct Case {
    uint32_t mode, limit;
    int rc;
    uint32_t read_limit;
  };
  for (const Case& c : {Case{3, 24, 0, 24}, Case{3, 25, -4, 24}, Case{5, 0, -4, 24}, Case{1, 7, 0, 0}}) {
    EXPECT_EQ(portsec_mode_set(p, c.mode, c.limit), c.rc) << c.mode << "/" << c.limit;
    uint32_t mode = 9, limit = 9;
    ASSERT_EQ(portsec_mode_get(p, &mode, &limit), 0);
    EXPECT_EQ(limit, c.read_limit) << c.mode << "/" << c.limit;
  }
  EXPECT_EQ(portsec_port_record(p)->limit, 7u);  // stored whatever the mode
  // The chip got the mode as its driver property.
  uint32_t on = 0;
  ASSERT_EQ(drv_port_get(0, p, DRV_PORT_PROP_SEC_MAC_MODE_STATIC_ACCEPT, &on), BCM_E_NONE);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(portsec_port_count(), board_info().uport_count);
}

TEST_F(L2Test, PortSecurityListsAndWalkOrder) {
  const uint8_t m1[6] = {0, 0, 0, 0, 0, 1}, m2[6] = {0, 0, 0, 0, 0, 2}, m3[6] = {0, 0, 0, 0, 0, 3};
  auto add = [](int32_t lport, const uint8_t* mac) {
    portsec_port* r = portsec_port_record(lport);
    portsec_macnode* n = nullptr;
    ASSERT_EQ(portsec_maclist_add(&r->macs, mac, &n), 0);
    n->lport = static_cast<uint32_t>(lport);
    ++r->mac_count;
    portsec_secmac_total_set(portsec_secmac_total_get() + 1);
  };
  add(lp(1), m1);
  add(lp(1), m2);
  add(lp(3), m3);
  portsec_macnode* n = nullptr;
  EXPECT_EQ(portsec_maclist_add(&portsec_port_record(lp(1))->macs, m1, &n), -8);

  const std::vector<std::pair<uint32_t, uint8_t>> want = {{uint32_t(lp(1)), 2}, {uint32_t(lp(1)), 1}, {uint32_t(lp(3)), 3}};
  for (int k = 0; k < 3; ++k) {
    uint32_t port = 0;
    uint8_t mac[6];
    ASSERT_EQ(portsec_secmac_get_by_index(k, -1, &port, mac), 1) << k;
    EXPECT_EQ(port, want[size_t(k)].first) << k;
    EXPECT_EQ(mac[5], want[size_t(k)].second) << k;
  }
  uint32_t port = 0;
  uint8_t mac[6];
  EXPECT_EQ(portsec_secmac_get_by_index(3, -1, &port, mac), 0);
  ASSERT_EQ(portsec_secmac_get_by_index(1, lp(1), &port, mac), 1);
  EXPECT_EQ(mac[5], 1);
  EXPECT_EQ(portsec_secmac_get_by_index(2, lp(1), &port, mac), 0);

  EXPECT_EQ(portsec_maclist_remove(&portsec_port_record(lp(3))->macs, m1, &n), -7);
  ASSERT_EQ(portsec_maclist_remove(&portsec_port_record(lp(1))->macs, m2, &n), 0);
  portsec_macnode_free(n);
  EXPECT_EQ(portsec_maclist_find(&portsec_port_record(lp(1))->macs, m2), 0);
  EXPECT_EQ(portsec_maclist_find(&portsec_port_record(lp(1))->macs, m1), 1);
}

// A port takes as many secure addresses as the saved item keeps; every
// refusal leaves the chip, the list and the counts as they were.
TEST_F(L2Test, SecureAddressAddKeepsChipListAndCountsTogether) {
  auto mac = [](uint8_t last) { return std::array<uint8_t, 6>{2, 0, 0, 0, 0, last}; };
  for (uint8_t i = 1; i <= kPortsecAddrMax; ++i) ASSERT_EQ(portsec_secmac_add(lp(1), mac(i).data()), BCM_E_NONE) << int(i);
  // The chip holds more than the item keeps: a chip address outside the
  // port's list is refused by the chip.
  ASSERT_EQ(bcmx_auth_mac_add(lp(2), mac(99).data()), BCM_E_NONE);
  struct Case {
    int32_t lport;
    uint8_t last;
    int rc;
  };
  // An address secure on port 1 is refused on port 2: the chip keeps one
  // entry of an address.
  for (const Case& c : {Case{lp(1), 25, BCM_E_FULL}, Case{lp(1), 3, BCM_E_EXISTS}, Case{lp(2), 99, BCM_E_EXISTS},
                        Case{lp(2), 1, BCM_E_CONFIG}, Case{-1, 1, BCM_E_PORT}, Case{kPortsecRecords, 1, BCM_E_PORT}}) {
    EXPECT_EQ(portsec_secmac_add(c.lport, mac(c.last).data()), c.rc) << c.lport << "/" << int(c.last);
  }
  EXPECT_EQ(bcmx_auth_mac_delete(lp(1), mac(25).data()), BCM_E_NOT_FOUND);
  EXPECT_EQ(portsec_port_record(lp(1))->mac_count, kPortsecAddrMax);
  EXPECT_EQ(portsec_port_record(lp(2))->mac_count, 0u);
  EXPECT_EQ(portsec_port_record(lp(2))->macs, nullptr);
  // The bound is per port.
  EXPECT_EQ(portsec_secmac_add(lp(2), mac(100).data()), BCM_E_NONE);
  EXPECT_EQ(portsec_secmac_total_get(), kPortsecAddrMax + 1);
  uint32_t port = 0;
  uint8_t newest[6];
  ASSERT_EQ(portsec_secmac_get_by_index(0, lp(1), &port, newest), 1);
  EXPECT_EQ(port, uint32_t(lp(1)));
  EXPECT_EQ(uint32_t{newest[5]}, kPortsecAddrMax);
}

// A removal takes the address off the chip, the list and the counts
// together; one the port's list does not hold changes nothing, not even on
// the chip (an address the chip holds outside the list stays).
TEST_F(L2Test, SecureAddressRemoveKeepsChipListAndCountsTogether) {
  auto mac = [](uint8_t last) { return std::array<uint8_t, 6>{2, 0, 0, 0, 0, last}; };
  ASSERT_EQ(portsec_secmac_add(lp(1), mac(1).data()), BCM_E_NONE);
  ASSERT_EQ(portsec_secmac_add(lp(1), mac(2).data()), BCM_E_NONE);
  ASSERT_EQ(bcmx_auth_mac_add(lp(2), mac(9).data()), BCM_E_NONE);
  EXPECT_EQ(portsec_secmac_remove(lp(2), mac(9).data()), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_auth_mac_add(lp(2), mac(9).data()), BCM_E_EXISTS) << "the chip kept what the list lacks";
  EXPECT_EQ(portsec_secmac_remove(lp(1), mac(3).data()), BCM_E_NOT_FOUND);
  EXPECT_EQ(portsec_secmac_remove(-1, mac(1).data()), BCM_E_PORT);
  EXPECT_EQ(portsec_secmac_total_get(), 2u);

  EXPECT_EQ(portsec_secmac_remove(lp(1), mac(1).data()), BCM_E_NONE);
  EXPECT_EQ(bcmx_auth_mac_delete(lp(1), mac(1).data()), BCM_E_NOT_FOUND);
  EXPECT_EQ(portsec_maclist_find(&portsec_port_record(lp(1))->macs, mac(1).data()), 0);
  EXPECT_EQ(portsec_port_record(lp(1))->mac_count, 1u);
  EXPECT_EQ(portsec_secmac_total_get(), 1u);
  EXPECT_EQ(portsec_secmac_remove(lp(1), mac(1).data()), BCM_E_NOT_FOUND);
  EXPECT_EQ(portsec_secmac_add(lp(1), mac(1).data()), BCM_E_NONE) << "removed whole, it can come again";
}

// ---- static multicast ---------------------------------------------------------------

struct Group {
  mcastmgr_addr_entry e;
  Group(const char* name, uint32_t vid, uint8_t last, std::initializer_list<int> ports) {
    std::memcpy(e.name, name, strnlen(name, sizeof e.name));
    e.vid = vid;
    const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, last};
    std::memcpy(e.mac, mac, 6);
    upbmp_alloc(&e.ports, board_info().uport_count);
    for (int p : ports) upbmp_add(&e.ports, p);
  }
  ~Group() { upbmp_free(&e.ports); }
};

// The chip group's member user ports, or {-1} when there is no group.
std::vector<int> chip_ports(uint8_t last, uint16_t vid) {
  const uint8_t mac[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, last};
  bcmx_mcast_addr_t rec;
  std::vector<int> out;
  if (bcmx_mcast_port_get(mac, vid, &rec) != BCM_E_NONE) {
    bcmx_mcast_addr_free(&rec);
    return {-1};
  }
  for (int i = 0; i < bcmx_lplist_count(&rec.ports); ++i) {
    uint32_t up = 0;
    if (ulpm_to_uport(static_cast<uint32_t>(rec.ports.lp_ports[i]), &up) == 0) out.push_back(static_cast<int>(up));
  }
  bcmx_mcast_addr_free(&rec);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(L2Test, McastAddChecksAndOrder) {
  Group a("a", 1, 1, {1, 2}), b("b", 1, 2, {3}), c("c", 1, 3, {4});
  ASSERT_EQ(mcastmgr_addr_add(&a.e), 0);
  EXPECT_EQ(mcastmgr_addr_add(&a.e), -8);
  Group a2("a2", 1, 1, {1, 2});  // same VLAN and MAC, new name: the chip decides
  EXPECT_EQ(mcastmgr_addr_add(&a2.e), BCM_E_EXISTS);
  Group novlan("n", 77, 9, {1});
  EXPECT_EQ(mcastmgr_addr_add(&novlan.e), -11);
  ASSERT_EQ(wss_vlanmgr_create(5), 0);
  Bmp m({1, 2}), u({1, 2});
  ASSERT_EQ(wss_vlanmgr_set(5, &m.b, &u.b), 0);
  Group outside("o", 5, 9, {1, 2, 3});
  EXPECT_EQ(mcastmgr_addr_add(&outside.e), -11);
  EXPECT_EQ(chip_ports(1, 1), (std::vector<int>{1, 2}));

  ASSERT_EQ(mcastmgr_addr_add(&b.e), 0);
  ASSERT_EQ(mcastmgr_addr_add(&c.e), 0);
  ASSERT_EQ(mcastmgr_addr_delete(1, b.e.mac), 0);
  EXPECT_EQ(mcastmgr_addr_delete(1, b.e.mac), -7);
  ASSERT_EQ(mcastmgr_addr_count(), 2u);
  mcastmgr_addr_entry out;
  ASSERT_EQ(mcastmgr_addr_get_by_index(1, &out), 0);
  EXPECT_STREQ(out.name, "c");
  EXPECT_EQ(upbmp_test(&out.ports, 4), 1);
  upbmp_free(&out.ports);
  EXPECT_EQ(mcastmgr_addr_get_by_index(2, &out), -11);
  EXPECT_EQ(chip_ports(2, 1), (std::vector<int>{-1}));
  // Only the second group holds port 4.
  EXPECT_EQ(mcastmgr_vlan_port_in_group(1, 4), 1);
  EXPECT_EQ(mcastmgr_vlan_port_in_group(1, 5), 0);
}

TEST_F(L2Test, McastTableHolds128Groups) {
  for (uint32_t i = 0; i < kMcastMgrMax; ++i) {
    Group g("g", 1, static_cast<uint8_t>(i), {1});
    g.e.mac[4] = 0x10;
    ASSERT_EQ(mcastmgr_addr_add(&g.e), 0) << i;
  }
  Group extra("x", 1, 200, {1});
  EXPECT_EQ(mcastmgr_addr_add(&extra.e), -6);
  EXPECT_EQ(mcastmgr_addr_count(), kMcastMgrMax);
}

TEST_F(L2Test, McastModifyAddsAndRemovesPorts) {
  Group a("a", 1, 1, {1, 2});
  ASSERT_EQ(mcastmgr_addr_add(&a.e), 0);
  Group changed("a", 1, 1, {2, 3});
  ASSERT_EQ(mcastmgr_addr_modify(0, &changed.e), 0);
  EXPECT_EQ(chip_ports(1, 1), (std::vector<int>{2, 3}));
  EXPECT_EQ(mcastmgr_addr_modify(1, &changed.e), -11);
}

TEST_F(L2Test, PortBasedGroupsShareOneChipGroup) {
  wss_vlanmgr_mode_set(1, 0);
  Bmp g2({1, 2, 3}), g3({3, 4});
  ASSERT_EQ(wss_vlanmgr_group_add(2, "two", &g2.b), 0);
  ASSERT_EQ(wss_vlanmgr_group_add(3, "three", &g3.b), 0);
  Group a("a", 2, 1, {1, 3}), b("b", 3, 1, {3, 4});
  ASSERT_EQ(mcastmgr_addr_add(&a.e), 0);
  ASSERT_EQ(mcastmgr_addr_add(&b.e), 0);
  EXPECT_EQ(chip_ports(1, 1), (std::vector<int>{1, 3, 4}));
  // Deleting one removes only the ports the other does not hold.
  ASSERT_EQ(mcastmgr_addr_delete(2, a.e.mac), 0);
  EXPECT_EQ(chip_ports(1, 1), (std::vector<int>{3, 4}));
  ASSERT_EQ(mcastmgr_addr_delete(3, b.e.mac), 0);
  EXPECT_EQ(chip_ports(1, 1), (std::vector<int>{-1}));
  wss_vlanmgr_mode_set(0, 0);
}

TEST_F(L2Test, VlanKeepsPortsOfAStaticGroup) {
  ASSERT_EQ(wss_vlanmgr_create(5), 0);
  Bmp m({1, 2}), u({1, 2});
  ASSERT_EQ(wss_vlanmgr_set(5, &m.b, &u.b), 0);
  Group a("a", 5, 1, {2});
  ASSERT_EQ(mcastmgr_addr_add(&a.e), 0);
  Bmp m2({1}), u2({1});
  EXPECT_EQ(wss_vlanmgr_set(5, &m2.b, &u2.b), -18);
}

}  // namespace
