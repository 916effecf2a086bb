// The LLDP-MIB module against a fake LLDP back end on the bus (1,7): the
// instance encodings of the local and remote tables, the remote walks with
// their time marks, the answer forms and the SET phases of the writable
// objects.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_lldp.h"

namespace {

using namespace swmib;
using swmib::lldpmib::RemoteEntry;

constexpr uint32_t kPorts = 26;

struct ManAddr {
  uint32_t subtype;
  std::vector<uint8_t> addr;
};
struct Neighbour {
  uint32_t stored = 1;  // time of storage
  std::string sys_name;
  std::vector<ManAddr> addrs;
  std::vector<uint32_t> unknown_types;
};

// An LLDP back end holding what the engine would: masks in the SNMP order
// (the conversion is the back end's), a port list, neighbours by port index.
struct FakeLldp {
  std::array<uint32_t, kPorts> admin{};
  std::array<uint8_t, kPorts> tlvs{};
  std::array<uint8_t, 4> man_ports{};
  uint32_t interval = 30, hold = 4, tx_delay = 2;
  uint32_t refuse_man_port = 99;  // port index whose man-addr bit the engine refuses
  std::vector<ManAddr> local_addrs;
  std::map<uint32_t, Neighbour> neighbours;
  std::vector<SnmpLldpRequest> seen;
  int sets = 0;

  static int handler(uint32_t, uint32_t, void* block, void* arg) {
    auto* self = static_cast<FakeLldp*>(arg);
    auto* req = static_cast<SnmpLldpRequest*>(block);
    self->seen.push_back(*req);
    req->result = self->answer(*req);
    return 0;
  }

  bool visible(const SnmpLldpRequest& r, const Neighbour& n) const {
    return r.time_mark == 0 || n.stored >= r.time_mark;
  }
  const Neighbour* entry(const SnmpLldpRequest& r) const {
    auto it = neighbours.find(r.port);
    if (it == neighbours.end() || r.remote != 0 || !visible(r, it->second)) return nullptr;
    return &it->second;
  }

  int answer(SnmpLldpRequest& r) {
    const bool set = r.set == 1;
    if (set) ++sets;
    const bool port_ok = r.port < kPorts;
    switch (r.code) {
      case 0:
        if (!port_ok) return -4;
        if (set) admin[r.port] = r.value; else r.value = admin[r.port];
        return 0;
      case 3:
      case 4: {
        if (!set) {
          r.value = r.code == 3 ? interval : hold;
          return 0;
        }
        const uint32_t i = r.code == 3 ? r.value : interval, h = r.code == 4 ? r.value : hold;
        if (i * h > 65535 || i / 4 < tx_delay) return -4;
        interval = i;
        hold = h;
        return 0;
      }
      case 6:
        if (set) return -4;  // written with the other timers only
        r.value = tx_delay;
        return 0;
      case kSnmpLldpTimersCode: {
        if (!set || r.group != 3) return -4;
        SnmpLldpTimers t{};
        std::memcpy(&t, r.data, sizeof t);
        if (t.interval * t.hold > 65535 || t.interval / 4 < t.tx_delay) return -4;
        interval = t.interval;
        hold = t.hold;
        tx_delay = t.tx_delay;
        return 0;
      }
      case 7:
        if (!port_ok) return -4;
        if (set) tlvs[r.port] = static_cast<uint8_t>(r.value) & 0xf0; else r.value = tlvs[r.port];
        return 0;
      case 8:
        if (set) {
          for (uint32_t p = 0; p < kPorts; ++p) {
            if (p == refuse_man_port) return -4;
            const uint8_t bit = 0x80 >> (p % 8);
            man_ports[p / 8] = (man_ports[p / 8] & ~bit) | (r.data[p / 8] & bit);
          }
        } else {
          std::memcpy(r.data, man_ports.data(), 4);
          r.value = 4;
        }
        return 0;
      case 22:
        std::memcpy(r.data, "\x00\x11\x22\x33\x44\x55\x66\x77", 8);
        r.value = 6;
        return 0;
      case 28:
        r.value = 0x28;
        return 0;
      case 30:
        r.value = static_cast<uint32_t>(local_addrs.size());
        return 0;
      case 31:
      case 32:
        if (r.sub >= local_addrs.size()) return -7;
        if (r.code == 32) {
          r.value = local_addrs[r.sub].subtype;
        } else {
          r.value = static_cast<uint32_t>(local_addrs[r.sub].addr.size());
          std::memcpy(r.data, local_addrs[r.sub].addr.data(), r.value);
        }
        return 0;
      case 33:
        if (r.sub >= local_addrs.size()) return -7;
        r.value = static_cast<uint32_t>(local_addrs[r.sub].addr.size());
        return 0;
      case 37: {
        int16_t k = 0;
        for (const auto& [p, n] : neighbours) {
          if (!visible(r, n)) continue;
          r.data[2 + 2 * k] = static_cast<uint8_t>(p);
          r.data[3 + 2 * k] = 0;
          ++k;
        }
        std::memcpy(r.data, &k, sizeof k);
        r.value = 0;
        return 0;
      }
      case 44: {
        const Neighbour* n = entry(r);
        if (n == nullptr) return -7;
        std::snprintf(reinterpret_cast<char*>(r.data), sizeof r.data, "%s", n->sys_name.c_str());
        return 0;
      }
      case 47:
      case 48:
      case 49: {
        const Neighbour* n = entry(r);
        if (n == nullptr) return -7;
        if (r.code == 47) {
          r.value = static_cast<uint32_t>(n->addrs.size());
          return 0;
        }
        if (r.sub >= n->addrs.size()) return -7;
        const ManAddr& a = n->addrs[r.sub];
        if (r.code == 48) {
          r.value = a.subtype;
        } else {
          r.value = static_cast<uint32_t>(a.addr.size());
          std::memcpy(r.data, a.addr.data(), a.addr.size());
        }
        return 0;
      }
      case 53:
      case 54: {
        const Neighbour* n = entry(r);
        if (n == nullptr) return -7;
        if (r.code == 53) {
          r.value = static_cast<uint32_t>(n->unknown_types.size());
          return 0;
        }
        if (r.sub >= n->unknown_types.size()) return -7;
        r.value = n->unknown_types[r.sub];
        return 0;
      }
      default:
        return -4;
    }
  }
};

int system_handler(uint32_t, uint32_t, void* block, void*) {
  auto* req = static_cast<SnmpSystemRequest*>(block);
  if (req->group == 1 && req->item == 11) req->value = kPorts;
  return 0;
}

class LldpMibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
    lldp_reset_time_marks();
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, system_handler, nullptr);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, FakeLldp::handler, &be);
    be.admin.fill(3);
    be.tlvs.fill(0xf0);
  }
  void TearDown() override {
    snmp_bus_reset();
    snmp_bus_reset_caches();
  }
  FakeLldp be;
};

std::vector<oid> lldp(std::initializer_list<oid> suffix) {
  std::vector<oid> v{1, 0, 8802, 1, 1, 2};
  v.insert(v.end(), suffix);
  return v;
}

using FindVar = u_char* (*)(struct variable*, oid*, size_t*, int, size_t*, WriteMethod**);

// One lookup as the agent makes it: the record's full name, the request's
// name in and the instance found out.
struct Lookup {
  u_char* value = nullptr;
  size_t len = 0;
  std::vector<oid> name;
  WriteMethod* write = nullptr;
};

Lookup find(FindVar fn, u_char magic, std::vector<oid> column, std::vector<oid> request, bool exact) {
  struct variable vp {};
  vp.magic = magic;
  vp.namelen = static_cast<u_char>(column.size());
  std::copy(column.begin(), column.end(), vp.name);
  oid name[MAX_OID_LEN] = {};
  std::copy(request.begin(), request.end(), name);
  size_t length = request.size();
  Lookup out;
  out.value = fn(&vp, name, &length, exact ? 1 : 0, &out.len, &out.write);
  out.name.assign(name, name + length);
  return out;
}

long as_long(const Lookup& l) {
  long v = 0;
  std::memcpy(&v, l.value, sizeof v);
  return v;
}

// ---- encodings ---------------------------------------------------------------------

TEST(LldpEncoding, InstancesOfTheRemoteAndManagementAddressTables) {
  const std::vector<oid> col = lldp({1, 4, 1, 1, 9});
  std::array<oid, MAX_OID_LEN> out{};
  size_t n = lldpmib::rem_instance(col, 0, RemoteEntry{2, 0}, out);
  EXPECT_EQ(std::vector<oid>(out.begin(), out.begin() + n), lldp({1, 4, 1, 1, 9, 0, 3, 1}));

  const std::vector<oid> loc = lldp({1, 3, 8, 1, 2});
  const uint8_t ip[] = {192, 168, 0, 1};
  n = lldpmib::man_addr_instance(loc, false, 0, {}, 1, ip, out);
  EXPECT_EQ(std::vector<oid>(out.begin(), out.begin() + n), lldp({1, 3, 8, 1, 2, 1, 192, 168, 0, 1}));

  const std::vector<oid> rem = lldp({1, 4, 2, 1, 3});
  n = lldpmib::man_addr_instance(rem, true, 7, RemoteEntry{25, 0}, 1, ip, out);
  EXPECT_EQ(std::vector<oid>(out.begin(), out.begin() + n), lldp({1, 4, 2, 1, 3, 7, 26, 1, 1, 192, 168, 0, 1}));

  // Too long for the space given: nothing.
  std::array<oid, 12> small{};
  EXPECT_EQ(lldpmib::man_addr_instance(rem, true, 7, RemoteEntry{25, 0}, 1, ip, small), 0u);
}

TEST(LldpEncoding, PortListAnswerIsCutToItsData) {
  struct Case {
    std::vector<uint8_t> data;
    std::vector<uint32_t> ports;
  };
  const Case cases[] = {
      {{2, 0, 2, 0, 5, 0}, {2, 5}},
      {{0, 0, 2, 0}, {}},
      {{0xff, 0xff, 2, 0}, {}},      // negative count
      {{9, 0, 1, 0, 3, 0}, {1, 3}},  // count beyond the data
      {{1}, {}},
  };
  for (const Case& c : cases) {
    std::array<RemoteEntry, 8> out{};
    const size_t n = lldpmib::parse_port_list(c.data, out);
    std::vector<uint32_t> ports;
    for (size_t i = 0; i < n; ++i) ports.push_back(out[i].port);
    EXPECT_EQ(ports, c.ports);
  }
}

TEST(LldpEncoding, ManagementAddressObjectIdentifiers) {
  struct Case {
    std::vector<uint8_t> octets;
    std::vector<oid> want;
  };
  auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
  const Case cases[] = {
      {text("1.3.6.1.2.1.2.2.1.1"), {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}},
      {{0x2b, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x01}, {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}},
      {{0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37}, {1, 3, 6, 1, 4, 1, 311}},
      {{}, {0, 0}},
      {text("1..3"), {0, 0}},
      {text("7"), {0, 0}},
      {text("1.3.99999999999"), {0, 0}},
      {{0x2b, 0x86}, {0, 0}},  // cut in the middle of a sub-identifier
      {{0x2b, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::array<oid, MAX_OID_LEN> out{};
    const size_t n = lldpmib::oid_from_octets(c.octets, out);
    EXPECT_EQ(std::vector<oid>(out.begin(), out.begin() + n), c.want);
  }
}

// ---- reads --------------------------------------------------------------------------

TEST_F(LldpMibTest, AnswerFormsOfTheLocalAndConfigurationObjects) {
  // A row number answers without a request; rows above the port count do not exist.
  Lookup l = find(var_lldpPortConfigTable, 200, lldp({1, 1, 6, 1, 1}), lldp({1, 1, 6, 1, 1, 5}), true);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(as_long(l), 5);
  EXPECT_TRUE(be.seen.empty());
  EXPECT_EQ(find(var_lldpPortConfigTable, 0, lldp({1, 1, 6, 1, 2}), lldp({1, 1, 6, 1, 2, 27}), true).value, nullptr);

  // BITS answer one octet; the chassis id its 6.
  be.tlvs[2] = 0xa0;
  l = find(var_lldpPortConfigTable, 7, lldp({1, 1, 6, 1, 4}), lldp({1, 1, 6, 1, 4, 3}), true);
  ASSERT_EQ(l.len, 1u);
  EXPECT_EQ(l.value[0], 0xa0);
  EXPECT_EQ(be.seen.back().port, 2u);
  EXPECT_EQ(l.write, write_lldpPortConfigTLVsTxEnable);
  l = find(var_lldpMIB, 28, lldp({1, 3, 5}), lldp({1, 3, 5, 0}), true);
  ASSERT_EQ(l.len, 1u);
  EXPECT_EQ(l.value[0], 0x28);
  l = find(var_lldpMIB, 22, lldp({1, 3, 2}), lldp({1, 3, 2, 0}), true);
  ASSERT_EQ(l.len, 6u);
  EXPECT_EQ(std::memcmp(l.value, "\x00\x11\x22\x33\x44\x55", 6), 0);

  // The management-address port list: only row 1, (26 + 7) / 8 octets.
  l = find(var_lldpConfigManAddrTable, 8, lldp({1, 1, 7, 1, 1}), lldp({1, 1, 7, 1, 1}), false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 1, 7, 1, 1, 1}));
  EXPECT_EQ(l.len, 4u);
  EXPECT_EQ(find(var_lldpConfigManAddrTable, 8, lldp({1, 1, 7, 1, 1}), lldp({1, 1, 7, 1, 1, 2}), true).value,
            nullptr);

  // A refused read answers none.
  EXPECT_EQ(find(var_lldpMIB, 27, lldp({1, 3, 3}), lldp({1, 3, 3, 0}), true).value, nullptr);
}

TEST_F(LldpMibTest, LocalManagementAddressesWalkInAscendingOrder) {
  be.local_addrs = {{1, {192, 168, 0, 1}}, {1, {10, 0, 0, 1}}};
  const std::vector<oid> col = lldp({1, 3, 8, 1, 1});
  Lookup l = find(var_lldpLocManAddrTable, 32, col, col, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 3, 8, 1, 1, 1, 10, 0, 0, 1}));
  EXPECT_EQ(as_long(l), 1);
  l = find(var_lldpLocManAddrTable, 32, col, l.name, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 3, 8, 1, 1, 1, 192, 168, 0, 1}));
  EXPECT_EQ(find(var_lldpLocManAddrTable, 32, col, l.name, false).value, nullptr);

  l = find(var_lldpLocManAddrTable, 31, lldp({1, 3, 8, 1, 2}), lldp({1, 3, 8, 1, 2, 1, 192, 168, 0, 1}), true);
  ASSERT_EQ(l.len, 4u);
  EXPECT_EQ(std::memcmp(l.value, "\xc0\xa8\x00\x01", 4), 0);
  EXPECT_EQ(be.seen.back().sub, 0u);
  EXPECT_EQ(find(var_lldpLocManAddrTable, 31, lldp({1, 3, 8, 1, 2}), lldp({1, 3, 8, 1, 2, 1, 192, 168, 0, 2}), true)
                .value,
            nullptr);
}

TEST_F(LldpMibTest, RemoteTableRowsAndTimeMarks) {
  const std::vector<oid> name_col = lldp({1, 4, 1, 1, 9});
  // No neighbour: a GETNEXT finds nothing.
  EXPECT_EQ(find(var_lldpRemTable, 44, name_col, name_col, false).value, nullptr);

  be.neighbours[2] = Neighbour{5, "peer-three", {}, {}};
  be.neighbours[7] = Neighbour{9, "peer-eight", {}, {}};
  Lookup l = find(var_lldpRemTable, 44, name_col, name_col, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 4, 1, 1, 9, 0, 3, 1}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(l.value), l.len), "peer-three");
  EXPECT_EQ(l.write, nullptr);
  l = find(var_lldpRemTable, 44, name_col, l.name, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 4, 1, 1, 9, 0, 8, 1}));
  EXPECT_EQ(find(var_lldpRemTable, 44, name_col, l.name, false).value, nullptr);

  // Index columns answer from the instance.
  l = find(var_lldpRemTable, 202, lldp({1, 4, 1, 1, 2}), lldp({1, 4, 1, 1, 2, 0, 3, 1}), true);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(as_long(l), 3);
  l = find(var_lldpRemTable, 203, lldp({1, 4, 1, 1, 3}), lldp({1, 4, 1, 1, 3, 0, 3, 1}), true);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(as_long(l), 1);

  // A time mark other than the table's, a remote index other than 1: no instance.
  EXPECT_EQ(find(var_lldpRemTable, 44, name_col, lldp({1, 4, 1, 1, 9, 5, 3, 1}), true).value, nullptr);
  EXPECT_EQ(find(var_lldpRemTable, 44, name_col, lldp({1, 4, 1, 1, 9, 0, 3, 2}), true).value, nullptr);
  EXPECT_EQ(find(var_lldpRemTable, 44, name_col, lldp({1, 4, 1, 1, 9, 0, 4, 1}), true).value, nullptr);

  // A neighbour that ages out leaves the table.
  be.neighbours.erase(2);
  l = find(var_lldpRemTable, 44, name_col, name_col, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 4, 1, 1, 9, 0, 8, 1}));
  for (const SnmpLldpRequest& r : be.seen) {
    EXPECT_EQ(r.group, 7u);
    EXPECT_EQ(r.set, 0u);
  }
}

TEST_F(LldpMibTest, RemoteManagementAddressesAndUnknownTlvs) {
  be.neighbours[2] = Neighbour{1, "a", {{1, {10, 0, 0, 9}}, {1, {10, 0, 0, 2}}}, {127, 9}};
  be.neighbours[4] = Neighbour{1, "b", {{6, {0, 1, 2, 3, 4, 5}}}, {}};
  const std::vector<oid> col = lldp({1, 4, 2, 1, 1});
  std::vector<std::vector<oid>> rows;
  std::vector<oid> at = col;
  for (int i = 0; i < 10; ++i) {
    Lookup l = find(var_lldpRemManAddrTable, 48, col, at, false);
    if (l.value == nullptr) break;
    rows.push_back(l.name);
    at = l.name;
  }
  const std::vector<std::vector<oid>> want = {
      lldp({1, 4, 2, 1, 1, 0, 3, 1, 1, 10, 0, 0, 2}),
      lldp({1, 4, 2, 1, 1, 0, 3, 1, 1, 10, 0, 0, 9}),
      lldp({1, 4, 2, 1, 1, 0, 5, 1, 6, 0, 1, 2, 3, 4, 5}),
  };
  EXPECT_EQ(rows, want);
  Lookup l = find(var_lldpRemManAddrTable, 49, lldp({1, 4, 2, 1, 2}), lldp({1, 4, 2, 1, 2, 0, 3, 1, 1, 10, 0, 0, 9}),
                  true);
  ASSERT_EQ(l.len, 4u);
  EXPECT_EQ(std::memcmp(l.value, "\x0a\x00\x00\x09", 4), 0);

  const std::vector<oid> tcol = lldp({1, 4, 3, 1, 1});
  l = find(var_lldpRemUnknownTLVTable, 54, tcol, tcol, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 4, 3, 1, 1, 0, 3, 1, 9}));
  l = find(var_lldpRemUnknownTLVTable, 54, tcol, l.name, false);
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(l.name, lldp({1, 4, 3, 1, 1, 0, 3, 1, 127}));
  EXPECT_EQ(as_long(l), 127);
  EXPECT_EQ(find(var_lldpRemUnknownTLVTable, 54, tcol, l.name, false).value, nullptr);

  const std::vector<oid> ocol = lldp({1, 4, 4, 1, 4});
  EXPECT_EQ(find(var_lldpRemOrgDefInfoTable, 213, ocol, ocol, false).value, nullptr);
}

// ---- writes -------------------------------------------------------------------------

using WriteFn = int (*)(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

int phase(WriteFn fn, int action, std::vector<oid> name, std::vector<u_char> value, u_char type) {
  return fn(action, value.data(), type, value.size(), nullptr, name.data(), name.size());
}
std::vector<u_char> integer(long v) {
  std::vector<u_char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST_F(LldpMibTest, ReserveChecksTypeLengthRangeAndInstance) {
  struct Case {
    WriteFn fn;
    std::vector<oid> name;
    std::vector<u_char> value;
    u_char type;
    int want;
  };
  const auto interval = lldp({1, 1, 1, 0});
  const auto admin3 = lldp({1, 1, 6, 1, 2, 3});
  const auto tlvs3 = lldp({1, 1, 6, 1, 4, 3});
  const auto ports = lldp({1, 1, 7, 1, 1, 1});
  const Case cases[] = {
      {write_lldpMessageTxInterval, interval, integer(5), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_lldpMessageTxInterval, interval, integer(32768), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_lldpMessageTxInterval, interval, integer(4), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpMessageTxInterval, interval, integer(32769), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpMessageTxInterval, interval, integer(-5), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpMessageTxInterval, interval, integer(30), ASN_UNSIGNED, SNMP_ERR_WRONGTYPE},
      {write_lldpMessageTxInterval, interval, {30}, ASN_INTEGER, SNMP_ERR_WRONGLENGTH},
      {write_lldpMessageTxInterval, lldp({1, 1, 1, 1}), integer(30), ASN_INTEGER, SNMP_ERR_NOCREATION},
      {write_lldpMessageTxHoldMultiplier, lldp({1, 1, 2, 0}), integer(11), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpReinitDelay, lldp({1, 1, 3, 0}), integer(0), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpTxDelay, lldp({1, 1, 4, 0}), integer(8193), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpNotificationInterval, lldp({1, 1, 5, 0}), integer(3601), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpPortConfigAdminStatus, admin3, integer(4), ASN_INTEGER, SNMP_ERR_NOERROR},
      {write_lldpPortConfigAdminStatus, admin3, integer(5), ASN_INTEGER, SNMP_ERR_WRONGVALUE},
      {write_lldpPortConfigAdminStatus, lldp({1, 1, 6, 1, 2, 27}), integer(1), ASN_INTEGER, SNMP_ERR_NOCREATION},
      {write_lldpPortConfigAdminStatus, lldp({1, 1, 6, 1, 2, 0}), integer(1), ASN_INTEGER, SNMP_ERR_NOCREATION},
      {write_lldpPortConfigNotificationEnable, lldp({1, 1, 6, 1, 3, 1}), integer(3), ASN_INTEGER,
       SNMP_ERR_WRONGVALUE},
      {write_lldpPortConfigTLVsTxEnable, tlvs3, {0xf0}, ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {write_lldpPortConfigTLVsTxEnable, tlvs3, {}, ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {write_lldpPortConfigTLVsTxEnable, tlvs3, {0xf0, 0}, ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_lldpPortConfigTLVsTxEnable, tlvs3, integer(1), ASN_INTEGER, SNMP_ERR_WRONGTYPE},
      {write_lldpConfigManAddrPortsTxEnable, ports, {0xff, 0xff, 0xff, 0xc0}, ASN_OCTET_STR, SNMP_ERR_NOERROR},
      {write_lldpConfigManAddrPortsTxEnable, ports, {0xff, 0xff, 0xff}, ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_lldpConfigManAddrPortsTxEnable, ports, {0, 0, 0, 0, 0}, ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_lldpConfigManAddrPortsTxEnable, ports, {}, ASN_OCTET_STR, SNMP_ERR_WRONGLENGTH},
      {write_lldpConfigManAddrPortsTxEnable, ports, std::vector<u_char>(2000, 0xff), ASN_OCTET_STR,
       SNMP_ERR_WRONGLENGTH},
      {write_lldpConfigManAddrPortsTxEnable, ports, integer(1), ASN_INTEGER, SNMP_ERR_WRONGTYPE},
      {write_lldpConfigManAddrPortsTxEnable, lldp({1, 1, 7, 1, 1, 2}), {0, 0, 0, 0}, ASN_OCTET_STR,
       SNMP_ERR_NOCREATION},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phase(c.fn, RESERVE1, c.name, c.value, c.type), c.want)
        << "instance " << c.name.back() << " type " << int(c.type) << " len " << c.value.size();
    phase(c.fn, FREE, c.name, c.value, c.type);  // the request ends
  }
  EXPECT_EQ(be.sets, 0) << "RESERVE1 changed something";
}

// The linked timers' relations are checked in RESERVE2 on the values the
// SET would leave (given or current, in whatever order the varbinds come):
// inconsistentValue, and nothing reaches the engine.
TEST_F(LldpMibTest, TimersThatBreakTheirRelationsAreInconsistent) {
  const auto interval = lldp({1, 1, 1, 0});
  const auto hold = lldp({1, 1, 2, 0});
  const auto delay = lldp({1, 1, 4, 0});
  struct Bind {
    WriteFn fn;
    std::vector<oid> name;
    long value;
  };
  struct Case {
    const char* what;
    std::vector<Bind> binds;
    int want;
  };
  // The engine holds interval 30, hold 4, txDelay 2.
  const Case cases[] = {
      {"interval x current hold over 65535", {{write_lldpMessageTxInterval, interval, 20000}},
       SNMP_ERR_INCONSISTENTVALUE},
      {"interval then hold", {{write_lldpMessageTxInterval, interval, 6554}, {write_lldpMessageTxHoldMultiplier, hold, 10}},
       SNMP_ERR_INCONSISTENTVALUE},
      {"hold then interval", {{write_lldpMessageTxHoldMultiplier, hold, 10}, {write_lldpMessageTxInterval, interval, 6554}},
       SNMP_ERR_INCONSISTENTVALUE},
      {"product 65530", {{write_lldpMessageTxHoldMultiplier, hold, 10}, {write_lldpMessageTxInterval, interval, 6553}},
       SNMP_ERR_NOERROR},
      {"txDelay over a quarter of the current interval", {{write_lldpTxDelay, delay, 8}}, SNMP_ERR_INCONSISTENTVALUE},
      {"interval below four current txDelays", {{write_lldpMessageTxInterval, interval, 7}}, SNMP_ERR_INCONSISTENTVALUE},
      {"txDelay then interval", {{write_lldpTxDelay, delay, 11}, {write_lldpMessageTxInterval, interval, 40}},
       SNMP_ERR_INCONSISTENTVALUE},
      {"interval then txDelay, a quarter", {{write_lldpMessageTxInterval, interval, 40}, {write_lldpTxDelay, delay, 10}},
       SNMP_ERR_NOERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Bind& b : c.binds) EXPECT_EQ(phase(b.fn, RESERVE1, b.name, integer(b.value), ASN_INTEGER), 0);
    for (const Bind& b : c.binds) EXPECT_EQ(phase(b.fn, RESERVE2, b.name, integer(b.value), ASN_INTEGER), c.want);
    for (const Bind& b : c.binds) phase(b.fn, FREE, b.name, integer(b.value), ASN_INTEGER);
  }
  EXPECT_EQ(be.sets, 0);
  EXPECT_EQ(be.interval, 30u);
  EXPECT_EQ(be.hold, 4u);
  EXPECT_EQ(be.tx_delay, 2u);

  // A consistent SET goes through its phases to the engine.
  for (int p : {RESERVE1, RESERVE2, ACTION, COMMIT, FREE}) {
    EXPECT_EQ(phase(write_lldpMessageTxInterval, p, interval, integer(40), ASN_INTEGER), 0);
    EXPECT_EQ(phase(write_lldpTxDelay, p, delay, integer(10), ASN_INTEGER), 0);
  }
  EXPECT_EQ(be.interval, 40u);
  EXPECT_EQ(be.tx_delay, 10u);
}

TEST_F(LldpMibTest, PerPortWritesTakeThePortFromTheName) {
  for (int p : {RESERVE1, RESERVE2, ACTION, COMMIT, FREE})
    EXPECT_EQ(phase(write_lldpPortConfigAdminStatus, p, lldp({1, 1, 6, 1, 2, 3}), integer(2), ASN_INTEGER), 0);
  const SnmpLldpRequest& r = be.seen.back();
  EXPECT_EQ(r.group, 1u);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.set, 1u);
  EXPECT_EQ(r.port, 2u);
  EXPECT_EQ(be.admin[2], 2u);
  EXPECT_EQ(lldp_pending_undo(), 0u);

  // Read-modify-write of the octet that a GET answered.
  be.tlvs[4] = 0x60;
  Lookup l = find(var_lldpPortConfigTable, 7, lldp({1, 1, 6, 1, 4}), lldp({1, 1, 6, 1, 4, 5}), true);
  ASSERT_EQ(l.len, 1u);
  std::vector<u_char> v{static_cast<u_char>(l.value[0] | 0x80)};
  for (int p : {RESERVE1, RESERVE2, ACTION, COMMIT, FREE})
    EXPECT_EQ(phase(write_lldpPortConfigTLVsTxEnable, p, lldp({1, 1, 6, 1, 4, 5}), v, ASN_OCTET_STR), 0);
  EXPECT_EQ(be.tlvs[4], 0xe0);
  EXPECT_EQ(be.seen.back().group, 3u);
  EXPECT_EQ(be.seen.back().value, 0xe0u);
}

TEST_F(LldpMibTest, FailedSetIsUndoneObjectByObject) {
  // The linked timers of one SET go to the engine together: a pair the
  // engine refuses is refused at the first of them and changes nothing.
  const auto interval = lldp({1, 1, 1, 0});
  const auto hold = lldp({1, 1, 2, 0});
  const auto delay = lldp({1, 1, 4, 0});
  EXPECT_EQ(phase(write_lldpMessageTxInterval, RESERVE1, interval, integer(10000), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpMessageTxHoldMultiplier, RESERVE1, hold, integer(10), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpMessageTxInterval, ACTION, interval, integer(10000), ASN_INTEGER), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(phase(write_lldpMessageTxHoldMultiplier, ACTION, hold, integer(10), ASN_INTEGER), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(phase(write_lldpMessageTxHoldMultiplier, UNDO, hold, integer(10), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpMessageTxInterval, UNDO, interval, integer(10000), ASN_INTEGER), 0);
  EXPECT_EQ(be.interval, 30u);
  EXPECT_EQ(be.hold, 4u);
  EXPECT_EQ(lldp_pending_undo(), 0u);
  // A pair each of which the engine would refuse against the other's
  // current value is taken; a later refusal puts all three back at once.
  EXPECT_EQ(phase(write_lldpTxDelay, RESERVE1, delay, integer(10), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpMessageTxInterval, RESERVE1, interval, integer(40), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpTxDelay, ACTION, delay, integer(10), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpMessageTxInterval, ACTION, interval, integer(40), ASN_INTEGER), 0);
  EXPECT_EQ(be.interval, 40u);
  EXPECT_EQ(be.tx_delay, 10u);
  EXPECT_EQ(phase(write_lldpTxDelay, UNDO, delay, integer(10), ASN_INTEGER), 0);
  EXPECT_EQ(phase(write_lldpMessageTxInterval, UNDO, interval, integer(40), ASN_INTEGER), 0);
  EXPECT_EQ(be.interval, 30u);
  EXPECT_EQ(be.hold, 4u);
  EXPECT_EQ(be.tx_delay, 2u);
  EXPECT_EQ(lldp_pending_undo(), 0u);

  // A port list that the engine refuses part way: the ports before the
  // refused one are put back.
  be.man_ports = {0x00, 0x00, 0x00, 0x00};
  be.refuse_man_port = 12;
  const auto ports = lldp({1, 1, 7, 1, 1, 1});
  const std::vector<u_char> all{0xff, 0xff, 0xff, 0xc0};
  EXPECT_EQ(phase(write_lldpConfigManAddrPortsTxEnable, RESERVE1, ports, all, ASN_OCTET_STR), 0);
  EXPECT_EQ(phase(write_lldpConfigManAddrPortsTxEnable, ACTION, ports, all, ASN_OCTET_STR), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(be.man_ports[0], 0xff);
  be.refuse_man_port = 99;
  EXPECT_EQ(phase(write_lldpConfigManAddrPortsTxEnable, UNDO, ports, all, ASN_OCTET_STR), 0);
  EXPECT_EQ(be.man_ports, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(be.seen.back().group, 3u);
  EXPECT_EQ(be.seen.back().code, 8u);
}

}  // namespace
