// dot1qVlan: the VLAN static table through which a manager creates, names,
// populates and destroys VLANs, the per-port VLAN settings, the per-port
// per-VLAN counters and the scalars.
//
// Rows of the static table. The varbinds of one SET that name the same VLAN
// are gathered into one working row (RESERVE1 checks each value and stores
// it there); RESERVE2 checks the row as a whole. ACTION hands the row to the
// back end once: an existing VLAN is written back, a new one is created by
// active or createAndGo; UNDO puts the VLAN (and the ports' PVIDs) back as
// they were when a later varbind fails. A destroy cannot be taken back:
// ACTION only checks that the VLAN may go and COMMIT destroys it. A new VLAN
// whose row status is left at createAndWait, notInService or notReady is
// kept as the one row in creation for later SETs; it is dropped after five
// minutes without writes, and only another row that would stay in creation
// is refused meanwhile. A row the back end refuses drops that row as well.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "managers/vlan/vlanmgr.h"
#include "snmp/backend/snmpapp_bridge_pending.h"
#include "snmp/mibs/mib_dot1q.h"

namespace swmib {
namespace {

using namespace dot1q;

constexpr oid kVlanOid[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 4};
constexpr size_t kVlanLen = sizeof kVlanOid / sizeof kVlanOid[0];
// 1.3.6.1.2.1.17.7.1.4.3.1 and 1.3.6.1.2.1.17.7.1.4.5.1: the entries of the
// static and port tables; a column and one index follow.
constexpr oid kStaticEntry[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 4, 3, 1};
constexpr oid kPortEntry[] = {1, 3, 6, 1, 2, 1, 17, 7, 1, 4, 5, 1};
constexpr size_t kEntryLen = sizeof kStaticEntry / sizeof kStaticEntry[0];

enum : u_char {
  kNumDeletes = 106,
  kNextFreeIndex = 107,
  kConstraintSetDefault = 108,
  kConstraintTypeDefault = 109,
  kStaticName = 117,
  kStaticEgress = 118,
  kStaticForbidden = 119,
  kStaticUntagged = 120,
  kStaticRowStatus = 121,
  kPvid = 122,
  kAcceptableFrameTypes = 123,
  kIngressFiltering = 124,
  kPortGvrpStatus = 125,
  kGvrpFailedRegistrations = 126,
  kGvrpLastPduOrigin = 127,
  kStatsFirst = 128,
  kStatsLast = 133,
  kAbsent = 150,  // the tables that are registered and always empty
};

constexpr uint32_t kSlotVid = 141;
constexpr uint32_t kSlotCount = 142;
constexpr uint32_t kVidExists = 143;
constexpr uint32_t kRowRecord = 144;

constexpr long kActive = 1, kNotReady = 3, kCreateAndGo = 4, kCreateAndWait = 5, kDestroy = 6;
constexpr const char* kMod = "dot1qVlan";

struct State {
  SnmpBridgeRequest block{};  // "dot1qVlan"
  long long_ret = 0;
  u_char octets[128] = {};
};
State g;

// The row in creation, kept across SETs ("1qVlanCreate").
SnmpPendingRow<uint32_t, Dot1qVlanStaticRecord> g_pending;
uint64_t g_clock_offset = 0;

uint64_t now_us() {
  const auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count()) + g_clock_offset;
}

// The working rows of the SET being processed, by VLAN id.
struct WorkRow {
  Dot1qVlanStaticRecord rec{};   // the row as this SET leaves it
  Dot1qVlanStaticRecord orig{};  // an existing VLAN's row before it
  bool exists = false;
  bool acted = false;    // ACTION has run for the row
  bool applied = false;  // and the back end took it
  bool committed = false;
  int result = SNMP_ERR_NOERROR;
};
std::map<uint32_t, WorkRow> g_work;
int g_last_action = FREE;
SetRequestId g_work_request{};

// Every write method of the module calls this first: a RESERVE1 after any
// other phase (or of another request) begins a new request, whose working
// rows start empty.
void phase_begins(int action) {
  const SetRequestId id = set_request_id();
  if (action == RESERVE1 && (g_last_action != RESERVE1 || !(id == g_work_request))) g_work.clear();
  g_work_request = id;
  g_last_action = action;
}

uint32_t port_count() {
  const uint32_t n = snmp_bus_port_count();
  return n > kMaxPorts ? kMaxPorts : n;
}
uint32_t list_len() { return (port_count() + 7) / 8; }

SnmpBridgeRequest& bridge(SnmpBridgeRequest& req, uint32_t op, uint32_t code, uint32_t index, uint32_t value = 0) {
  req = SnmpBridgeRequest{};
  req.module = kModVlan;
  req.op = op;
  req.code = code;
  req.index = index;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &req);
  return req;
}
bool ok(const SnmpBridgeRequest& req) { return req.status == 0; }

bool vid_exists(uint32_t vid) {
  SnmpBridgeRequest req{};
  return bridge(req, SNMP_OP_GET, kVidExists, 0, vid).value == 1;
}

// The slot that holds vid, -1 when none does.
long slot_of(uint32_t vid) {
  SnmpBridgeRequest req{};
  const uint32_t slots = bridge(req, SNMP_OP_GET, kSlotCount, 0).value;
  for (uint32_t i = 0; i < slots; ++i) {
    if (ok(bridge(req, SNMP_OP_GET, kSlotVid, i)) && req.value == vid) return i;
  }
  return -1;
}

u_char* long_answer(long v, size_t* var_len) {
  g.long_ret = v;
  *var_len = sizeof g.long_ret;
  return reinterpret_cast<u_char*>(&g.long_ret);
}
u_char* octets_answer(const void* p, size_t n, size_t* var_len) {
  if (n > sizeof g.octets) n = sizeof g.octets;
  std::memcpy(g.octets, p, n);
  *var_len = n;
  return g.octets;
}

int bad_type(const char* asn) {
  std::fprintf(stderr, "write to %s not %s\n", kMod, asn);
  return SNMP_ERR_WRONGTYPE;
}
int bad_length() {
  std::fprintf(stderr, "write to %s: bad length\n", kMod);
  return SNMP_ERR_WRONGLENGTH;
}
int bad_value() {
  std::fprintf(stderr, "write to %s: bad value\n", kMod);
  return SNMP_ERR_WRONGVALUE;
}

int check_octets(u_char type, size_t len, size_t max) {
  if (type != ASN_OCTET_STR) return bad_type("ASN_OCTET_STR");
  if (len > max) return bad_length();
  return SNMP_ERR_NOERROR;
}
int check_int(const u_char* val, u_char type, size_t len, long lo, long hi, long* out) {
  if (type != ASN_INTEGER) return bad_type("ASN_INTEGER");
  if (val == nullptr || len != sizeof(long)) return bad_length();
  std::memcpy(out, val, sizeof *out);
  return *out < lo || *out > hi ? bad_value() : SNMP_ERR_NOERROR;
}
int check_unsigned(const u_char* val, u_char type, size_t len, long lo, long hi, long* out) {
  if (type != ASN_UNSIGNED) return bad_type("ASN_UNSIGNED");
  if (val == nullptr || len != sizeof(long)) return bad_length();
  std::memcpy(out, val, sizeof *out);
  return *out < lo || *out > hi ? bad_value() : SNMP_ERR_NOERROR;
}

// ---- scalars --------------------------------------------------------------------------

int write_dot1qConstraintDefault(int action, u_char* var_val, u_char var_val_type, size_t var_val_len) {
  return set_write(action, {.reserve1 =
                                [&] {
                                  if (var_val_type != ASN_INTEGER) return bad_type("ASN_INTEGER");
                                  if (var_val == nullptr || var_val_len != sizeof(long)) return bad_length();
                                  return SNMP_ERR_NOERROR;
                                },
                            .reserve2 = [] { return SNMP_ERR_NOTWRITABLE; }});
}
int write_dot1qConstraintSetDefault(int action, u_char* var_val, u_char type, size_t len, u_char*, oid*, size_t) {
  return write_dot1qConstraintDefault(action, var_val, type, len);
}
int write_dot1qConstraintTypeDefault(int action, u_char* var_val, u_char type, size_t len, u_char*, oid*, size_t) {
  return write_dot1qConstraintDefault(action, var_val, type, len);
}

u_char* var_dot1qVlan(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method) {
  *write_method = nullptr;
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  switch (vp->magic) {
    case kConstraintSetDefault:
      *write_method = write_dot1qConstraintSetDefault;
      break;
    case kConstraintTypeDefault:
      *write_method = write_dot1qConstraintTypeDefault;
      break;
    case kNumDeletes:
    case kNextFreeIndex:
      break;
    default:
      return nullptr;
  }
  return long_answer(static_cast<long>(bridge(g.block, SNMP_OP_GET, vp->magic, 0).value), var_len);
}

u_char* var_dot1qAbsent(struct variable*, oid*, size_t*, int, size_t*, WriteMethod** write_method) {
  *write_method = nullptr;
  return nullptr;
}

// ---- the static table -----------------------------------------------------------------------

// Column and VLAN id of a static-table instance name; false when it names
// none.
bool static_instance(const oid* name, size_t len, oid* column, uint32_t* vid) {
  oid sub[2];
  if (!instance_of(name, len, kStaticEntry, kEntryLen, 2, sub)) return false;
  if (sub[0] < 1 || sub[0] > 5 || sub[1] < 1 || sub[1] > 4094) return false;
  *column = sub[0];
  *vid = static_cast<uint32_t>(sub[1]);
  return true;
}

// The working row of vid in this SET, made on its first varbind: the
// VLAN's record when it exists, the row in creation when it is vid's, else
// a new row (notReady). 0, or the SNMP error.
int work_row(uint32_t vid, WorkRow** out) {
  auto it = g_work.find(vid);
  if (it != g_work.end()) {
    *out = &it->second;
    return SNMP_ERR_NOERROR;
  }
  WorkRow w;
  if (vid_exists(vid)) {
    const long slot = slot_of(vid);
    SnmpBridgeRequest req{};
    if (slot < 0 || !ok(bridge(req, SNMP_OP_GET, kRowRecord, static_cast<uint32_t>(slot))))
      return SNMP_ERR_RESOURCEUNAVAILABLE;
    w.rec = req.args.vl;
    w.rec.vid = vid;
    w.rec.row_status = kActive;
    w.orig = w.rec;
    w.exists = true;
  } else {
    // One new row per SET.
    for (const auto& [other, row] : g_work) {
      if (!row.exists) return SNMP_ERR_INCONSISTENTNAME;
    }
    if (const Dot1qVlanStaticRecord* p = g_pending.find(vid, now_us())) {
      w.rec = *p;
    } else {
      w.rec.vid = vid;
      w.rec.row_status = kNotReady;
    }
  }
  *out = &g_work.emplace(vid, w).first->second;
  return SNMP_ERR_NOERROR;
}

// RESERVE1: the value's checks, then the value goes into the working row.
int static_reserve1(oid column, uint32_t vid, const u_char* val, u_char type, size_t len) {
  const uint32_t ll = list_len();
  long v = 0;
  int err = SNMP_ERR_NOERROR;
  switch (column) {
    case 1:
      // The VLAN manager keeps names of up to kVlanNameMax characters.
      err = check_octets(type, len, kVlanNameMax);
      // A name the pages show.
      if (err == SNMP_ERR_NOERROR) err = check_shown_text(val, len);
      break;
    case 2:
    case 4:
      err = check_octets(type, len, ll);
      if (err == SNMP_ERR_NOERROR && !portlist_within(val, len, port_count())) return bad_value();
      break;
    case 3:
      // No port is ever forbidden here: only the empty list it reads.
      err = check_octets(type, len, ll);
      if (err == SNMP_ERR_NOERROR && map_any(val, len)) return SNMP_ERR_INCONSISTENTVALUE;
      break;
    case 5:
      err = check_int(val, type, len, 1, 6, &v);
      break;
    default:
      return SNMP_ERR_NOTWRITABLE;
  }
  if (err != SNMP_ERR_NOERROR) return err;
  WorkRow* w = nullptr;
  err = work_row(vid, &w);
  if (err != SNMP_ERR_NOERROR) return err;
  // An existing VLAN takes only destroy as a row status.
  if (column == 5 && w->exists && v != kDestroy) return bad_value();
  Dot1qVlanStaticRecord& r = w->rec;
  switch (column) {
    case 1:
      // The stored VLAN settings carry no name: a name the switch would
      // forget at its next start is refused, the one it has is taken.
      if (std::string_view(reinterpret_cast<const char*>(val), len) !=
          std::string_view(w->orig.name, strnlen(w->orig.name, sizeof w->orig.name)))
        return SNMP_ERR_INCONSISTENTVALUE;
      std::memset(r.name, 0, sizeof r.name);
      if (len > 0) std::memcpy(r.name, val, len);
      break;
    case 2:
      portlist_take(val, len, port_count(), r.egress);
      break;
    case 4:
      portlist_take(val, len, port_count(), r.untagged);
      break;
    case 5:
      r.row_status = static_cast<uint32_t>(v);
      break;
    default:
      break;  // the forbidden egress ports: none, as the check made sure
  }
  return SNMP_ERR_NOERROR;
}

bool final_status(uint32_t s) { return s == kActive || s == kCreateAndGo || s == kDestroy; }

// RESERVE2: the row as a whole. Untagged ports must be members; a new row
// that stays in creation needs the one place for it.
int static_reserve2(uint32_t vid) {
  auto it = g_work.find(vid);
  if (it == g_work.end()) return SNMP_ERR_GENERR;
  const WorkRow& w = it->second;
  const Dot1qVlanStaticRecord& r = w.rec;
  if (r.row_status != kDestroy) {
    for (uint32_t i = 0; i < kMapBytes; ++i) {
      if ((r.untagged[i] & ~r.egress[i]) != 0) return SNMP_ERR_INCONSISTENTVALUE;
    }
  }
  if (!w.exists && !final_status(r.row_status)) {
    const uint32_t* held = g_pending.key(now_us());
    if (held != nullptr && *held != vid) return SNMP_ERR_RESOURCEUNAVAILABLE;
  }
  return SNMP_ERR_NOERROR;
}

// Hands a row record to the back end (code 121); true when it took it.
bool send_row(const Dot1qVlanStaticRecord& rec, uint32_t status) {
  SnmpBridgeRequest req{};
  req.module = kModVlan;
  req.op = SNMP_OP_SET;
  req.code = kStaticRowStatus;
  req.args.vl = rec;
  req.args.vl.row_status = status;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &req);
  return ok(req);
}

// Whether the VLAN manager will let a VLAN go: not VLAN 1, not the default
// VLAN, not one that GVRP registered.
bool may_destroy(uint32_t vid) {
  return vid != 1 && vid != wss_vlanmgr_default_vid_get() && wss_vlanmgr_static_get(vid) != 0;
}

// UNDO of an applied row: the VLAN as it was (destroyed when the SET made
// it), then the PVIDs that moved. false when one of them was refused.
bool undo_row(const Dot1qVlanStaticRecord& rec, uint32_t status, const std::vector<uint32_t>& pvids) {
  bool done = send_row(rec, status);
  SnmpBridgeRequest req{};
  for (uint32_t p = 1; p <= pvids.size(); ++p) {
    const uint32_t old = pvids[p - 1];
    if (old == 0 || (ok(bridge(req, SNMP_OP_GET, kPvid, p)) && req.value == old)) continue;
    if (!ok(bridge(req, SNMP_OP_SET, kPvid, p, old))) done = false;
  }
  return done;
}

// ACTION: the row goes to the back end once per SET, with what UNDO needs.
SetChange static_action(uint32_t vid) {
  auto it = g_work.find(vid);
  if (it == g_work.end()) return set_unchanged(SNMP_ERR_COMMITFAILED);
  WorkRow& w = it->second;
  if (w.acted) return set_unchanged(w.result);
  w.acted = true;
  const uint32_t status = w.rec.row_status;
  if (status == kDestroy) {
    if (w.exists && !may_destroy(vid)) w.result = SNMP_ERR_COMMITFAILED;
    return set_unchanged(w.result);
  }
  if (!w.exists && !final_status(status)) return set_unchanged(w.result);  // stays in creation
  // Ports that leave the VLAN may move their PVID.
  SnmpBridgeRequest req{};
  const uint32_t n = port_count();
  std::vector<uint32_t> pvids(n, 0);
  for (uint32_t p = 1; p <= n; ++p) {
    if (ok(bridge(req, SNMP_OP_GET, kPvid, p))) pvids[p - 1] = req.value;
  }
  w.applied = send_row(w.rec, w.exists ? kActive : status);
  if (!w.applied) {
    w.result = SNMP_ERR_COMMITFAILED;
    if (g_pending.find(vid, now_us()) != nullptr) g_pending.release();
    return set_unchanged(w.result);
  }
  return SetChange{w.result, [undo = w.exists ? w.orig : w.rec, status = w.exists ? kActive : kDestroy, pvids] {
                     return undo_row(undo, static_cast<uint32_t>(status), pvids);
                   }};
}

// COMMIT: the row in creation is kept or released, and a destroy is done.
int static_commit(uint32_t vid) {
  auto it = g_work.find(vid);
  if (it == g_work.end()) return SNMP_ERR_COMMITFAILED;
  WorkRow& w = it->second;
  if (w.committed) return w.result;
  w.committed = true;
  const uint64_t now = now_us();
  const bool mine = g_pending.find(vid, now) != nullptr;
  const uint32_t status = w.rec.row_status;
  if (!w.exists && !final_status(status)) {
    Dot1qVlanStaticRecord* p = g_pending.claim(vid, now);
    if (p == nullptr) {
      w.result = SNMP_ERR_COMMITFAILED;
    } else {
      *p = w.rec;
    }
    return w.result;
  }
  if (mine) g_pending.release();
  if (w.exists && status == kDestroy && !send_row(w.rec, kDestroy)) w.result = SNMP_ERR_COMMITFAILED;
  return w.result;
}

int write_static_row(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, oid* name,
                     size_t name_len) {
  phase_begins(action);
  oid column = 0;
  uint32_t vid = 0;
  const bool named = static_instance(name, name_len, &column, &vid);
  return set_write(
      action,
      {.reserve1 =
           [&] {
             if (!named) return SNMP_ERR_NOCREATION;
             return static_reserve1(column, vid, var_val, var_val_type, var_val_len);
           },
       .reserve2 = [&] { return named ? static_reserve2(vid) : SNMP_ERR_GENERR; },
       .action = [&] { return named ? static_action(vid) : set_unchanged(SNMP_ERR_COMMITFAILED); },
       .commit = [&] { return named ? static_commit(vid) : SNMP_ERR_COMMITFAILED; }});
}

u_char* var_dot1qVlanStaticTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method) {
  *write_method = nullptr;
  if (snmp_bus_vlan_mode() != 2) return nullptr;
  // Set even when no row matches, so that a SET can name a new VLAN.
  *write_method = write_dot1qVlanStaticTable;
  OidPick pick(name, *length, exact != 0);
  long current = -2;  // -1: the row in creation
  const Dot1qVlanStaticRecord* held = g_pending.held(now_us());
  if (held != nullptr && held->row_status != kActive && !vid_exists(held->vid)) {
    Cand c(vp->name, vp->namelen);
    c.add(held->vid);
    if (pick.offer(c.o.data(), c.len)) current = -1;
  }
  SnmpBridgeRequest req{};
  const uint32_t slots = bridge(req, SNMP_OP_GET, kSlotCount, 0).value;
  for (uint32_t i = 0; i < slots; ++i) {
    if (!ok(bridge(req, SNMP_OP_GET, kSlotVid, i)) || req.value < 1 || req.value > 4094) continue;
    Cand c(vp->name, vp->namelen);
    c.add(req.value);
    if (pick.offer(c.o.data(), c.len)) current = i;
  }
  if (!pick.found()) return nullptr;
  pick.store(name, length);
  const uint32_t ll = list_len();
  static const uint8_t kZero[kMapBytes] = {};
  if (current == -1) {
    switch (vp->magic) {
      case kStaticName:
        return octets_answer(held->name, strnlen(held->name, sizeof held->name), var_len);
      case kStaticEgress:
        return octets_answer(held->egress, ll, var_len);
      case kStaticForbidden:
        return octets_answer(kZero, ll, var_len);
      case kStaticUntagged:
        return octets_answer(held->untagged, ll, var_len);
      case kStaticRowStatus:
        // createAndWait is an action, never a state: the row waits as
        // notReady until it is made active.
        return long_answer(held->row_status == kCreateAndWait ? kNotReady : static_cast<long>(held->row_status),
                           var_len);
      default:
        return nullptr;
    }
  }
  const SnmpBridgeRequest& r = bridge(g.block, SNMP_OP_GET, vp->magic, static_cast<uint32_t>(current));
  switch (vp->magic) {
    case kStaticName:
      return octets_answer(r.data, r.value < kVlanNameMax + 1 ? r.value : kVlanNameMax, var_len);
    case kStaticEgress:
    case kStaticForbidden:
    case kStaticUntagged:
      return octets_answer(r.data, r.value < ll ? r.value : ll, var_len);
    case kStaticRowStatus:
      return long_answer(static_cast<long>(r.value), var_len);
    default:
      return nullptr;
  }
}

// ---- the port table -------------------------------------------------------------------------

// The port of a port-table instance name, 0 when none.
uint32_t port_instance(const oid* name, size_t len) {
  oid sub[2];
  if (!instance_of(name, len, kPortEntry, kEntryLen, 2, sub)) return 0;
  return sub[1] >= 1 && sub[1] <= port_count() ? static_cast<uint32_t>(sub[1]) : 0;
}

// Whether port will be a member of vid once this request is done: the
// VLAN's working row when the request writes it (a row that stays in
// creation, or goes, has no members), else the VLAN as it is.
bool member_after(uint32_t vid, uint32_t port) {
  Dot1qVlanStaticRecord r{};
  auto it = g_work.find(vid);
  if (it != g_work.end()) {
    r = it->second.rec;
    if (r.row_status == kDestroy || (!it->second.exists && !final_status(r.row_status))) return false;
  } else {
    const long slot = vid_exists(vid) ? slot_of(vid) : -1;
    SnmpBridgeRequest req{};
    if (slot < 0 || !ok(bridge(req, SNMP_OP_GET, kRowRecord, static_cast<uint32_t>(slot)))) return false;
    r = req.args.vl;
  }
  return (r.egress[(port - 1) / 8] & (0x80u >> ((port - 1) % 8))) != 0;
}

// The writes of the port table: checked in RESERVE1, a PVID in RESERVE2
// against the VLANs as the whole request leaves them (the port must then
// be a member of its PVID's VLAN: a PVID the switch would move at once is
// refused, whatever the order of the varbinds), applied in ACTION with the
// old value kept for UNDO; a PVID's ACTION first applies its VLAN's row of
// the same request. GVRP takes part on a port through the GVRP commands
// only, and the chip has no ingress filter of a port (the VLAN manager's
// one filter of the switch applies): these columns take the value they
// read and refuse another.
int port_write(uint32_t code, int action, u_char* var_val, u_char var_val_type, size_t var_val_len, oid* name,
               size_t name_len) {
  phase_begins(action);
  const uint32_t port = port_instance(name, name_len);
  return set_write(
      action,
      {.reserve1 =
           [&] {
             long v = 0;
             const int err = code == kPvid ? check_unsigned(var_val, var_val_type, var_val_len, 1, 4094, &v)
                                           : check_int(var_val, var_val_type, var_val_len, 1, 2, &v);
             if (err != SNMP_ERR_NOERROR) return err;
             if (port == 0) return SNMP_ERR_NOCREATION;
             if (code == kPortGvrpStatus || code == kIngressFiltering) {
               SnmpBridgeRequest req{};
               if (!ok(bridge(req, SNMP_OP_GET, code, port)) || static_cast<long>(req.value) != v)
                 return SNMP_ERR_INCONSISTENTVALUE;
             }
             return SNMP_ERR_NOERROR;
           },
       .reserve2 =
           [&] {
             long v = 0;
             std::memcpy(&v, var_val, sizeof v);
             if (code == kPvid && !member_after(static_cast<uint32_t>(v), port)) return SNMP_ERR_INCONSISTENTVALUE;
             return SNMP_ERR_NOERROR;
           },
       .action = [&] {
         if (code == kPortGvrpStatus || code == kIngressFiltering) return set_unchanged();  // the value it has
         long v = 0;
         std::memcpy(&v, var_val, sizeof v);
         SetChange row;
         if (code == kPvid && g_work.count(static_cast<uint32_t>(v)) != 0) {
           row = static_action(static_cast<uint32_t>(v));
           if (row.error != SNMP_ERR_NOERROR) return row;
         }
         SnmpBridgeRequest req{};
         if (!ok(bridge(req, SNMP_OP_GET, code, port))) return set_then(std::move(row), set_unchanged(SNMP_ERR_COMMITFAILED));
         const uint32_t old = req.value;
         if (!ok(bridge(req, SNMP_OP_SET, code, port, static_cast<uint32_t>(v))))
           return set_then(std::move(row), set_unchanged(SNMP_ERR_COMMITFAILED));
         if (old == 0) return row;  // none to put back
         return set_then(std::move(row), set_changed([code, port, old] {
                           SnmpBridgeRequest r{};
                           return ok(bridge(r, SNMP_OP_SET, code, port, old));
                         }));
       }});
}

int write_dot1qPortAcceptableFrameTypes(int action, u_char* val, u_char type, size_t len, u_char*, oid* name,
                                        size_t name_len) {
  return port_write(kAcceptableFrameTypes, action, val, type, len, name, name_len);
}
int write_dot1qPortIngressFiltering(int action, u_char* val, u_char type, size_t len, u_char*, oid* name,
                                    size_t name_len) {
  return port_write(kIngressFiltering, action, val, type, len, name, name_len);
}
int write_dot1qPortGvrpStatus(int action, u_char* val, u_char type, size_t len, u_char*, oid* name,
                              size_t name_len) {
  return port_write(kPortGvrpStatus, action, val, type, len, name, name_len);
}

u_char* var_dot1qPortVlanTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method) {
  *write_method = nullptr;
  if (snmp_bus_vlan_mode() != 2) return nullptr;
  OidPick pick(name, *length, exact != 0);
  uint32_t port = 0;
  const uint32_t n = port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    Cand c(vp->name, vp->namelen);
    c.add(p);
    if (pick.offer(c.o.data(), c.len)) {
      port = p;
      if (!exact) break;  // ports ascend
    }
  }
  if (!pick.found()) return nullptr;
  pick.store(name, length);
  switch (vp->magic) {
    case kPvid:
      *write_method = write_dot1qPvid;
      break;
    case kAcceptableFrameTypes:
      *write_method = write_dot1qPortAcceptableFrameTypes;
      break;
    case kIngressFiltering:
      *write_method = write_dot1qPortIngressFiltering;
      break;
    case kPortGvrpStatus:
      *write_method = write_dot1qPortGvrpStatus;
      break;
    default:
      break;
  }
  const SnmpBridgeRequest& r = bridge(g.block, SNMP_OP_GET, vp->magic, port);
  if (vp->magic == kGvrpLastPduOrigin) return octets_answer(r.data, 6, var_len);
  return long_answer(static_cast<long>(r.value), var_len);
}

u_char* var_dot1qPortVlanStatisticsTable(struct variable* vp, oid* name, size_t* length, int exact,
                                         size_t* var_len, WriteMethod** write_method) {
  *write_method = nullptr;
  if (snmp_bus_vlan_mode() != 2) return nullptr;
  SnmpBridgeRequest req{};
  const uint32_t slots = bridge(req, SNMP_OP_GET, kSlotCount, 0).value;
  // The slots' VLAN ids once, then every (port, VLAN) pair.
  uint32_t vids[kVlanRows];
  uint32_t nv = 0;
  for (uint32_t i = 0; i < slots && nv < kVlanRows; ++i) {
    if (ok(bridge(req, SNMP_OP_GET, kSlotVid, i))) vids[nv++] = req.value;
  }
  OidPick pick(name, *length, exact != 0);
  uint32_t port = 0, vid = 0;
  const uint32_t n = port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    for (uint32_t i = 0; i < nv; ++i) {
      Cand c(vp->name, vp->namelen);
      c.add(p).add(vids[i]);
      if (pick.offer(c.o.data(), c.len)) {
        port = p;
        vid = vids[i];
      }
    }
  }
  if (!pick.found() || vp->magic < kStatsFirst || vp->magic > kStatsLast) return nullptr;
  pick.store(name, length);
  return long_answer(static_cast<long>(bridge(g.block, SNMP_OP_GET, vp->magic, port, vid).value), var_len);
}

#define RO NETSNMP_OLDAPI_RONLY
#define RW NETSNMP_OLDAPI_RWRITE
struct variable4 g_vars[] = {
    {kNumDeletes, ASN_COUNTER, RO, var_dot1qVlan, 1, {1}},
    {kAbsent, ASN_TIMETICKS, RO, var_dot1qAbsent, 3, {2, 1, 1}},
    {kAbsent, ASN_UNSIGNED, RO, var_dot1qAbsent, 3, {2, 1, 2}},
    {kAbsent, ASN_UNSIGNED, RO, var_dot1qAbsent, 3, {2, 1, 3}},
    {kAbsent, ASN_OCTET_STR, RO, var_dot1qAbsent, 3, {2, 1, 4}},
    {kAbsent, ASN_OCTET_STR, RO, var_dot1qAbsent, 3, {2, 1, 5}},
    {kAbsent, ASN_INTEGER, RO, var_dot1qAbsent, 3, {2, 1, 6}},
    {kAbsent, ASN_TIMETICKS, RO, var_dot1qAbsent, 3, {2, 1, 7}},
    {kStaticName, ASN_OCTET_STR, RW, var_dot1qVlanStaticTable, 3, {3, 1, 1}},
    {kStaticEgress, ASN_OCTET_STR, RW, var_dot1qVlanStaticTable, 3, {3, 1, 2}},
    {kStaticForbidden, ASN_OCTET_STR, RW, var_dot1qVlanStaticTable, 3, {3, 1, 3}},
    {kStaticUntagged, ASN_OCTET_STR, RW, var_dot1qVlanStaticTable, 3, {3, 1, 4}},
    {kStaticRowStatus, ASN_INTEGER, RW, var_dot1qVlanStaticTable, 3, {3, 1, 5}},
    {kNextFreeIndex, ASN_INTEGER, RO, var_dot1qVlan, 1, {4}},
    {kPvid, ASN_UNSIGNED, RW, var_dot1qPortVlanTable, 3, {5, 1, 1}},
    {kAcceptableFrameTypes, ASN_INTEGER, RW, var_dot1qPortVlanTable, 3, {5, 1, 2}},
    {kIngressFiltering, ASN_INTEGER, RW, var_dot1qPortVlanTable, 3, {5, 1, 3}},
    {kPortGvrpStatus, ASN_INTEGER, RW, var_dot1qPortVlanTable, 3, {5, 1, 4}},
    {kGvrpFailedRegistrations, ASN_COUNTER, RO, var_dot1qPortVlanTable, 3, {5, 1, 5}},
    {kGvrpLastPduOrigin, ASN_OCTET_STR, RO, var_dot1qPortVlanTable, 3, {5, 1, 6}},
    {128, ASN_COUNTER, RO, var_dot1qPortVlanStatisticsTable, 3, {6, 1, 1}},
    {129, ASN_COUNTER, RO, var_dot1qPortVlanStatisticsTable, 3, {6, 1, 2}},
    {130, ASN_COUNTER, RO, var_dot1qPortVlanStatisticsTable, 3, {6, 1, 3}},
    {131, ASN_COUNTER, RO, var_dot1qPortVlanStatisticsTable, 3, {6, 1, 4}},
    {132, ASN_COUNTER, RO, var_dot1qPortVlanStatisticsTable, 3, {6, 1, 5}},
    {133, ASN_COUNTER, RO, var_dot1qPortVlanStatisticsTable, 3, {6, 1, 6}},
    {kAbsent, ASN_COUNTER64, RO, var_dot1qAbsent, 3, {7, 1, 1}},
    {kAbsent, ASN_COUNTER64, RO, var_dot1qAbsent, 3, {7, 1, 2}},
    {kAbsent, ASN_COUNTER64, RO, var_dot1qAbsent, 3, {7, 1, 3}},
    {kAbsent, ASN_UNSIGNED, RO, var_dot1qAbsent, 3, {8, 1, 1}},
    {kAbsent, ASN_INTEGER, RO, var_dot1qAbsent, 3, {8, 1, 2}},
    {kAbsent, ASN_INTEGER, RO, var_dot1qAbsent, 3, {8, 1, 3}},
    {kAbsent, ASN_INTEGER, RO, var_dot1qAbsent, 3, {8, 1, 4}},
    {kConstraintSetDefault, ASN_INTEGER, RW, var_dot1qVlan, 1, {9}},
    {kConstraintTypeDefault, ASN_INTEGER, RW, var_dot1qVlan, 1, {10}},
};
#undef RO
#undef RW

}  // namespace

int write_dot1qPvid(int action, u_char* val, u_char type, size_t len, u_char*, oid* name, size_t name_len) {
  return port_write(kPvid, action, val, type, len, name, name_len);
}

int write_dot1qVlanStaticTable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                               oid* name, size_t name_len) {
  return write_static_row(action, var_val, var_val_type, var_val_len, name, name_len);
}

void init_dot1qVlan() {
  register_mib("dot1qVlan", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable4),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kVlanOid), kVlanLen);
}

uint32_t dot1q_pending_vid() {
  const uint32_t* k = g_pending.key(now_us());
  return k != nullptr ? *k : 0;
}

void dot1q_clock_advance(uint64_t us) { g_clock_offset += us; }

}  // namespace swmib
