#include "snmp/mibs/mib_rmon.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "managers/rmon/rmon_probe.h"
#include "platform/clock/clock.h"

namespace swmib {
namespace {

constexpr oid kRmonOid[] = {1, 3, 6, 1, 2, 1, 16};
constexpr size_t kRmonLen = std::size(kRmonOid);
// 1.3.6.1.2.1.16.g.t.1.c: the column's name; the index follows.
constexpr size_t kColumnNameLen = kRmonLen + 4;

// A SET value travels in a buffer of this size; longer ones are refused.
constexpr size_t kValueOctets = 512;
constexpr size_t kInstanceWords = kValueOctets / 4;

constexpr u_char kRo = NETSNMP_OLDAPI_RONLY;
constexpr u_char kRw = NETSNMP_OLDAPI_RWRITE;

// Magics of the records the handlers treat apart.
constexpr u_char kEtherStatsIndex = 1;
constexpr u_char kEtherStatsStatus = 21;
constexpr u_char kHistoryControlStatus = 28;
constexpr u_char kEtherHistoryFirst = 29;
constexpr u_char kAlarmStatus = 55;
constexpr u_char kEventIndex = 56;
constexpr u_char kEventStatus = 62;
constexpr u_char kLogFirst = 63;

#define ES(m, c, t, a) {m, t, a, var_etherStatsEntry, 4, {1, 1, 1, c}}
#define HC(m, c, t, a) {m, t, a, var_historyControlEntry, 4, {2, 1, 1, c}}
#define EH(m, c, t) {m, t, kRo, var_etherHistoryEntry, 4, {2, 2, 1, c}}
#define AL(m, c, t, a) {m, t, a, var_alarmEntry, 4, {3, 1, 1, c}}
#define EV(m, c, t, a) {m, t, a, var_eventEntry, 4, {9, 1, 1, c}}
#define LG(m, c, t) {m, t, kRo, var_logEntry, 4, {9, 2, 1, c}}

struct variable4 g_vars[] = {
    ES(1, 1, ASN_INTEGER, kRo), ES(2, 2, ASN_OBJECT_ID, kRw), ES(3, 3, ASN_COUNTER, kRo),
    ES(4, 4, ASN_COUNTER, kRo), ES(5, 5, ASN_COUNTER, kRo), ES(6, 6, ASN_COUNTER, kRo),
    ES(7, 7, ASN_COUNTER, kRo), ES(8, 8, ASN_COUNTER, kRo), ES(9, 9, ASN_COUNTER, kRo),
    ES(10, 10, ASN_COUNTER, kRo), ES(11, 11, ASN_COUNTER, kRo), ES(12, 12, ASN_COUNTER, kRo),
    ES(13, 13, ASN_COUNTER, kRo), ES(14, 14, ASN_COUNTER, kRo), ES(15, 15, ASN_COUNTER, kRo),
    ES(16, 16, ASN_COUNTER, kRo), ES(17, 17, ASN_COUNTER, kRo), ES(18, 18, ASN_COUNTER, kRo),
    ES(19, 19, ASN_COUNTER, kRo), ES(20, 20, ASN_OCTET_STR, kRw), ES(21, 21, ASN_INTEGER, kRw),

    HC(22, 1, ASN_INTEGER, kRo), HC(23, 2, ASN_OBJECT_ID, kRw), HC(24, 3, ASN_INTEGER, kRw),
    HC(25, 4, ASN_INTEGER, kRo), HC(26, 5, ASN_INTEGER, kRw), HC(27, 6, ASN_OCTET_STR, kRw),
    HC(28, 7, ASN_INTEGER, kRw),

    EH(29, 1, ASN_INTEGER), EH(30, 2, ASN_INTEGER), EH(31, 3, ASN_TIMETICKS), EH(32, 4, ASN_COUNTER),
    EH(33, 5, ASN_COUNTER), EH(34, 6, ASN_COUNTER), EH(35, 7, ASN_COUNTER), EH(36, 8, ASN_COUNTER),
    EH(37, 9, ASN_COUNTER), EH(38, 10, ASN_COUNTER), EH(39, 11, ASN_COUNTER), EH(40, 12, ASN_COUNTER),
    EH(41, 13, ASN_COUNTER), EH(42, 14, ASN_COUNTER), EH(43, 15, ASN_INTEGER),

    AL(44, 1, ASN_INTEGER, kRo), AL(45, 2, ASN_INTEGER, kRw), AL(46, 3, ASN_OBJECT_ID, kRw),
    AL(47, 4, ASN_INTEGER, kRw), AL(48, 5, ASN_INTEGER, kRo), AL(49, 6, ASN_INTEGER, kRw),
    AL(50, 7, ASN_INTEGER, kRw), AL(51, 8, ASN_INTEGER, kRw), AL(52, 9, ASN_INTEGER, kRw),
    AL(53, 10, ASN_INTEGER, kRw), AL(54, 11, ASN_OCTET_STR, kRw), AL(55, 12, ASN_INTEGER, kRw),

    EV(56, 1, ASN_INTEGER, kRo), EV(57, 2, ASN_OCTET_STR, kRw), EV(58, 3, ASN_INTEGER, kRw),
    EV(59, 4, ASN_OCTET_STR, kRw), EV(60, 5, ASN_TIMETICKS, kRo), EV(61, 6, ASN_OCTET_STR, kRw),
    EV(62, 7, ASN_INTEGER, kRw),

    LG(63, 1, ASN_INTEGER), LG(64, 2, ASN_INTEGER), LG(65, 3, ASN_TIMETICKS), LG(66, 4, ASN_OCTET_STR),
};

#undef ES
#undef HC
#undef EH
#undef AL
#undef EV
#undef LG

static_assert(std::size(g_vars) == 66);

// The answers live here until the library has copied them into the
// response; only the "snmpd" thread touches them.
struct Answer {
  long integer = 0;
  char text[256] = {};
  oid ident[kInstanceWords] = {};
};
Answer g;

// The clock's tick count when the agent started: the probe stamps its times
// (interval starts, event and log times) in clock ticks, a manager reads
// them as sysUpTime. Set once at registration.
uint32_t g_agent_start = 0;

// Rows that a createRequest of the request made in RESERVE1, by the
// instance of their EntryStatus: FREE and UNDO remove every one of them,
// whichever varbind of the request those phases come to first.
PerRequest<std::set<std::vector<oid>>> g_created;

// A column's value as the probe keeps it, for UNDO.
struct OldValue {
  uint8_t type = 0;
  uint16_t length = 0;
  std::array<uint8_t, kValueOctets> buf{};
};

// The varbinds of one SET that name a row (its table and index), and how
// many of them ACTION has run: a row is made valid once all have, so that
// the SET takes its columns in any order, as if at once.
struct RowWrites {
  uint32_t varbinds = 0;
  uint32_t acted = 0;
  bool valid_waits = false;  // the row's valid waits for its last varbind
  bool stops = false;        // its status is set underCreation or invalid
  const struct variable4* status_rec = nullptr;
  std::array<oid, kColumnNameLen + 1> status_name{};
};
using RowKey = std::array<oid, 3>;  // group, table, index
PerRequest<std::map<RowKey, RowWrites>> g_rows;

// Varbinds (columns, and EntryStatus values other than createRequest) whose
// row was missing at their RESERVE1: RESERVE2 checks them once every varbind
// of the request has passed RESERVE1, so that a createRequest anywhere in
// the same SET has made the row.
PerRequest<std::set<std::vector<oid>>> g_deferred;

bool is_status(u_char magic) {
  return magic == kEtherStatsStatus || magic == kHistoryControlStatus || magic == kAlarmStatus ||
         magic == kEventStatus;
}

// Sub-identifiers after the column's name that make an instance: two in
// etherHistory and log, one elsewhere.
size_t index_count(u_char magic) {
  return (magic >= kEtherHistoryFirst && magic < kEtherHistoryFirst + 15) || magic >= kLogFirst ? 2 : 1;
}

// The record whose column name begins name, or null.
const struct variable4* record_of(const oid* name, size_t name_len) {
  if (name == nullptr || name_len < kColumnNameLen) return nullptr;
  if (snmp_oid_compare(name, kRmonLen, kRmonOid, kRmonLen) != 0) return nullptr;
  for (const auto& v : g_vars) {
    if (snmp_oid_compare(name + kRmonLen, 4, v.name, 4) == 0) return &v;
  }
  return nullptr;
}

// The record's full name (1.3.6.1.2.1.16 and the record's own part).
std::array<oid, kColumnNameLen> full_name(const struct variable4& v) {
  std::array<oid, kColumnNameLen> out{};
  std::copy(std::begin(kRmonOid), std::end(kRmonOid), out.begin());
  std::copy(v.name, v.name + 4, out.begin() + kRmonLen);
  return out;
}

// One read over (0,5). status receives the probe's status; on success the
// value is in buf (type and length in val).
struct ReadResult {
  int32_t status = kRmonNoSuchName;
  oid_val val{};
};

ReadResult probe_read(const struct variable* vp, uint32_t* instance, uint16_t* instance_len, bool exact,
                      std::array<uint8_t, kValueOctets>& buf) {
  ReadResult r;
  buf.fill(0);
  r.val = oid_val{static_cast<uint8_t>(vp->type), static_cast<uint16_t>(kValueOctets), buf.data()};
  oid_val* valp = &r.val;
  int32_t result = 0;
  RmonSnmpRequest req{vp, instance, instance_len, exact ? 1u : 0u, &valp, &r.status, &result};
  snmp_bus_call(SNMP_BUS_LIB, SNMP_BUS_RMON_GET, &req);
  return r;
}

u_char* read_column(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method) {
  *write_method = nullptr;
  *var_len = 0;
  const u_char magic = vp->magic;
  const size_t want = vp->namelen + index_count(magic);

  std::array<uint32_t, kInstanceWords> instance{};
  uint16_t instance_len = 0;
  const oid* from = name;
  size_t from_len = *length;
  if (snmp_oid_compare(name, *length, vp->name, vp->namelen) < 0) {
    // Before this column: the probe starts from its first row.
    from = vp->name;
    from_len = vp->namelen;
  }
  if (from_len > instance.size()) from_len = instance.size();
  for (size_t i = 0; i < from_len; ++i) instance[i] = static_cast<uint32_t>(from[i]);
  instance_len = static_cast<uint16_t>(from_len);

  if (exact && *length != want) return nullptr;  // not an instance of this column

  std::array<uint8_t, kValueOctets> buf;
  ReadResult r = probe_read(vp, instance.data(), &instance_len, exact != 0, buf);
  if (r.status != 0) {
    // A missing row can still be written: its EntryStatus (createRequest)
    // and, in the SET that creates it, its other columns.
    if (r.status == kRmonNoSuchName && exact && vp->acl == kRw)
      *write_method = is_status(magic) ? write_rmonStatus : write_rmonColumn;
    return nullptr;
  }
  if (!exact) {
    // The found instance must be a row of this column after the request.
    if (instance_len != want || instance_len > MAX_OID_LEN) return nullptr;
    oid found[kInstanceWords];
    for (size_t i = 0; i < instance_len; ++i) found[i] = instance[i];
    if (snmp_oid_compare(found, vp->namelen, vp->name, vp->namelen) != 0) return nullptr;
    if (snmp_oid_compare(found, instance_len, name, *length) <= 0) return nullptr;
    std::memcpy(name, found, instance_len * sizeof(oid));
    *length = instance_len;
  }

  u_char* answer = nullptr;
  switch (r.val.type) {
    case ASN_OCTET_STR: {
      std::memset(g.text, 0, sizeof g.text);
      size_t n = r.val.length;
      if (n > sizeof g.text) n = sizeof g.text;
      std::memcpy(g.text, buf.data(), n);
      *var_len = n;
      answer = reinterpret_cast<u_char*>(g.text);
      break;
    }
    case ASN_OBJECT_ID: {
      size_t n = r.val.length;
      if (n > kInstanceWords) n = kInstanceWords;
      for (size_t i = 0; i < n; ++i) {
        uint32_t sub;
        std::memcpy(&sub, buf.data() + i * 4, sizeof sub);
        g.ident[i] = sub;
      }
      *var_len = n * sizeof(oid);
      answer = reinterpret_cast<u_char*>(g.ident);
      break;
    }
    default: {
      uint32_t word;
      std::memcpy(&word, buf.data(), sizeof word);
      // INTEGER is signed; the counters and time ticks are not.
      g.integer = vp->type == ASN_INTEGER ? static_cast<long>(static_cast<int32_t>(word)) : static_cast<long>(word);
      if (vp->type == ASN_TIMETICKS) g.integer = static_cast<long>(word - std::min(word, g_agent_start));
      *var_len = sizeof g.integer;
      answer = reinterpret_cast<u_char*>(&g.integer);
      break;
    }
  }

  if (magic == kEtherStatsIndex || magic == kEventIndex) {
    g.integer = static_cast<long>(name[*length - 1]);
    *var_len = sizeof g.integer;
    answer = reinterpret_cast<u_char*>(&g.integer);
  }
  if (vp->acl == kRw) *write_method = is_status(magic) ? write_rmonStatus : write_rmonColumn;
  return answer;
}

// The value of a SET as the probe takes it: integers as one 32-bit word,
// object identifiers as 32-bit sub-identifiers, strings as they are.
struct WriteValue {
  std::array<uint8_t, kValueOctets> buf{};
  oid_val val{};
};

// Builds the probe's value from the library's. 0, or the SNMP error.
int make_value(const struct variable4& rec, const u_char* var_val, u_char type, size_t len, WriteValue* out) {
  if (type != rec.type) return SNMP_ERR_WRONGTYPE;
  out->val.type = type;
  out->val.value = out->buf.data();
  switch (type) {
    case ASN_INTEGER: {
      long v = 0;
      const int err = check_integer("rmon", var_val, type, len, &v);
      if (err != SNMP_ERR_NOERROR) return err;
      // Every RMON INTEGER is an Integer32: a larger value would come back
      // as another, negative one.
      if (v < INT32_MIN || v > INT32_MAX) return SNMP_ERR_WRONGVALUE;
      const uint32_t word = static_cast<uint32_t>(v);
      std::memcpy(out->buf.data(), &word, sizeof word);
      out->val.length = 4;
      return SNMP_ERR_NOERROR;
    }
    case ASN_OBJECT_ID: {
      if (len % sizeof(oid) != 0 || (len > 0 && var_val == nullptr)) return SNMP_ERR_WRONGLENGTH;
      const size_t n = len / sizeof(oid);
      if (n > kInstanceWords) return SNMP_ERR_WRONGLENGTH;
      for (size_t i = 0; i < n; ++i) {
        oid sub;
        std::memcpy(&sub, var_val + i * sizeof(oid), sizeof sub);
        const uint32_t word = static_cast<uint32_t>(sub);
        std::memcpy(out->buf.data() + i * 4, &word, sizeof word);
      }
      out->val.length = static_cast<uint16_t>(n);
      return SNMP_ERR_NOERROR;
    }
    case ASN_OCTET_STR:
      if (len > kValueOctets || (len > 0 && var_val == nullptr)) return SNMP_ERR_WRONGLENGTH;
      // Every RMON string is an owner, a description or a community, which
      // the console and the pages show.
      if (const int err = check_shown_text(var_val, len); err != SNMP_ERR_NOERROR) return err;
      if (len > 0) std::memcpy(out->buf.data(), var_val, len);
      out->val.length = static_cast<uint16_t>(len);
      return SNMP_ERR_NOERROR;
    default:
      return SNMP_ERR_WRONGTYPE;
  }
}

// The write's instance as the probe's 32-bit identifier: the column's name
// and one index, nothing else.
bool make_instance(const oid* name, size_t name_len, std::array<uint32_t, kColumnNameLen + 1>* out) {
  if (name == nullptr || name_len != kColumnNameLen + 1) return false;
  for (size_t i = 0; i < name_len; ++i) {
    if (name[i] > UINT32_MAX) return false;
    (*out)[i] = static_cast<uint32_t>(name[i]);
  }
  return true;
}

// One write over (0,6); the probe's status.
int32_t probe_write(uint32_t action, std::array<uint32_t, kColumnNameLen + 1>& instance, oid_val* val) {
  int32_t status = kRmonGenErr;
  int32_t result = 0;
  RmonSnmpSetRequest req{action, instance.data(), static_cast<uint32_t>(instance.size()), val, &status, &result};
  snmp_bus_call(SNMP_BUS_LIB, SNMP_BUS_RMON_SET, &req);
  return status;
}

// The record as the library's variable, for a read of the probe.
struct variable variable_of(const struct variable4& rec) {
  struct variable vp{};
  vp.magic = rec.magic;
  vp.type = rec.type;
  vp.acl = rec.acl;
  const auto col = full_name(rec);
  std::copy(col.begin(), col.end(), vp.name);
  vp.namelen = static_cast<u_char>(col.size());
  return vp;
}

// The column's value of the row now (exact read); false when there is none.
bool current_value(const struct variable4& rec, const oid* name, size_t name_len, OldValue* out) {
  struct variable vp = variable_of(rec);
  std::array<uint32_t, kInstanceWords> instance{};
  for (size_t i = 0; i < name_len && i < instance.size(); ++i) instance[i] = static_cast<uint32_t>(name[i]);
  uint16_t instance_len = static_cast<uint16_t>(name_len);
  ReadResult r = probe_read(&vp, instance.data(), &instance_len, true, out->buf);
  if (r.status != 0) return false;
  out->type = r.val.type;
  out->length = r.val.length;
  return true;
}

// The row's EntryStatus as it is now; 0 when there is no row.
long current_status(const struct variable4& rec, const oid* name, size_t name_len) {
  OldValue v;
  if (!current_value(rec, name, name_len, &v)) return 0;
  uint32_t word;
  std::memcpy(&word, v.buf.data(), sizeof word);
  return static_cast<long>(word);
}

// Sets a row's EntryStatus over (0,6); true when the probe took it.
bool status_write(std::array<uint32_t, kColumnNameLen + 1>& instance, long v) {
  uint32_t word = static_cast<uint32_t>(v);
  oid_val val{ASN_INTEGER, 4, &word};
  return probe_write(6, instance, &val) == 0;
}

// The EntryStatus record of a column's table and the instance of that
// row's status; null when the name is no column of a control table.
const struct variable4* status_of(const oid* name, size_t name_len, std::array<oid, kColumnNameLen + 1>* out) {
  const struct variable4* rec = record_of(name, name_len);
  if (rec == nullptr || name_len != out->size()) return nullptr;
  for (const auto& status : g_vars) {
    if (!is_status(status.magic) || std::memcmp(status.name, rec->name, 3 * sizeof(oid)) != 0) continue;
    std::copy(name, name + name_len, out->begin());
    (*out)[kColumnNameLen - 1] = status.name[3];
    return &status;
  }
  return nullptr;
}

// Puts a column's old value back. Its row was underCreation when the SET
// began (no other row takes column writes); when the same SET has made it
// valid, it goes back underCreation first, as the status's own UNDO would.
// false when the probe refused it.
bool column_undo(const oid* name, size_t name_len, const OldValue& old) {
  const struct variable4* rec = record_of(name, name_len);
  std::array<uint32_t, kColumnNameLen + 1> instance{};
  if (rec == nullptr || !make_instance(name, name_len, &instance)) return false;
  std::array<oid, kColumnNameLen + 1> status_name{};
  std::array<uint32_t, kColumnNameLen + 1> status_instance{};
  if (const struct variable4* status = status_of(name, name_len, &status_name);
      status != nullptr && current_status(*status, status_name.data(), status_name.size()) == kRmonValid &&
      make_instance(status_name.data(), status_name.size(), &status_instance))
    status_write(status_instance, kRmonUnderCreation);
  oid_val val{old.type, old.length, const_cast<uint8_t*>(old.buf.data())};
  return probe_write(3, instance, &val) == 0;
}

// The row a checked instance names.
RowKey row_key(const oid* name) { return {name[kRmonLen], name[kRmonLen + 1], name[kColumnNameLen]}; }

// The EntryStatus change of ACTION, its old value noted for UNDO:
// createRequest was made in RESERVE1 and invalid waits for COMMIT.
SetChange status_action(const struct variable4& rec, const oid* name, size_t name_len, long v) {
  std::array<uint32_t, kColumnNameLen + 1> instance{};
  if (!make_instance(name, name_len, &instance)) return set_unchanged(SNMP_ERR_COMMITFAILED);
  if (v == kRmonCreateRequest) return set_unchanged();
  const long now = current_status(rec, name, name_len);
  if (now == 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
  if (v == kRmonInvalid || now == v) return set_unchanged();
  if (!status_write(instance, v)) return set_unchanged(SNMP_ERR_COMMITFAILED);
  // A status the probe took but reads otherwise may still have changed.
  return SetChange{current_status(rec, name, name_len) == v ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                   [instance, now]() mutable { return status_write(instance, now); }};
}

// After each ACTION of a row's varbind: the last one makes the row valid
// when its status asked for it.
SetChange row_acted(RowWrites& row) {
  ++row.acted;
  if (!row.valid_waits || row.acted < row.varbinds) return set_unchanged();
  row.valid_waits = false;
  return status_action(*row.status_rec, row.status_name.data(), row.status_name.size(), kRmonValid);
}

// Removes a row that RESERVE1 created; name is its EntryStatus instance.
void drop_created(const std::vector<oid>& name) {
  const struct variable4* rec = record_of(name.data(), name.size());
  std::array<uint32_t, kColumnNameLen + 1> instance{};
  if (rec == nullptr || !make_instance(name.data(), name.size(), &instance)) return;
  // The probe deletes rows underCreation only.
  if (current_status(*rec, name.data(), name.size()) == kRmonValid) status_write(instance, kRmonUnderCreation);
  status_write(instance, kRmonInvalid);
}

// A row's writable columns and status, to make it again after a delete.
struct RowCopy {
  long status = 0;
  std::vector<std::pair<std::vector<oid>, OldValue>> columns;
};

// name is the row's EntryStatus instance.
RowCopy row_copy(const struct variable4& status, const oid* name, size_t name_len) {
  RowCopy copy;
  copy.status = current_status(status, name, name_len);
  for (const auto& rec : g_vars) {
    if (rec.acl != kRw || is_status(rec.magic) || std::memcmp(rec.name, status.name, 3 * sizeof(oid)) != 0) continue;
    std::vector<oid> column(name, name + name_len);
    column[kColumnNameLen - 1] = rec.name[3];
    OldValue old;
    if (current_value(rec, column.data(), column.size(), &old)) copy.columns.emplace_back(column, old);
  }
  return copy;
}

// Makes a deleted row again as copy holds it; true when it is back.
bool row_again(const std::vector<oid>& key, const RowCopy& copy) {
  const struct variable4* rec = record_of(key.data(), key.size());
  std::array<uint32_t, kColumnNameLen + 1> instance{};
  if (rec == nullptr || !make_instance(key.data(), key.size(), &instance)) return false;
  if (current_status(*rec, key.data(), key.size()) == 0 && !status_write(instance, kRmonCreateRequest)) return false;
  bool ok = true;
  for (const auto& [column, old] : copy.columns) {
    std::array<uint32_t, kColumnNameLen + 1> at{};
    oid_val val{old.type, old.length, const_cast<uint8_t*>(old.buf.data())};
    if (!make_instance(column.data(), column.size(), &at) || probe_write(3, at, &val) != 0) ok = false;
  }
  if (copy.status == kRmonValid && !status_write(instance, kRmonValid)) ok = false;
  return ok && current_status(*rec, key.data(), key.size()) == copy.status;
}

// The end of a request's phases, after the journal's part: UNDO and FREE
// remove the rows the request created, COMMIT keeps them.
void request_end(int action) {
  if (action == UNDO || action == FREE) {
    for (const auto& name : g_created.get()) drop_created(name);
  }
  g_created.reset();
  g_rows.reset();
  g_deferred.reset();
}

}  // namespace

void init_rmonlite() {
  const uint64_t now = clk_now_us() / kClkTickUs;
  const uint64_t up = netsnmp_get_agent_uptime();
  g_agent_start = static_cast<uint32_t>(now > up ? now - up : 0);
  register_mib("mibII/rmonlite", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable4),
               std::size(g_vars), const_cast<oid*>(kRmonOid), kRmonLen);
}

u_char* var_etherStatsEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                            WriteMethod** write_method) {
  return read_column(vp, name, length, exact, var_len, write_method);
}
u_char* var_historyControlEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method) {
  return read_column(vp, name, length, exact, var_len, write_method);
}
u_char* var_etherHistoryEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method) {
  return read_column(vp, name, length, exact, var_len, write_method);
}
u_char* var_alarmEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method) {
  return read_column(vp, name, length, exact, var_len, write_method);
}
u_char* var_eventEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method) {
  return read_column(vp, name, length, exact, var_len, write_method);
}
u_char* var_logEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                     WriteMethod** write_method) {
  return read_column(vp, name, length, exact, var_len, write_method);
}

// Column writes: the probe checks in RESERVE1 (its phase 1) and stores in
// ACTION (phase 3), the old value kept for UNDO. The column of a row that
// is missing at RESERVE1 is checked in RESERVE2 instead, and only when a
// createRequest of the same SET has made the row (else inconsistentName):
// the SET takes its varbinds in any order.
int write_rmonColumn(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                     size_t name_len) {
  if (action != RESERVE1 && action != RESERVE2 && action != ACTION) return set_write(action, {.end = request_end});
  const struct variable4* rec = record_of(name, name_len);
  std::array<uint32_t, kColumnNameLen + 1> instance{};
  if (rec == nullptr || rec->acl != kRw || !make_instance(name, name_len, &instance))
    return action == RESERVE1 ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_COMMITFAILED;
  WriteValue value;
  const int err = make_value(*rec, var_val, var_val_type, var_val_len, &value);
  if (err != SNMP_ERR_NOERROR) return action == RESERVE1 ? err : SNMP_ERR_COMMITFAILED;
  std::array<oid, kColumnNameLen + 1> status_name{};
  const struct variable4* status = status_of(name, name_len, &status_name);
  if (status == nullptr) return action == RESERVE1 ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_COMMITFAILED;
  return set_write(
      action,
      {.reserve1 =
           [&] {
             ++g_rows.get()[row_key(name)].varbinds;
             if (current_status(*status, status_name.data(), status_name.size()) == 0) {
               g_deferred.get().emplace(name, name + name_len);
               return SNMP_ERR_NOERROR;
             }
             return static_cast<int>(probe_write(0, instance, &value.val));
           },
       .reserve2 =
           [&] {
             if (g_deferred.get().count(std::vector<oid>(name, name + name_len)) == 0) return SNMP_ERR_NOERROR;
             if (g_created.get().count(std::vector<oid>(status_name.begin(), status_name.end())) == 0)
               return SNMP_ERR_INCONSISTENTNAME;
             return static_cast<int>(probe_write(0, instance, &value.val));
           },
       .action = [&] {
         OldValue old;
         if (!current_value(*rec, name, name_len, &old)) return set_unchanged(SNMP_ERR_COMMITFAILED);
         if (probe_write(3, instance, &value.val) != 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
         SetChange column = set_changed([column = std::vector<oid>(name, name + name_len), old] {
           return column_undo(column.data(), column.size(), old);
         });
         return set_then(std::move(column), row_acted(g_rows.get()[row_key(name)]));
       }});
}

// The alarms that a request stops or deletes.
std::vector<uint32_t> stopping_alarms() {
  std::vector<uint32_t> out;
  for (const auto& [key, row] : g_rows.get()) {
    if (row.stops && key[0] == 3 && key[1] == 1 && key[2] <= UINT32_MAX) out.push_back(static_cast<uint32_t>(key[2]));
  }
  return out;
}

// The checks of an EntryStatus other than createRequest on a row that is
// there: the probe's own, and the fixed etherStats and historyControl rows
// are never deleted (resourceUnavailable).
int status_check(const struct variable4& rec, std::array<uint32_t, kColumnNameLen + 1>& instance, long v,
                 WriteValue& value) {
  const int32_t status = probe_write(0, instance, &value.val);
  if (status != 0) return status;
  if (v == kRmonInvalid && (rec.magic == kEtherStatsStatus || rec.magic == kHistoryControlStatus))
    return SNMP_ERR_RESOURCEUNAVAILABLE;
  return SNMP_ERR_NOERROR;
}

// EntryStatus writes: createRequest makes the row in RESERVE1 (FREE and
// UNDO remove it; a second createRequest of the row in the same SET is
// refused as one on a row that is there); valid and underCreation change
// the row in ACTION (UNDO puts the old status back), valid after every
// other varbind of the row; invalid deletes an alarm or event row, valid or
// underCreation, which cannot be taken back, so ACTION only checks the row
// is there and COMMIT deletes it. A status other than createRequest for a
// row that is missing at its RESERVE1 is checked in RESERVE2, when a
// createRequest anywhere in the SET has made the row (else noCreation): the
// SET takes its varbinds in any order. An event that a valid alarm names
// stays in the text: it is neither deleted nor set underCreation
// (inconsistentValue), as on the command line and the pages, unless the
// same SET stops or deletes that alarm too.
int write_rmonStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,
                     size_t name_len) {
  const struct variable4* rec = record_of(name, name_len);
  std::array<uint32_t, kColumnNameLen + 1> instance{};
  const bool named = rec != nullptr && is_status(rec->magic) && make_instance(name, name_len, &instance);
  long v = 0;
  // RESERVE1 checks the value; the later phases only stay harmless on a bad call.
  const bool value_ok = var_val_type == ASN_INTEGER && var_val != nullptr && var_val_len == sizeof v;
  if (value_ok) std::memcpy(&v, var_val, sizeof v);
  switch (action) {
    case RESERVE1:
      // Through the request's steps: its writer pass, and its saves held
      // for one commit (a row made here is saved there, or dropped).
      return set_write(action, {.reserve1_change = [&] {
                         if (!named) return set_unchanged(SNMP_ERR_NOCREATION);
                         RowWrites& row = g_rows.get()[row_key(name)];
                         ++row.varbinds;
                         WriteValue value;
                         const int err = make_value(*rec, var_val, var_val_type, var_val_len, &value);
                         if (err != SNMP_ERR_NOERROR) return set_unchanged(err);
                         std::vector<oid> key(name, name + name_len);
                         if (v == kRmonCreateRequest) {
                           if (g_created.get().count(key) != 0) return set_unchanged(SNMP_ERR_WRONGVALUE);
                           if (current_status(*rec, name, name_len) != 0) return set_unchanged(SNMP_ERR_WRONGVALUE);
                           const int32_t status = probe_write(6, instance, &value.val);
                           if (status != 0) return set_unchanged(status);
                           g_created.get().insert(key);
                           return set_changed([key] {
                             drop_created(key);
                             const struct variable4* r = record_of(key.data(), key.size());
                             return r == nullptr || current_status(*r, key.data(), key.size()) == 0;
                           });
                         }
                         if (v < kRmonValid || v > kRmonInvalid) return set_unchanged(SNMP_ERR_WRONGVALUE);
                         if (v == kRmonInvalid || v == kRmonUnderCreation) row.stops = true;
                         if (current_status(*rec, name, name_len) == 0) {
                           g_deferred.get().insert(key);
                           return set_unchanged();
                         }
                         return set_unchanged(status_check(*rec, instance, v, value));
                       }});
    case RESERVE2: {
      // Every varbind has passed RESERVE1: the rows it creates and the
      // alarms it stops are known.
      if (!named || !value_ok || v == kRmonCreateRequest) return SNMP_ERR_NOERROR;
      const std::vector<oid> key(name, name + name_len);
      if (g_deferred.get().count(key) != 0) {
        if (g_created.get().count(key) == 0) return SNMP_ERR_NOCREATION;
        WriteValue value;
        if (make_value(*rec, var_val, var_val_type, var_val_len, &value) != SNMP_ERR_NOERROR)
          return SNMP_ERR_WRONGVALUE;
        if (const int err = status_check(*rec, instance, v, value); err != SNMP_ERR_NOERROR) return err;
      }
      if (rec->magic != kEventStatus) return SNMP_ERR_NOERROR;
      if (v != kRmonInvalid && v != kRmonUnderCreation) return SNMP_ERR_NOERROR;
      const std::vector<uint32_t> stopping = stopping_alarms();
      return rmon_alarm_naming_event_except(instance[kColumnNameLen], stopping) != 0 ? SNMP_ERR_INCONSISTENTVALUE
                                                                                  : SNMP_ERR_NOERROR;
    }
    case ACTION:
      return set_write(action, {.action = [&] {
                         if (!named || !value_ok) return set_unchanged(SNMP_ERR_COMMITFAILED);
                         RowWrites& row = g_rows.get()[row_key(name)];
                         if (v == kRmonValid && row.acted + 1 < row.varbinds) {
                           row.valid_waits = true;
                           row.status_rec = rec;
                           std::copy(name, name + name_len, row.status_name.begin());
                           ++row.acted;
                           return set_unchanged();
                         }
                         SetChange change = status_action(*rec, name, name_len, v);
                         if (change.error != SNMP_ERR_NOERROR) return change;
                         return set_then(std::move(change), row_acted(row));
                       }});
    default:
      // The rows made in RESERVE1 stay at COMMIT, which deletes a row set
      // invalid; its columns are kept to make it again should the NVRAM
      // not take the request.
      return set_write(action, {.commit_change =
                                    [&] {
                                      if (!named || !value_ok || v != kRmonInvalid) return set_unchanged();
                                      const RowCopy copy = row_copy(*rec, name, name_len);
                                      std::vector<oid> key(name, name + name_len);
                                      auto again = [key, copy] { return row_again(key, copy); };
                                      // A valid row stops first: the probe deletes rows underCreation only.
                                      if (current_status(*rec, name, name_len) == kRmonValid &&
                                          !status_write(instance, kRmonUnderCreation))
                                        return set_unchanged(SNMP_ERR_COMMITFAILED);
                                      if (!status_write(instance, v) || current_status(*rec, name, name_len) != 0)
                                        return SetChange{SNMP_ERR_COMMITFAILED, again};
                                      return set_changed(again);
                                    },
                                .end = request_end});
  }
}

const struct variable4* rmon_records(size_t* count) {
  if (count != nullptr) *count = std::size(g_vars);
  return g_vars;
}

size_t rmon_pending_creations() { return g_created.peek().size() + set_undo_pending(); }

}  // namespace swmib
