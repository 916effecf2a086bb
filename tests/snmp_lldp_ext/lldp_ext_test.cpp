// The LLDP extension modules (802.1, 802.3, LLDP-MED) against a fake LLDP
// back end on the bus: the BITS forms, the walks (local entries, remote
// entries with their time marks, order of GETNEXT), and the SET phases.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_lldp_ext.h"
#include "snmp/mibs/mib_lldp_ext_util.h"
#include "snmp/mibs/mib_lldp_med.h"

namespace {

using Oid = std::vector<oid>;
using swmib::lldpx::Row;
using swmib::lldpx::RowPicker;

constexpr oid kDot1[] = {1, 0, 8802, 1, 1, 2, 1, 5, 32962};
constexpr oid kDot3[] = {1, 0, 8802, 1, 1, 2, 1, 5, 4623};
constexpr oid kMed[] = {1, 0, 8802, 1, 1, 2, 1, 5, 10247};

// ---- helpers -------------------------------------------------------------------------

TEST(LldpExtBits, AppTypeInTwoOctets) {
  std::array<uint8_t, 2> b{};
  EXPECT_EQ(swmib::lldpx::app_type_bits(1, b), 2u);  // voice
  EXPECT_EQ(b, (std::array<uint8_t, 2>{0x40, 0x00}));
  EXPECT_EQ(swmib::lldpx::app_type_bits(8, b), 2u);  // video signaling
  EXPECT_EQ(b, (std::array<uint8_t, 2>{0x00, 0x80}));
  EXPECT_EQ(swmib::lldpx::app_type_bits(16, b), 0u);
}

TEST(LldpExtBits, LocationFormatBecomesMibSubtype) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 4}, {9, 9}};
  for (auto [format, subtype] : cases) EXPECT_EQ(swmib::lldpx::location_subtype(format), subtype) << format;
}

TEST(LldpExtPortList, ParsesPairsAndDropsBadOnes) {
  std::array<uint8_t, 16> d{};
  const int16_t count = 5;
  std::memcpy(d.data(), &count, 2);
  const uint8_t pairs[] = {2, 0, 30, 0, 0xFF, 0, 4, 0xFE, 25, 0};
  std::memcpy(d.data() + 2, pairs, sizeof pairs);
  auto list = swmib::lldpx::parse_port_list(d.data(), d.size(), 26);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].port, 2u);
  EXPECT_EQ(list[1].port, 25u);
  // A count beyond the area stops at the area.
  const int16_t huge = 1000;
  std::memcpy(d.data(), &huge, 2);
  EXPECT_LE(swmib::lldpx::parse_port_list(d.data(), d.size(), 26).size(), 7u);
  const int16_t negative = -3;
  std::memcpy(d.data(), &negative, 2);
  EXPECT_TRUE(swmib::lldpx::parse_port_list(d.data(), d.size(), 26).empty());
}

TEST(LldpExtRowPicker, GetNextTakesSmallestGreaterWhateverTheOrder) {
  const oid col[] = {1, 2, 3};
  auto row = [](oid a, oid b) {
    Row r;
    r.idx = {a, b};
    r.n = 2;
    r.sub = static_cast<uint32_t>(b);
    return r;
  };
  const oid req[] = {1, 2, 3, 4, 1};
  RowPicker next(col, 3, req, 5, 0);
  for (oid v : {20, 1, 7}) next.offer(row(4, v));
  ASSERT_TRUE(next.found());
  EXPECT_EQ(next.row().idx[1], 7u);
  RowPicker get(col, 3, req, 5, 1);
  for (oid v : {20, 1, 7}) get.offer(row(4, v));
  ASSERT_TRUE(get.found());
  EXPECT_EQ(get.row().idx[1], 1u);
  const oid miss[] = {1, 2, 3, 4, 2};
  RowPicker none(col, 3, miss, 5, 1);
  none.offer(row(4, 1));
  EXPECT_FALSE(none.found());
}

// ---- a fake LLDP back end ---------------------------------------------------------------------

struct Neighbour {
  uint32_t port;  // index
  bool pvid = true;
  std::vector<uint16_t> vlans;
  std::vector<std::string> names;
  bool med = false;
  uint32_t caps = 0;
  std::vector<uint32_t> policies;  // application types
  uint32_t location_subtype = 0;
  bool dot3 = false;
};

struct Fake {
  uint32_t ports = 26;
  std::map<uint32_t, std::vector<uint16_t>> vlans;  // port index -> VLANs, in back-end order
  uint32_t protocols = 0;
  std::array<uint8_t, 26> dot1_mask{};
  std::array<uint8_t, 26> dot3_bits{};  // BITS order
  std::array<uint8_t, 26> med_bits{};
  std::array<uint32_t, 26> med_notify{};
  uint32_t fast_start = 3;
  uint32_t med_caps = 0xF4;  // BITS order, as the back end answers
  bool refuse_sets = false;
  std::vector<Neighbour> neighbours;
  std::vector<std::pair<uint32_t, uint32_t>> sets;  // (code, value)

  static int system(uint32_t, uint32_t, void* block, void* arg) {
    auto* req = static_cast<SnmpSystemRequest*>(block);
    if (req->group == 1 && req->item == 11) req->value = static_cast<Fake*>(arg)->ports;
    return 0;
  }
  static int lldp(uint32_t, uint32_t, void* block, void* arg) {
    static_cast<Fake*>(arg)->answer(*static_cast<SnmpLldpRequest*>(block));
    return 0;
  }
  const Neighbour* find(const SnmpLldpRequest& r) const {
    if (r.time_mark != 0 || r.remote != 0) return nullptr;
    for (const auto& n : neighbours) {
      if (n.port == r.port) return &n;
    }
    return nullptr;
  }
  void answer(SnmpLldpRequest& r) {
    r.result = -7;
    const bool set = r.set == 1;
    if (set) sets.emplace_back(r.code, r.value);
    if (r.port >= ports) return;
    auto ok = [&](uint32_t v) {
      r.value = v;
      r.result = 0;
    };
    const Neighbour* n = find(r);
    switch (r.code) {
      case 37: {
        int16_t k = 0;
        for (const auto& x : neighbours) {
          r.data[2 + 2 * k] = static_cast<uint8_t>(x.port);
          r.data[3 + 2 * k] = 0;
          ++k;
        }
        std::memcpy(r.data, &k, 2);
        ok(0);
        break;
      }
      case 142: case 143: case 144: case 145: {
        const uint8_t bit = static_cast<uint8_t>(1u << (r.code - 142));
        if (set) {
          if (refuse_sets) return;
          dot1_mask[r.port] = r.value == 1 ? (dot1_mask[r.port] | bit) : (dot1_mask[r.port] & ~bit);
          ok(r.value);
        } else {
          ok((dot1_mask[r.port] & bit) ? 1 : 2);
        }
        break;
      }
      case 151: ok(static_cast<uint32_t>(vlans[r.port].size())); break;
      case 152:
        if (r.sub < vlans[r.port].size()) ok(vlans[r.port][r.sub]);
        break;
      case 153:
        if (r.sub < vlans[r.port].size()) {
          std::snprintf(reinterpret_cast<char*>(r.data), 33, "VLAN%04u", vlans[r.port][r.sub]);
          ok(8);
        }
        break;
      case 154: ok(protocols); break;
      case 156:
        if (n != nullptr && n->pvid) ok(1);
        break;
      case 161:
        if (n != nullptr) ok(static_cast<uint32_t>(n->vlans.size()));
        break;
      case 162:
        if (n != nullptr && r.sub < n->vlans.size()) ok(n->vlans[r.sub]);
        break;
      case 163:
        if (n != nullptr && r.sub < n->names.size()) {
          std::memcpy(r.data, n->names[r.sub].data(), n->names[r.sub].size());
          ok(static_cast<uint32_t>(n->names[r.sub].size()));
        }
        break;
      case 115:
        if (set) {
          if (refuse_sets) return;
          dot3_bits[r.port] = static_cast<uint8_t>(r.value);
          ok(r.value);
        } else {
          ok(dot3_bits[r.port]);
        }
        break;
      case 129:
        if (n != nullptr && n->dot3) ok(1);
        break;
      case 58: ok(med_caps); break;
      case 60:
        if (set) {
          if (refuse_sets) return;
          med_bits[r.port] = static_cast<uint8_t>(r.value);
          ok(r.value);
        } else {
          ok(med_bits[r.port]);
        }
        break;
      case 61:
        if (set) med_notify[r.port] = r.value;
        ok(set ? r.value : (med_notify[r.port] == 1 ? 1 : 2));
        break;
      case 62:
        if (set) {
          if (refuse_sets) return;
          fast_start = r.value & 0xFF;
        }
        ok(fast_start);
        break;
      case 65: ok(r.port == 0 ? 1 : 0); break;
      case 66:
        if (r.port == 0 && r.sub == 0) ok(1);
        break;
      case 67:
        if (r.port == 0 && r.sub == 0) ok(100);
        break;
      case 79: ok(r.port == 0 ? 3 : 0); break;  // ELIN
      case 80:
        std::memcpy(r.data, "5551234", 8);
        ok(7);
        break;
      case 88:
        if (n != nullptr && n->med) ok(n->caps);
        break;
      case 91:
        if (n != nullptr) ok(n->med ? static_cast<uint32_t>(n->policies.size()) : 0);
        break;
      case 92:
        if (n != nullptr && r.sub < n->policies.size()) ok(n->policies[r.sub]);
        break;
      case 105:
        if (n != nullptr && n->med) ok(n->location_subtype);
        break;
      default:
        break;
    }
  }
};

struct Var {
  struct variable v{};
};

// The record as the agent sees it: the module base before its own name.
Var var_of(const oid* base, const struct variable7& rec) {
  Var x;
  x.v.magic = rec.magic;
  x.v.type = rec.type;
  x.v.acl = rec.acl;
  x.v.findVar = rec.findVar;
  std::memcpy(x.v.name, base, 9 * sizeof(oid));
  for (size_t i = 0; i < rec.namelen; ++i) x.v.name[9 + i] = rec.name[i];
  x.v.namelen = static_cast<u_char>(9 + rec.namelen);
  return x;
}

struct Reply {
  bool found = false;
  Oid name;
  std::vector<uint8_t> bytes;
  long value = 0;
  WriteMethod* write = nullptr;
};

Reply call(Var& x, const Oid& req, int exact) {
  Reply r;
  oid name[MAX_OID_LEN];
  std::memcpy(name, req.data(), req.size() * sizeof(oid));
  size_t len = req.size();
  size_t var_len = 0;
  WriteMethod* wm = nullptr;
  u_char* p = x.v.findVar(&x.v, name, &len, exact, &var_len, &wm);
  r.write = wm;
  if (p == nullptr) return r;
  r.found = true;
  r.name.assign(name, name + len);
  r.bytes.assign(p, p + var_len);
  if (x.v.type != ASN_OCTET_STR && var_len == sizeof(long)) std::memcpy(&r.value, p, sizeof(long));
  return r;
}

Oid column(const oid* base, std::initializer_list<oid> tail) {
  Oid o(base, base + 9);
  o.insert(o.end(), tail);
  return o;
}

const struct variable7& record(struct variable7* recs, size_t count, std::initializer_list<oid> tail) {
  for (size_t i = 0; i < count; ++i) {
    if (recs[i].namelen == tail.size() && std::equal(tail.begin(), tail.end(), recs[i].name)) return recs[i];
  }
  ADD_FAILURE() << "no record";
  return recs[0];
}

// The instances of one record in a GETNEXT walk, each greater than the last.
std::vector<Oid> walk(Var x) {
  std::vector<Oid> out;
  Oid cur(x.v.name, x.v.name + x.v.namelen);
  for (int guard = 0; guard < 500; ++guard) {
    Reply r = call(x, cur, 0);
    if (!r.found) break;
    EXPECT_GT(snmp_oid_compare(r.name.data(), r.name.size(), cur.data(), cur.size()), 0);
    out.push_back(r.name);
    cur = r.name;
  }
  return out;
}

class LldpExtModules : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, Fake::system, &fake);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, Fake::lldp, &fake);
    dot1 = swmib::lldpXdot1_records(&dot1_n);
    dot3 = swmib::lldpXdot3_records(&dot3_n);
    med = swmib::lldpXMed_records(&med_n);
  }
  void TearDown() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
  }
  Var v1(std::initializer_list<oid> t) { return var_of(kDot1, record(dot1, dot1_n, t)); }
  Var v3(std::initializer_list<oid> t) { return var_of(kDot3, record(dot3, dot3_n, t)); }
  Var vm(std::initializer_list<oid> t) { return var_of(kMed, record(med, med_n, t)); }

  // Runs the SET phases of one varbind the way the agent does.
  int set(WriteMethod* wm, const Oid& name, u_char type, const void* val, size_t len, bool fail_later = false) {
    std::vector<u_char> buf(static_cast<const u_char*>(val), static_cast<const u_char*>(val) + len);
    Oid n = name;
    int rc = wm(RESERVE1, buf.data(), type, len, nullptr, n.data(), n.size());
    if (rc == SNMP_ERR_NOERROR) rc = wm(RESERVE2, buf.data(), type, len, nullptr, n.data(), n.size());
    if (rc != SNMP_ERR_NOERROR) {
      wm(FREE, buf.data(), type, len, nullptr, n.data(), n.size());
      return rc;
    }
    rc = wm(ACTION, buf.data(), type, len, nullptr, n.data(), n.size());
    if (rc != SNMP_ERR_NOERROR || fail_later) {
      wm(UNDO, buf.data(), type, len, nullptr, n.data(), n.size());
      return rc != SNMP_ERR_NOERROR ? rc : SNMP_ERR_GENERR;
    }
    return wm(COMMIT, buf.data(), type, len, nullptr, n.data(), n.size());
  }

  Fake fake;
  struct variable7* dot1 = nullptr;
  struct variable7* dot3 = nullptr;
  struct variable7* med = nullptr;
  size_t dot1_n = 0, dot3_n = 0, med_n = 0;
};

TEST_F(LldpExtModules, RecordsAreAscendingAndCounted) {
  EXPECT_EQ(dot1_n, 20u);
  EXPECT_EQ(dot3_n, 27u);
  EXPECT_EQ(med_n, 52u);
  for (auto [recs, n] : {std::pair{dot1, dot1_n}, std::pair{dot3, dot3_n}, std::pair{med, med_n}}) {
    for (size_t i = 1; i < n; ++i) {
      EXPECT_LT(snmp_oid_compare(recs[i - 1].name, recs[i - 1].namelen, recs[i].name, recs[i].namelen), 0) << i;
    }
  }
}

TEST_F(LldpExtModules, LocalVlanNamesAreIndexedByVlanInOrder) {
  fake.vlans[2] = {20, 1};  // back-end order not ascending
  auto id = v1({1, 2, 3, 1, 1});
  auto rows = walk(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], column(kDot1, {1, 2, 3, 1, 1, 3, 1}));
  EXPECT_EQ(rows[1], column(kDot1, {1, 2, 3, 1, 1, 3, 20}));
  EXPECT_EQ(call(id, rows[1], 1).value, 20);
  auto name = v1({1, 2, 3, 1, 2});
  Reply r = call(name, column(kDot1, {1, 2, 3, 1, 2, 3, 20}), 1);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "VLAN0020");
  EXPECT_FALSE(call(name, column(kDot1, {1, 2, 3, 1, 2, 3, 5}), 1).found);
}

TEST_F(LldpExtModules, NoProtocolIdentitiesNoRows) {
  EXPECT_TRUE(walk(v1({1, 2, 4, 1, 1})).empty());
  fake.protocols = 2;
  fake.ports = 3;
  snmp_bus_reset_caches();
  auto rows = walk(v1({1, 2, 4, 1, 1}));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.back(), column(kDot1, {1, 2, 4, 1, 1, 3, 2}));
}

TEST_F(LldpExtModules, RemoteRowsCarryTimeMarkPortAndIndex) {
  Neighbour a{4};
  a.vlans = {30, 10};
  a.names = {"voz", "dados"};
  Neighbour b{1};
  b.pvid = false;  // no port VLAN id: no row in lldpXdot1RemTable, later neighbours still show
  b.vlans = {7};
  b.names = {"x"};
  fake.neighbours = {a, b};
  auto pvid = walk(v1({1, 3, 1, 1, 1}));
  ASSERT_EQ(pvid.size(), 1u);
  EXPECT_EQ(pvid[0], column(kDot1, {1, 3, 1, 1, 1, 0, 5, 1}));
  auto names = walk(v1({1, 3, 3, 1, 2}));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], column(kDot1, {1, 3, 3, 1, 2, 0, 2, 1, 7}));
  EXPECT_EQ(names[1], column(kDot1, {1, 3, 3, 1, 2, 0, 5, 1, 10}));
  EXPECT_EQ(names[2], column(kDot1, {1, 3, 3, 1, 2, 0, 5, 1, 30}));
  auto col = v1({1, 3, 3, 1, 2});
  Reply r = call(col, names[1], 1);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "dados");
  // Another time mark is no instance.
  EXPECT_FALSE(call(col, column(kDot1, {1, 3, 3, 1, 2, 5, 5, 1, 10}), 1).found);
}

TEST_F(LldpExtModules, Dot3RemoteRowsWithoutDot3DataAnswerNone) {
  Neighbour a{2};
  fake.neighbours = {a};
  auto col = v3({1, 3, 1, 1, 1});
  EXPECT_FALSE(call(col, column(kDot3, {1, 3, 1, 1, 1, 0, 3, 1}), 1).found);
  fake.neighbours[0].dot3 = true;
  Reply r = call(col, column(kDot3, {1, 3, 1, 1, 1, 0, 3, 1}), 1);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.value, 1);
}

TEST_F(LldpExtModules, Dot1ConfigWritesTakePortFromName) {
  auto col = v1({1, 1, 2, 1, 1});
  Reply r = call(col, column(kDot1, {1, 1, 2, 1, 1, 3}), 1);
  ASSERT_TRUE(r.found);
  ASSERT_NE(r.write, nullptr);
  long one = 1, three = 3;
  EXPECT_EQ(set(r.write, column(kDot1, {1, 1, 2, 1, 1, 3}), ASN_INTEGER, &one, sizeof one), SNMP_ERR_NOERROR);
  EXPECT_EQ(fake.dot1_mask[2], 0x02);
  const int bad[] = {set(r.write, column(kDot1, {1, 1, 2, 1, 1, 3}), ASN_INTEGER, &three, sizeof three),
                     set(r.write, column(kDot1, {1, 1, 2, 1, 1, 3}), ASN_OCTET_STR, "a", 1),
                     set(r.write, column(kDot1, {1, 1, 2, 1, 1, 3}), ASN_INTEGER, &one, 4),
                     set(r.write, column(kDot1, {1, 1, 2, 1, 1, 27}), ASN_INTEGER, &one, sizeof one)};
  EXPECT_EQ(bad[0], SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(bad[1], SNMP_ERR_WRONGTYPE);
  EXPECT_EQ(bad[2], SNMP_ERR_WRONGLENGTH);
  EXPECT_EQ(bad[3], SNMP_ERR_NOTWRITABLE);
  EXPECT_EQ(fake.dot1_mask[2], 0x02);
  // A later varbind's failure puts the bit back.
  long two = 2;
  set(r.write, column(kDot1, {1, 1, 2, 1, 1, 3}), ASN_INTEGER, &two, sizeof two, true);
  EXPECT_EQ(fake.dot1_mask[2], 0x02);
  EXPECT_EQ(swmib::lldp_ext_pending_undo(), 0u);
}

TEST_F(LldpExtModules, BitsAnswerOneOctetAndReadModifyWriteIsAccepted) {
  fake.dot3_bits[0] = 0xF0;
  auto col = v3({1, 1, 1, 1, 1});
  const Oid inst = column(kDot3, {1, 1, 1, 1, 1, 1});
  Reply r = call(col, inst, 1);
  ASSERT_EQ(r.bytes, std::vector<uint8_t>{0xF0});
  ASSERT_NE(r.write, nullptr);
  const uint8_t back[] = {0xF0};
  EXPECT_EQ(set(r.write, inst, ASN_OCTET_STR, back, 1), SNMP_ERR_NOERROR);
  const uint8_t off[] = {0xB0};  // power via MDI off
  EXPECT_EQ(set(r.write, inst, ASN_OCTET_STR, off, 1), SNMP_ERR_NOERROR);
  EXPECT_EQ(fake.dot3_bits[0], 0xB0);
  const uint8_t four[] = {0xB0, 0, 0, 0};
  const uint8_t undefined[] = {0x08};
  long i = 1;
  EXPECT_EQ(set(r.write, inst, ASN_OCTET_STR, four, 4), SNMP_ERR_WRONGLENGTH);
  EXPECT_EQ(set(r.write, inst, ASN_OCTET_STR, undefined, 1), SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(set(r.write, inst, ASN_INTEGER, &i, sizeof i), SNMP_ERR_WRONGTYPE);
  fake.refuse_sets = true;
  EXPECT_EQ(set(r.write, inst, ASN_OCTET_STR, back, 1), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(fake.dot3_bits[0], 0xB0);
  auto caps = vm({1, 1, 2, 1, 1});
  EXPECT_EQ(call(caps, column(kMed, {1, 1, 2, 1, 1, 1}), 1).bytes, std::vector<uint8_t>{0xF4});
}

TEST_F(LldpExtModules, FastStartRepeatCountChecks) {
  auto col = vm({1, 1, 3});
  const Oid inst = column(kMed, {1, 1, 3, 0});
  Reply r = call(col, inst, 1);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.value, 3);
  long five = 5, eleven = 11;
  EXPECT_EQ(set(r.write, inst, ASN_INTEGER, &five, sizeof five), SNMP_ERR_WRONGTYPE);
  EXPECT_EQ(set(r.write, inst, ASN_UNSIGNED, &eleven, sizeof eleven), SNMP_ERR_WRONGVALUE);
  EXPECT_EQ(fake.fast_start, 3u);
  EXPECT_EQ(set(r.write, inst, ASN_UNSIGNED, &five, sizeof five), SNMP_ERR_NOERROR);
  EXPECT_EQ(fake.fast_start, 5u);
  EXPECT_EQ(set(r.write, column(kMed, {1, 1, 3, 1}), ASN_UNSIGNED, &five, sizeof five), SNMP_ERR_NOTWRITABLE);
  EXPECT_EQ(swmib::lldp_med_pending_undo(), 0u);
}

TEST_F(LldpExtModules, MedLocalPolicyAndLocationRows) {
  auto app = vm({1, 2, 1, 1, 1});
  auto rows = walk(app);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], column(kMed, {1, 2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(call(app, rows[0], 1).bytes, (std::vector<uint8_t>{0x40, 0x00}));
  auto vlan = vm({1, 2, 1, 1, 2});
  EXPECT_EQ(call(vlan, rows[0], 1).value, 0);  // column differs: no instance under this name
  EXPECT_EQ(call(vlan, column(kMed, {1, 2, 1, 1, 2, 1, 1}), 1).value, 100);
  auto sub = vm({1, 2, 9, 1, 1});
  auto loc = walk(sub);
  ASSERT_EQ(loc.size(), 26u);
  EXPECT_EQ(loc[0], column(kMed, {1, 2, 9, 1, 1, 1, 4}));
  EXPECT_EQ(loc[1], column(kMed, {1, 2, 9, 1, 1, 2, 0}));
  EXPECT_EQ(call(sub, loc[0], 1).value, 4);  // elin
  auto info = vm({1, 2, 9, 1, 2});
  Reply r = call(info, column(kMed, {1, 2, 9, 1, 2, 1, 4}), 1);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "5551234");
  EXPECT_EQ(r.write, nullptr);
}

TEST_F(LldpExtModules, MedRemoteTables) {
  Neighbour plain{0};
  Neighbour phone{9};
  phone.med = true;
  phone.caps = 0x84;  // capabilities, inventory
  phone.policies = {2, 1};
  phone.location_subtype = 2;  // civic
  fake.neighbours = {phone, plain};
  auto caps = vm({1, 3, 1, 1, 1});
  auto rows = walk(caps);
  ASSERT_EQ(rows.size(), 1u);  // the plain neighbour's column answers none
  EXPECT_EQ(call(caps, rows[0], 1).bytes, std::vector<uint8_t>{0x84});
  EXPECT_EQ(rows[0], column(kMed, {1, 3, 1, 1, 1, 0, 10, 1}));
  auto policy = walk(vm({1, 3, 2, 1, 1}));
  ASSERT_EQ(policy.size(), 2u);
  EXPECT_EQ(policy[0], column(kMed, {1, 3, 2, 1, 1, 0, 10, 1, 1}));
  EXPECT_EQ(policy[1], column(kMed, {1, 3, 2, 1, 1, 0, 10, 1, 2}));
  auto loc = walk(vm({1, 3, 4, 1, 1}));
  ASSERT_EQ(loc.size(), 1u);
  EXPECT_EQ(loc[0], column(kMed, {1, 3, 4, 1, 1, 0, 10, 1, 3}));
}

}  // namespace
