// Shared pieces of the MIB modules: the library's headers, the system
// back end's request, the SET checks and the UNDO store.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/util_funcs/header_generic.h>
#include <net-snmp/agent/agent_sysORTable.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "snmp/backend/snmp_bus.h"

namespace swmib {

// Sends one (1,6) request of the system back end in a fresh block.
SnmpSystemRequest system_request(uint32_t group, uint32_t op, uint32_t item, uint32_t index, uint32_t value);

// The checks every integer write makes in RESERVE1: the type must be
// INTEGER and the value one long (the library hands integers over as a
// long). On success *out holds the value. 0, or the SNMP error: wrongType,
// wrongLength. what names the object in the line written to the standard
// error stream.
int check_integer(const char* what, const u_char* var_val, u_char var_val_type, size_t var_val_len, long* out);

// The check of a text the switch keeps and shows (a DisplayString, an
// owner, a name): a control character (C0, DEL, C1) is wrongValue, as RFC
// 2579 answers a DisplayString it does not take; Latin-1 letters pass.
int check_shown_text(const u_char* var_val, size_t var_val_len);

// The journal of one SET request: what it has changed, in the order of the
// changes, each with the call that puts it back (false when that failed).
// The first UNDO of the request puts every change back, the last first, so
// that each setting ends as it was before the request began, however many
// varbinds wrote it (under one object identifier or several, in one module
// or several) and in whatever order the library calls UNDO; the later UNDO
// calls find nothing left. FREE, and the request's last COMMIT once its
// saves are in the NVRAM, forget the changes (a failed commit plays them
// back). Notes of an earlier request are dropped, never played back. Used
// on the "snmpd" thread.
//
// A write method reaches the journal through set_write() below: its ACTION
// returns the put-back of the change it made, and the journal notes it
// only then.

// What ACTION of a write did: its SNMP error and, when it changed
// something, the call that puts the change back (false when that failed).
// A refused change carries a put-back only when it may have changed a part
// (a port list taken up to a refused port) and the put-back holds whether
// or not it did.
struct SetChange {
  int error = SNMP_ERR_NOERROR;
  std::function<bool()> put_back;
};
// A change made, and how to take it back.
inline SetChange set_changed(std::function<bool()> put_back) { return {SNMP_ERR_NOERROR, std::move(put_back)}; }
// Nothing changed: error (noError when there was nothing to change).
inline SetChange set_unchanged(int error = SNMP_ERR_NOERROR) { return {error, {}}; }
// A change the back end answered: made (rc noError), or refused with
// nothing changed.
inline SetChange set_result(int rc, std::function<bool()> put_back) {
  return rc == SNMP_ERR_NOERROR ? set_changed(std::move(put_back)) : set_unchanged(rc);
}

// Two changes made one after the other by one ACTION: the first error, and
// a put-back that takes the second back, then the first.
SetChange set_then(SetChange first, SetChange second);

// The steps of one write method; a missing step does nothing (noError).
struct SetSteps {
  std::function<int()> reserve1;      // RESERVE1: the checks; 0 or the SNMP error
  std::function<int()> reserve2;      // RESERVE2: checks once every varbind passed RESERVE1
  std::function<SetChange()> action;  // ACTION: the change, and its put-back
  std::function<int()> commit;        // COMMIT: work that waits for it; 0 or commitFailed
  // RESERVE1 instead of reserve1, for a check that makes its change at once
  // (a row the rest of the request fills): its error and its put-back,
  // which a failed request or a failed commit of the saves plays back.
  std::function<SetChange()> reserve1_change;
  // COMMIT instead of commit, for work whose put-back is known (a row
  // deleted, made again with its columns): played back when the request's
  // saves are not stored, so that a refused request changes nothing.
  std::function<SetChange()> commit_change;
  // COMMIT, UNDO, FREE: the method's own state of the request, after the
  // journal's part.
  std::function<void(int action)> end;
};
// The one way of a write method through the phases: RESERVE1, RESERVE2 and
// COMMIT answer their steps; ACTION answers its step's error and notes the
// put-back it returned; UNDO puts the request's changes back (undoFailed
// when a put-back failed); FREE and the request's last COMMIT forget them.
int set_write(int action, const SetSteps& steps);

// The notes the journal holds (for tests).
size_t set_undo_pending();

// The saves of one SET request. Every configuration save its write methods
// ask for, from the first RESERVE1 on, is noted and made in one NVRAM
// commit when the last COMMIT of the request ends (on whatever transport it
// came): so the manager hears noError only once the whole request is in the
// NVRAM. When that commit fails, the request's changes are put back and
// the last COMMIT answers commitFailed (undoFailed when the running switch
// could not be put back as it was). A request that fails ends with UNDO or
// FREE; its noted saves are made then.
//
// Closes the request's saves if one is still open (the agent calls it once
// a received message has been handled, whatever happened to it).
void set_request_close();
// Whether a request's saves are open (for tests).
bool set_request_open();

// Whatever identifies the SET request being processed (the library's
// session of it); the same value for calls outside a request.
struct SetRequestId {
  const void* session = nullptr;
  long transid = 0;
  long reqid = 0;
  bool operator==(const SetRequestId&) const = default;
};
SetRequestId set_request_id();

// State a write method gathers over the phases of one SET request (the
// values a request gives coupled objects, the varbinds of a row): fresh for
// each request; reset() at the request's end, for calls outside one.
template <typename T>
class PerRequest {
 public:
  T& get() {
    const SetRequestId id = set_request_id();
    if (!(id == id_)) {
      value_ = T{};
      id_ = id;
    }
    return value_;
  }
  void reset() { value_ = T{}; }
  // The state as it stands, whatever request it belongs to (for tests).
  const T& peek() const { return value_; }

 private:
  SetRequestId id_{};
  T value_{};
};

// Data a write method keeps between the phases of a request, one entry per
// object identifier (several varbinds of one SET keep apart). Written and
// read on the "snmpd" thread; the lock keeps tests on other threads honest.
template <typename T>
class OidStore {
 public:
  void put(const oid* name, size_t len, const T& value) {
    std::lock_guard<std::mutex> g(lock_);
    entries_[key(name, len)] = value;
  }
  // Takes the entry out. false when there is none.
  bool take(const oid* name, size_t len, T* out) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(key(name, len));
    if (it == entries_.end()) return false;
    if (out != nullptr) *out = it->second;
    entries_.erase(it);
    return true;
  }
  void drop(const oid* name, size_t len) { take(name, len, nullptr); }
  bool has(const oid* name, size_t len) const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.count(key(name, len)) != 0;
  }
  size_t size() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
  }

 private:
  static std::vector<oid> key(const oid* name, size_t len) {
    return name == nullptr ? std::vector<oid>{} : std::vector<oid>(name, name + len);
  }
  mutable std::mutex lock_;
  std::map<std::vector<oid>, T> entries_;
};

// The port of an instance name <column>.<port>, port 1..count; 0 when the
// name is no such instance.
uint32_t port_instance(const oid* name, size_t name_len, std::span<const oid> column, uint32_t count);

// An INTEGER column of a port-indexed table written through the back end:
// checked in RESERVE1 (an integer, low..high, then a port instance, else
// notWritable), applied in ACTION (commitFailed when it did not take) with
// its old value noted for UNDO.
struct PortIntegerColumn {
  const char* what;
  long low;
  long high;
  long (*get)(uint32_t port);
  bool (*set)(uint32_t port, long value);  // false when the port did not take it
  // The values of low..high the switch can keep (null: every one); another
  // answers wrongValue.
  bool (*keeps)(long value) = nullptr;
};
int port_integer_write(const PortIntegerColumn& column, uint32_t port, int action, const u_char* var_val,
                       u_char var_val_type, size_t var_val_len);

// True when a port list (PortList: the most significant bit of the first
// octet is port 1) of len octets names only ports 1..port_count: a list
// that names a port the switch does not have could not be kept as given.
inline bool portlist_within(const u_char* list, size_t len, uint32_t port_count) {
  for (size_t i = 0; list != nullptr && i < len; ++i) {
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if ((list[i] & (0x80u >> bit)) != 0 && i * 8 + bit >= port_count) return false;
    }
  }
  return true;
}

// Copies the first count sub-identifiers of a request's object identifier
// field (32-bit) into out (the library's oid), element by element. The
// number copied, at most out.size().
size_t copy_request_oid(const SnmpSystemRequest& req, size_t count, std::span<oid> out);

// The table header of a table indexed by the port alone: finds the port among
// 1..count, the exact instance or, for a get-next, the first one after the
// request; writes the instance back into name. 0 when there is none.
uint32_t header_port_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len, uint32_t count);

}  // namespace swmib
