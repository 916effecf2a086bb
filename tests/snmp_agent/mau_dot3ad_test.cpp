// The MAU and 802.3ad modules against a fake system back end on the bus:
// the SET checks in RESERVE1, the change in ACTION with UNDO per object
// identifier and commitFailed for a refused change, the octet answers and
// the walks over ports and aggregators.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_dot3ad.h"
#include "snmp/mibs/mib_mau.h"

namespace {

// Groups 5 and 6 of a back end with 26 ports and 3 aggregators.
struct FakeBackend {
  std::array<uint32_t, 27> an{};           // 1 enabled, 2 disabled
  std::array<uint32_t, 27> default_type{};
  std::array<std::array<uint8_t, 2>, 27> advert{};
  std::array<uint32_t, 27> state{};        // actor state; 0x100 = no LACP on the port
  uint32_t refuse_port = 0;                // writes to this port fail
  std::vector<uint32_t> sets;

  static int handler(uint32_t, uint32_t, void* block, void* arg) {
    static_cast<FakeBackend*>(arg)->answer(*static_cast<SnmpSystemRequest*>(block));
    return 0;
  }

  void octets(SnmpSystemRequest& req, std::initializer_list<uint8_t> b) {
    std::copy(b.begin(), b.end(), reinterpret_cast<uint8_t*>(req.text));
    req.value = static_cast<uint32_t>(b.size());
  }

  void answer(SnmpSystemRequest& req) {
    const bool set = req.op == SNMP_OP_SET;
    const uint32_t p = req.index;
    if (set) sets.push_back(req.item);
    if (set && p == refuse_port) {
      req.error = 1;
      return;
    }
    switch (req.item) {
      case 11: req.value = 26; break;
      case 99: req.value = 3; break;
      case 86:
      case 89: {
        const uint32_t type = set ? req.oid[8] : (req.item == 86 && an[p] == 1 ? 16 : default_type[p]);
        if (set) {
          if (req.value != 36 || type == 5) req.error = 1; else default_type[p] = type;
          return;
        }
        const uint32_t oid[] = {1, 3, 6, 1, 2, 1, 26, 4, type};
        std::memcpy(req.oid, oid, sizeof oid);
        req.value = sizeof oid;
        break;
      }
      case 92:
        if (set) an[p] = req.value; else req.value = an[p];
        break;
      case 94: octets(req, {0x00, 0x05}); break;
      case 95:
        if (set) std::memcpy(advert[p].data(), req.text, 2);
        else octets(req, {advert[p][0], advert[p][1]});
        break;
      case 96:
        if (req.value == 2) octets(req, {0x00, 0x00, 0x01, 0x40}); else octets(req, {0, 0, 0, 0});
        break;
      case 97:
        if (req.index < 1 || req.index > 26 || state[p] == 0x100) { req.error = 1; break; }
        if (set) state[p] = req.value; else req.value = state[p] | 0x1200;  // high bits: not ours to show
        break;
      case 98: octets(req, {0x02, 0x10, 0x18, 0, 0, 1}); break;
      default: break;
    }
  }
};

class MauDot3adTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    be.an.fill(1);
    be.default_type.fill(16);
    for (auto& a : be.advert) a = {0x6c, 0x01};
    be.state.fill(0x3d);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, FakeBackend::handler, &be);
  }
  void TearDown() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    EXPECT_EQ(swmib::mau_pending_undo(), 0u);
    EXPECT_EQ(swmib::dot3ad_pending_undo(), 0u);
  }
  FakeBackend be;
};

std::vector<oid> an_oid(oid column, oid port) { return {1, 3, 6, 1, 2, 1, 26, 5, 1, 1, column, port}; }
std::vector<oid> default_oid(oid port) { return {1, 3, 6, 1, 2, 1, 26, 2, 1, 1, 11, port}; }
std::vector<oid> state_oid(oid port) { return {1, 2, 840, 10006, 300, 43, 1, 2, 1, 1, 20, port}; }

int an_phase(int action, std::vector<oid> name, std::vector<u_char> value, u_char type) {
  return swmib::write_ifMauAutoNegTable(action, value.data(), type, value.size(), nullptr, name.data(), name.size());
}
int an_int(int action, oid port, long v, u_char type = ASN_INTEGER) {
  std::vector<u_char> bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return an_phase(action, an_oid(1, port), bytes, type);
}
int default_phase(int action, oid port, std::vector<oid> value, u_char type = ASN_OBJECT_ID) {
  auto name = default_oid(port);
  return swmib::write_ifMauDefaultType(action, reinterpret_cast<u_char*>(value.data()), type,
                                       value.size() * sizeof(oid), nullptr, name.data(), name.size());
}
int state_phase(int action, oid port, std::vector<u_char> value, u_char type) {
  auto name = state_oid(port);
  return swmib::write_dot3adAggPortActorAdminState(action, value.data(), type, value.size(), nullptr, name.data(),
                                                   name.size());
}
std::vector<u_char> long_bytes(long v) {
  std::vector<u_char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST_F(MauDot3adTest, ReserveChecksTypeLengthAndValueOfEveryWritableObject) {
  const std::vector<oid> type10 = {1, 3, 6, 1, 2, 1, 26, 4, 10};
  struct Case {
    const char* what;
    int got;
    int want;
  };
  const Case cases[] = {
      {"autoneg 1", an_int(RESERVE1, 3, 1), SNMP_ERR_NOERROR},
      {"autoneg 3", an_int(RESERVE1, 3, 3), SNMP_ERR_WRONGVALUE},
      {"autoneg 0", an_int(RESERVE1, 3, 0), SNMP_ERR_WRONGVALUE},
      {"autoneg as octets", an_phase(RESERVE1, an_oid(1, 3), {1}, ASN_OCTET_STR), SNMP_ERR_WRONGTYPE},
      {"autoneg short", an_phase(RESERVE1, an_oid(1, 3), {1, 0, 0, 0}, ASN_INTEGER), SNMP_ERR_WRONGLENGTH},
      // The port's own advertisement only: the switch keeps no other.
      {"advertised as it is", an_phase(RESERVE1, an_oid(10, 3), {0x6c, 0x01}, ASN_OCTET_STR), SNMP_ERR_NOERROR},
      {"advertised other bits", an_phase(RESERVE1, an_oid(10, 3), {0x40, 0}, ASN_OCTET_STR),
       SNMP_ERR_INCONSISTENTVALUE},
      {"advertised 1 octet", an_phase(RESERVE1, an_oid(10, 3), {0x6c}, ASN_OCTET_STR), SNMP_ERR_INCONSISTENTVALUE},
      {"advertised 3 octets", an_phase(RESERVE1, an_oid(10, 3), {1, 2, 3}, ASN_OCTET_STR), SNMP_ERR_WRONGLENGTH},
      {"advertised empty", an_phase(RESERVE1, an_oid(10, 3), {}, ASN_OCTET_STR), SNMP_ERR_WRONGLENGTH},
      {"advertised integer", an_phase(RESERVE1, an_oid(10, 3), long_bytes(1), ASN_INTEGER), SNMP_ERR_WRONGTYPE},
      {"capability column", an_phase(RESERVE1, an_oid(9, 3), {0}, ASN_OCTET_STR), SNMP_ERR_NOTWRITABLE},
      {"port 27", an_int(RESERVE1, 27, 1), SNMP_ERR_NOTWRITABLE},
      {"default type", default_phase(RESERVE1, 3, type10), SNMP_ERR_NOERROR},
      {"default type short", default_phase(RESERVE1, 3, {1, 3, 6, 1, 2, 1, 26, 4}), SNMP_ERR_WRONGVALUE},
      {"default type other tree", default_phase(RESERVE1, 3, {1, 3, 6, 1, 2, 1, 25, 4, 10}), SNMP_ERR_WRONGVALUE},
      {"default type 0", default_phase(RESERVE1, 3, {1, 3, 6, 1, 2, 1, 26, 4, 0}), SNMP_ERR_WRONGVALUE},
      {"default type huge", default_phase(RESERVE1, 3, {1, 3, 6, 1, 2, 1, 26, 4, 1ul << 40}), SNMP_ERR_WRONGVALUE},
      {"default type long", default_phase(RESERVE1, 3, std::vector<oid>(MAX_OID_LEN + 1, 1)), SNMP_ERR_WRONGLENGTH},
      {"default type as integer", default_phase(RESERVE1, 3, {10}, ASN_INTEGER), SNMP_ERR_WRONGTYPE},
      {"state octet", state_phase(RESERVE1, 3, {0x05}, ASN_OCTET_STR), SNMP_ERR_NOERROR},
      {"state two octets", state_phase(RESERVE1, 3, {0x05, 0}, ASN_OCTET_STR), SNMP_ERR_WRONGLENGTH},
      {"state 255", state_phase(RESERVE1, 3, long_bytes(255), ASN_INTEGER), SNMP_ERR_NOERROR},
      {"state 256", state_phase(RESERVE1, 3, long_bytes(256), ASN_INTEGER), SNMP_ERR_WRONGVALUE},
      {"state -1", state_phase(RESERVE1, 3, long_bytes(-1), ASN_INTEGER), SNMP_ERR_WRONGVALUE},
      {"state counter", state_phase(RESERVE1, 3, long_bytes(5), ASN_COUNTER), SNMP_ERR_WRONGTYPE},
      {"state port 0", state_phase(RESERVE1, 0, {0x05}, ASN_OCTET_STR), SNMP_ERR_NOTWRITABLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_TRUE(be.sets.empty()) << "RESERVE1 changes nothing";
}

TEST_F(MauDot3adTest, ActionAppliesEachVarbindAndUndoPutsEachBack) {
  // One request: auto-negotiation off on 3 and 4, port 5's advertisement
  // as it is, port 6's default type and port 7's actor state.
  const std::vector<oid> type10 = {1, 3, 6, 1, 2, 1, 26, 4, 10};
  EXPECT_EQ(an_int(ACTION, 3, 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(an_int(ACTION, 4, 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(an_phase(ACTION, an_oid(10, 5), {0x6c, 0x01}, ASN_OCTET_STR), SNMP_ERR_NOERROR);
  EXPECT_EQ(default_phase(ACTION, 6, type10), SNMP_ERR_NOERROR);
  EXPECT_EQ(state_phase(ACTION, 7, {0x07}, ASN_OCTET_STR), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.an[3], 2u);
  EXPECT_EQ(be.an[4], 2u);
  EXPECT_EQ(be.default_type[6], 10u);
  EXPECT_EQ(be.state[7], 0x07u);

  // A later varbind failed: every one goes back to its own value.
  EXPECT_EQ(an_int(UNDO, 3, 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(an_int(UNDO, 4, 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(an_phase(UNDO, an_oid(10, 5), {0x6c, 0x01}, ASN_OCTET_STR), SNMP_ERR_NOERROR);
  EXPECT_EQ(default_phase(UNDO, 6, type10), SNMP_ERR_NOERROR);
  EXPECT_EQ(state_phase(UNDO, 7, {0x07}, ASN_OCTET_STR), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.an[3], 1u);
  EXPECT_EQ(be.an[4], 1u);
  EXPECT_EQ(be.advert[5], (std::array<uint8_t, 2>{0x6c, 0x01}));
  EXPECT_EQ(be.default_type[6], 16u);
  EXPECT_EQ(be.state[7], 0x3du) << "the state's own octet, not the bits above it";

  // Committed: the change stays and the UNDO data goes.
  EXPECT_EQ(state_phase(ACTION, 8, long_bytes(0x05), ASN_INTEGER), SNMP_ERR_NOERROR);
  EXPECT_EQ(state_phase(COMMIT, 8, long_bytes(0x05), ASN_INTEGER), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.state[8], 0x05u);
}

TEST_F(MauDot3adTest, AChangeTheBackEndRefusesAnswersCommitFailed) {
  be.refuse_port = 9;
  EXPECT_EQ(an_int(ACTION, 9, 2), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(an_int(UNDO, 9, 2), SNMP_ERR_NOERROR);
  EXPECT_EQ(default_phase(ACTION, 9, {1, 3, 6, 1, 2, 1, 26, 4, 10}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(default_phase(UNDO, 9, {1, 3, 6, 1, 2, 1, 26, 4, 10}), SNMP_ERR_NOERROR);
  EXPECT_EQ(state_phase(ACTION, 9, {0x05}, ASN_OCTET_STR), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(state_phase(UNDO, 9, {0x05}, ASN_OCTET_STR), SNMP_ERR_NOERROR);
  // A type the port lacks passes RESERVE1; the back end refuses it.
  EXPECT_EQ(default_phase(ACTION, 3, {1, 3, 6, 1, 2, 1, 26, 4, 5}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(default_phase(FREE, 3, {1, 3, 6, 1, 2, 1, 26, 4, 5}), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.an[9], 1u);
  EXPECT_EQ(be.default_type[9], 16u);
  EXPECT_EQ(be.default_type[3], 16u);
  // A port without LACP has no state to change.
  be.state[10] = 0x100;
  EXPECT_EQ(state_phase(ACTION, 10, {0x05}, ASN_OCTET_STR), SNMP_ERR_COMMITFAILED);
}

// A GETNEXT walk of one column in the library's way; the answers' values.
std::vector<std::pair<std::vector<oid>, std::vector<u_char>>> walk(FindVarMethod* fn, std::vector<oid> column,
                                                                  u_char magic, u_char type) {
  struct variable vp{};
  std::memcpy(vp.name, column.data(), column.size() * sizeof(oid));
  vp.namelen = static_cast<u_char>(column.size());
  vp.magic = magic;
  vp.type = type;
  std::vector<std::pair<std::vector<oid>, std::vector<u_char>>> seen;
  oid name[MAX_OID_LEN];
  std::memcpy(name, column.data(), column.size() * sizeof(oid));
  size_t len = column.size();
  for (int i = 0; i < 60; ++i) {
    size_t var_len = 0;
    WriteMethod* wm = nullptr;
    u_char* v = fn(&vp, name, &len, 0, &var_len, &wm);
    if (v == nullptr) break;
    seen.emplace_back(std::vector<oid>(name, name + len), std::vector<u_char>(v, v + var_len));
  }
  return seen;
}

TEST_F(MauDot3adTest, WalksAnswerEveryRowInOrderWithWholeOctetStrings) {
  const auto types = walk(swmib::var_ifMauTable, {1, 3, 6, 1, 2, 1, 26, 2, 1, 1, 3}, 86, ASN_OBJECT_ID);
  ASSERT_EQ(types.size(), 26u);
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(types[i].first.back(), i + 1);
    EXPECT_EQ(types[i].second.size(), 9 * sizeof(oid));
  }
  oid last = 0;
  std::memcpy(&last, types[0].second.data() + 8 * sizeof(oid), sizeof last);
  EXPECT_EQ(last, 16u);

  const auto caps = walk(swmib::var_ifMauAutoNegTable, {1, 3, 6, 1, 2, 1, 26, 5, 1, 1, 9}, 94, ASN_OCTET_STR);
  ASSERT_EQ(caps.size(), 26u);
  EXPECT_EQ(caps[0].second, (std::vector<u_char>{0x00, 0x05})) << "a zero first octet keeps the second";

  const auto ids = walk(swmib::var_dot3adAggTable, {1, 2, 840, 10006, 300, 43, 1, 1, 1, 1, 4}, 98, ASN_OCTET_STR);
  ASSERT_EQ(ids.size(), 3u) << "the walk stops after the last aggregator";
  EXPECT_EQ(ids[2].second, (std::vector<u_char>{0x02, 0x10, 0x18, 0, 0, 1}));
  const auto lists = walk(swmib::var_dot3adAggPortListTable, {1, 2, 840, 10006, 300, 43, 1, 1, 2, 1, 1}, 96,
                          ASN_OCTET_STR);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[1].second, (std::vector<u_char>{0x00, 0x00, 0x01, 0x40}));

  // Ports without LACP are passed over; each state is one octet.
  be.state[1] = be.state[2] = be.state[26] = 0x100;
  const auto states = walk(swmib::var_dot3adAggPortTable, {1, 2, 840, 10006, 300, 43, 1, 2, 1, 1, 20}, 97,
                           ASN_OCTET_STR);
  ASSERT_EQ(states.size(), 23u);
  EXPECT_EQ(states.front().first.back(), 3u);
  EXPECT_EQ(states.back().first.back(), 25u);
  EXPECT_EQ(states.front().second, (std::vector<u_char>{0x3d}));
}

}  // namespace
