// dot1dStatic (BRIDGE-MIB): the static address table, indexed by the
// address and the receive port. Rows are made and changed over SETs: the
// columns of one instance are kept in the pending row until the back end
// applies them.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/clock/clock.h"
#include "snmp/backend/snmpapp_bridge_pending.h"
#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_common.h"
#include "snmp/mibs/mib_dot1d_static.h"

namespace swmib {
namespace {

using namespace dot1d;

enum : int {
  kAddress = 26,
  kReceivePort = 27,
  kAllowedToGoTo = 28,
  kStatus = 29,
  kReadEntry = 31,
  kWriteEntry = 32,
};

constexpr oid kStaticOid[] = {1, 3, 6, 1, 2, 1, 17, 5};
constexpr size_t kColumnLen = 11;  // 1.3.6.1.2.1.17.5.1.1.<column>
constexpr size_t kInstanceLen = 7;  // six address octets, receive port

struct Module {
  SnmpBridgeRequest blk{};
  AddressIndex index;
  long long_ret = 0;
  u_char mac[6] = {};
  u_char ports[sizeof(SnmpBridgeRequest::data)] = {};
};
std::unique_ptr<Module> g_mod;

// The row being written: the entry, how many varbinds of the SET name it
// and how many of them ACTION has stored, and the address as the switch
// held it before the write.
struct PendingStatic {
  Dot1dStaticEntryRecord entry{};
  uint32_t varbinds = 0;
  uint32_t stored = 0;
  bool decided = false;  // ACTION has sent the row, or left it to COMMIT
  bool applied = false;  // the back end took it in ACTION
  SnmpAddressImage before{};
};
SnmpPendingRow<StaticInstance, PendingStatic> g_pending;

// The rows of the static table: permanent (3) and deleteOnReset (4)
// entries of the snapshot.
const SortedRows& rows() {
  Module& m = *g_mod;
  return m.index.refresh(m.blk, [&m](uint32_t i, std::vector<IndexedRow>& out) {
    const SnmpBridgeRequest& r = bridge_call(m.blk, SNMP_OP_GET, kReadEntry, i, 0);
    if (r.status != 0 || (r.args.st.status != 3 && r.args.st.status != 4)) return;
    IndexedRow row;
    row.instance.resize(kInstanceLen);
    mac_instance(r.args.st.mac, row.instance.data());
    row.instance[6] = r.args.st.port;
    row.row = i;
    out.push_back(std::move(row));
  });
}

u_char* var_dot1dStaticTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method) {
  // A SET may make a row whose instance does not exist yet.
  *write_method = write_dot1dStaticTable;
  const IndexedRow* row = lookup(rows(), vp, name, length, exact, kInstanceLen);
  if (row == nullptr) return nullptr;
  *var_len = sizeof(long);
  Module& m = *g_mod;
  switch (vp->magic) {
    case kAddress:
      bridge_call(m.blk, SNMP_OP_GET, kAddress, row->row, 0);
      std::memcpy(m.mac, m.blk.data, sizeof m.mac);
      *var_len = sizeof m.mac;
      return m.mac;
    case kAllowedToGoTo: {
      bridge_call(m.blk, SNMP_OP_GET, kAllowedToGoTo, row->row, 0);
      const uint32_t len = portlist_len(static_cast<int32_t>(port_count()));
      std::memcpy(m.ports, m.blk.data, len);
      *var_len = len;
      return m.ports;
    }
    case kReceivePort:
    case kStatus:
      m.long_ret = static_cast<long>(bridge_call(m.blk, SNMP_OP_GET, vp->magic, row->row, 0).value);
      return reinterpret_cast<u_char*>(&m.long_ret);
    default:
      snmp_set_detail("Undefined dot1dStatic MIB reference");
      return nullptr;
  }
}

int octet_check(u_char type, size_t len, size_t want) {
  if (type != ASN_OCTET_STR) {
    std::fprintf(stderr, "write to dot1dStatic not ASN_OCTET_STR\n");
    return SNMP_ERR_WRONGTYPE;
  }
  if (len != want) {
    std::fprintf(stderr, "write to dot1dStatic: bad length\n");
    return SNMP_ERR_WRONGLENGTH;
  }
  return SNMP_ERR_NOERROR;
}

// RESERVE1 checks of one column of the instance key. The address and the
// receive port are the instance's index: they take only its own values (a
// row written under one name and read under another would not read back).
int check_column(oid column, const StaticInstance& key, const u_char* var_val, u_char type, size_t len) {
  const uint32_t n = port_count();
  long v = 0;
  switch (column) {
    case 1:
      if (const int err = octet_check(type, len, 6); err != SNMP_ERR_NOERROR) return err;
      return std::memcmp(var_val, key.mac.data(), 6) == 0 ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
    case 2:
      if (const int err = check_int_write("dot1dStatic", var_val, type, len, {1, static_cast<long>(n)}, false, &v);
          err != SNMP_ERR_NOERROR)
        return err;
      return static_cast<uint32_t>(v) == key.port ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
    case 3: {
      const uint32_t want = portlist_len(static_cast<int32_t>(n));
      if (const int err = octet_check(type, len, want); err != SNMP_ERR_NOERROR) return err;
      // The switch forwards a static address to every port: only that list
      // can be stored.
      for (uint32_t p = 0; p < n; ++p) {
        if ((var_val[p / 8] & (0x80u >> (p % 8))) == 0) return SNMP_ERR_WRONGVALUE;
      }
      return portlist_within(var_val, len, n) ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
    }
    case 4:
      // The table holds permanent entries: invalid(2) deletes one,
      // permanent(3) makes one. An entry deleted on a reset or a timeout
      // would leave the table at once (dot1qStaticUnicastStatus sets those);
      // other(1) names no state at all.
      return check_int_write("dot1dStatic", var_val, type, len, {2, 3}, true, &v);
    default:
      return SNMP_ERR_NOTWRITABLE;
  }
}

// The pending row of a new instance: the entry as it is, or a new
// permanent entry on VLAN 1.
void fill_row(const StaticInstance& key, PendingStatic* row) {
  Module& m = *g_mod;
  row->entry = Dot1dStaticEntryRecord{};
  row->entry.port = key.port;
  std::memcpy(row->entry.mac, key.mac.data(), 6);
  row->entry.vid = 1;
  row->entry.status = 3;
  oid inst[kInstanceLen];
  mac_instance(key.mac.data(), inst);
  inst[6] = key.port;
  const IndexedRow* found = rows().exact(inst, kInstanceLen);
  if (found == nullptr) return;
  const SnmpBridgeRequest& r = bridge_call(m.blk, SNMP_OP_GET, kReadEntry, found->row, 0);
  if (r.status == 0) row->entry = r.args.st;
}

// Sends the row's entry with a status (2 deletes, 3 the static table, 5 an
// ordinary switch entry); true when the back end took it.
bool send_entry(const Dot1dStaticEntryRecord& entry, uint32_t status) {
  Module& m = *g_mod;
  m.blk.args.st = entry;
  m.blk.args.st.status = status;
  const bool ok = bridge_call(m.blk, SNMP_OP_SET, kWriteEntry, 0, status).status != 1;
  m.index.invalidate();
  return ok;
}

// A write that takes a static address out of the static table (deleting
// or moving it) cannot be taken back as it was: the table would keep the
// address again, but at its end, and so would the saved configuration.
bool leaves_static_table(const PendingStatic& row) { return row.before.in_table == 1; }

void store_column(oid column, const u_char* var_val, PendingStatic* row) {
  long v = 0;
  switch (column) {
    case 1:
      std::memcpy(row->entry.mac, var_val, 6);
      break;
    case 2:
      std::memcpy(&v, var_val, sizeof v);
      row->entry.port = static_cast<uint32_t>(v);
      break;
    case 4:
      std::memcpy(&v, var_val, sizeof v);
      row->entry.status = static_cast<uint32_t>(v);
      break;
    default:  // the allowed ports: every port, as it reads
      break;
  }
}

constexpr u_short RW = NETSNMP_OLDAPI_RWRITE;
struct variable3 g_vars[] = {
    {kAddress, ASN_OCTET_STR, RW, var_dot1dStaticTable, 3, {1, 1, 1}},
    {kReceivePort, ASN_INTEGER, RW, var_dot1dStaticTable, 3, {1, 1, 2}},
    {kAllowedToGoTo, ASN_OCTET_STR, RW, var_dot1dStaticTable, 3, {1, 1, 3}},
    {kStatus, ASN_INTEGER, RW, var_dot1dStaticTable, 3, {1, 1, 4}},
};

}  // namespace

int write_dot1dStaticTable(int action, u_char* var_val, u_char type, size_t len, u_char*, oid* name,
                           size_t name_len) {
  StaticInstance key;
  const bool named = static_instance_of(name, name_len, port_count(), &key);
  const oid column = named ? name[kColumnLen - 1] : 0;
  const uint64_t now = clk_now_us();
  return set_write(
      action,
      {.reserve1 =
           [&] {
             if (!named) return SNMP_ERR_NOCREATION;
             if (const int err = check_column(column, key, var_val, type, len); err != SNMP_ERR_NOERROR) return err;
             bool made = false;
             PendingStatic* row = g_pending.claim(key, now, &made);
             if (row == nullptr) return SNMP_ERR_INCONSISTENTNAME;  // another row is being written
             if (made) fill_row(key, row);
             ++row->varbinds;
             return SNMP_ERR_NOERROR;
           },
       // The row goes to the back end when the last of its varbinds has
       // stored its column, and UNDO puts the address back if the SET
       // fails; one that leaves the static table waits for COMMIT, which
       // comes only when every varbind has been applied. A refused entry
       // may have taken the old one away (every write deletes first): the
       // address goes back then too.
       .action =
           [&] {
             PendingStatic* row = named ? g_pending.find(key, now) : nullptr;
             if (row == nullptr) return set_unchanged(SNMP_ERR_COMMITFAILED);
             store_column(column, var_val, row);
             ++row->stored;
             if (row->decided || row->stored < row->varbinds) return set_unchanged();
             row->decided = true;
             if (!address_image(row->entry.mac, static_cast<uint16_t>(row->entry.vid), &row->before))
               return set_unchanged(SNMP_ERR_COMMITFAILED);
             if (leaves_static_table(*row)) return set_unchanged();
             row->applied = send_entry(row->entry, row->entry.status);
             return SetChange{row->applied ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                              [before = row->before] { return address_put_back(before); }};
           },
       // The first COMMIT of the row sends what ACTION left; the others
       // find the row gone.
       .commit =
           [&] {
             const PendingStatic* row = named ? g_pending.find(key, now) : nullptr;
             const bool send = row != nullptr && row->decided && !row->applied;
             return !send || send_entry(row->entry, row->entry.status) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED;
           },
       .end = [](int) { g_pending.release(); }});
}

bool static_instance_of(const oid* name, size_t name_len, uint32_t port_count, StaticInstance* out) {
  if (name == nullptr || name_len != kColumnLen + kInstanceLen) return false;
  if (snmp_oid_compare(name, kColumnLen - 3, kStaticOid, sizeof kStaticOid / sizeof kStaticOid[0]) != 0) {
    return false;
  }
  if (name[kColumnLen - 3] != 1 || name[kColumnLen - 2] != 1) return false;
  const oid column = name[kColumnLen - 1];
  if (column < 1 || column > 4) return false;
  if (!mac_of_instance(name + kColumnLen, out->mac.data())) return false;
  const oid port = name[kColumnLen + 6];
  if (port < 1 || port > port_count) return false;
  out->port = static_cast<uint32_t>(port);
  return true;
}

void init_dot1dStatic() {
  if (g_mod) return;
  g_mod.reset(new (std::nothrow) Module);
  if (!g_mod) return;
  g_mod->blk.module = kBridgeModDot1dStatic;
  register_mib("dot1dStatic", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable3),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kStaticOid),
               sizeof kStaticOid / sizeof kStaticOid[0]);
}

bool dot1d_static_row_pending() { return g_pending.held(clk_now_us()) != nullptr; }

}  // namespace swmib
