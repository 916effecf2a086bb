// A small stand-in for the agent's old-API dispatch over the RMON module's
// records: GET and GETNEXT through the records in name order, and SETs run
// phase by phase over every varbind (RESERVE1 of all, then RESERVE2, ACTION,
// COMMIT; FREE after an early failure, UNDO after a failed ACTION), with
// the probe started and its bus entries registered.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ports/board.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "managers/rmon/rmon_probe.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_rmon.h"
#include "snmp/rmon/rmon_bus.h"
#include "tests/support/temp_dir.h"

namespace rmontest {

using Oid = std::vector<oid>;

inline Oid rmon(std::initializer_list<oid> tail) {
  Oid o = {1, 3, 6, 1, 2, 1, 16};
  o.insert(o.end(), tail);
  return o;
}

struct Answer {
  bool found = false;
  Oid name;
  u_char type = 0;
  std::vector<u_char> bytes;
  long integer() const {
    long v = 0;
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
  Oid ident() const {
    Oid o(bytes.size() / sizeof(oid));
    if (!o.empty()) std::memcpy(o.data(), bytes.data(), o.size() * sizeof(oid));
    return o;
  }
};

// The library's variable record of one of the module's records.
inline struct variable make_var(const struct variable4& r) {
  struct variable v{};
  v.magic = r.magic;
  v.type = static_cast<char>(r.type);
  v.acl = r.acl;
  v.findVar = r.findVar;
  const Oid base = rmon({});
  std::copy(base.begin(), base.end(), v.name);
  std::copy(r.name, r.name + r.namelen, v.name + base.size());
  v.namelen = static_cast<u_char>(base.size() + r.namelen);
  return v;
}

inline std::vector<struct variable> records() {
  size_t n = 0;
  const struct variable4* r = swmib::rmon_records(&n);
  std::vector<struct variable> out;
  for (size_t i = 0; i < n; ++i) out.push_back(make_var(r[i]));
  return out;
}

// The record whose subtree holds name, or null.
inline const struct variable* owner(const std::vector<struct variable>& vars, const Oid& name) {
  for (const auto& v : vars)
    if (name.size() >= v.namelen && snmp_oid_compare(name.data(), v.namelen, v.name, v.namelen) == 0) return &v;
  return nullptr;
}

inline Answer call(const struct variable& v, Oid name, int exact, WriteMethod** wm) {
  Answer a;
  struct variable vp = v;
  oid buf[MAX_OID_LEN] = {};
  std::copy(name.begin(), name.end(), buf);
  size_t len = name.size();
  size_t var_len = 0;
  WriteMethod* dummy = nullptr;
  u_char* p = vp.findVar(&vp, buf, &len, exact, &var_len, wm != nullptr ? wm : &dummy);
  if (p == nullptr) return a;
  a.found = true;
  a.name.assign(buf, buf + len);
  a.type = static_cast<u_char>(v.type);
  a.bytes.assign(p, p + var_len);
  return a;
}

inline Answer get(const Oid& name) {
  static const std::vector<struct variable> vars = records();
  const struct variable* v = owner(vars, name);
  if (v == nullptr) return {};
  return call(*v, name, 1, nullptr);
}

// The agent's get-next: the first record, in name order, not wholly before
// the request that answers.
inline Answer getnext(const Oid& name) {
  static const std::vector<struct variable> vars = records();
  for (const auto& v : vars) {
    const bool inside = name.size() >= v.namelen && snmp_oid_compare(name.data(), v.namelen, v.name, v.namelen) == 0;
    if (!inside && snmp_oid_compare(name.data(), name.size(), v.name, v.namelen) > 0) continue;
    Answer a = call(v, name, 0, nullptr);
    if (a.found) return a;
  }
  return {};
}

struct Value {
  u_char type;
  std::vector<u_char> bytes;
  static Value integer(long v) {
    Value x{ASN_INTEGER, std::vector<u_char>(sizeof v)};
    std::memcpy(x.bytes.data(), &v, sizeof v);
    return x;
  }
  static Value text(const std::string& s) { return Value{ASN_OCTET_STR, std::vector<u_char>(s.begin(), s.end())}; }
  static Value ident(const Oid& o) {
    Value x{ASN_OBJECT_ID, std::vector<u_char>(o.size() * sizeof(oid))};
    if (!o.empty()) std::memcpy(x.bytes.data(), o.data(), x.bytes.size());
    return x;
  }
};

struct Varbind {
  Oid name;
  Value value;
};

struct SetResult {
  int error = SNMP_ERR_NOERROR;
  int phase = -1;  // the phase that failed
  size_t index = 0;
};

}  // namespace rmontest

// The library's: the session of the request being processed.
extern "C" void set_current_agent_session(netsnmp_agent_session* asp);

namespace rmontest {

// The request being processed, as the library shows it to the write
// methods while a SET runs: each set() is a request of its own.
class RequestScope {
 public:
  RequestScope() {
    static long reqid = 0;
    pdu_.reqid = ++reqid;
    asp_.pdu = &pdu_;
    set_current_agent_session(&asp_);
  }
  ~RequestScope() { set_current_agent_session(nullptr); }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  netsnmp_pdu pdu_{};
  netsnmp_agent_session asp_{};
};

// One SET as the agent runs it.
inline SetResult set(std::vector<Varbind> vbs, int stop_after = COMMIT) {
  static const std::vector<struct variable> vars = records();
  RequestScope request;
  std::vector<WriteMethod*> methods(vbs.size(), nullptr);
  auto run = [&](int phase, size_t i) {
    Varbind& vb = vbs[i];
    Oid n = vb.name;
    return methods[i](phase, vb.value.bytes.data(), vb.value.type, vb.value.bytes.size(), nullptr, n.data(), n.size());
  };
  auto finish = [&](int phase, size_t upto) {
    for (size_t i = 0; i < upto; ++i)
      if (methods[i] != nullptr) run(phase, i);
  };
  for (size_t i = 0; i < vbs.size(); ++i) {
    const struct variable* v = owner(vars, vbs[i].name);
    if (v != nullptr && v->acl == NETSNMP_OLDAPI_RWRITE) call(*v, vbs[i].name, 1, &methods[i]);
    int err = methods[i] == nullptr ? SNMP_ERR_NOTWRITABLE : run(RESERVE1, i);
    if (err != SNMP_ERR_NOERROR) {
      finish(FREE, i + (methods[i] != nullptr ? 1 : 0));
      return {err, RESERVE1, i};
    }
  }
  if (stop_after == RESERVE1) return {};
  for (int phase : {RESERVE2, ACTION, COMMIT}) {
    for (size_t i = 0; i < vbs.size(); ++i) {
      const int err = run(phase, i);
      if (err != SNMP_ERR_NOERROR) {
        if (phase == RESERVE2) finish(FREE, vbs.size());
        if (phase == ACTION) finish(UNDO, vbs.size());
        return {err, phase, i};
      }
    }
  }
  return {};
}

inline SetResult set1(const Oid& name, Value v) { return set({{name, std::move(v)}}); }

// The probe started without its threads, the bus entries registered.
class RmonModule : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_bus_reset();
    // A SET's saves go to an NVRAM of the test's own.
    ASSERT_EQ(os_state_dir_set(state_.path()), 0);
    nvram_init();
    board_map_kt4780vx();  // the product board: 26 user ports
    ASSERT_EQ(rmon_probe_init(false), 0);
    ASSERT_EQ(rmon_snmp_callbacks_register(), 0);
  }
  void TearDown() override {
    rmon_probe_fini();
    snmp_bus_reset();
  }
  TempDir state_{"rmon-module"};
};

}  // namespace rmontest
