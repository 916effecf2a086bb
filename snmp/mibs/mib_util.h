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

// The UNDO data of a write method, one entry per object identifier of the
// request (several varbinds of one SET keep apart). Written and read on the
// "snmpd" thread; the lock keeps tests on other threads honest.
template <typename T>
class UndoStore {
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
// notWritable), applied in ACTION (commitFailed when it did not take), put
// back in UNDO, its UNDO entry dropped in COMMIT and FREE.
struct PortIntegerColumn {
  const char* what;
  long low;
  long high;
  long (*get)(uint32_t port);
  bool (*set)(uint32_t port, long value);  // false when the port did not take it
};
int port_integer_write(const PortIntegerColumn& column, UndoStore<long>& undo, uint32_t port, int action,
                       const u_char* var_val, u_char var_val_type, size_t var_val_len, const oid* name,
                       size_t name_len);

// Copies the first count sub-identifiers of a request's object identifier
// field (32-bit) into out (the library's oid), element by element. The
// number copied, at most out.size().
size_t copy_request_oid(const SnmpSystemRequest& req, size_t count, std::span<oid> out);

// The table header of a table indexed by the port alone: finds the port among
// 1..count, the exact instance or, for a get-next, the first one after the
// request; writes the instance back into name. 0 when there is none.
uint32_t header_port_row(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len, uint32_t count);

}  // namespace swmib
