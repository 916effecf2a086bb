// The static table's write method over the SET phases against a fake
// address-table back end on (1,7): the pending row of one instance across
// several varbinds, the refusals of a second instance and of bad instances,
// and the row being freed whatever the outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock/clock.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_bridge.h"
#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_static.h"

namespace {

using swmib::write_dot1dStaticTable;

// The static module (id 5) with one permanent entry 02:00:00:00:00:01 on
// port 3, VLAN 7, and a learned one 02:00:00:00:00:02 on port 4, VLAN 1;
// every entry write is recorded and may be refused, and so is every
// address put back.
struct FakeBackend {
  std::vector<Dot1dStaticEntryRecord> writes;
  std::vector<SnmpAddressImage> put_back;
  bool refuse = false;

  static int handler(uint32_t, uint32_t, void* block, void* arg) {
    auto* req = static_cast<SnmpBridgeRequest*>(block);
    auto* self = static_cast<FakeBackend*>(arg);
    req->status = 0;
    if (req->module != 5) return 0;
    switch (req->code) {
      case 25:
      case 30:
        req->value = 2;
        break;
      case 31:
        if (req->index == 0) {
          req->args.st = Dot1dStaticEntryRecord{3, {2, 0, 0, 0, 0, 1}, 7, 3};
        } else if (req->index == 1) {
          req->args.st = Dot1dStaticEntryRecord{4, {2, 0, 0, 0, 0, 2}, 1, 5};
        } else {
          req->status = 1;
        }
        break;
      case 32:
        if (req->op != SNMP_OP_SET) break;
        self->writes.push_back(req->args.st);
        if (req->value != req->args.st.status) req->status = 1;
        if (self->refuse) req->status = 1;
        break;
      case kBridgeAddressImage: {
        SnmpAddressImage img;
        std::memcpy(img.chip.mac, req->args.st.mac, 6);
        img.chip.vid = req->args.st.vid;
        const bool known = req->args.st.mac[5] == 1 && req->args.st.vid == 7;
        const bool learned = req->args.st.mac[5] == 2 && req->args.st.vid == 1;
        img.present = known || learned ? 1 : 0;
        img.in_table = known ? 1 : 0;
        std::memcpy(req->data, &img, sizeof img);
        req->value = sizeof img;
        break;
      }
      case kBridgeAddressPutBack: {
        SnmpAddressImage img;
        std::memcpy(&img, req->data, sizeof img);
        self->put_back.push_back(img);
        break;
      }
      default:
        break;
    }
    return 0;
  }
};

// A long or octets as the library hands them over.
struct Value {
  std::vector<u_char> bytes;
  u_char type;
  static Value integer(long v) {
    Value x{std::vector<u_char>(sizeof v), ASN_INTEGER};
    std::memcpy(x.bytes.data(), &v, sizeof v);
    return x;
  }
  static Value octets(std::vector<u_char> b) { return Value{std::move(b), ASN_OCTET_STR}; }
};

std::vector<oid> name(oid column, std::vector<oid> mac, oid port) {
  std::vector<oid> n = {1, 3, 6, 1, 2, 1, 17, 5, 1, 1, column};
  n.insert(n.end(), mac.begin(), mac.end());
  n.push_back(port);
  return n;
}

struct Varbind {
  std::vector<oid> name;
  Value value;
};

// Runs the phases of one SET as the agent does: every varbind through a
// phase before the next phase. The first error and its phase.
struct Outcome {
  int phase = -1;
  int error = SNMP_ERR_NOERROR;
};
Outcome run_set(std::vector<Varbind>& vbs) {
  auto phase = [&](int action) {
    int err = SNMP_ERR_NOERROR;
    for (Varbind& vb : vbs) {
      const int rc = write_dot1dStaticTable(action, vb.value.bytes.data(), vb.value.type, vb.value.bytes.size(),
                                            nullptr, vb.name.data(), vb.name.size());
      if (err == SNMP_ERR_NOERROR) err = rc;
    }
    return err;
  };
  for (int action : {RESERVE1, RESERVE2, ACTION}) {
    if (const int err = phase(action); err != SNMP_ERR_NOERROR) {
      phase(action == ACTION ? UNDO : FREE);
      return {action, err};
    }
  }
  if (const int err = phase(COMMIT); err != SNMP_ERR_NOERROR) {
    phase(UNDO);
    return {COMMIT, err};
  }
  return {};
}

class StaticWrite : public testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    snmp_bus_reset();
    snmp_bus_reset_caches();
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, port_count, nullptr);
    snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, FakeBackend::handler, &back);
    swmib::init_dot1dStatic();
  }
  void TearDown() override {
    write_dot1dStaticTable(FREE, nullptr, 0, 0, nullptr, nullptr, 0);
    snmp_bus_reset();
    snmp_bus_reset_caches();
    clk_manual_enable(false);
  }
  static int port_count(uint32_t, uint32_t, void* block, void*) {
    auto* req = static_cast<SnmpSystemRequest*>(block);
    if (req->group == 1 && req->item == 11) req->value = 26;
    return 0;
  }
  FakeBackend back;
  const std::vector<oid> known = {2, 0, 0, 0, 0, 1};
  const std::vector<oid> fresh = {2, 0, 0, 0, 0, 0x42};
};

TEST_F(StaticWrite, ColumnsOfOneInstanceMakeOneEntryWrite) {
  // A new address: VLAN 1 and the port of its instance, which the index
  // columns may name but not change.
  std::vector<Varbind> set = {{name(3, fresh, 4), Value::octets({0xff, 0xff, 0xff, 0xc0})},
                              {name(2, fresh, 4), Value::integer(4)},
                              {name(1, fresh, 4), Value::octets({2, 0, 0, 0, 0, 0x42})},
                              {name(4, fresh, 4), Value::integer(3)}};
  const Outcome out = run_set(set);
  EXPECT_EQ(out.error, SNMP_ERR_NOERROR);
  ASSERT_EQ(back.writes.size(), 1u);
  EXPECT_EQ(back.writes[0].port, 4u);
  EXPECT_EQ(back.writes[0].vid, 1);
  EXPECT_EQ(back.writes[0].status, 3u);
  EXPECT_EQ(back.writes[0].mac[5], 0x42);
  EXPECT_FALSE(swmib::dot1d_static_row_pending());

  // An existing entry keeps its VLAN; invalid deletes it.
  std::vector<Varbind> del = {{name(4, known, 3), Value::integer(2)}};
  EXPECT_EQ(run_set(del).error, SNMP_ERR_NOERROR);
  ASSERT_EQ(back.writes.size(), 2u);
  EXPECT_EQ(back.writes[1].vid, 7);
  EXPECT_EQ(back.writes[1].status, 2u);
}

TEST_F(StaticWrite, RefusalsChangeNothingAndFreeTheRow) {
  struct Case {
    std::vector<Varbind> set;
    int phase;
    int error;
  };
  std::vector<Case> cases = {
      {{{name(4, fresh, 3), Value::integer(3)}, {name(4, known, 3), Value::integer(3)}},
       RESERVE1,
       SNMP_ERR_INCONSISTENTNAME},
      {{{name(4, fresh, 27), Value::integer(3)}}, RESERVE1, SNMP_ERR_NOCREATION},
      {{{name(4, {2, 0, 0, 0, 0, 256}, 3), Value::integer(3)}}, RESERVE1, SNMP_ERR_NOCREATION},
      {{{name(1, fresh, 3), Value::octets({2, 0, 0, 0, 0})}}, RESERVE1, SNMP_ERR_WRONGLENGTH},
      {{{name(1, fresh, 3), Value::integer(3)}}, RESERVE1, SNMP_ERR_WRONGTYPE},
      {{{name(2, fresh, 3), Value::integer(0)}}, RESERVE1, SNMP_ERR_WRONGVALUE},
      {{{name(3, fresh, 3), Value::octets({0xff, 0x00, 0xff, 0xc0})}}, RESERVE1, SNMP_ERR_WRONGVALUE},
      // What the switch could not keep as it was given: a port it does not
      // have, other(1), an address or receive port other than the instance's.
      {{{name(3, fresh, 3), Value::octets({0xff, 0xff, 0xff, 0xc1})}}, RESERVE1, SNMP_ERR_WRONGVALUE},
      {{{name(4, fresh, 3), Value::integer(1)}}, RESERVE1, SNMP_ERR_WRONGVALUE},
      {{{name(4, known, 3), Value::integer(4)}}, RESERVE1, SNMP_ERR_WRONGVALUE},
      {{{name(4, known, 3), Value::integer(5)}}, RESERVE1, SNMP_ERR_WRONGVALUE},
      {{{name(1, fresh, 3), Value::octets({2, 0, 0, 0, 0, 0x43})}}, RESERVE1, SNMP_ERR_INCONSISTENTVALUE},
      {{{name(2, fresh, 3), Value::integer(9)}}, RESERVE1, SNMP_ERR_INCONSISTENTVALUE},
      {{{name(4, fresh, 3), Value::integer(3)}, {name(4, fresh, 3), Value::integer(0)}},
       RESERVE1,
       SNMP_ERR_WRONGVALUE},
  };
  for (Case& c : cases) {
    const Outcome out = run_set(c.set);
    EXPECT_EQ(out.phase, c.phase);
    EXPECT_EQ(out.error, c.error);
    EXPECT_TRUE(back.writes.empty());
    EXPECT_FALSE(swmib::dot1d_static_row_pending());
  }

  // The back end refuses: commitFailed, and the next row goes through.
  back.refuse = true;
  std::vector<Varbind> refused = {{name(4, fresh, 3), Value::integer(2)}};
  EXPECT_EQ(run_set(refused).error, SNMP_ERR_COMMITFAILED);
  EXPECT_FALSE(swmib::dot1d_static_row_pending());
  back.refuse = false;
  std::vector<Varbind> next = {{name(4, known, 5), Value::integer(3)}};
  EXPECT_EQ(run_set(next).error, SNMP_ERR_NOERROR);
}

TEST_F(StaticWrite, AnAbandonedRowIsDroppedAfterFiveMinutes) {
  // A manager's RESERVE1 with no phase after it holds the row.
  Value v = Value::integer(3);
  auto first = name(4, fresh, 3);
  ASSERT_EQ(write_dot1dStaticTable(RESERVE1, v.bytes.data(), v.type, v.bytes.size(), nullptr, first.data(),
                                   first.size()),
            SNMP_ERR_NOERROR);
  std::vector<Varbind> other = {{name(4, known, 3), Value::integer(3)}};
  EXPECT_EQ(run_set(other).error, SNMP_ERR_INCONSISTENTNAME);
  clk_advance_us(300ull * 1000 * 1000);
  EXPECT_FALSE(swmib::dot1d_static_row_pending());
  EXPECT_EQ(run_set(other).error, SNMP_ERR_NOERROR);
  EXPECT_EQ(back.writes.size(), 1u);
}

TEST_F(StaticWrite, UndoPutsTheAddressBackAndTakingOneOutOfTheTableWaitsForCommit) {
  // A row that adds or changes an address not in the static table goes in
  // ACTION, and UNDO (a later varbind failed) puts the address back as the
  // back end held it before: none, or its ordinary entry. A row that takes
  // a static address out of the table is sent by COMMIT only.
  const std::vector<oid> learned = {2, 0, 0, 0, 0, 2};
  struct Case {
    std::vector<oid> mac;
    oid port;
    oid column;
    long value;
    std::vector<uint32_t> undo;    // statuses sent by ACTION in the UNDO run
    std::vector<uint32_t> commit;  // by ACTION and COMMIT
    int put_back;                  // what UNDO put back: -1 nothing, 0 no entry, 1 the ordinary entry
  };
  const Case cases[] = {
      {fresh, 4, 4, 3, {3}, {3}, 0},    // made: gone again
      {learned, 4, 4, 3, {3}, {3}, 1},  // made static: ordinary again
      {known, 3, 4, 2, {}, {2}, -1},    // deleted
  };
  for (const Case& c : cases) {
    for (int last : {UNDO, COMMIT}) {
      back.writes.clear();
      back.put_back.clear();
      auto n = name(c.column, c.mac, c.port);
      Value v = Value::integer(c.value);
      for (int action : {RESERVE1, RESERVE2, ACTION, last}) {
        ASSERT_EQ(write_dot1dStaticTable(action, v.bytes.data(), v.type, v.bytes.size(), nullptr, n.data(), n.size()),
                  SNMP_ERR_NOERROR)
            << action;
      }
      std::vector<uint32_t> sent;
      for (const auto& w : back.writes) sent.push_back(w.status);
      EXPECT_EQ(sent, last == UNDO ? c.undo : c.commit) << c.column << "=" << c.value << " " << last;
      if (last == UNDO && c.put_back >= 0) {
        ASSERT_EQ(back.put_back.size(), 1u);
        const SnmpAddressImage& u = back.put_back.back();
        EXPECT_EQ(u.present, static_cast<uint32_t>(c.put_back));
        EXPECT_EQ(u.in_table, 0u);
        EXPECT_EQ(u.chip.mac[5], c.mac[5]);
        EXPECT_EQ(u.chip.vid, 1);
      } else {
        EXPECT_TRUE(back.put_back.empty());
      }
      EXPECT_FALSE(swmib::dot1d_static_row_pending());
    }
  }
}

}  // namespace
