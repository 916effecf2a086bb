// The small MIB modules (EtherLike, address translation, probe
// configuration, entity, ifX, RADIUS client, 802.1X) against a fake system
// back end on the bus: the instance matching of every table shape, the
// answer forms, the SET checks in RESERVE1 and the change in ACTION with
// UNDO per object identifier and commitFailed for a refused change.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_at_egp.h"
#include "snmp/mibs/mib_entity_ifx.h"
#include "snmp/mibs/mib_etherlike.h"
#include "snmp/mibs/mib_radius_dot1x.h"
#include "snmp/mibs/mib_rmon2.h"

namespace {

using namespace swmib;

constexpr uint32_t kPorts = 26;

struct FakeBackend {
  std::array<uint32_t, kPorts + 1> pause{};     // pause mode 1..4
  std::array<uint32_t, kPorts + 1> linktrap{};  // 1 or 2
  uint32_t pause_ignored_port = 0;              // the kit keeps this port's mode
  uint32_t refuse_port = 0;                     // sets to this port fail
  std::string serial = "Serial num.";
  std::string file;
  std::string server = "0.0.0.0";
  uint32_t action = 1;
  uint32_t radius_auth = 2, radius_acct = 0;
  std::vector<SnmpSystemRequest> seen;

  static int handler(uint32_t, uint32_t, void* block, void* arg) {
    static_cast<FakeBackend*>(arg)->answer(*static_cast<SnmpSystemRequest*>(block));
    return 0;
  }
  void text(SnmpSystemRequest& req, const std::string& s) {
    std::snprintf(req.text, sizeof req.text, "%s", s.c_str());
    req.value = static_cast<uint32_t>(s.size());
  }
  void answer(SnmpSystemRequest& req) {
    seen.push_back(req);
    const bool set = req.op == SNMP_OP_SET;
    const uint32_t p = req.index;
    if (set && p != 0 && p == refuse_port) {
      req.error = 1;
      return;
    }
    switch (req.item) {
      case 11: req.value = kPorts; break;
      case 48: {
        const uint32_t chip[] = {1, 3, 6, 1, 4, 1, 4413, 0};
        std::memcpy(req.oid, chip, sizeof chip);
        req.value = sizeof chip;
        break;
      }
      case 54: req.value = 1000 + p; break;
      case 58: if (p != pause_ignored_port) pause[p] = req.value; break;
      case 59: req.value = pause[p]; break;
      case 63: std::memset(req.text, 0xff, 6); break;
      case 64: std::memset(req.text, 0xff, 4); break;
      case 103: req.value = 0xffffffffu; break;
      case 106: if (set) serial = req.text; else text(req, serial); break;
      case 107: text(req, "1.0.3"); break;
      case 109: if (set) file = req.text; else text(req, file); break;
      case 110: if (set) server = req.text; else text(req, server); break;
      case 111: if (set) action = req.value; else req.value = action; break;
      case 120: if (set) linktrap[p] = req.value; else req.value = linktrap[p]; break;
      case 122: {
        const uint8_t a[4] = {192, 0, 2, static_cast<uint8_t>(req.value)};  // row in the last octet
        std::memcpy(req.text, a, 4);
        break;
      }
      case 123: req.value = radius_auth; break;
      case 124: req.value = 1800 + req.value; break;
      case 127: req.value = radius_acct; break;
      case 129: text(req, p == 3 ? "" : "user" + std::to_string(p)); break;
      case 130: req.value = 6; break;
      default: break;
    }
  }
};

class Modules2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    be.pause.fill(1);
    be.linktrap.fill(1);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, FakeBackend::handler, &be);
  }
  void TearDown() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    EXPECT_EQ(etherlike_pending_undo(), 0u);
    EXPECT_EQ(rmon2_pending_undo(), 0u);
    EXPECT_EQ(entity_ifx_pending_undo(), 0u);
  }
  FakeBackend be;
};

using Var = u_char* (*)(struct variable*, oid*, size_t*, int, size_t*, WriteMethod**);
using Write = int (*)(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

// A registered record: the base and the record's own name, as the library
// hands it to the handler (vp->name holds the full name).
struct variable record(std::vector<oid> full, u_char magic, u_char type) {
  struct variable v {};
  v.magic = magic;
  v.type = type;
  v.namelen = static_cast<u_char>(full.size());
  for (size_t i = 0; i < full.size(); ++i) v.name[i] = full[i];
  return v;
}

struct Answer {
  bool found = false;
  std::vector<oid> name;
  std::vector<u_char> value;
  WriteMethod* write = nullptr;
  long as_long() const {
    long v = 0;
    std::memcpy(&v, value.data(), std::min(value.size(), sizeof v));
    return v;
  }
  std::string as_text() const { return std::string(value.begin(), value.end()); }
};

Answer ask(Var var, struct variable v, std::vector<oid> name, bool exact) {
  oid buf[MAX_OID_LEN] = {};
  std::copy(name.begin(), name.end(), buf);
  size_t len = name.size();
  size_t var_len = 0;
  WriteMethod* wm = nullptr;
  u_char* p = var(&v, buf, &len, exact ? 1 : 0, &var_len, &wm);
  Answer a;
  if (p == nullptr) return a;
  a.found = true;
  a.name.assign(buf, buf + len);
  a.value.assign(p, p + var_len);
  a.write = wm;
  return a;
}

std::vector<oid> cat(std::vector<oid> a, std::vector<oid> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Walks one column with get-next from its name; the instances found.
std::vector<std::vector<oid>> walk(Var var, struct variable v) {
  std::vector<oid> column(v.name, v.name + v.namelen);
  std::vector<std::vector<oid>> out;
  std::vector<oid> at = column;
  for (int guard = 0; guard < 100; ++guard) {
    Answer a = ask(var, v, at, false);
    if (!a.found) break;
    EXPECT_GT(snmp_oid_compare(a.name.data(), a.name.size(), at.data(), at.size()), 0);
    out.emplace_back(a.name.begin() + static_cast<long>(column.size()), a.name.end());
    at = a.name;
  }
  return out;
}

std::vector<u_char> long_bytes(long v) {
  std::vector<u_char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
std::vector<u_char> bytes(const std::string& s) { return std::vector<u_char>(s.begin(), s.end()); }

int phase(Write w, int action, std::vector<oid> name, std::vector<u_char> value, u_char type) {
  return w(action, value.empty() ? nullptr : value.data(), type, value.size(), nullptr, name.data(), name.size());
}

// A whole SET of several varbinds as the library runs it: RESERVE1 and
// RESERVE2 of all, ACTION of all (stopping at the first failure), then UNDO
// of those that ran or COMMIT of all, then FREE. The first error.
struct Vb {
  Write w;
  std::vector<oid> name;
  std::vector<u_char> value;
  u_char type;
};
int set(const std::vector<Vb>& vbs) {
  for (const auto& vb : vbs) {
    const int e = phase(vb.w, RESERVE1, vb.name, vb.value, vb.type);
    if (e != SNMP_ERR_NOERROR) {
      for (const auto& f : vbs) phase(f.w, FREE, f.name, f.value, f.type);
      return e;
    }
  }
  for (const auto& vb : vbs) phase(vb.w, RESERVE2, vb.name, vb.value, vb.type);
  size_t ran = 0;
  int err = SNMP_ERR_NOERROR;
  for (; ran < vbs.size() && err == SNMP_ERR_NOERROR; ++ran)
    err = phase(vbs[ran].w, ACTION, vbs[ran].name, vbs[ran].value, vbs[ran].type);
  if (err != SNMP_ERR_NOERROR) {
    for (size_t i = 0; i < ran; ++i) phase(vbs[i].w, UNDO, vbs[i].name, vbs[i].value, vbs[i].type);
  } else {
    for (const auto& vb : vbs) {
      const int e = phase(vb.w, COMMIT, vb.name, vb.value, vb.type);
      if (err == SNMP_ERR_NOERROR) err = e;
    }
  }
  for (const auto& vb : vbs) phase(vb.w, FREE, vb.name, vb.value, vb.type);
  return err;
}

const std::vector<oid> kDot3 = {1, 3, 6, 1, 2, 1, 10, 7};
const std::vector<oid> kAt = {1, 3, 6, 1, 2, 1, 3, 1, 1};
const std::vector<oid> kProbe = {1, 3, 6, 1, 2, 1, 16, 19};
const std::vector<oid> kEntity = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1};
const std::vector<oid> kIfx = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1};
const std::vector<oid> kRadAuth = {1, 3, 6, 1, 2, 1, 67, 1, 2, 1, 1, 3, 1};
const std::vector<oid> kRadAcc = {1, 3, 6, 1, 2, 1, 67, 2, 2, 1, 1, 3, 1};
const std::vector<oid> kDot1x = {1, 0, 8802, 1, 1, 1, 1, 2, 4, 1};

std::vector<std::vector<oid>> ports(std::vector<oid> tail = {}) {
  std::vector<std::vector<oid>> out;
  for (oid p = 1; p <= kPorts; ++p) out.push_back(cat({p}, tail));
  return out;
}

TEST_F(Modules2Test, EveryTableShapeWalksInOrderAndMatchesOnlyItsInstances) {
  // Port-indexed columns: 1..N.
  EXPECT_EQ(walk(var_dot3StatsEntry, record(cat(kDot3, {2, 1, 2}), 35, ASN_COUNTER)), ports());
  EXPECT_EQ(walk(var_ifXTable, record(cat(kIfx, {14}), 120, ASN_INTEGER)), ports());
  EXPECT_EQ(walk(var_dot1xAuthSessionStatsTable, record(cat(kDot1x, {9}), 129, ASN_OCTET_STR)), ports());
  // dot3CollTable: <port>.1.
  const auto coll = record(cat(kDot3, {5, 1, 3}), 54, ASN_COUNTER);
  EXPECT_EQ(walk(var_dot3CollEntry, coll), ports({1}));
  EXPECT_EQ(ask(var_dot3CollEntry, coll, cat(kDot3, {5, 1, 3, 4, 1}), true).as_long(), 1004);
  for (auto bad : {std::vector<oid>{4}, {4, 2}, {4, 1, 0}, {27, 1}, {0, 1}})
    EXPECT_FALSE(ask(var_dot3CollEntry, coll, cat(cat(kDot3, {5, 1, 3}), bad), true).found);
  // atTable: five fixed rows <i>.10.10.10.10.
  const auto at = record(cat(kAt, {1}), 1, ASN_INTEGER);
  std::vector<std::vector<oid>> at_rows;
  for (oid i = 1; i <= 5; ++i) at_rows.push_back({i, 10, 10, 10, 10});
  EXPECT_EQ(walk(var_atEntry, at), at_rows);
  EXPECT_EQ(ask(var_atEntry, at, cat(kAt, {1, 3, 10, 10, 10, 10}), true).as_long(), 3);
  EXPECT_FALSE(ask(var_atEntry, at, cat(kAt, {1, 3, 10, 10, 10}), true).found);
  EXPECT_EQ(ask(var_atEntry, at, cat(kAt, {1, 2, 10, 10, 10, 10, 0}), false).name, cat(kAt, {1, 3, 10, 10, 10, 10}));
  // RADIUS: rows 1..count, none at all with a count of 0.
  EXPECT_EQ(walk(var_radiusAuthServerTable, record(cat(kRadAuth, {2}), 122, ASN_IPADDRESS)),
            (std::vector<std::vector<oid>>{{1}, {2}}));
  EXPECT_TRUE(walk(var_radiusAccServerTable, record(cat(kRadAcc, {1}), 1, ASN_INTEGER)).empty());
  // Scalars: instance 0 only.
  const auto cls = record(cat(kEntity, {5}), 102, ASN_INTEGER);
  EXPECT_TRUE(ask(var_entPhysicalTable, cls, cat(kEntity, {5, 0}), true).found);
  EXPECT_FALSE(ask(var_entPhysicalTable, cls, cat(kEntity, {5, 1}), true).found);
  const auto rev = record(cat(kProbe, {2}), 107, ASN_OCTET_STR);
  EXPECT_EQ(ask(var_probeConfig, rev, kProbe, false).name, cat(kProbe, {2, 0}));
  EXPECT_FALSE(ask(var_probeConfig, rev, cat(kProbe, {2, 0}), false).found);
  EXPECT_FALSE(ask(var_probeConfig, rev, cat(kProbe, {2, 1}), true).found);
  // Tables without rows.
  EXPECT_FALSE(ask(var_trapDestEntry, record(cat(kProbe, {13, 1, 2}), 114, ASN_OCTET_STR), kProbe, false).found);
  EXPECT_FALSE(ask(var_egpNeighEntry, record({1, 3, 6, 1, 2, 1, 8, 5, 1, 1}, 10, ASN_INTEGER), {1, 3}, false).found);
}

TEST_F(Modules2Test, AnswerForms) {
  const Answer chip = ask(var_dot3StatsEntry, record(cat(kDot3, {2, 1, 17}), 48, ASN_OBJECT_ID),
                          cat(kDot3, {2, 1, 17, 2}), true);
  ASSERT_EQ(chip.value.size(), 8 * sizeof(oid));
  std::vector<oid> chip_oid(8);
  std::memcpy(chip_oid.data(), chip.value.data(), chip.value.size());
  EXPECT_EQ(chip_oid, (std::vector<oid>{1, 3, 6, 1, 4, 1, 4413, 0}));

  EXPECT_EQ(ask(var_entPhysicalTable, record(cat(kEntity, {6}), 103, ASN_INTEGER), cat(kEntity, {6, 0}), true)
                .as_long(),
            -1);
  // entPhysicalVendorType is an AutonomousType: zeroDotZero, not a text.
  const Answer vendor =
      ask(var_entPhysicalTable, record(cat(kEntity, {3}), 100, ASN_OBJECT_ID), cat(kEntity, {3, 0}), true);
  ASSERT_EQ(vendor.value.size(), 2 * sizeof(oid));
  std::vector<oid> vendor_oid(2, 1);
  std::memcpy(vendor_oid.data(), vendor.value.data(), vendor.value.size());
  EXPECT_EQ(vendor_oid, (std::vector<oid>{0, 0}));
  const Answer addr = ask(var_radiusAuthServerTable, record(cat(kRadAuth, {2}), 122, ASN_IPADDRESS),
                          cat(kRadAuth, {2, 2}), true);
  EXPECT_EQ(addr.value, (std::vector<u_char>{192, 0, 2, 2}));
  EXPECT_EQ(ask(var_radiusAuthServerTable, record(cat(kRadAuth, {3}), 124, ASN_INTEGER), cat(kRadAuth, {3, 1}), true)
                .as_long(),
            1801);
  EXPECT_EQ(ask(var_radiusAuthServerTable, record(cat(kRadAuth, {1}), 1, ASN_INTEGER), cat(kRadAuth, {1, 2}), true)
                .as_long(),
            2);
  const auto user = record(cat(kDot1x, {9}), 129, ASN_OCTET_STR);
  EXPECT_EQ(ask(var_dot1xAuthSessionStatsTable, user, cat(kDot1x, {9, 5}), true).as_text(), "user5");
  EXPECT_EQ(ask(var_dot1xAuthSessionStatsTable, user, cat(kDot1x, {9, 3}), true).as_text(), "");

  be.server = "192.0.2.77";
  EXPECT_EQ(ask(var_probeConfig, record(cat(kProbe, {7}), 110, ASN_IPADDRESS), cat(kProbe, {7, 0}), true).value,
            (std::vector<u_char>{192, 0, 2, 77}));
  be.server = "no address";
  EXPECT_EQ(ask(var_probeConfig, record(cat(kProbe, {7}), 110, ASN_IPADDRESS), cat(kProbe, {7, 0}), true).value,
            (std::vector<u_char>{0, 0, 0, 0}));
  EXPECT_EQ(ask(var_probeConfig, record(cat(kProbe, {2}), 107, ASN_OCTET_STR), cat(kProbe, {2, 0}), true).as_text(),
            "1.0.3");
  // Writable objects carry their write method; read-only ones none.
  EXPECT_NE(ask(var_probeConfig, record(cat(kProbe, {6}), 109, ASN_OCTET_STR), cat(kProbe, {6, 0}), true).write,
            nullptr);
  EXPECT_EQ(ask(var_probeConfig, record(cat(kProbe, {9}), 112, ASN_INTEGER), cat(kProbe, {9, 0}), true).write,
            nullptr);
}

TEST_F(Modules2Test, Reserve1RefusesBadWritesWithTheirError) {
  struct Case {
    Write w;
    std::vector<oid> name;
    std::vector<u_char> value;
    u_char type;
    int want;
  };
  const auto pause3 = cat(kDot3, {10, 1, 1, 3});
  const auto trap5 = cat(kIfx, {14, 5});
  const auto serial = cat(kEntity, {11, 0});
  const std::vector<Case> cases = {
      {write_dot3PauseAdminMode, pause3, long_bytes(4), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_dot3PauseAdminMode, pause3, long_bytes(5), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      // One direction alone is a mode the switch cannot keep.
      {write_dot3PauseAdminMode, pause3, long_bytes(2), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_dot3PauseAdminMode, pause3, long_bytes(3), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_dot3PauseAdminMode, pause3, long_bytes(0), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_dot3PauseAdminMode, pause3, bytes("4"), ASN_OCTET_STR, SNMP_ERR_WRONGTYPE},
      {write_dot3PauseAdminMode, pause3, {4, 0, 0, 0}, ASN_INTEGER, SNMP_ERR_WRONGLENGTH},
      {write_dot3PauseAdminMode, cat(kDot3, {10, 1, 1, 27}), long_bytes(2), ASN_INTEGER, SNMP_ERR_NOTWRITABLE},
      {write_dot3PauseAdminMode, cat(kDot3, {10, 1, 1, 3, 0}), long_bytes(2), ASN_INTEGER, SNMP_ERR_NOTWRITABLE},
      {write_ifLinkUpDownTrapEnable, trap5, long_bytes(2), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_ifLinkUpDownTrapEnable, trap5, long_bytes(3), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_ifLinkUpDownTrapEnable, trap5, long_bytes(1), ASN_COUNTER, SNMP_ERR_WRONGTYPE},
      {write_ifLinkUpDownTrapEnable, cat(kIfx, {14, 0}), long_bytes(1), ASN_INTEGER, SNMP_ERR_NOTWRITABLE},
      // The serial number and the download columns take only what they read.
      {write_entPhysicalSerialNum, serial, bytes("Serial num."), ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {write_entPhysicalSerialNum, serial, bytes(std::string(32, 'S')), ASN_OCTET_STR, SNMP_ERR_INCONSISTENTVALUE},
      {write_entPhysicalSerialNum, serial, bytes(std::string(33, 'S')), ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_entPhysicalSerialNum, serial, {'A', 0, 'B'}, ASN_OCTET_STR, SNMP_ERR_WRONGVALUE},
      {write_entPhysicalSerialNum, serial, long_bytes(7), ASN_INTEGER, SNMP_ERR_WRONGTYPE},
      {write_entPhysicalSerialNum, cat(kEntity, {11, 1}), bytes("x"), ASN_OCTET_STR, SNMP_ERR_NOTWRITABLE},
      {write_probeConfig, cat(kProbe, {5, 0}), long_bytes(3), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_probeConfig, cat(kProbe, {5, 0}), long_bytes(4), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_probeConfig, cat(kProbe, {6, 0}), bytes(std::string(127, 'f')), ASN_OCTET_STR,
       SNMP_ERR_INCONSISTENTVALUE},
      {write_probeConfig, cat(kProbe, {6, 0}), bytes(std::string(128, 'f')), ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_probeConfig, cat(kProbe, {6, 0}), bytes("a\nb"), ASN_OCTET_STR, SNMP_ERR_WRONGVALUE},
      {write_probeConfig, cat(kProbe, {6, 0}), {}, ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {write_probeConfig, cat(kProbe, {7, 0}), {192, 0, 2, 1}, ASN_IPADDRESS, SNMP_ERR_INCONSISTENTVALUE},
      {write_probeConfig, cat(kProbe, {7, 0}), {0, 0, 0, 0}, ASN_IPADDRESS, SNMP_ERR_NOERROR},
      {write_probeConfig, cat(kProbe, {7, 0}), {192, 0, 2}, ASN_IPADDRESS, SNMP_ERR_WRONGLENGTH},
      {write_probeConfig, cat(kProbe, {7, 0}), bytes("192.0.2.1"), ASN_OCTET_STR, SNMP_ERR_WRONGTYPE},
      {write_probeConfig, cat(kProbe, {8, 0}), long_bytes(0), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_probeConfig, cat(kProbe, {8, 0}), long_bytes(2), ASN_INTEGER, SNMP_ERR_INCONSISTENTVALUE},
      {write_probeConfig, cat(kProbe, {8, 0}), long_bytes(1), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_probeConfig, cat(kProbe, {8, 1}), long_bytes(1), ASN_INTEGER, SNMP_ERR_NOTWRITABLE},
      {write_probeConfig, cat(kProbe, {9, 0}), long_bytes(1), ASN_INTEGER, SNMP_ERR_NOTWRITABLE},
      {write_atPhysAddress, cat(kAt, {2, 1, 10, 10, 10, 10}), {0, 1, 2, 3, 4, 5}, ASN_OCTET_STR, SNMP_ERR_NOTWRITABLE},
      {write_atPhysAddress, cat(kAt, {2, 1, 10, 10, 10, 10}), {0}, ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_atNetAddress, cat(kAt, {3, 1, 10, 10, 10, 10}), long_bytes(5), ASN_COUNTER, SNMP_ERR_WRONGTYPE},
      {write_atIfIndex, cat(kAt, {1, 1, 10, 10, 10, 10}), long_bytes(2), ASN_INTEGER, SNMP_ERR_NOTWRITABLE},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(phase(c.w, RESERVE1, c.name, c.value, c.type), c.want) << "case " << i;
    phase(c.w, FREE, c.name, c.value, c.type);
  }
  // Nothing reached the back end as a set.
  for (const auto& r : be.seen) EXPECT_NE(r.op, SNMP_OP_SET) << r.item;
}

TEST_F(Modules2Test, WritesApplyPerInstanceAndUndoTogetherWhenOneIsRefused) {
  const auto pause = [](oid p) { return cat(kDot3, {10, 1, 1, p}); };
  const auto trap = [](oid p) { return cat(kIfx, {14, p}); };
  // Good: every varbind takes its own port from its name.
  ASSERT_EQ(set({{write_dot3PauseAdminMode, pause(3), long_bytes(4), ASN_INTEGER},
                 {write_dot3PauseAdminMode, pause(7), long_bytes(1), ASN_INTEGER},
                 {write_ifLinkUpDownTrapEnable, trap(5), long_bytes(2), ASN_INTEGER},
                 {write_entPhysicalSerialNum, cat(kEntity, {11, 0}), bytes("Serial num."), ASN_OCTET_STR},
                 {write_probeConfig, cat(kProbe, {7, 0}), {0, 0, 0, 0}, ASN_IPADDRESS}}),
            SNMP_ERR_NOERROR);
  EXPECT_EQ(be.pause[3], 4u);
  EXPECT_EQ(be.pause[7], 1u);
  EXPECT_EQ(be.linktrap[5], 2u);
  EXPECT_EQ(be.linktrap[6], 1u);
  // What they read is no change.
  for (const auto& r : be.seen) EXPECT_FALSE(r.op == SNMP_OP_SET && (r.item == 106 || r.item == 110)) << r.item;

  // A refused change in the middle: commitFailed, and what ran before it is
  // put back.
  be.refuse_port = 9;
  EXPECT_EQ(set({{write_ifLinkUpDownTrapEnable, trap(5), long_bytes(1), ASN_INTEGER},
                 {write_dot3PauseAdminMode, pause(3), long_bytes(1), ASN_INTEGER},
                 {write_ifLinkUpDownTrapEnable, trap(9), long_bytes(2), ASN_INTEGER}}),
            SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(be.linktrap[5], 2u);
  EXPECT_EQ(be.pause[3], 4u);

  // A port that does not take the pause mode is a failure, not a success.
  be.refuse_port = 0;
  be.pause_ignored_port = 11;
  EXPECT_EQ(set({{write_dot3PauseAdminMode, pause(11), long_bytes(4), ASN_INTEGER}}), SNMP_ERR_COMMITFAILED);

  // The reset control acts only in COMMIT, after every other varbind.
  be.seen.clear();
  ASSERT_EQ(set({{write_probeConfig, cat(kProbe, {5, 0}), long_bytes(1), ASN_INTEGER},
                 {write_dot3PauseAdminMode, pause(3), long_bytes(5), ASN_INTEGER}}),
            SNMP_ERR_WRONGVALUE);
  for (const auto& r : be.seen) EXPECT_FALSE(r.op == SNMP_OP_SET && r.item == 108);
  ASSERT_EQ(set({{write_probeConfig, cat(kProbe, {5, 0}), long_bytes(1), ASN_INTEGER}}), SNMP_ERR_NOERROR);
  EXPECT_EQ(be.seen.back().item, 108u);
  EXPECT_EQ(be.seen.back().op, SNMP_OP_SET);
}

TEST(Modules2ProbeServer, TextAndOctets) {
  uint8_t o[4];
  EXPECT_TRUE(probe_server_octets("10.1.2.3", o));
  EXPECT_EQ(std::vector<uint8_t>(o, o + 4), (std::vector<uint8_t>{10, 1, 2, 3}));
  for (const char* bad : std::initializer_list<const char*>{"", "0.0.0", "1.2.3.4.5", "256.1.1.1", "host", nullptr}) {
    EXPECT_FALSE(probe_server_octets(bad, o)) << (bad ? bad : "null");
    EXPECT_EQ(std::vector<uint8_t>(o, o + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  char text[16];
  const uint8_t in[4] = {255, 0, 2, 254};
  probe_server_text(in, text, sizeof text);
  EXPECT_STREQ(text, "255.0.2.254");
}

}  // namespace
