#include "snmp/mibs/mib_lldp_med.h"

#include "snmp/mibs/mib_lldp_ext_util.h"

namespace swmib {
namespace {

using lldpx::Column;
using lldpx::Form;
using lldpx::Row;
using lldpx::RowPicker;

constexpr oid kBase[] = {1, 0, 8802, 1, 1, 2, 1, 5, 10247};
constexpr size_t kBaseLen = 9;
constexpr const char* kMib = "lldpXMedMIB";

constexpr int kLocLocationSubtype = 201;
constexpr int kRemLocationSubtype = 202;

#define RO NETSNMP_OLDAPI_RONLY
#define RW NETSNMP_OLDAPI_RWRITE

struct variable7 g_vars[] = {
    {59, ASN_INTEGER, RO, var_lldpXMedMIB, 3, {1, 1, 1}},
    {58, ASN_OCTET_STR, RO, var_lldpXMedPortTable, 5, {1, 1, 2, 1, 1}},
    {60, ASN_OCTET_STR, RW, var_lldpXMedPortTable, 5, {1, 1, 2, 1, 2}},
    {61, ASN_INTEGER, RW, var_lldpXMedPortTable, 5, {1, 1, 2, 1, 3}},
    {62, ASN_UNSIGNED, RW, var_lldpXMedMIB, 3, {1, 1, 3}},
    {66, ASN_OCTET_STR, RO, var_lldpXMedLocMediaPolicyTable, 5, {1, 2, 1, 1, 1}},
    {67, ASN_INTEGER, RO, var_lldpXMedLocMediaPolicyTable, 5, {1, 2, 1, 1, 2}},
    {68, ASN_INTEGER, RO, var_lldpXMedLocMediaPolicyTable, 5, {1, 2, 1, 1, 3}},
    {69, ASN_INTEGER, RO, var_lldpXMedLocMediaPolicyTable, 5, {1, 2, 1, 1, 4}},
    {70, ASN_INTEGER, RO, var_lldpXMedLocMediaPolicyTable, 5, {1, 2, 1, 1, 5}},
    {71, ASN_INTEGER, RO, var_lldpXMedLocMediaPolicyTable, 5, {1, 2, 1, 1, 6}},
    {72, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 2}},
    {73, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 3}},
    {74, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 4}},
    {75, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 5}},
    {76, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 6}},
    {77, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 7}},
    {78, ASN_OCTET_STR, RO, var_lldpXMedMIB, 3, {1, 2, 8}},
    {kLocLocationSubtype, ASN_INTEGER, RO, var_lldpXMedLocLocationTable, 5, {1, 2, 9, 1, 1}},
    // No operation of the engine sets location information: read-only.
    {80, ASN_OCTET_STR, RO, var_lldpXMedLocLocationTable, 5, {1, 2, 9, 1, 2}},
    {81, ASN_INTEGER, RO, var_lldpXMedMIB, 3, {1, 2, 10}},
    {82, ASN_GAUGE, RO, var_lldpXMedPortTable, 5, {1, 2, 11, 1, 1}},
    {83, ASN_INTEGER, RO, var_lldpXMedPortTable, 5, {1, 2, 11, 1, 2}},
    {84, ASN_INTEGER, RO, var_lldpXMedMIB, 3, {1, 2, 12}},
    {85, ASN_GAUGE, RO, var_lldpXMedMIB, 3, {1, 2, 13}},
    {86, ASN_INTEGER, RO, var_lldpXMedMIB, 3, {1, 2, 14}},
    {87, ASN_INTEGER, RO, var_lldpXMedMIB, 3, {1, 2, 15}},
    {88, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 1, 1, 1}},
    {89, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 1, 1, 2}},
    {90, ASN_INTEGER, RO, var_lldpXMedRemTables, 5, {1, 3, 1, 1, 3}},
    {92, ASN_OCTET_STR, RO, var_lldpXMedRemMediaPolicyTable, 5, {1, 3, 2, 1, 1}},
    {93, ASN_INTEGER, RO, var_lldpXMedRemMediaPolicyTable, 5, {1, 3, 2, 1, 2}},
    {94, ASN_INTEGER, RO, var_lldpXMedRemMediaPolicyTable, 5, {1, 3, 2, 1, 3}},
    {95, ASN_INTEGER, RO, var_lldpXMedRemMediaPolicyTable, 5, {1, 3, 2, 1, 4}},
    {96, ASN_INTEGER, RO, var_lldpXMedRemMediaPolicyTable, 5, {1, 3, 2, 1, 5}},
    {97, ASN_INTEGER, RO, var_lldpXMedRemMediaPolicyTable, 5, {1, 3, 2, 1, 6}},
    {98, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 1}},
    {99, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 2}},
    {100, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 3}},
    {101, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 4}},
    {102, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 5}},
    {103, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 6}},
    {104, ASN_OCTET_STR, RO, var_lldpXMedRemTables, 5, {1, 3, 3, 1, 7}},
    {kRemLocationSubtype, ASN_INTEGER, RO, var_lldpXMedRemLocationTable, 5, {1, 3, 4, 1, 1}},
    {106, ASN_OCTET_STR, RO, var_lldpXMedRemLocationTable, 5, {1, 3, 4, 1, 2}},
    {107, ASN_INTEGER, RO, var_lldpXMedRemTables, 5, {1, 3, 5, 1, 1}},
    {108, ASN_GAUGE, RO, var_lldpXMedRemTables, 5, {1, 3, 6, 1, 1}},
    {109, ASN_INTEGER, RO, var_lldpXMedRemTables, 5, {1, 3, 6, 1, 2}},
    {110, ASN_INTEGER, RO, var_lldpXMedRemTables, 5, {1, 3, 6, 1, 3}},
    {111, ASN_GAUGE, RO, var_lldpXMedRemTables, 5, {1, 3, 7, 1, 1}},
    {112, ASN_INTEGER, RO, var_lldpXMedRemTables, 5, {1, 3, 7, 1, 2}},
    {113, ASN_INTEGER, RO, var_lldpXMedRemTables, 5, {1, 3, 7, 1, 3}},
};

#undef RO
#undef RW

constexpr Column kColumns[] = {
    {59, 9, 59, Form::Value, 0},     {58, 9, 58, Form::Bits, 0},      {60, 9, 60, Form::Bits, 0},
    {61, 9, 61, Form::Value, 0},     {62, 9, 62, Form::Value, 0},     {66, 10, 66, Form::AppType, 0},
    {67, 10, 67, Form::Value, 0},    {68, 10, 68, Form::Value, 0},    {69, 10, 69, Form::Value, 0},
    {70, 10, 70, Form::Value, 0},    {71, 10, 71, Form::Value, 0},    {72, 11, 72, Form::Octets, 0},
    {73, 11, 73, Form::Octets, 0},   {74, 11, 74, Form::Octets, 0},   {75, 11, 75, Form::Octets, 0},
    {76, 11, 76, Form::Octets, 0},   {77, 11, 77, Form::Octets, 0},   {78, 11, 78, Form::Octets, 0},
    {kLocLocationSubtype, 0, 0, Form::Index, 1}, {80, 13, 80, Form::Location, 1},
    {81, 14, 81, Form::Value, 0},    {82, 14, 82, Form::Value, 0},    {83, 14, 83, Form::Value, 0},
    {84, 14, 84, Form::Value, 0},    {85, 15, 85, Form::Value, 0},    {86, 15, 86, Form::Value, 0},
    {87, 15, 87, Form::Value, 0},    {88, 16, 88, Form::Bits, 0},     {89, 16, 89, Form::Bits, 0},
    {90, 16, 90, Form::Value, 0},    {92, 16, 92, Form::AppType, 0},  {93, 16, 93, Form::Value, 0},
    {94, 16, 94, Form::Value, 0},    {95, 16, 95, Form::Value, 0},    {96, 16, 96, Form::Value, 0},
    {97, 16, 97, Form::Value, 0},    {98, 16, 98, Form::Octets, 0},   {99, 16, 99, Form::Octets, 0},
    {100, 16, 100, Form::Octets, 0}, {101, 16, 101, Form::Octets, 0}, {102, 16, 102, Form::Octets, 0},
    {103, 16, 103, Form::Octets, 0}, {104, 16, 104, Form::Octets, 0},
    {kRemLocationSubtype, 0, 0, Form::Index, 3}, {106, 16, 106, Form::Location, 3},
    {107, 16, 107, Form::Value, 0},  {108, 16, 108, Form::Value, 0},  {109, 16, 109, Form::Value, 0},
    {110, 16, 110, Form::Value, 0},  {111, 16, 111, Form::Value, 0},  {112, 16, 112, Form::Value, 0},
    {113, 16, 113, Form::Value, 0},
};

// The module's block, answers and cached time marks; only "snmpd" runs
// them.
SnmpLldpRequest g_block{};  // "lldp_parms"
lldpx::Answer g_answer;
uint32_t g_mark_rem = 0, g_mark_policy = 0, g_mark_location = 0;

enum class Walk { Ports, LocPolicy, LocLocation, Rem, RemPolicy, RemLocation };

Row remote_row(uint32_t tm, const lldpx::RemoteEntry& e) {
  Row r;
  r.idx = {tm, e.port + 1, e.remote + 1};
  r.n = 3;
  r.time_mark = tm;
  r.port = e.port;
  r.remote = e.remote;
  return r;
}

void offer_rows(Walk walk, RowPicker& pk) {
  const uint32_t n = lldpx::port_count();
  switch (walk) {
    case Walk::Ports:
      lldpx::offer_ports(pk);
      return;
    case Walk::LocPolicy:
      for (uint32_t p = 0; p < n; ++p) {
        if (lldpx::lldp_request(g_block, 10, 65, 0, p) != 0) continue;
        const uint32_t count = g_block.value & 0xFFFF;
        for (uint32_t j = 0; j < count; ++j) {
          if (lldpx::lldp_request(g_block, 10, 66, 0, p, 0, 0, j) != 0) break;
          Row r;
          r.idx = {p + 1, g_block.value};
          r.n = 2;
          r.port = p;
          r.sub = j;
          pk.offer(r);
        }
      }
      return;
    case Walk::LocLocation:
      for (uint32_t p = 0; p < n; ++p) {
        if (lldpx::lldp_request(g_block, 13, 79, 0, p) != 0) continue;
        Row r;
        r.idx = {p + 1, lldpx::location_subtype(g_block.value)};
        r.n = 2;
        r.port = p;
        pk.offer(r);
      }
      return;
    case Walk::Rem:
      lldpx::remote_walk(g_block, &g_mark_rem, pk, [](uint32_t tm, const lldpx::RemoteEntry& e, RowPicker& picker) {
        picker.offer(remote_row(tm, e));
      });
      return;
    case Walk::RemPolicy:
      lldpx::remote_walk(g_block, &g_mark_policy, pk, [](uint32_t tm, const lldpx::RemoteEntry& e, RowPicker& picker) {
        if (lldpx::lldp_request(g_block, 16, 91, 0, e.port, tm, e.remote) != 0) return;
        const uint32_t count = g_block.value & 0xFFFF;
        for (uint32_t j = 0; j < count; ++j) {
          if (lldpx::lldp_request(g_block, 16, 92, 0, e.port, tm, e.remote, j) != 0) break;
          Row r = remote_row(tm, e);
          r.idx[3] = g_block.value;
          r.n = 4;
          r.sub = j;
          picker.offer(r);
        }
      });
      return;
    case Walk::RemLocation:
      lldpx::remote_walk(g_block, &g_mark_location, pk,
                         [](uint32_t tm, const lldpx::RemoteEntry& e, RowPicker& picker) {
                           if (lldpx::lldp_request(g_block, 16, 105, 0, e.port, tm, e.remote) != 0) return;
                           Row r = remote_row(tm, e);
                           r.idx[3] = lldpx::location_subtype(g_block.value);
                           r.n = 4;
                           picker.offer(r);
                         });
      return;
  }
}

WriteMethod* write_method_of(int magic) {
  switch (magic) {
    case 60:
      return write_lldpXMedPortConfigTLVsTxEnable;
    case 61:
      return write_lldpXMedPortConfigNotifEnable;
    case 62:
      return write_lldpXMedFastStartRepeatCount;
    default:
      return nullptr;
  }
}

u_char* serve(Walk walk, struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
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
    offer_rows(walk, pk);
    if (!pk.found()) return nullptr;
    pk.apply(name, length);
    *write_method = write_method_of(vp->magic);
    u_char* p = lldpx::read_column(g_answer, g_block, *col, pk.row(), var_len);
    if (p != nullptr || exact) return p;
  }
  return nullptr;
}

}  // namespace

void init_lldpXMedMIB() {
  register_mib("lldpXMedMIB", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable7),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kBase), kBaseLen);
}

u_char* var_lldpXMedMIB(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method) {
  *write_method = nullptr;
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  const Column* col = lldpx::find_column(kColumns, vp->magic);
  if (col == nullptr) {
    snmp_set_detail("");
    return nullptr;
  }
  *write_method = write_method_of(vp->magic);
  return lldpx::read_column(g_answer, g_block, *col, Row{}, var_len);
}

#define VAR_ARGS struct variable *vp, oid *name, size_t *length, int exact, size_t *var_len, WriteMethod **wm
u_char* var_lldpXMedPortTable(VAR_ARGS) { return serve(Walk::Ports, vp, name, length, exact, var_len, wm); }
u_char* var_lldpXMedLocMediaPolicyTable(VAR_ARGS) {
  return serve(Walk::LocPolicy, vp, name, length, exact, var_len, wm);
}
u_char* var_lldpXMedLocLocationTable(VAR_ARGS) {
  return serve(Walk::LocLocation, vp, name, length, exact, var_len, wm);
}
u_char* var_lldpXMedRemTables(VAR_ARGS) { return serve(Walk::Rem, vp, name, length, exact, var_len, wm); }
u_char* var_lldpXMedRemMediaPolicyTable(VAR_ARGS) {
  return serve(Walk::RemPolicy, vp, name, length, exact, var_len, wm);
}
u_char* var_lldpXMedRemLocationTable(VAR_ARGS) {
  return serve(Walk::RemLocation, vp, name, length, exact, var_len, wm);
}
#undef VAR_ARGS

namespace {
constexpr oid kFastStart[] = {1, 0, 8802, 1, 1, 2, 1, 5, 10247, 1, 1, 3};
constexpr oid kTLVsTxEnable[] = {1, 0, 8802, 1, 1, 2, 1, 5, 10247, 1, 1, 2, 1, 2};
constexpr oid kNotifEnable[] = {1, 0, 8802, 1, 1, 2, 1, 5, 10247, 1, 1, 2, 1, 3};
}  // namespace

int write_lldpXMedFastStartRepeatCount(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                       oid* name, size_t name_len) {
  const lldpx::WriteSpec spec{kMib, kFastStart, sizeof kFastStart / sizeof(oid), true, lldpx::WriteKind::Unsigned,
                              1, 10, 0, 9, 62};
  return lldpx::write_object(spec, action, var_val, var_val_type, var_val_len, name, name_len);
}

int write_lldpXMedPortConfigTLVsTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                         u_char*, oid* name, size_t name_len) {
  // capabilities, networkPolicy, location, extendedPSE, extendedPD, inventory.
  const lldpx::WriteSpec spec{kMib, kTLVsTxEnable, sizeof kTLVsTxEnable / sizeof(oid), false,
                              lldpx::WriteKind::Bits, 0, 0, 0xFC, 9, 60};
  return lldpx::write_object(spec, action, var_val, var_val_type, var_val_len, name, name_len);
}

int write_lldpXMedPortConfigNotifEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                        oid* name, size_t name_len) {
  const lldpx::WriteSpec spec{kMib, kNotifEnable, sizeof kNotifEnable / sizeof(oid), false,
                              lldpx::WriteKind::Integer, 1, 2, 0, 9, 61};
  return lldpx::write_object(spec, action, var_val, var_val_type, var_val_len, name, name_len);
}

struct variable7* lldpXMed_records(size_t* count) {
  *count = sizeof g_vars / sizeof g_vars[0];
  return g_vars;
}
size_t lldp_med_pending_undo() { return set_undo_pending(); }

}  // namespace swmib
