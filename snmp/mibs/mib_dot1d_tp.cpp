// dot1dTp (BRIDGE-MIB): learned-entry discards, the ageing time, the
// forwarding database (indexed by the MAC address) and the per-port frame
// counters.
#include <cstring>
#include <memory>
#include <new>

#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_common.h"

namespace swmib {
namespace {

using namespace dot1d;

enum : int {
  kLearnedDiscards = 66,
  kAgingTime = 67,
  kFdbAddress = 68,  // answered from the instance, never sent
  kFdbPort = 69,
  kFdbStatus = 70,
  kTpPort = 71,
  kTpPortMaxInfo = 72,
  kTpPortInFrames = 73,
  kTpPortOutFrames = 74,
  kTpPortInDiscards = 75,
};
constexpr uint32_t kSnapshotMac = 26;  // of the static module

constexpr oid kTpOid[] = {1, 3, 6, 1, 2, 1, 17, 4};
constexpr size_t kMacLen = 6;

struct Module {
  SnmpBridgeRequest blk{};
  AddressIndex index;
  long long_ret = 0;
  u_char mac[6] = {};
};
std::unique_ptr<Module> g_mod;

int write_dot1dTpAgingTime(int, u_char*, u_char, size_t, u_char*, oid*, size_t);

u_char* answer_long(Module& m, uint32_t v) {
  m.long_ret = static_cast<long>(v);
  return reinterpret_cast<u_char*>(&m.long_ret);
}

u_char* var_dot1dTp(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  Module& m = *g_mod;
  switch (vp->magic) {
    case kLearnedDiscards:
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, 0, 0).value);
    case kAgingTime:
      *write_method = write_dot1dTpAgingTime;
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, 0, 0).value);
    default:
      snmp_set_detail("Undefined MIB Reference in dot1dTp");
      return nullptr;
  }
}

// The unicast addresses of the snapshot, by MAC.
const SortedRows& fdb_rows() {
  Module& m = *g_mod;
  return m.index.refresh(m.blk, [&m](uint32_t i, std::vector<IndexedRow>& out) {
    m.blk.module = kBridgeModDot1dStatic;
    const SnmpBridgeRequest& r = bridge_call(m.blk, SNMP_OP_GET, kSnapshotMac, i, 0);
    m.blk.module = kBridgeModDot1dTp;
    if (r.status != 0 || (r.data[0] & 0x01u) != 0) return;  // gone, or a group address
    IndexedRow row;
    row.instance.resize(kMacLen);
    mac_instance(r.data, row.instance.data());
    row.row = i;
    out.push_back(std::move(row));
  });
}

u_char* var_dot1dTpFdbTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                            WriteMethod** write_method) {
  *write_method = nullptr;
  const IndexedRow* row = lookup(fdb_rows(), vp, name, length, exact, kMacLen);
  if (row == nullptr) return nullptr;
  *var_len = sizeof(long);
  Module& m = *g_mod;
  switch (vp->magic) {
    case kFdbAddress:
      for (size_t i = 0; i < kMacLen; ++i) m.mac[i] = static_cast<u_char>(row->instance[i]);
      *var_len = sizeof m.mac;
      return m.mac;
    case kFdbPort:
    case kFdbStatus:
      return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, row->row, 0).value);
    default:
      snmp_set_detail("Undefined MIB Reference in dot1dTp");
      return nullptr;
  }
}

u_char* var_dot1dTpPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method) {
  *write_method = nullptr;
  const uint32_t port = header_port_table(vp, name, length, exact, var_len);
  if (port == 0) return nullptr;
  Module& m = *g_mod;
  if (vp->magic < kTpPort || vp->magic > kTpPortInDiscards) {
    snmp_set_detail("Undefined MIB Reference in dot1dTp");
    return nullptr;
  }
  return answer_long(m, bridge_call(m.blk, SNMP_OP_GET, vp->magic, port, 0).value);
}

int write_dot1dTpAgingTime(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                           size_t name_len) {
  // The MIB's range, which is also what the switch can take.
  const IntWrite w{"dot1dTp", &g_mod->blk, kAgingTime, kNoIndex, true, {10, 1000000}, false};
  return int_write(w, action, var_val, type, len, name, name_len);
}

constexpr u_short RO = NETSNMP_OLDAPI_RONLY;
constexpr u_short RW = NETSNMP_OLDAPI_RWRITE;
struct variable3 g_vars[] = {
    {kLearnedDiscards, ASN_COUNTER, RO, var_dot1dTp, 1, {1}},
    {kAgingTime, ASN_INTEGER, RW, var_dot1dTp, 1, {2}},
    {kFdbAddress, ASN_OCTET_STR, RO, var_dot1dTpFdbTable, 3, {3, 1, 1}},
    {kFdbPort, ASN_INTEGER, RO, var_dot1dTpFdbTable, 3, {3, 1, 2}},
    {kFdbStatus, ASN_INTEGER, RO, var_dot1dTpFdbTable, 3, {3, 1, 3}},
    {kTpPort, ASN_INTEGER, RO, var_dot1dTpPortTable, 3, {4, 1, 1}},
    {kTpPortMaxInfo, ASN_INTEGER, RO, var_dot1dTpPortTable, 3, {4, 1, 2}},
    {kTpPortInFrames, ASN_COUNTER, RO, var_dot1dTpPortTable, 3, {4, 1, 3}},
    {kTpPortOutFrames, ASN_COUNTER, RO, var_dot1dTpPortTable, 3, {4, 1, 4}},
    {kTpPortInDiscards, ASN_COUNTER, RO, var_dot1dTpPortTable, 3, {4, 1, 5}},
};

}  // namespace

void init_dot1dTp() {
  if (g_mod) return;
  g_mod.reset(new (std::nothrow) Module);
  if (!g_mod) return;
  g_mod->blk.module = kBridgeModDot1dTp;
  register_mib("dot1dTp", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable3),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kTpOid), sizeof kTpOid / sizeof kTpOid[0]);
}

}  // namespace swmib
