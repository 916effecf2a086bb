// The Q-bridge modules' own pieces: the walks' choice of instance, port
// lists taken from SET values, instance names, and the VLAN static table's
// write phases against a fake bridge back end on the bus.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_dot1q.h"

namespace {

using swmib::dot1q::OidPick;
using swmib::dot1q::portlist_take;

std::vector<oid> O(std::initializer_list<oid> l) { return std::vector<oid>(l); }

// ---- pieces ---------------------------------------------------------------------------

TEST(Dot1qPick, ExactTakesTheEqualNameAndNextTheSmallestGreaterOverUnsortedRows) {
  const std::vector<std::vector<oid>> rows = {O({1, 5, 30}), O({1, 5, 2}), O({1, 5, 4000}), O({1, 5, 12}),
                                              O({1, 5, 12})};
  struct Case {
    std::vector<oid> req;
    bool exact;
    std::vector<oid> want;  // empty: none
  };
  const Case cases[] = {
      {O({1, 5, 12}), true, O({1, 5, 12})},
      {O({1, 5, 13}), true, {}},
      {O({1, 5}), false, O({1, 5, 2})},
      {O({1, 5, 2}), false, O({1, 5, 12})},
      {O({1, 5, 12}), false, O({1, 5, 30})},
      {O({1, 5, 12, 7}), false, O({1, 5, 30})},
      {O({1, 5, 4000}), false, {}},
      {O({1, 4, 99999}), false, O({1, 5, 2})},
  };
  for (const Case& c : cases) {
    OidPick pick(c.req.data(), c.req.size(), c.exact);
    for (const auto& r : rows) pick.offer(r.data(), r.size());
    ASSERT_EQ(pick.found(), !c.want.empty());
    if (!pick.found()) continue;
    oid name[MAX_OID_LEN];
    size_t len = 0;
    pick.store(name, &len);
    EXPECT_EQ(std::vector<oid>(name, name + len), c.want);
  }
}

TEST(Dot1qPortList, ValuesAreCutPaddedAndTheUnusedBitsCleared) {
  uint8_t map[16];
  const u_char full[] = {0xff, 0xff, 0xff, 0xff, 0xee};
  portlist_take(full, sizeof full, 26, map);
  // Port 25 is 0x80 and port 26 0x40 of the fourth octet; nothing after it.
  const uint8_t want[16] = {0xff, 0xff, 0xff, 0xc0};
  EXPECT_EQ(std::memcmp(map, want, sizeof map), 0);

  const u_char short_list[] = {0x60};
  portlist_take(short_list, sizeof short_list, 26, map);
  const uint8_t want_short[16] = {0x60};
  EXPECT_EQ(std::memcmp(map, want_short, sizeof map), 0) << "missing octets hold no ports";

  portlist_take(nullptr, 0, 26, map);
  EXPECT_FALSE(swmib::dot1q::map_any(map));
  portlist_take(full, sizeof full, 8, map);
  EXPECT_EQ(map[0], 0xff);
  EXPECT_EQ(map[1], 0);
}

TEST(Dot1qInstance, IndexSubIdentifiersAndAddresses) {
  const oid prefix[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2};
  const oid name[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2, 1, 0, 17, 0xaa, 1, 2, 255};
  oid sub[7];
  ASSERT_TRUE(swmib::dot1q::instance_of(name, 20, prefix, 13, 7, sub));
  uint8_t mac[6];
  ASSERT_TRUE(swmib::dot1q::mac_of(sub + 1, mac));
  const uint8_t want[6] = {0, 17, 0xaa, 1, 2, 255};
  EXPECT_EQ(std::memcmp(mac, want, 6), 0);
  EXPECT_FALSE(swmib::dot1q::instance_of(name, 19, prefix, 13, 7, sub)) << "one index short";
  EXPECT_FALSE(swmib::dot1q::instance_of(name, 20, prefix, 13, 6, sub)) << "one index long";
  const oid big[] = {1, 0, 1, 2, 3, 256};
  EXPECT_FALSE(swmib::dot1q::mac_of(big, mac));
  EXPECT_TRUE(swmib::dot1q::is_group_mac(reinterpret_cast<const uint8_t*>("\x01\x00\x5e\x00\x00\x01")));
}

// ---- the VLAN static table's writes ---------------------------------------------------------

// A bridge back end with a sorted VLAN table; 121 applies a row record.
struct FakeVlans {
  std::map<uint32_t, Dot1qVlanStaticRecord> vlans;
  bool refuse = false;
  uint32_t refuse_vid = 0;  // a VLAN whose rows are refused
  std::vector<Dot1qVlanStaticRecord> applied;
  std::map<uint32_t, uint32_t> pvid;  // by port; 1 when not set

  bool member(uint32_t vid, uint32_t port) const {
    auto it = vlans.find(vid);
    return it != vlans.end() && (it->second.egress[(port - 1) / 8] & (0x80u >> ((port - 1) % 8))) != 0;
  }
  uint32_t pvid_of(uint32_t port) const { return pvid.count(port) != 0 ? pvid.at(port) : 1; }

  static int bridge(uint32_t, uint32_t, void* block, void* arg) {
    auto* self = static_cast<FakeVlans*>(arg);
    auto* req = static_cast<SnmpBridgeRequest*>(block);
    if (req->module == 11) self->answer(*req);
    return 0;
  }
  static int system(uint32_t, uint32_t, void* block, void*) {
    auto* req = static_cast<SnmpSystemRequest*>(block);
    if (req->group == 1 && req->item == 11) req->value = 26;
    if (req->item == 7) req->value = 2;
    return 0;
  }
  const Dot1qVlanStaticRecord* slot(uint32_t i) const {
    if (i >= vlans.size()) return nullptr;
    auto it = vlans.begin();
    std::advance(it, i);
    return &it->second;
  }
  void answer(SnmpBridgeRequest& req) {
    req.status = 0;
    switch (req.code) {
      case 142:
        req.value = static_cast<uint32_t>(vlans.size());
        break;
      case 141:
        if (const auto* r = slot(req.index)) req.value = r->vid; else req.status = 1;
        break;
      case 143:
        req.value = vlans.count(req.value) ? 1 : 3;
        break;
      case 144:
        if (const auto* r = slot(req.index)) req.args.vl = *r; else req.status = 1;
        break;
      case 121:
        if (req.op != SNMP_OP_SET) break;
        applied.push_back(req.args.vl);
        if (refuse || req.args.vl.vid == refuse_vid) {
          req.status = 1;
        } else if (req.args.vl.row_status == 6) {
          vlans.erase(req.args.vl.vid);
        } else {
          vlans[req.args.vl.vid] = req.args.vl;
          vlans[req.args.vl.vid].row_status = 1;
          // As the VLAN manager does: a port that left its PVID's VLAN goes back to 1.
          for (auto& [port, vid] : pvid)
            if (vid == req.args.vl.vid && !member(vid, port)) vid = 1;
        }
        break;
      case 122:
        if (req.op != SNMP_OP_SET) {
          req.value = pvid_of(req.index);
        } else if (member(req.value, req.index)) {
          pvid[req.index] = req.value;
        } else {
          req.status = 1;
        }
        break;
      default:
        break;
    }
  }
};

constexpr oid kEntry[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 4, 3, 1};

constexpr oid kPortEntry[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 4, 5, 1};

// One varbind of a SET: column, VLAN id and value; column 0 is the PVID of
// the port in vid.
struct Vb {
  oid column;
  oid vid;
  u_char type;
  std::string octets;
  long integer = 0;
  std::vector<oid> name() const {
    std::vector<oid> n = column == 0 ? std::vector<oid>(std::begin(kPortEntry), std::end(kPortEntry))
                                     : std::vector<oid>(std::begin(kEntry), std::end(kEntry));
    n.push_back(column == 0 ? 1 : column);
    n.push_back(vid);
    return n;
  }
};
Vb pvid(oid port, long vid) { return Vb{0, port, ASN_UNSIGNED, {}, vid}; }
Vb text(oid column, oid vid, std::string s) { return Vb{column, vid, ASN_OCTET_STR, std::move(s)}; }
Vb status(oid vid, long v) { return Vb{5, vid, ASN_INTEGER, {}, v}; }

// Runs the phases of one SET as the agent does: RESERVE1 over all varbinds,
// then RESERVE2, ACTION and COMMIT; FREE after a failed RESERVE1 or
// RESERVE2, UNDO after a failed ACTION. The request's error status.
int set_request(const std::vector<Vb>& vbs) {
  int err = SNMP_ERR_NOERROR;
  auto phase = [&](int action) {
    for (const Vb& vb : vbs) {
      auto name = vb.name();
      long v = vb.integer;
      const bool number = vb.type == ASN_INTEGER || vb.type == ASN_UNSIGNED;
      u_char* val = number ? reinterpret_cast<u_char*>(&v)
                           : reinterpret_cast<u_char*>(const_cast<char*>(vb.octets.data()));
      const size_t len = number ? sizeof v : vb.octets.size();
      const auto write = vb.column == 0 ? swmib::write_dot1qPvid : swmib::write_dot1qVlanStaticTable;
      const int r = write(action, val, vb.type == ASN_UNSIGNED ? ASN_UNSIGNED : vb.type, len, nullptr, name.data(),
                          name.size());
      if (r != SNMP_ERR_NOERROR && err == SNMP_ERR_NOERROR) err = r;
    }
  };
  for (int action : {RESERVE1, RESERVE2, ACTION, COMMIT}) {
    phase(action);
    if (err == SNMP_ERR_NOERROR) continue;
    const int failed = err;
    if (action == ACTION) phase(UNDO);
    if (action == RESERVE1 || action == RESERVE2) phase(FREE);
    return failed;
  }
  return err;
}

class Dot1qVlanWrites : public ::testing::Test {
 protected:
  FakeVlans fake;
  void SetUp() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, FakeVlans::bridge, &fake);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, FakeVlans::system, nullptr);
    Dot1qVlanStaticRecord one{};
    one.vid = 1;
    std::memcpy(one.name, "Default", 7);
    one.egress[0] = 0xff;
    one.row_status = 1;
    fake.vlans[1] = one;
    // Whatever an earlier test left in creation goes.
    swmib::dot1q_clock_advance(301ull * 1000 * 1000);
    ASSERT_EQ(swmib::dot1q_pending_vid(), 0u);
  }
  void TearDown() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
  }
};

TEST_F(Dot1qVlanWrites, CreateAndGoAfterItsColumnsMakesTheVlanInOneApply) {
  ASSERT_EQ(set_request({text(1, 100, ""), text(2, 100, std::string("\x60\0\0\0", 4)),
                         text(4, 100, std::string("\x40", 1)), status(100, 4)}),
            SNMP_ERR_NOERROR);
  ASSERT_EQ(fake.applied.size(), 1u);
  const Dot1qVlanStaticRecord& r = fake.applied[0];
  EXPECT_EQ(r.vid, 100u);
  EXPECT_STREQ(r.name, "");
  EXPECT_EQ(r.egress[0], 0x60);
  EXPECT_EQ(r.untagged[0], 0x40);
  EXPECT_EQ(r.row_status, 4u);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 0u);

  // The status first works the same: the whole row goes at COMMIT.
  fake.applied.clear();
  ASSERT_EQ(set_request({status(101, 4), text(2, 101, std::string("\x80\0\0\0", 4))}), SNMP_ERR_NOERROR);
  ASSERT_EQ(fake.applied.size(), 1u);
  EXPECT_EQ(fake.applied[0].egress[0], 0x80);
}

TEST_F(Dot1qVlanWrites, ExistingVlansTakeColumnsAndOnlyDestroyAsAStatus) {
  EXPECT_EQ(set_request({status(1, 1)}), SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(set_request({status(1, 4)}), SNMP_ERR_WRONGVALUE);
  EXPECT_TRUE(fake.applied.empty());
  ASSERT_EQ(set_request({text(4, 1, std::string("\x80", 1))}), SNMP_ERR_NOERROR);
  ASSERT_EQ(fake.applied.size(), 1u);
  EXPECT_EQ(fake.applied[0].untagged[0], 0x80);
  EXPECT_EQ(fake.applied[0].egress[0], 0xff) << "the other columns are the VLAN's own";
  EXPECT_STREQ(fake.applied[0].name, "Default");
  EXPECT_EQ(fake.applied[0].row_status, 1u);
  // Destroy: VLAN 1 stays; another goes at COMMIT.
  EXPECT_EQ(set_request({status(1, 6)}), SNMP_ERR_COMMITFAILED);
  ASSERT_EQ(set_request({status(5, 4)}), SNMP_ERR_NOERROR);
  ASSERT_EQ(set_request({status(5, 6)}), SNMP_ERR_NOERROR);
  EXPECT_EQ(fake.applied.back().row_status, 6u);
  EXPECT_EQ(fake.vlans.count(5), 0u);
}

TEST_F(Dot1qVlanWrites, ARefusedRowTakesBackTheRowsAppliedBeforeItAndNothingIsDestroyed) {
  ASSERT_EQ(set_request({status(5, 4)}), SNMP_ERR_NOERROR);
  fake.applied.clear();
  // VLAN 1 changed, VLAN 5 to go, VLAN 7 refused: all stay as they were.
  fake.refuse_vid = 7;
  EXPECT_EQ(set_request({text(4, 1, std::string("\x80", 1)), status(5, 6), status(7, 4)}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(fake.vlans[1].untagged[0], 0);
  EXPECT_EQ(fake.vlans.count(5), 1u);
  EXPECT_EQ(fake.vlans.count(7), 0u);
  for (const auto& r : fake.applied) EXPECT_NE(r.row_status, 6u) << "VLAN " << r.vid << " destroyed";

  // A VLAN made before a refused one goes again.
  fake.refuse_vid = 1;
  EXPECT_EQ(set_request({status(8, 4), text(4, 1, std::string("\x80", 1))}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(fake.vlans.count(8), 0u);
  EXPECT_EQ(fake.vlans[1].untagged[0], 0);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 0u);
}

TEST_F(Dot1qVlanWrites, TheRowInCreationWaitsAloneAndGoesAfterFiveMinutes) {
  ASSERT_EQ(set_request({text(2, 200, std::string("\x80", 1))}), SNMP_ERR_NOERROR);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 200u);
  EXPECT_TRUE(fake.applied.empty());
  // Another VLAN made in one request, or an existing one changed: not blocked.
  EXPECT_EQ(set_request({status(300, 4)}), SNMP_ERR_NOERROR);
  EXPECT_EQ(set_request({text(4, 1, std::string("\x80", 1))}), SNMP_ERR_NOERROR);
  // A second row that would stay in creation is.
  EXPECT_EQ(set_request({text(2, 301, std::string("\x80", 1))}), SNMP_ERR_RESOURCEUNAVAILABLE);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 200u);
  // Two new rows in one request.
  EXPECT_EQ(set_request({status(400, 4), status(401, 4)}), SNMP_ERR_INCONSISTENTNAME);
  EXPECT_EQ(fake.vlans.count(400) + fake.vlans.count(401), 0u);

  swmib::dot1q_clock_advance(299ull * 1000 * 1000);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 200u);
  swmib::dot1q_clock_advance(2ull * 1000 * 1000);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 0u) << "dropped after five minutes";
  EXPECT_EQ(set_request({text(2, 301, std::string("\x80", 1))}), SNMP_ERR_NOERROR);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 301u);
}

TEST_F(Dot1qVlanWrites, CreateAndWaitThenActiveAndARefusedCommitFreesTheRow) {
  ASSERT_EQ(set_request({text(2, 20, std::string("\x80", 1)), status(20, 5)}), SNMP_ERR_NOERROR);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 20u);
  ASSERT_EQ(set_request({status(20, 1)}), SNMP_ERR_NOERROR);
  ASSERT_EQ(fake.applied.size(), 1u);
  EXPECT_EQ(fake.applied[0].egress[0], 0x80);
  EXPECT_EQ(fake.vlans.count(20), 1u);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 0u);

  ASSERT_EQ(set_request({text(2, 21, std::string("\x80", 1))}), SNMP_ERR_NOERROR);
  fake.refuse = true;
  EXPECT_EQ(set_request({status(21, 1)}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(swmib::dot1q_pending_vid(), 0u) << "a refused row does not hold the place";
  fake.refuse = false;
  EXPECT_EQ(set_request({text(2, 22, std::string("\x80", 1))}), SNMP_ERR_NOERROR);
}

TEST_F(Dot1qVlanWrites, BadValuesAndInstancesChangeNothing) {
  ASSERT_EQ(set_request({text(2, 30, std::string("\x40", 1))}), SNMP_ERR_NOERROR);
  struct Case {
    std::vector<Vb> vbs;
    int err;
  };
  const Case cases[] = {
      {{text(1, 30, std::string(33, 'n'))}, SNMP_ERR_WRONGLENGTH},
      {{text(1, 30, "ninechars")}, SNMP_ERR_WRONGLENGTH},
      {{Vb{1, 30, ASN_INTEGER, {}, 1}}, SNMP_ERR_WRONGTYPE},
      {{text(2, 30, std::string(5, '\0'))}, SNMP_ERR_WRONGLENGTH},
      {{text(2, 30, std::string("\x20", 1)), status(30, 7)}, SNMP_ERR_WRONGVALUE},
      {{text(1, 30, "named")}, SNMP_ERR_INCONSISTENTVALUE},
      {{text(5, 30, "4")}, SNMP_ERR_WRONGTYPE},
      {{status(0, 4)}, SNMP_ERR_NOCREATION},
      {{status(4095, 4)}, SNMP_ERR_NOCREATION},
      {{text(2, 30, std::string("\x20", 1)), text(4, 30, std::string("\x80", 1)), status(30, 4)},
       SNMP_ERR_INCONSISTENTVALUE},
      // Port 32: the switch has 26.
      {{text(2, 30, std::string("\x40\0\0\x01", 4))}, SNMP_ERR_WRONGVALUE},
      {{text(4, 30, std::string("\0\0\0\x01", 4))}, SNMP_ERR_WRONGVALUE},
  };
  for (const Case& c : cases) EXPECT_EQ(set_request(c.vbs), c.err);
  EXPECT_TRUE(fake.applied.empty());
  EXPECT_EQ(swmib::dot1q_pending_vid(), 30u);
  ASSERT_EQ(set_request({text(4, 30, std::string("\x40", 1)), status(30, 4)}), SNMP_ERR_NOERROR);
  ASSERT_EQ(fake.applied.size(), 1u);
  EXPECT_EQ(fake.applied[0].egress[0], 0x40) << "the failed requests left the held row as it was";
  EXPECT_STREQ(fake.applied[0].name, "");
}

// The stored VLAN settings carry no name: only the name a VLAN has is taken.
TEST_F(Dot1qVlanWrites, ANameTheSwitchCannotKeepIsRefused) {
  EXPECT_EQ(set_request({text(1, 1, "Default")}), SNMP_ERR_NOERROR);
  EXPECT_EQ(set_request({text(1, 1, "lan")}), SNMP_ERR_INCONSISTENTVALUE);
  EXPECT_EQ(set_request({text(1, 1, "")}), SNMP_ERR_INCONSISTENTVALUE);
  EXPECT_EQ(set_request({status(40, 4), text(1, 40, "v40")}), SNMP_ERR_INCONSISTENTVALUE);
  EXPECT_EQ(fake.vlans.count(40), 0u);
  EXPECT_EQ(fake.vlans[1].name, std::string("Default"));
  ASSERT_EQ(set_request({text(1, 40, ""), status(40, 4)}), SNMP_ERR_NOERROR);
  EXPECT_EQ(fake.vlans.count(40), 1u);
}

// A PVID is taken when its port is a member of that VLAN as the whole SET
// leaves it, whatever the order of the varbinds; else refused in the
// checks, the same answer for every order.
TEST_F(Dot1qVlanWrites, APvidIsCheckedAgainstTheVlansTheWholeSetLeaves) {
  ASSERT_EQ(set_request({text(2, 10, std::string("\x0c", 1)), status(10, 4)}), SNMP_ERR_NOERROR);  // ports 5, 6
  const std::string port6("\x04", 1), ports56("\x0c", 1);
  struct Case {
    const char* what;
    std::vector<Vb> set;
    int want;
    uint32_t pvid5;
  };
  const Case cases[] = {
      {"PVID, then port 5 leaves", {pvid(5, 10), text(2, 10, port6)}, SNMP_ERR_INCONSISTENTVALUE, 1},
      {"port 5 leaves, then PVID", {text(2, 10, port6), pvid(5, 10)}, SNMP_ERR_INCONSISTENTVALUE, 1},
      {"PVID of a VLAN destroyed", {status(10, 6), pvid(5, 10)}, SNMP_ERR_INCONSISTENTVALUE, 1},
      {"PVID of a VLAN that does not exist", {pvid(5, 11)}, SNMP_ERR_INCONSISTENTVALUE, 1},
      {"PVID of a VLAN the port stays in", {pvid(5, 10), text(2, 10, ports56)}, SNMP_ERR_NOERROR, 10},
  };
  for (const Case& c : cases) {
    fake.pvid.clear();
    fake.vlans[10].egress[0] = 0x0c;
    fake.vlans.erase(12);
    EXPECT_EQ(set_request(c.set), c.want) << c.what;
    EXPECT_EQ(fake.pvid_of(5), c.pvid5) << c.what;
    EXPECT_EQ(fake.vlans[10].egress[0], 0x0c) << c.what;
  }
  // A port that joins in the same SET takes the PVID in either order; a
  // new VLAN too.
  for (const auto& set : {std::vector<Vb>{pvid(7, 10), text(2, 10, std::string("\x0e", 1))},
                          std::vector<Vb>{text(2, 10, std::string("\x0e", 1)), pvid(7, 10)},
                          std::vector<Vb>{pvid(7, 12), text(2, 12, std::string("\x02", 1)), status(12, 4)},
                          std::vector<Vb>{text(2, 12, std::string("\x02", 1)), status(12, 4), pvid(7, 12)}}) {
    fake.pvid.clear();
    fake.vlans[10].egress[0] = 0x0c;
    fake.vlans.erase(12);
    const uint32_t vid = set.back().column == 0 ? static_cast<uint32_t>(set.back().integer)
                                               : static_cast<uint32_t>(set.front().integer);
    EXPECT_EQ(set_request(set), SNMP_ERR_NOERROR) << vid;
    EXPECT_EQ(fake.pvid_of(7), vid);
  }
  // Refused later, the row the PVID applied first goes back with it.
  fake.pvid.clear();
  fake.vlans[10].egress[0] = 0x0c;
  fake.refuse_vid = 20;
  EXPECT_EQ(set_request({pvid(7, 10), text(2, 10, std::string("\x0e", 1)), status(20, 4)}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(fake.vlans[10].egress[0], 0x0c);
  EXPECT_EQ(fake.pvid_of(7), 1u);
}

}  // namespace
