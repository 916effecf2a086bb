// Before the library's headers (through mib_util.h): they bring syslog's
// LOG_ macros, which would clash with the event log's levels.
#include "core/log/event_log.h"
#include "snmp/mibs/mib_util.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/config/config_items.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/printable.h"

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

namespace {

void set_undo_note(std::function<bool()> put_back) {
  const SetRequestId id = set_request_id();
  std::lock_guard<std::mutex> g(g_journal.lock);
  if (!(id == g_journal.request)) {
    g_journal.notes.clear();
    g_journal.request = id;
  }
  g_journal.notes.push_back(std::move(put_back));
}

// UNDO: plays the notes back, the last first; false when one of them
// failed. Taken out first: the later UNDO calls of the request find nothing
// to play again.
bool set_undo_all() {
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

// The journal's part of the phases after ACTION: UNDO plays the notes back
// (undoFailed when one failed), FREE forgets them. COMMIT keeps them until
// the request's saves are in the NVRAM.
int set_undo_phase(int action) {
  if (action == UNDO) return set_undo_all() ? SNMP_ERR_NOERROR : SNMP_ERR_UNDOFAILED;
  if (action == FREE) set_undo_forget();
  return SNMP_ERR_NOERROR;
}

// The saves of the request being handled ("snmpd" only): the batch that
// holds them, and the write methods that passed RESERVE1 and have not yet
// had their last phase (COMMIT, UNDO or FREE).
struct RequestSaves {
  SetRequestId request;
  int open = 0;
  bool committed_work = false;  // a COMMIT step did what no journal note takes back
  // Every item as it ran before the request's first COMMIT step that works
  // without a put-back of its own (a delete kept for COMMIT so that the
  // order of a table stays): what a failed commit puts back.
  std::optional<ConfigImage> before_commit;
  // The settings' writer lock, from the first RESERVE1 to the request's
  // end: a restore waits for the request, and one that runs refuses it.
  std::optional<ConfigWriterPass> pass;
  std::optional<ConfigSaveBatch> batch;
};
RequestSaves g_saves;

// Makes the saves noted so far: true when they are in the NVRAM.
bool close_saves() {
  const bool saved = !g_saves.batch || config_save_batch_flush() == 1;
  g_saves.batch.reset();
  g_saves.pass.reset();
  g_saves.before_commit.reset();
  g_saves.open = 0;
  g_saves.committed_work = false;
  g_saves.request = SetRequestId{};
  return saved;
}

void saves_reserve() {
  const SetRequestId id = set_request_id();
  if (g_saves.batch && !(id == g_saves.request)) close_saves();
  if (id.session == nullptr) return;  // a call outside a request saves at once
  if (!g_saves.batch) {
    g_saves.pass.emplace(0);
    g_saves.batch.emplace();
    g_saves.request = id;
  }
  ++g_saves.open;
}


// Whether the call belongs to the request whose saves are open (not so
// for a call outside a request, which saves at once).
bool in_saved_request() { return g_saves.batch && set_request_id() == g_saves.request; }

// Whether the request may change settings: no restore runs or waits.
bool writer_admitted() {
  if (in_saved_request()) return g_saves.pass && g_saves.pass->admitted();
  return ConfigWriterPass(0).admitted();
}

// One write method of the request has had its last phase: true when it was
// the last one.
bool saves_done() { return in_saved_request() && --g_saves.open <= 0; }

// The end of the request's last COMMIT: its saves in one NVRAM commit.
// When the commit fails, the request's changes are put back and the answer
// is commitFailed. (The library drops every other error of COMMIT, so a
// put-back that fails, or work a COMMIT step did, cannot be answered as
// undoFailed: the event log says the running switch differs.)
int saves_commit() {
  if (config_save_batch_flush() == 1) {
    set_undo_forget();
    close_saves();
    return SNMP_ERR_NOERROR;
  }
  // The COMMIT steps' work first (the items as they ran after ACTION, in
  // the start-up's order, table order included), then ACTION's changes.
  bool work_back = !g_saves.committed_work;
  if (g_saves.committed_work && g_saves.before_commit) {
    work_back = config_image_put_back(*g_saves.before_commit, kConfigLoadPasses) >= 0;
  }
  const bool back = set_undo_all() && work_back;
  if (back) {
    // The failed commit left the NVRAM's values as they were, and so are
    // the items now: the put-backs' saves would only fail again.
    config_save_batch_drop();
  } else {
    event_log(LOG_ERROR, LOGMOD_SNMPD,
              "snmpd: a SET not saved could not be taken back whole: the running settings differ from the NVRAM");
  }
  close_saves();
  return SNMP_ERR_COMMITFAILED;
}

}  // namespace

void set_request_close() {
  if (g_saves.batch) close_saves();
}

bool set_request_open() { return g_saves.batch.has_value(); }

SetChange set_then(SetChange first, SetChange second) {
  SetChange out;
  out.error = first.error != SNMP_ERR_NOERROR ? first.error : second.error;
  if (!first.put_back) {
    out.put_back = std::move(second.put_back);
  } else if (!second.put_back) {
    out.put_back = std::move(first.put_back);
  } else {
    out.put_back = [a = std::move(first.put_back), b = std::move(second.put_back)] {
      const bool later = b();
      return a() && later;
    };
  }
  return out;
}

int set_write(int action, const SetSteps& steps) {
  switch (action) {
    case RESERVE1:
      saves_reserve();
      // A restore alone changes settings while it runs: a SET then is
      // refused, never answered and undone by the restore afterwards.
      if (!writer_admitted()) return SNMP_ERR_RESOURCEUNAVAILABLE;
      if (steps.reserve1_change) {
        SetChange change = steps.reserve1_change();
        if (change.put_back) set_undo_note(std::move(change.put_back));
        return change.error;
      }
      return steps.reserve1 ? steps.reserve1() : SNMP_ERR_NOERROR;
    case RESERVE2:
      return steps.reserve2 ? steps.reserve2() : SNMP_ERR_NOERROR;
    case ACTION: {
      if (!steps.action) return SNMP_ERR_NOERROR;
      SetChange change = steps.action();
      if (change.put_back) set_undo_note(std::move(change.put_back));
      return change.error;
    }
    case COMMIT: {
      int rc = SNMP_ERR_NOERROR;
      if (steps.commit_change) {
        SetChange change = steps.commit_change();
        rc = change.error;
        if (change.put_back) {
          set_undo_note(std::move(change.put_back));
        } else if (rc != SNMP_ERR_NOERROR) {
          g_saves.committed_work = true;
        }
      } else if (steps.commit) {
        if (in_saved_request() && !g_saves.before_commit) {
          g_saves.before_commit.emplace();
          if (config_image_take(&*g_saves.before_commit) != 1) g_saves.before_commit.reset();
        }
        rc = steps.commit();
        g_saves.committed_work = true;
      }
      if (steps.end) steps.end(action);
      if (!in_saved_request()) {
        set_undo_forget();
      } else if (saves_done()) {
        const int saved = saves_commit();
        if (rc == SNMP_ERR_NOERROR) rc = saved;
      }
      return rc;
    }
    case UNDO:
    case FREE: {
      const int rc = set_undo_phase(action);
      if (steps.end) steps.end(action);
      if (saves_done()) close_saves();
      return rc;
    }
    default:
      return SNMP_ERR_NOERROR;
  }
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

int check_shown_text(const u_char* var_val, size_t var_val_len) {
  if (var_val_len == 0) return SNMP_ERR_NOERROR;
  if (var_val == nullptr) return SNMP_ERR_WRONGLENGTH;
  const std::string_view text(reinterpret_cast<const char*>(var_val), var_val_len);
  return printable_has_control(text) ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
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
  return set_write(action, {.reserve1 =
                                [&] {
                                  long v = 0;
                                  const int err = check_integer(column.what, var_val, var_val_type, var_val_len, &v);
                                  if (err != SNMP_ERR_NOERROR) return err;
                                  if (v < column.low || v > column.high) return SNMP_ERR_WRONGVALUE;
                                  if (port == 0) return SNMP_ERR_NOTWRITABLE;
                                  if (column.keeps != nullptr && !column.keeps(v)) return SNMP_ERR_WRONGVALUE;
                                  return SNMP_ERR_NOERROR;
                                },
                            .action = [&] {
                              if (port == 0) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              long v = 0;
                              std::memcpy(&v, var_val, sizeof v);
                              const long old = column.get(port);
                              if (!column.set(port, v)) return set_unchanged(SNMP_ERR_COMMITFAILED);
                              // A value the port holds out of range cannot be written back.
                              if (old < column.low || old > column.high) return set_unchanged();
                              return set_changed([set = column.set, port, old] { return set(port, old); });
                            }});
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
