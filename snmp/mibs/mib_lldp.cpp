#include "snmp/mibs/mib_lldp.h"

// clang-format off
#include <net-snmp/agent/util_funcs/header_simple_table.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lldp/lldp_api.h"

namespace swmib {
namespace {

using lldpmib::RemoteEntry;

constexpr oid kLldpOid[] = {1, 0, 8802, 1, 1, 2};
constexpr size_t kLldpLen = sizeof kLldpOid / sizeof kLldpOid[0];
constexpr size_t kMaxPorts = 128;

// Object codes of the back end (one code space for all groups); the
// handler's own answers (row numbers, remote indexes) take codes from 200.
enum Code : uint8_t {
  kAdminStatus = 0,
  kNotifyInterval = 1,
  kPortNotify = 2,
  kTxInterval = 3,
  kTxHold = 4,
  kReinitDelay = 5,
  kTxDelay = 6,
  kTlvsTx = 7,
  kManAddrPorts = 8,
  kRemLastChange = 9,
  kRemInserts = 10,
  kRemDeletes = 11,
  kRemDrops = 12,
  kRemAgeouts = 13,
  kRxDiscarded = 14,
  kRxErrors = 15,
  kRxTotal = 16,
  kRxTlvsDiscarded = 17,
  kRxTlvsUnrecognized = 18,
  kRxAgeouts = 19,
  kTxTotal = 20,
  kLocChassisSubtype = 21,
  kLocChassisId = 22,
  kLocPortSubtype = 23,
  kLocPortId = 24,
  kLocPortDesc = 25,
  kLocSysDesc = 26,
  kLocSysName = 27,
  kLocCapSupported = 28,
  kLocCapEnabled = 29,
  kLocManCount = 30,
  kLocManAddr = 31,
  kLocManSubtype = 32,
  kLocManLen = 33,
  kLocManIfSubtype = 34,
  kLocManIfId = 35,
  kLocManOid = 36,
  kRemPorts = 37,
  kRemChassisSubtype = 38,
  kRemChassisId = 39,
  kRemPortSubtype = 40,
  kRemPortId = 41,
  kRemPortDesc = 42,
  kRemSysDesc = 43,
  kRemSysName = 44,
  kRemCapSupported = 45,
  kRemCapEnabled = 46,
  kRemManCount = 47,
  kRemManSubtype = 48,
  kRemManAddr = 49,
  kRemManIfSubtype = 50,
  kRemManIfId = 51,
  kRemManOid = 52,
  kRemUnknownCount = 53,
  kRemUnknownType = 54,
  kRemUnknownInfo = 55,
  kTimers = kSnmpLldpTimersCode,  // the three linked timers together
  kRowNumber = 200,
  kRemTimeMark = 201,
  kRemLocalPort = 202,
  kRemIndex = 203,
  kOrgDefOui = 210,
  kOrgDefSubtype = 211,
  kOrgDefIndex = 212,
  kOrgDefInfo = 213,
};

// The back end's group of each code.
uint32_t group_of(uint32_t code) {
  if (code == kAdminStatus) return 1;
  if (code == kTimers) return 3;
  if (code <= kPortNotify) return 2;
  if (code <= kManAddrPorts) return 3;
  if (code <= kRxAgeouts) return 4;
  if (code == kTxTotal) return 5;
  if (code <= kLocManOid) return 6;
  return 7;
}

enum class Form { Value, Text, Six, OneOctet, Octets, Oid };

Form form_of(uint32_t code) {
  switch (code) {
    case kLocPortDesc: case kLocSysDesc: case kLocSysName:
    case kRemPortDesc: case kRemSysDesc: case kRemSysName:
      return Form::Text;
    case kLocChassisId: case kLocPortId:
      return Form::Six;
    case kTlvsTx: case kLocCapSupported: case kLocCapEnabled: case kRemCapSupported: case kRemCapEnabled:
      return Form::OneOctet;
    case kManAddrPorts: case kLocManAddr: case kRemChassisId: case kRemPortId: case kRemManAddr:
    case kRemUnknownInfo:
      return Form::Octets;
    case kLocManOid: case kRemManOid:
      return Form::Oid;
    default:
      return Form::Value;
  }
}

// The block and the answers live here until the library has copied them
// into the response; only the "snmpd" thread touches them. Zeroed once at
// start and the block again before every request, so no answer carries
// bytes of an earlier one.
struct State {
  SnmpLldpRequest block{};  // "lldp_parms"
  long long_ret = 0;
  u_char octets[sizeof(SnmpLldpRequest::data) + 1] = {};
  oid oid_ret[MAX_OID_LEN] = {};
  uint32_t rem_mark = 0;      // lldpRemTable
  uint32_t man_mark = 0;      // lldpRemManAddrTable
  uint32_t unknown_mark = 0;  // lldpRemUnknownTLVTable
};
State g;

// A request of the back end in a cleared block. The result: 0 answered,
// else the back end's code (-1 when no handler answered).
struct Req {
  uint32_t code = 0;
  bool set = false;
  uint32_t port = 0;
  uint32_t time_mark = 0;
  uint32_t remote = 0;
  uint32_t sub = 0;
  uint32_t value = 0;
  std::span<const uint8_t> data{};
};

int request(const Req& r) {
  SnmpLldpRequest& b = g.block;
  b = SnmpLldpRequest{};
  b.group = group_of(r.code);
  b.code = r.code;
  b.set = r.set ? 1 : 0;
  b.time_mark = r.time_mark;
  b.port = r.port;
  b.remote = r.remote;
  b.sub = r.sub;
  b.value = r.value;
  b.result = -1;
  if (!r.data.empty()) std::memcpy(b.data, r.data.data(), std::min(r.data.size(), sizeof b.data));
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &b);
  return b.result;
}

uint32_t port_count() { return std::min<uint32_t>(snmp_bus_port_count(), kMaxPorts); }
size_t port_list_len() { return (port_count() + 7) / 8; }

u_char* answer_long(long v, size_t* var_len) {
  g.long_ret = v;
  *var_len = sizeof g.long_ret;
  return reinterpret_cast<u_char*>(&g.long_ret);
}

// The answer of a successful request in the object's form.
u_char* answer(uint32_t code, size_t* var_len) {
  const SnmpLldpRequest& b = g.block;
  switch (form_of(code)) {
    case Form::Value:
      return answer_long(static_cast<long>(b.value), var_len);
    case Form::Text: {
      const size_t n = strnlen(reinterpret_cast<const char*>(b.data), sizeof b.data);
      std::memcpy(g.octets, b.data, n);
      *var_len = n;
      return g.octets;
    }
    case Form::Six:
      std::memcpy(g.octets, b.data, 6);
      *var_len = 6;
      return g.octets;
    case Form::OneOctet:
      g.octets[0] = static_cast<u_char>(b.value & 0xff);
      *var_len = 1;
      return g.octets;
    case Form::Octets: {
      const size_t n = std::min<size_t>(b.value, sizeof b.data);
      std::memcpy(g.octets, b.data, n);
      *var_len = n;
      return g.octets;
    }
    case Form::Oid: {
      const size_t n = std::min<size_t>(b.value, sizeof b.data);
      const size_t count = lldpmib::oid_from_octets(std::span<const uint8_t>(b.data, n), g.oid_ret);
      *var_len = count * sizeof(oid);
      return reinterpret_cast<u_char*>(g.oid_ret);
    }
  }
  return nullptr;
}

u_char* ask_and_answer(const Req& r, size_t* var_len) {
  if (request(r) != 0) return nullptr;
  return answer(r.code, var_len);
}

// ---- candidates of the walks ------------------------------------------------------

// Keeps the exact candidate, or for a GETNEXT the smallest one after the
// requested name (the back end's order need not be ascending).
struct Best {
  oid name[MAX_OID_LEN] = {};
  size_t len = 0;
  bool found = false;
  RemoteEntry entry{};
  uint32_t sub = 0;

  void offer(const oid* req, size_t req_len, int exact, const oid* cand, size_t cand_len, const RemoteEntry& e,
             uint32_t j) {
    if (cand_len == 0) return;
    const int cmp = snmp_oid_compare(req, req_len, cand, cand_len);
    if (exact ? cmp != 0 : cmp >= 0) return;
    if (found && (exact || snmp_oid_compare(cand, cand_len, name, len) >= 0)) return;
    std::memcpy(name, cand, cand_len * sizeof(oid));
    len = cand_len;
    found = true;
    entry = e;
    sub = j;
  }
  void store(oid* req, size_t* req_len, size_t* var_len, WriteMethod** write_method) const {
    std::memcpy(req, name, len * sizeof(oid));
    *req_len = len;
    *var_len = sizeof(long);
    *write_method = nullptr;
  }
};

// The remote entries newer than the time mark; false when the back end
// did not answer. *next is the time mark to use next.
bool remote_entries(uint32_t mark, std::vector<RemoteEntry>* out, uint32_t* next) {
  if (request(Req{.code = kRemPorts, .time_mark = mark}) != 0) return false;
  *next = g.block.value;
  std::array<RemoteEntry, kMaxPorts> list{};
  const size_t n = lldpmib::parse_port_list(g.block.data, list);
  out->assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

bool header_lldpRemTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         WriteMethod** write_method, RemoteEntry* entry) {
  std::vector<RemoteEntry> list;
  uint32_t next = 0;
  if (!remote_entries(g.rem_mark, &list, &next)) return false;
  Best best;
  oid cand[MAX_OID_LEN];
  const std::span<const oid> column(vp->name, vp->namelen);
  for (const RemoteEntry& e : list) {
    const size_t n = lldpmib::rem_instance(column, g.rem_mark, e, cand);
    best.offer(name, *length, exact, cand, n, e, 0);
  }
  g.rem_mark = next;
  if (!best.found) return false;
  best.store(name, length, var_len, write_method);
  *entry = best.entry;
  return true;
}

// The management-address or unknown-TLV walk over every remote entry: for
// each entry the count (count_code), then per item the candidate's
// sub-identifiers. On a match *entry and *sub name the row.
template <typename Candidate>
bool header_rem_items(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method, uint32_t* mark, uint32_t count_code, Candidate candidate,
                      RemoteEntry* entry, uint32_t* sub) {
  std::vector<RemoteEntry> list;
  uint32_t next = 0;
  if (!remote_entries(*mark, &list, &next)) return false;
  Best best;
  oid cand[MAX_OID_LEN];
  for (const RemoteEntry& e : list) {
    if (request(Req{.code = count_code, .port = e.port, .time_mark = *mark, .remote = e.remote}) != 0) return false;
    const uint32_t count = std::min<uint32_t>(g.block.value, 256);
    for (uint32_t j = 0; j < count; ++j) {
      size_t n = 0;
      if (!candidate(vp, *mark, e, j, std::span<oid>(cand), &n)) return false;
      best.offer(name, *length, exact, cand, n, e, j);
    }
  }
  *mark = next;
  if (!best.found) return false;
  best.store(name, length, var_len, write_method);
  *entry = best.entry;
  *sub = best.sub;
  return true;
}

bool rem_man_candidate(struct variable* vp, uint32_t mark, const RemoteEntry& e, uint32_t j, std::span<oid> out,
                       size_t* n) {
  Req r{.code = kRemManSubtype, .port = e.port, .time_mark = mark, .remote = e.remote, .sub = j};
  if (request(r) != 0) return false;
  const uint32_t subtype = g.block.value;
  r.code = kRemManAddr;
  if (request(r) != 0) return false;
  const size_t alen = std::min<size_t>(g.block.value, 31);
  *n = lldpmib::man_addr_instance(std::span<const oid>(vp->name, vp->namelen), true, mark, e, subtype,
                                  std::span<const uint8_t>(g.block.data, alen), out);
  return true;
}

bool rem_unknown_candidate(struct variable* vp, uint32_t mark, const RemoteEntry& e, uint32_t j,
                           std::span<oid> out, size_t* n) {
  if (request(Req{.code = kRemUnknownType, .port = e.port, .time_mark = mark, .remote = e.remote, .sub = j}) != 0)
    return false;
  const std::array<oid, 1> type{g.block.value};
  *n = 0;
  if (static_cast<size_t>(vp->namelen) + 4 > out.size()) return true;
  *n = lldpmib::rem_instance(std::span<const oid>(vp->name, vp->namelen), mark, e, out);
  out[(*n)++] = type[0];
  return true;
}

// The local management addresses: column ‖ subtype ‖ address octets.
bool header_lldpLocManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method, uint32_t* sub) {
  if (request(Req{.code = kLocManCount}) != 0) return false;
  const uint32_t count = std::min<uint32_t>(g.block.value, 256);
  Best best;
  oid cand[MAX_OID_LEN];
  for (uint32_t k = 0; k < count; ++k) {
    if (request(Req{.code = kLocManSubtype, .sub = k}) != 0) return false;
    const uint32_t subtype = g.block.value;
    if (request(Req{.code = kLocManAddr, .sub = k}) != 0) return false;
    const size_t alen = std::min<size_t>(g.block.value, 31);
    const size_t n = lldpmib::man_addr_instance(std::span<const oid>(vp->name, vp->namelen), false, 0, {}, subtype,
                                                std::span<const uint8_t>(g.block.data, alen), cand);
    best.offer(name, *length, exact, cand, n, {}, k);
  }
  if (!best.found) return false;
  best.store(name, length, var_len, write_method);
  *sub = best.sub;
  return true;
}

// ---- writes ------------------------------------------------------------------------

enum class Kind { Integer, Bits, PortList };

struct WriteSpec {
  const char* what;
  uint32_t code;
  Kind kind;
  long lo, hi;
  std::array<oid, 5> suffix;  // under the base, without the instance
  size_t suffix_len;
  bool port_table;  // instance is the port; else .0 (scalar) or .1 (man-addr row)
};

constexpr WriteSpec kTxIntervalW{"lldpMessageTxInterval", kTxInterval, Kind::Integer, 5, 32768, {1, 1, 1}, 3, false};
constexpr WriteSpec kTxHoldW{"lldpMessageTxHoldMultiplier", kTxHold, Kind::Integer, 2, 10, {1, 1, 2}, 3, false};
constexpr WriteSpec kReinitW{"lldpReinitDelay", kReinitDelay, Kind::Integer, 1, 10, {1, 1, 3}, 3, false};
constexpr WriteSpec kTxDelayW{"lldpTxDelay", kTxDelay, Kind::Integer, 1, 8192, {1, 1, 4}, 3, false};
constexpr WriteSpec kNotifyW{"lldpNotificationInterval", kNotifyInterval, Kind::Integer, 5, 3600, {1, 1, 5}, 3, false};
constexpr WriteSpec kAdminW{"lldpPortConfigAdminStatus", kAdminStatus, Kind::Integer, 1, 4, {1, 1, 6, 1, 2}, 5, true};
constexpr WriteSpec kPortNotifyW{"lldpPortConfigNotificationEnable", kPortNotify, Kind::Integer, 1, 2,
                                 {1, 1, 6, 1, 3}, 5, true};
constexpr WriteSpec kTlvsW{"lldpPortConfigTLVsTxEnable", kTlvsTx, Kind::Bits, 0, 0, {1, 1, 6, 1, 4}, 5, true};
constexpr WriteSpec kManPortsW{"lldpConfigManAddrPortsTxEnable", kManAddrPorts, Kind::PortList, 0, 0,
                               {1, 1, 7, 1, 1}, 5, false};

// The value kept for UNDO: the integer or octet, or the port list.
struct Undo {
  uint32_t value = 0;
  std::vector<uint8_t> list;
};

// The port index that the instance names, 0 for scalars and the one
// management-address row; -1 when name is no instance of the object.
long instance_port(const WriteSpec& w, const oid* name, size_t name_len) {
  const size_t prefix = kLldpLen + w.suffix_len;
  if (name == nullptr || name_len != prefix + 1) return -1;
  if (snmp_oid_compare(name, kLldpLen, kLldpOid, kLldpLen) != 0) return -1;
  for (size_t i = 0; i < w.suffix_len; ++i)
    if (name[kLldpLen + i] != w.suffix[i]) return -1;
  const oid inst = name[prefix];
  if (w.port_table) return inst >= 1 && inst <= port_count() ? static_cast<long>(inst - 1) : -1;
  if (w.kind == Kind::PortList) return inst == 1 ? 0 : -1;
  return inst == 0 ? 0 : -1;
}

int reserve(const WriteSpec& w, const u_char* var_val, u_char type, size_t len) {
  switch (w.kind) {
    case Kind::Integer: {
      if (type != ASN_INTEGER) {
        std::fprintf(stderr, "write to lldpMIB not ASN_INTEGER\n");
        return SNMP_ERR_WRONGTYPE;
      }
      long v = 0;
      if (len != sizeof(long) || var_val == nullptr) {
        std::fprintf(stderr, "write to lldpMIB: bad length\n");
        return SNMP_ERR_WRONGLENGTH;
      }
      std::memcpy(&v, var_val, sizeof v);
      return v < w.lo || v > w.hi ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
    }
    case Kind::Bits:
      if (type != ASN_OCTET_STR) {
        std::fprintf(stderr, "write to lldpMIB not ASN_OCTET_STR\n");
        return SNMP_ERR_WRONGTYPE;
      }
      if (len > 1) {
        std::fprintf(stderr, "write to lldpMIB: bad length\n");
        return SNMP_ERR_WRONGLENGTH;
      }
      return SNMP_ERR_NOERROR;
    case Kind::PortList:
      if (type != ASN_OCTET_STR) {
        std::fprintf(stderr, "write to lldpMIB not ASN_OCTET_STR\n");
        return SNMP_ERR_WRONGTYPE;
      }
      if (len != port_list_len() || (len > 0 && var_val == nullptr)) {
        std::fprintf(stderr, "write to lldpMIB: bad length\n");
        return SNMP_ERR_WRONGLENGTH;
      }
      return SNMP_ERR_NOERROR;
  }
  return SNMP_ERR_GENERR;
}

// Reads the current value of the object for UNDO. false when the back
// end does not answer.
bool read_current(const WriteSpec& w, uint32_t port, Undo* out) {
  if (request(Req{.code = w.code, .port = port}) != 0) return false;
  out->value = g.block.value;
  if (w.kind == Kind::PortList) out->list.assign(g.block.data, g.block.data + port_list_len());
  return true;
}

int apply(const WriteSpec& w, uint32_t port, uint32_t value, std::span<const uint8_t> list) {
  Req r{.code = w.code, .set = true, .port = port};
  if (w.kind == Kind::PortList)
    r.data = list;
  else
    r.value = value;
  return request(r);
}

// msgTxInterval, its hold multiplier and txDelay of one SET go to the engine
// together, by the first of their varbinds' ACTION, each one the SET does
// not give at its current value: their relations hold for the values the
// SET leaves, whatever the varbinds' order, and UNDO puts all three back at
// once.
struct TimersWrite {
  std::array<uint32_t, 3> want{};  // interval, hold, txDelay; 0 where the SET gives none
  bool checked = false;
  int check_result = SNMP_ERR_NOERROR;
  bool acted = false;
  int result = SNMP_ERR_NOERROR;
};
PerRequest<TimersWrite> g_timers;
constexpr std::array<uint32_t, 3> kTimerCodes = {kTxInterval, kTxHold, kTxDelay};

int timer_slot(uint32_t code) {
  for (size_t i = 0; i < kTimerCodes.size(); ++i)
    if (kTimerCodes[i] == code) return static_cast<int>(i);
  return -1;
}

bool timers_send(const std::array<uint32_t, 3>& t) {
  const SnmpLldpTimers v{t[0], t[1], t[2]};
  return request(Req{.code = kTimers, .set = true, .data = std::span(reinterpret_cast<const uint8_t*>(&v), sizeof v)}) == 0;
}

// RESERVE2, once every varbind has given its value: the values the SET
// would leave must keep the timers' relations, else inconsistentValue (each
// value alone is in range: RESERVE1 saw to that). When the engine cannot be
// read, ACTION finds out.
int timers_check() {
  TimersWrite& tw = g_timers.get();
  if (tw.checked) return tw.check_result;
  tw.checked = true;
  std::array<uint32_t, 3> next = tw.want;
  for (size_t i = 0; i < kTimerCodes.size(); ++i) {
    if (next[i] != 0) continue;
    if (request(Req{.code = kTimerCodes[i]}) != 0) return tw.check_result;
    next[i] = g.block.value;
  }
  if (!lldp_timers_related(next[0], next[1], next[2])) tw.check_result = SNMP_ERR_INCONSISTENTVALUE;
  return tw.check_result;
}

SetChange timers_action() {
  TimersWrite& tw = g_timers.get();
  if (tw.acted) return set_unchanged(tw.result);
  tw.acted = true;
  std::array<uint32_t, 3> old{};
  for (size_t i = 0; i < kTimerCodes.size(); ++i) {
    if (request(Req{.code = kTimerCodes[i]}) != 0) {
      tw.result = SNMP_ERR_COMMITFAILED;
      return set_unchanged(tw.result);
    }
    old[i] = g.block.value;
  }
  std::array<uint32_t, 3> next = tw.want;
  for (size_t i = 0; i < next.size(); ++i)
    if (next[i] == 0) next[i] = old[i];
  if (!timers_send(next)) {
    tw.result = SNMP_ERR_COMMITFAILED;
    return set_unchanged(tw.result);
  }
  return set_changed([old] { return timers_send(old); });
}

int write_object(const WriteSpec& w, int action, u_char* var_val, u_char type, size_t len, oid* name,
                 size_t name_len) {
  const long port = instance_port(w, name, name_len);
  return set_write(
      action,
      {.reserve1 =
           [&] {
             const int err = reserve(w, var_val, type, len);
             if (err != SNMP_ERR_NOERROR) return err;
             if (port < 0) return SNMP_ERR_NOCREATION;
             if (const int slot = timer_slot(w.code); slot >= 0) {
               long v = 0;
               std::memcpy(&v, var_val, sizeof v);
               g_timers.get().want[static_cast<size_t>(slot)] = static_cast<uint32_t>(v);
             }
             return SNMP_ERR_NOERROR;
           },
       .reserve2 = [&] { return timer_slot(w.code) >= 0 ? timers_check() : SNMP_ERR_NOERROR; },
       .action =
           [&] {
             if (port < 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
             if (timer_slot(w.code) >= 0) return timers_action();
             Undo old;
             if (!read_current(w, static_cast<uint32_t>(port), &old)) return set_unchanged(SNMP_ERR_COMMITFAILED);
             uint32_t value = 0;
             std::span<const uint8_t> list;
             if (w.kind == Kind::Integer) {
               long v = 0;
               std::memcpy(&v, var_val, sizeof v);
               value = static_cast<uint32_t>(v);
             } else if (w.kind == Kind::Bits) {
               value = len == 0 ? 0u : var_val[0];
             } else {
               list = std::span<const uint8_t>(var_val, len);
             }
             // A refused port list may have changed the ports before the
             // refused one: UNDO puts the kept list back.
             const bool done = apply(w, static_cast<uint32_t>(port), value, list) == 0;
             if (!done && w.kind != Kind::PortList) return set_unchanged(SNMP_ERR_COMMITFAILED);
             return SetChange{done ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED,
                              [&w, port, old = std::move(old)] {
                                return apply(w, static_cast<uint32_t>(port), old.value, old.list) == 0;
                              }};
           },
       .end = [](int) { g_timers.reset(); }});
}

// ---- records ------------------------------------------------------------------------

constexpr u_short RO = NETSNMP_OLDAPI_RONLY;
constexpr u_short RW = NETSNMP_OLDAPI_RWRITE;

struct variable7 g_vars[] = {
    // lldpConfiguration
    {kTxInterval, ASN_INTEGER, RW, var_lldpMIB, 3, {1, 1, 1}},
    {kTxHold, ASN_INTEGER, RW, var_lldpMIB, 3, {1, 1, 2}},
    {kReinitDelay, ASN_INTEGER, RW, var_lldpMIB, 3, {1, 1, 3}},
    {kTxDelay, ASN_INTEGER, RW, var_lldpMIB, 3, {1, 1, 4}},
    {kNotifyInterval, ASN_INTEGER, RW, var_lldpMIB, 3, {1, 1, 5}},
    {kRowNumber, ASN_INTEGER, RO, var_lldpPortConfigTable, 5, {1, 1, 6, 1, 1}},
    {kAdminStatus, ASN_INTEGER, RW, var_lldpPortConfigTable, 5, {1, 1, 6, 1, 2}},
    {kPortNotify, ASN_INTEGER, RW, var_lldpPortConfigTable, 5, {1, 1, 6, 1, 3}},
    {kTlvsTx, ASN_OCTET_STR, RW, var_lldpPortConfigTable, 5, {1, 1, 6, 1, 4}},
    {kManAddrPorts, ASN_OCTET_STR, RW, var_lldpConfigManAddrTable, 5, {1, 1, 7, 1, 1}},
    // lldpStatistics
    {kRemLastChange, ASN_TIMETICKS, RO, var_lldpMIB, 3, {1, 2, 1}},
    {kRemInserts, ASN_GAUGE, RO, var_lldpMIB, 3, {1, 2, 2}},
    {kRemDeletes, ASN_GAUGE, RO, var_lldpMIB, 3, {1, 2, 3}},
    {kRemDrops, ASN_GAUGE, RO, var_lldpMIB, 3, {1, 2, 4}},
    {kRemAgeouts, ASN_GAUGE, RO, var_lldpMIB, 3, {1, 2, 5}},
    {kRowNumber, ASN_INTEGER, RO, var_lldpStatsTxPortTable, 5, {1, 2, 6, 1, 1}},
    {kTxTotal, ASN_COUNTER, RO, var_lldpStatsTxPortTable, 5, {1, 2, 6, 1, 2}},
    {kRowNumber, ASN_INTEGER, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 1}},
    {kRxDiscarded, ASN_COUNTER, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 2}},
    {kRxErrors, ASN_COUNTER, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 3}},
    {kRxTotal, ASN_COUNTER, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 4}},
    {kRxTlvsDiscarded, ASN_COUNTER, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 5}},
    {kRxTlvsUnrecognized, ASN_COUNTER, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 6}},
    {kRxAgeouts, ASN_GAUGE, RO, var_lldpStatsRxPortTable, 5, {1, 2, 7, 1, 7}},
    // lldpLocalSystemData
    {kLocChassisSubtype, ASN_INTEGER, RO, var_lldpMIB, 3, {1, 3, 1}},
    {kLocChassisId, ASN_OCTET_STR, RO, var_lldpMIB, 3, {1, 3, 2}},
    {kLocSysName, ASN_OCTET_STR, RO, var_lldpMIB, 3, {1, 3, 3}},
    {kLocSysDesc, ASN_OCTET_STR, RO, var_lldpMIB, 3, {1, 3, 4}},
    {kLocCapSupported, ASN_OCTET_STR, RO, var_lldpMIB, 3, {1, 3, 5}},
    {kLocCapEnabled, ASN_OCTET_STR, RO, var_lldpMIB, 3, {1, 3, 6}},
    {kRowNumber, ASN_INTEGER, RO, var_lldpLocPortTable, 5, {1, 3, 7, 1, 1}},
    {kLocPortSubtype, ASN_INTEGER, RO, var_lldpLocPortTable, 5, {1, 3, 7, 1, 2}},
    {kLocPortId, ASN_OCTET_STR, RO, var_lldpLocPortTable, 5, {1, 3, 7, 1, 3}},
    {kLocPortDesc, ASN_OCTET_STR, RO, var_lldpLocPortTable, 5, {1, 3, 7, 1, 4}},
    {kLocManSubtype, ASN_INTEGER, RO, var_lldpLocManAddrTable, 5, {1, 3, 8, 1, 1}},
    {kLocManAddr, ASN_OCTET_STR, RO, var_lldpLocManAddrTable, 5, {1, 3, 8, 1, 2}},
    {kLocManLen, ASN_INTEGER, RO, var_lldpLocManAddrTable, 5, {1, 3, 8, 1, 3}},
    {kLocManIfSubtype, ASN_INTEGER, RO, var_lldpLocManAddrTable, 5, {1, 3, 8, 1, 4}},
    {kLocManIfId, ASN_INTEGER, RO, var_lldpLocManAddrTable, 5, {1, 3, 8, 1, 5}},
    {kLocManOid, ASN_OBJECT_ID, RO, var_lldpLocManAddrTable, 5, {1, 3, 8, 1, 6}},
    // lldpRemoteSystemsData
    {kRemTimeMark, ASN_TIMETICKS, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 1}},
    {kRemLocalPort, ASN_INTEGER, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 2}},
    {kRemIndex, ASN_INTEGER, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 3}},
    {kRemChassisSubtype, ASN_INTEGER, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 4}},
    {kRemChassisId, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 5}},
    {kRemPortSubtype, ASN_INTEGER, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 6}},
    {kRemPortId, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 7}},
    {kRemPortDesc, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 8}},
    {kRemSysName, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 9}},
    {kRemSysDesc, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 10}},
    {kRemCapSupported, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 11}},
    {kRemCapEnabled, ASN_OCTET_STR, RO, var_lldpRemTable, 5, {1, 4, 1, 1, 12}},
    {kRemManSubtype, ASN_INTEGER, RO, var_lldpRemManAddrTable, 5, {1, 4, 2, 1, 1}},
    {kRemManAddr, ASN_OCTET_STR, RO, var_lldpRemManAddrTable, 5, {1, 4, 2, 1, 2}},
    {kRemManIfSubtype, ASN_INTEGER, RO, var_lldpRemManAddrTable, 5, {1, 4, 2, 1, 3}},
    {kRemManIfId, ASN_INTEGER, RO, var_lldpRemManAddrTable, 5, {1, 4, 2, 1, 4}},
    {kRemManOid, ASN_OBJECT_ID, RO, var_lldpRemManAddrTable, 5, {1, 4, 2, 1, 5}},
    {kRemUnknownType, ASN_INTEGER, RO, var_lldpRemUnknownTLVTable, 5, {1, 4, 3, 1, 1}},
    {kRemUnknownInfo, ASN_OCTET_STR, RO, var_lldpRemUnknownTLVTable, 5, {1, 4, 3, 1, 2}},
    {kOrgDefOui, ASN_OCTET_STR, RO, var_lldpRemOrgDefInfoTable, 5, {1, 4, 4, 1, 1}},
    {kOrgDefSubtype, ASN_INTEGER, RO, var_lldpRemOrgDefInfoTable, 5, {1, 4, 4, 1, 2}},
    {kOrgDefIndex, ASN_INTEGER, RO, var_lldpRemOrgDefInfoTable, 5, {1, 4, 4, 1, 3}},
    {kOrgDefInfo, ASN_OCTET_STR, RO, var_lldpRemOrgDefInfoTable, 5, {1, 4, 4, 1, 4}},
};
static_assert(sizeof g_vars / sizeof g_vars[0] == 63);

WriteMethod* write_method_of(uint32_t code) {
  switch (code) {
    case kTxInterval: return write_lldpMessageTxInterval;
    case kTxHold: return write_lldpMessageTxHoldMultiplier;
    case kReinitDelay: return write_lldpReinitDelay;
    case kTxDelay: return write_lldpTxDelay;
    case kNotifyInterval: return write_lldpNotificationInterval;
    case kAdminStatus: return write_lldpPortConfigAdminStatus;
    case kPortNotify: return write_lldpPortConfigNotificationEnable;
    case kTlvsTx: return write_lldpPortConfigTLVsTxEnable;
    case kManAddrPorts: return write_lldpConfigManAddrPortsTxEnable;
    default: return nullptr;
  }
}

// A port table's row (1..rows) after header_simple_table; 0 when none.
uint32_t port_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                  WriteMethod** write_method, uint32_t rows) {
  if (header_simple_table(vp, name, length, exact, var_len, write_method, static_cast<int>(rows)) != MATCH_SUCCEEDED)
    return 0;
  return static_cast<uint32_t>(name[*length - 1]);
}

u_char* var_port_table(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method, uint32_t rows) {
  const uint32_t row = port_row(vp, name, length, exact, var_len, write_method, rows);
  *write_method = write_method_of(vp->magic);
  if (row == 0) return nullptr;
  if (vp->magic == kRowNumber) return answer_long(row, var_len);
  return ask_and_answer(Req{.code = vp->magic, .port = row - 1}, var_len);
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------

namespace lldpmib {

size_t parse_port_list(std::span<const uint8_t> data, std::span<RemoteEntry> out) {
  if (data.size() < 2) return 0;
  int16_t count = 0;
  std::memcpy(&count, data.data(), sizeof count);
  if (count <= 0) return 0;
  size_t n = std::min<size_t>(static_cast<size_t>(count), (data.size() - 2) / 2);
  n = std::min(n, out.size());
  for (size_t i = 0; i < n; ++i) {
    out[i].port = data[2 + 2 * i];
    out[i].remote = data[3 + 2 * i];
  }
  return n;
}

size_t rem_instance(std::span<const oid> column, uint32_t time_mark, const RemoteEntry& e, std::span<oid> out) {
  const size_t len = column.size() + 3;
  if (len > out.size()) return 0;
  std::copy(column.begin(), column.end(), out.begin());
  out[column.size()] = time_mark;
  out[column.size() + 1] = static_cast<oid>(e.port) + 1;
  out[column.size() + 2] = static_cast<oid>(e.remote) + 1;
  return len;
}

size_t man_addr_instance(std::span<const oid> column, bool with_entry, uint32_t time_mark, const RemoteEntry& e,
                         uint32_t subtype, std::span<const uint8_t> address, std::span<oid> out) {
  const size_t head = with_entry ? column.size() + 3 : column.size();
  const size_t len = head + 1 + address.size();
  if (len > out.size() || len > MAX_OID_LEN) return 0;
  if (with_entry)
    rem_instance(column, time_mark, e, out);
  else
    std::copy(column.begin(), column.end(), out.begin());
  out[head] = subtype;
  for (size_t i = 0; i < address.size(); ++i) out[head + 1 + i] = address[i];
  return len;
}

size_t oid_from_octets(std::span<const uint8_t> octets, std::span<oid> out) {
  auto zero = [&]() -> size_t {
    if (out.size() < 2) return 0;
    out[0] = 0;
    out[1] = 0;
    return 2;
  };
  while (!octets.empty() && octets.back() == 0) octets = octets.first(octets.size() - 1);
  if (octets.empty()) return zero();
  // Dotted decimal text.
  bool text = true;
  for (uint8_t c : octets) text = text && ((c >= '0' && c <= '9') || c == '.');
  if (text) {
    size_t n = 0;
    unsigned long long cur = 0;
    bool digits = false;
    for (size_t i = 0; i <= octets.size(); ++i) {
      if (i == octets.size() || octets[i] == '.') {
        if (!digits || n >= out.size()) return zero();
        out[n++] = static_cast<oid>(cur);
        cur = 0;
        digits = false;
        continue;
      }
      cur = cur * 10 + (octets[i] - '0');
      if (cur > 0xffffffffULL) return zero();
      digits = true;
    }
    return n >= 2 ? n : zero();
  }
  // BER: the first octet holds the first two arcs.
  size_t n = 0;
  unsigned long long cur = 0;
  size_t run = 0;
  for (size_t i = 0; i < octets.size(); ++i) {
    cur = (cur << 7) | (octets[i] & 0x7f);
    if (++run > 5 || cur > 0xffffffffULL) return zero();
    if (octets[i] & 0x80) continue;
    if (n == 0) {
      if (out.size() < 2) return zero();
      const oid first = cur < 40 ? 0 : cur < 80 ? 1 : 2;
      out[0] = first;
      out[1] = static_cast<oid>(cur - first * 40);
      n = 2;
    } else {
      if (n >= out.size()) return zero();
      out[n++] = static_cast<oid>(cur);
    }
    cur = 0;
    run = 0;
  }
  return run == 0 && n >= 2 ? n : zero();
}

}  // namespace lldpmib

// ---- handlers ----------------------------------------------------------------------

void init_lldpMIB() {
  g = State{};
  register_mib("lldpMIB", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable7),
               sizeof g_vars / sizeof g_vars[0], const_cast<oid*>(kLldpOid), kLldpLen);
}

u_char* var_lldpMIB(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method) {
  *write_method = write_method_of(vp->magic);
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  *write_method = write_method_of(vp->magic);
  return ask_and_answer(Req{.code = vp->magic}, var_len);
}

u_char* var_lldpPortConfigTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method) {
  return var_port_table(vp, name, length, exact, var_len, write_method, port_count());
}

u_char* var_lldpConfigManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method) {
  const uint32_t row = port_row(vp, name, length, exact, var_len, write_method, 1);
  *write_method = write_lldpConfigManAddrPortsTxEnable;
  if (row == 0) return nullptr;
  return ask_and_answer(Req{.code = kManAddrPorts}, var_len);
}

u_char* var_lldpStatsTxPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method) {
  return var_port_table(vp, name, length, exact, var_len, write_method, port_count());
}

u_char* var_lldpStatsRxPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method) {
  return var_port_table(vp, name, length, exact, var_len, write_method, port_count());
}

u_char* var_lldpLocPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method) {
  return var_port_table(vp, name, length, exact, var_len, write_method, port_count());
}

u_char* var_lldpLocManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method) {
  *write_method = nullptr;
  uint32_t sub = 0;
  if (!header_lldpLocManAddrTable(vp, name, length, exact, var_len, write_method, &sub)) return nullptr;
  return ask_and_answer(Req{.code = vp->magic, .sub = sub}, var_len);
}

u_char* var_lldpRemTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         WriteMethod** write_method) {
  *write_method = nullptr;
  RemoteEntry e{};
  if (!header_lldpRemTable(vp, name, length, exact, var_len, write_method, &e)) return nullptr;
  const uint32_t mark = static_cast<uint32_t>(name[vp->namelen]);
  switch (vp->magic) {
    case kRemTimeMark: return answer_long(mark, var_len);
    case kRemLocalPort: return answer_long(e.port + 1, var_len);
    case kRemIndex: return answer_long(e.remote + 1, var_len);
    default: break;
  }
  return ask_and_answer(Req{.code = vp->magic, .port = e.port, .time_mark = mark, .remote = e.remote}, var_len);
}

u_char* var_lldpRemManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method) {
  *write_method = nullptr;
  RemoteEntry e{};
  uint32_t sub = 0;
  if (!header_rem_items(vp, name, length, exact, var_len, write_method, &g.man_mark, kRemManCount,
                        rem_man_candidate, &e, &sub))
    return nullptr;
  const uint32_t mark = static_cast<uint32_t>(name[vp->namelen]);
  return ask_and_answer(Req{.code = vp->magic, .port = e.port, .time_mark = mark, .remote = e.remote, .sub = sub},
                        var_len);
}

u_char* var_lldpRemUnknownTLVTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method) {
  *write_method = nullptr;
  RemoteEntry e{};
  uint32_t sub = 0;
  if (!header_rem_items(vp, name, length, exact, var_len, write_method, &g.unknown_mark, kRemUnknownCount,
                        rem_unknown_candidate, &e, &sub))
    return nullptr;
  const uint32_t mark = static_cast<uint32_t>(name[vp->namelen]);
  return ask_and_answer(Req{.code = vp->magic, .port = e.port, .time_mark = mark, .remote = e.remote, .sub = sub},
                        var_len);
}

// No organisationally defined TLVs are kept: the table has no rows.
u_char* var_lldpRemOrgDefInfoTable(struct variable*, oid*, size_t*, int, size_t*, WriteMethod** write_method) {
  *write_method = nullptr;
  return nullptr;
}

#define LLDP_WRITE(fn, spec)                                                                                   \
  int fn(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*, oid* name,              \
         size_t name_len) {                                                                                    \
    return write_object(spec, action, var_val, var_val_type, var_val_len, name, name_len);                    \
  }
LLDP_WRITE(write_lldpMessageTxInterval, kTxIntervalW)
LLDP_WRITE(write_lldpMessageTxHoldMultiplier, kTxHoldW)
LLDP_WRITE(write_lldpReinitDelay, kReinitW)
LLDP_WRITE(write_lldpTxDelay, kTxDelayW)
LLDP_WRITE(write_lldpNotificationInterval, kNotifyW)
LLDP_WRITE(write_lldpPortConfigAdminStatus, kAdminW)
LLDP_WRITE(write_lldpPortConfigNotificationEnable, kPortNotifyW)
LLDP_WRITE(write_lldpPortConfigTLVsTxEnable, kTlvsW)
LLDP_WRITE(write_lldpConfigManAddrPortsTxEnable, kManPortsW)
#undef LLDP_WRITE

size_t lldp_pending_undo() { return set_undo_pending(); }

void lldp_reset_time_marks() {
  g.rem_mark = 0;
  g.man_mark = 0;
  g.unknown_mark = 0;
}

}  // namespace swmib
