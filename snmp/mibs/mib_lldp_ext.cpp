#include "snmp/mibs/mib_lldp_ext.h"

#include <cstring>

#include "snmp/mibs/mib_lldp_ext_util.h"

namespace swmib {
namespace {

using lldpx::Column;
using lldpx::Form;
using lldpx::Row;
using lldpx::RowPicker;

constexpr oid kDot1Base[] = {1, 0, 8802, 1, 1, 2, 1, 5, 32962};
constexpr oid kDot3Base[] = {1, 0, 8802, 1, 1, 2, 1, 5, 4623};
constexpr size_t kBaseLen = 9;
constexpr const char* kDot1 = "lldpXdot1MIB";
constexpr const char* kDot3 = "lldpXdot3MIB";

// Index columns answered from the instance.
constexpr int kLocProtoVlanId = 201;
constexpr int kLocVlanId = 202;
constexpr int kLocProtocolIndex = 203;
constexpr int kRemProtoVlanId = 204;
constexpr int kRemVlanId = 205;
constexpr int kRemProtocolIndex = 206;

#define RO NETSNMP_OLDAPI_RONLY
#define RW NETSNMP_OLDAPI_RWRITE

struct variable7 g_dot1[] = {
    {142, ASN_INTEGER, RW, var_lldpXdot1PortTable, 5, {1, 1, 1, 1, 1}},
    {143, ASN_INTEGER, RW, var_lldpXdot1PortTable, 5, {1, 1, 2, 1, 1}},
    {144, ASN_INTEGER, RW, var_lldpXdot1PortTable, 5, {1, 1, 3, 1, 1}},
    {145, ASN_INTEGER, RW, var_lldpXdot1PortTable, 5, {1, 1, 4, 1, 1}},
    {146, ASN_INTEGER, RO, var_lldpXdot1PortTable, 5, {1, 2, 1, 1, 1}},
    {kLocProtoVlanId, ASN_INTEGER, RO, var_lldpXdot1LocProtoVlanTable, 5, {1, 2, 2, 1, 1}},
    {149, ASN_INTEGER, RO, var_lldpXdot1LocProtoVlanTable, 5, {1, 2, 2, 1, 2}},
    {150, ASN_INTEGER, RO, var_lldpXdot1LocProtoVlanTable, 5, {1, 2, 2, 1, 3}},
    {kLocVlanId, ASN_INTEGER, RO, var_lldpXdot1LocVlanNameTable, 5, {1, 2, 3, 1, 1}},
    {153, ASN_OCTET_STR, RO, var_lldpXdot1LocVlanNameTable, 5, {1, 2, 3, 1, 2}},
    {kLocProtocolIndex, ASN_INTEGER, RO, var_lldpXdot1LocProtocolTable, 5, {1, 2, 4, 1, 1}},
    {155, ASN_OCTET_STR, RO, var_lldpXdot1LocProtocolTable, 5, {1, 2, 4, 1, 2}},
    {156, ASN_INTEGER, RO, var_lldpXdot1RemTable, 5, {1, 3, 1, 1, 1}},
    {kRemProtoVlanId, ASN_INTEGER, RO, var_lldpXdot1RemProtoVlanTable, 5, {1, 3, 2, 1, 1}},
    {159, ASN_INTEGER, RO, var_lldpXdot1RemProtoVlanTable, 5, {1, 3, 2, 1, 2}},
    {160, ASN_INTEGER, RO, var_lldpXdot1RemProtoVlanTable, 5, {1, 3, 2, 1, 3}},
    {kRemVlanId, ASN_INTEGER, RO, var_lldpXdot1RemVlanNameTable, 5, {1, 3, 3, 1, 1}},
    {163, ASN_OCTET_STR, RO, var_lldpXdot1RemVlanNameTable, 5, {1, 3, 3, 1, 2}},
    {kRemProtocolIndex, ASN_INTEGER, RO, var_lldpXdot1RemProtocolTable, 5, {1, 3, 4, 1, 1}},
    {165, ASN_OCTET_STR, RO, var_lldpXdot1RemProtocolTable, 5, {1, 3, 4, 1, 2}},
};

struct variable7 g_dot3[] = {
    {115, ASN_OCTET_STR, RW, var_lldpXdot3PortTable, 5, {1, 1, 1, 1, 1}},
    {116, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 1, 1, 1}},
    {117, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 1, 1, 2}},
    {118, ASN_OCTET_STR, RO, var_lldpXdot3PortTable, 5, {1, 2, 1, 1, 3}},
    {119, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 1, 1, 4}},
    {120, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 2, 1, 1}},
    {121, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 2, 1, 2}},
    {122, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 2, 1, 3}},
    {123, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 2, 1, 4}},
    {124, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 2, 1, 5}},
    {125, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 2, 1, 6}},
    {126, ASN_OCTET_STR, RO, var_lldpXdot3PortTable, 5, {1, 2, 3, 1, 1}},
    {127, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 3, 1, 2}},
    {128, ASN_INTEGER, RO, var_lldpXdot3PortTable, 5, {1, 2, 4, 1, 1}},
    {129, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 1, 1, 1}},
    {130, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 1, 1, 2}},
    {131, ASN_OCTET_STR, RO, var_lldpXdot3RemTables, 5, {1, 3, 1, 1, 3}},
    {132, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 1, 1, 4}},
    {133, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 2, 1, 1}},
    {134, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 2, 1, 2}},
    {135, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 2, 1, 3}},
    {136, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 2, 1, 4}},
    {137, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 2, 1, 5}},
    {138, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 2, 1, 6}},
    {139, ASN_OCTET_STR, RO, var_lldpXdot3RemTables, 5, {1, 3, 3, 1, 1}},
    {140, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 3, 1, 2}},
    {141, ASN_INTEGER, RO, var_lldpXdot3RemTables, 5, {1, 3, 4, 1, 1}},
};

#undef RO
#undef RW

constexpr Column kColumns[] = {
    {142, 18, 142, Form::Value, 0}, {143, 18, 143, Form::Value, 0}, {144, 18, 144, Form::Value, 0},
    {145, 18, 145, Form::Value, 0}, {146, 19, 146, Form::Value, 0}, {kLocProtoVlanId, 0, 0, Form::Index, 1},
    {149, 19, 149, Form::Value, 0}, {150, 19, 150, Form::Value, 0}, {kLocVlanId, 0, 0, Form::Index, 1},
    {153, 19, 153, Form::Text, 0},  {kLocProtocolIndex, 0, 0, Form::Index, 1}, {155, 19, 155, Form::Octets, 0},
    {156, 20, 156, Form::Value, 0}, {kRemProtoVlanId, 0, 0, Form::Index, 3}, {159, 20, 159, Form::Value, 0},
    {160, 20, 160, Form::Value, 0}, {kRemVlanId, 0, 0, Form::Index, 3}, {163, 20, 163, Form::Octets, 0},
    {kRemProtocolIndex, 0, 0, Form::Index, 3}, {165, 20, 165, Form::Octets, 0},
    // 802.3
    {115, 21, 115, Form::Bits, 0},  {116, 22, 116, Form::Value, 0}, {117, 22, 117, Form::Value, 0},
    {118, 22, 118, Form::Two, 0},   {119, 22, 119, Form::Value, 0}, {120, 22, 120, Form::Value, 0},
    {121, 22, 121, Form::Value, 0}, {122, 22, 122, Form::Value, 0}, {123, 22, 123, Form::Value, 0},
    {124, 22, 124, Form::Value, 0}, {125, 22, 125, Form::Value, 0}, {126, 22, 126, Form::Bits, 0},
    {127, 22, 127, Form::Value, 0}, {128, 22, 128, Form::Value, 0}, {129, 23, 129, Form::Value, 0},
    {130, 23, 130, Form::Value, 0}, {131, 23, 131, Form::Two, 0},   {132, 23, 132, Form::Value, 0},
    {133, 23, 133, Form::Value, 0}, {134, 23, 134, Form::Value, 0}, {135, 23, 135, Form::Value, 0},
    {136, 23, 136, Form::Value, 0}, {137, 23, 137, Form::Value, 0}, {138, 23, 138, Form::Value, 0},
    {139, 23, 139, Form::Bits, 0},  {140, 23, 140, Form::Value, 0}, {141, 23, 141, Form::Value, 0},
};

// Each module's blocks, answers and cached time marks; only "snmpd" runs
// them.
struct Module {
  SnmpLldpRequest block{};  // "lldp_parms"
  lldpx::Answer answer;
};
Module g_dot1_state;
Module g_dot3_state;
uint32_t g_mark_rem = 0, g_mark_rem_proto_vlan = 0, g_mark_rem_vlan_name = 0, g_mark_rem_protocol = 0;
uint32_t g_mark_dot3_rem = 0;


// Offers the entries 0..count-1 of every port, as (port, id) rows; the id
// of entry j comes from code id_code (or is j + 1 without one).
void offer_port_entries(Module& m, RowPicker& pk, uint32_t count_code, uint32_t id_code) {
  const uint32_t n = lldpx::port_count();
  uint32_t shared_count = 0;
  if (count_code == 154) {
    // The count of protocol identities is the same for every port.
    if (lldpx::lldp_request(m.block, 19, 154, 0, 0) != 0) return;
    shared_count = m.block.value & 0xFFFF;
  }
  for (uint32_t p = 0; p < n; ++p) {
    uint32_t count = shared_count;
    if (count_code != 154) {
      if (lldpx::lldp_request(m.block, 19, count_code, 0, p) != 0) continue;
      count = m.block.value & 0xFFFF;
    }
    for (uint32_t j = 0; j < count; ++j) {
      Row r;
      r.idx[0] = p + 1;
      if (id_code != 0) {
        if (lldpx::lldp_request(m.block, 19, id_code, 0, p, 0, 0, j) != 0) break;
        r.idx[1] = m.block.value;
      } else {
        r.idx[1] = j + 1;
      }
      r.n = 2;
      r.port = p;
      r.sub = j;
      pk.offer(r);
    }
  }
}

// The rows of a remote table of group 20: one per neighbour (count_code 0,
// with the neighbour's port VLAN id), or one per entry of a neighbour.
bool offer_remote_entries(Module& m, RowPicker& pk, uint32_t* mark, uint32_t count_code, uint32_t id_code) {
  return lldpx::remote_walk(m.block, mark, pk, [&](uint32_t tm, const lldpx::RemoteEntry& e, RowPicker& picker) {
    Row r;
    r.idx[0] = tm;
    r.idx[1] = e.port + 1;
    r.idx[2] = e.remote + 1;
    r.time_mark = tm;
    r.port = e.port;
    r.remote = e.remote;
    if (count_code == 0) {
      // A neighbour that sent no port VLAN id has no row here.
      if (lldpx::lldp_request(m.block, 20, 156, 0, e.port, tm, e.remote) != 0) return;
      r.n = 3;
      picker.offer(r);
      return;
    }
    if (lldpx::lldp_request(m.block, 20, count_code, 0, e.port, tm, e.remote) != 0) return;
    const uint32_t count = m.block.value & 0xFFFF;
    for (uint32_t j = 0; j < count; ++j) {
      Row x = r;
      if (id_code != 0) {
        if (lldpx::lldp_request(m.block, 20, id_code, 0, e.port, tm, e.remote, j) != 0) break;
        x.idx[3] = m.block.value;
      } else {
        x.idx[3] = j + 1;
      }
      x.n = 4;
      x.sub = j;
      picker.offer(x);
    }
  });
}

enum class Walk { Ports, LocProtoVlan, LocVlanName, LocProtocol, Rem, RemProtoVlan, RemVlanName, RemProtocol, Dot3Rem };

u_char* serve(Module& m, Walk walk, struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
              WriteMethod** write_method) {
  *write_method = nullptr;
  const Column* col = lldpx::find_column(kColumns, vp->magic);
  if (col == nullptr) {
    snmp_set_detail("");
    return nullptr;
  }
  // A GETNEXT passes over rows whose column has no value (a neighbour that
  // did not send the TLV), so later rows still show.
  for (int tries = 0; tries < 4096; ++tries) {
    RowPicker pk(vp->name, vp->namelen, name, *length, exact);
    switch (walk) {
      case Walk::Ports:
        lldpx::offer_ports(pk);
        break;
      case Walk::LocProtoVlan:
        offer_port_entries(m, pk, 147, 148);
        break;
      case Walk::LocVlanName:
        offer_port_entries(m, pk, 151, 152);
        break;
      case Walk::LocProtocol:
        offer_port_entries(m, pk, 154, 0);
        break;
      case Walk::Rem:
        offer_remote_entries(m, pk, &g_mark_rem, 0, 0);
        break;
      case Walk::RemProtoVlan:
        offer_remote_entries(m, pk, &g_mark_rem_proto_vlan, 157, 158);
        break;
      case Walk::RemVlanName:
        offer_remote_entries(m, pk, &g_mark_rem_vlan_name, 161, 162);
        break;
      case Walk::RemProtocol:
        offer_remote_entries(m, pk, &g_mark_rem_protocol, 164, 0);
        break;
      case Walk::Dot3Rem:
        lldpx::remote_walk(m.block, &g_mark_dot3_rem, pk, [](uint32_t tm, const lldpx::RemoteEntry& e, RowPicker& p) {
          Row r;
          r.idx = {tm, e.port + 1, e.remote + 1};
          r.n = 3;
          r.time_mark = tm;
          r.port = e.port;
          r.remote = e.remote;
          p.offer(r);
        });
        break;
    }
    if (!pk.found()) return nullptr;
    pk.apply(name, length);
    if (vp->magic >= 142 && vp->magic <= 145) *write_method = write_lldpXdot1ConfigTxEnable;
    if (vp->magic == 115) *write_method = write_lldpXdot3PortConfigTLVsTxEnable;
    u_char* p = lldpx::read_column(m.answer, m.block, *col, pk.row(), var_len);
    if (p != nullptr || exact) return p;
  }
  return nullptr;
}

}  // namespace

void init_lldpXdot1MIB() {
  register_mib("lldpXdot1MIB", reinterpret_cast<struct variable*>(g_dot1), sizeof(struct variable7),
               sizeof g_dot1 / sizeof g_dot1[0], const_cast<oid*>(kDot1Base), kBaseLen);
}

void init_lldpXdot3MIB() {
  register_mib("lldpXdot3MIB", reinterpret_cast<struct variable*>(g_dot3), sizeof(struct variable7),
               sizeof g_dot3 / sizeof g_dot3[0], const_cast<oid*>(kDot3Base), kBaseLen);
}

#define VAR_ARGS struct variable *vp, oid *name, size_t *length, int exact, size_t *var_len, WriteMethod **wm
#define SERVE(mod, walk) return serve(mod, walk, vp, name, length, exact, var_len, wm)

u_char* var_lldpXdot1PortTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::Ports); }
u_char* var_lldpXdot1LocProtoVlanTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::LocProtoVlan); }
u_char* var_lldpXdot1LocVlanNameTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::LocVlanName); }
u_char* var_lldpXdot1LocProtocolTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::LocProtocol); }
u_char* var_lldpXdot1RemTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::Rem); }
u_char* var_lldpXdot1RemProtoVlanTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::RemProtoVlan); }
u_char* var_lldpXdot1RemVlanNameTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::RemVlanName); }
u_char* var_lldpXdot1RemProtocolTable(VAR_ARGS) { SERVE(g_dot1_state, Walk::RemProtocol); }
u_char* var_lldpXdot3PortTable(VAR_ARGS) { SERVE(g_dot3_state, Walk::Ports); }
u_char* var_lldpXdot3RemTables(VAR_ARGS) { SERVE(g_dot3_state, Walk::Dot3Rem); }

#undef SERVE
#undef VAR_ARGS

int write_lldpXdot1ConfigTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                  oid* name, size_t name_len) {
  // lldpXdot1Config<X>Table.1.1: X = 1..4 selects 142..145.
  oid column[kBaseLen + 5];
  std::memcpy(column, kDot1Base, sizeof kDot1Base);
  uint32_t table = 0;
  if (name != nullptr && name_len > kBaseLen + 2) table = static_cast<uint32_t>(name[kBaseLen + 2]);
  if (table < 1 || table > 4) table = 0;
  const oid tail[5] = {1, 1, table, 1, 1};
  for (size_t i = 0; i < 5; ++i) column[kBaseLen + i] = tail[i];
  const lldpx::WriteSpec spec{kDot1, column, kBaseLen + 5, false, lldpx::WriteKind::Integer, 1, 2, 0, 18,
                              141 + table};
  return lldpx::write_object(spec, action, var_val, var_val_type, var_val_len, name, name_len);
}

int write_lldpXdot3PortConfigTLVsTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                          u_char*, oid* name, size_t name_len) {
  static constexpr oid kColumn[] = {1, 0, 8802, 1, 1, 2, 1, 5, 4623, 1, 1, 1, 1, 1};
  // macPhyConfigStatus, powerViaMDI, linkAggregation, maxFrameSize.
  const lldpx::WriteSpec spec{kDot3, kColumn, sizeof kColumn / sizeof kColumn[0], false, lldpx::WriteKind::Bits,
                              0, 0, 0xF0, 21, 115};
  return lldpx::write_object(spec, action, var_val, var_val_type, var_val_len, name, name_len);
}

struct variable7* lldpXdot1_records(size_t* count) {
  *count = sizeof g_dot1 / sizeof g_dot1[0];
  return g_dot1;
}
struct variable7* lldpXdot3_records(size_t* count) {
  *count = sizeof g_dot3 / sizeof g_dot3[0];
  return g_dot3;
}
size_t lldp_ext_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
