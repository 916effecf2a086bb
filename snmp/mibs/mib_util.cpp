#include "snmp/mibs/mib_util.h"

#include <cstdio>
#include <cstring>

namespace swmib {
namespace {

struct Journal {
  std::mutex lock;
  SetRequestId request;
  std::vector<std::function<bool()>> notes;
};
Journal g_journal;

}  // namespace

SetRequestId set_request_id() {
  SetRequestId id;
  const netsnmp_agent_session* asp = netsnmp_get_current_agent_session();
  if (asp == nullptr) return id;
  id.session = asp;
  if (asp->pdu != nullptr) {
    id.transid = asp->pdu->transid;
    id.reqid = asp->pdu->reqid;
  }
  return id;
}

void set_undo_note(std::function<bool()> put_back) {
  const SetRequestId id = set_request_id();
  std::lock_guard<std::mutex> g(g_journal.lock);
  if (!(id == g_journal.request)) {
    g_journal.notes.clear();
    g_journal.request = id;
  }
  g_journal.notes.push_back(std::move(put_back));
}

int set_undo_phase(int action) {
  // A put-back the back end refuses is not reported: the change it undoes
  // may never have been made (its ACTION failed).
  if (action == UNDO) set_undo_all();
  if (action == COMMIT || action == FREE) set_undo_forget();
  return SNMP_ERR_NOERROR;
}

bool set_undo_all() {
  // Taken out first: the later UNDO calls of the request find nothing to
  // play again.
  std::vector<std::function<bool()>> notes;
  {
    std::lock_guard<std::mutex> g(g_journal.lock);
    notes.swap(g_journal.notes);
    if (!(set_request_id() == g_journal.request)) return true;
  }
  bool ok = true;
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    if (!(*it)()) ok = false;
  }
  return ok;
}

void set_undo_forget() {
  std::lock_guard<std::mutex> g(g_journal.lock);
  g_journal.notes.clear();
}

size_t set_undo_pending() {
  std::lock_guard<std::mutex> g(g_journal.lock);
  return g_journal.notes.size();
}

SnmpSystemRequest system_request(uint32_t group, uint32_t op, uint32_t item, uint32_t index, uint32_t value) {
  SnmpSystemRequest req{};
  req.group = group;
  req.op = op;
  req.item = item;
  req.index = index;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  req.text[sizeof req.text - 1] = '\0';
  return req;
}

int check_integer(const char* what, const u_char* var_val, u_char var_val_type, size_t var_val_len, long* out) {
  if (var_val_type != ASN_INTEGER) {
    std::fprintf(stderr, "write to %s not ASN_INTEGER\n", what);
    return SNMP_ERR_WRONGTYPE;
  }
  if (var_val == nullptr || var_val_len != sizeof(long)) {
    std::fprintf(stderr, "write to %s: bad length\n", what);
    return SNMP_ERR_WRONGLENGTH;
  }
  long v;
  std::memcpy(&v, var_val, sizeof v);
  if (out != nullptr) *out = v;
  return SNMP_ERR_NOERROR;
}

uint32_t port_instance(const oid* name, size_t name_len, std::span<const oid> column, uint32_t count) {
  if (name == nullptr || name_len != column.size() + 1) return 0;
  if (snmp_oid_compare(name, column.size(), column.data(), column.size()) != 0) return 0;
  const oid port = name[column.size()];
  return port >= 1 && port <= count ? static_cast<uint32_t>(port) : 0;
}

int port_integer_write(const PortIntegerColumn& column, uint32_t port, int action, const u_char* var_val,
                       u_char var_val_type, size_t var_val_len) {
  switch (action) {
    case RESERVE1: {
      long v = 0;
      const int err = check_integer(column.what, var_val, var_val_type, var_val_len, &v);
      if (err != SNMP_ERR_NOERROR) return err;
      if (v < column.low || v > column.high) return SNMP_ERR_WRONGVALUE;
      return port == 0 ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_NOERROR;
    }
    case RESERVE2:
      return SNMP_ERR_NOERROR;
    case ACTION: {
      if (port == 0) return SNMP_ERR_COMMITFAILED;
      long v = 0;
      std::memcpy(&v, var_val, sizeof v);
      const long old = column.get(port);
      if (old >= column.low && old <= column.high) {
        set_undo_note([set = column.set, port, old] {
          set(port, old);
          return true;
        });
      }
      return column.set(port, v) ? SNMP_ERR_NOERROR : SNMP_ERR_COMMITFAILED;
    }
    case UNDO:
    case COMMIT:
    case FREE:
      return set_undo_phase(action);
    default:
      return SNMP_ERR_NOERROR;
  }
}

size_t copy_request_oid(const SnmpSystemRequest& req, size_t count, std::span<oid> out) {
  size_t n = count;
  if (n > sizeof req.oid / sizeof req.oid[0]) n = sizeof req.oid / sizeof req.oid[0];
  if (n > out.size()) n = out.size();
  for (size_t i = 0; i < n; ++i) out[i] = req.oid[i];
  return n;
}

uint32_t header_port_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len, uint32_t count) {
  oid newname[MAX_OID_LEN];
  if (vp->namelen + 1 > MAX_OID_LEN) return 0;
  std::memcpy(newname, vp->name, vp->namelen * sizeof(oid));
  for (uint32_t port = 1; port <= count; ++port) {
    newname[vp->namelen] = port;
    const int cmp = snmp_oid_compare(name, *length, newname, vp->namelen + 1);
    if ((exact && cmp == 0) || (!exact && cmp < 0)) {
      std::memcpy(name, newname, (vp->namelen + 1) * sizeof(oid));
      *length = vp->namelen + 1;
      *var_len = sizeof(long);
      return port;
    }
  }
  return 0;
}

}  // namespace swmib
