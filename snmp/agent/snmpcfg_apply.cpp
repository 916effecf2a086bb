#include "snmp/agent/snmpcfg_apply.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "managers/snmpcfg/snmpcfg.h"
#include "snmp/agent/snmpd.h"
#include "snmp/backend/snmp_trap.h"

extern "C" {
void vacm_free_view(void);
void netsnmp_udp_com2SecList_free(void);
int vacm_standard_views(int major, int minor, void* server, void* client);
}

namespace {

std::atomic<bool> g_running{false};

// Work for the library goes to the agent thread, in order; nothing goes
// before the agent runs (it takes the whole store when it starts).
template <typename F>
void to_agent(F&& fn) {
  if (!g_running.load(std::memory_order_acquire)) return;
  snmpd_post(std::forward<F>(fn));
}

void config_line(const char* token, const char* line) {
  std::string text = std::string(token) + " " + line;
  to_agent([text]() mutable {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    netsnmp_config(buf.data());
    // The line may hold a pass phrase or a community: wipe the copies.
    std::fill(buf.begin(), buf.end(), 0);
    std::fill(text.begin(), text.end(), 0);
  });
}

void com2sec_clear() { to_agent([] { netsnmp_udp_com2SecList_free(); }); }

void group_entry_destroy(uint32_t model, const char* sec_name) {
  std::string name(sec_name);
  to_agent([model, name] { vacm_destroyGroupEntry(static_cast<int>(model), name.c_str()); });
}

void access_entry_destroy(const char* group, uint32_t model, uint32_t level) {
  std::string name(group);
  to_agent([name, model, level] {
    vacm_destroyAccessEntry(name.c_str(), "", static_cast<int>(model), static_cast<int>(level));
  });
}

// The library's own views "_all_" and "_none_" (made at its start and at
// each engine-ID refresh) go with the rest but are made again at once: the
// view table holds them whether or not the settings were changed since
// the start.
void views_free() {
  to_agent([] {
    vacm_free_view();
    vacm_standard_views(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, nullptr, nullptr);
  });
}

// The engine ID the agent holds in this run for a configured one; empty
// when it cannot be made.
std::vector<uint8_t> run_engine_id(const uint8_t* id, size_t len) {
  std::vector<uint8_t> out(kSnmpcfgEngineIdMax);
  out.resize(snmpd_engine_id_for_run({id, len}, out));
  return out;
}

void usm_user_remove(const uint8_t* engine_id, size_t len, const char* name) {
  std::vector<uint8_t> configured(engine_id, engine_id + len);
  std::string user(name);
  to_agent([configured, user] {
    // The agent made the user under its own engine ID for the configured one.
    std::vector<uint8_t> id = run_engine_id(configured.data(), configured.size());
    if (id.empty()) return;
    struct usmUser* u = usm_get_user(id.data(), id.size(), const_cast<char*>(user.c_str()));
    if (u == nullptr) return;
    usm_remove_user(u);
    usm_free_user(u);
  });
}

void engineid_apply_now(const std::vector<uint8_t>& configured) {
  std::vector<uint8_t> id = run_engine_id(configured.data(), configured.size());
  if (id.empty()) return;
  set_exact_engineID(id.data(), id.size());
  // The security module re-reads the engine ID on this library hook, which
  // also restarts its boot count.
  snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, nullptr);
  snmpd_engine_boots_restore();
}

int engineid_set(const uint8_t* id, size_t len) {
  if (id == nullptr || len == 0 || len > kSnmpcfgEngineIdMax) return -1;
  std::vector<uint8_t> bytes(id, id + len);
  to_agent([bytes] { engineid_apply_now(bytes); });
  return static_cast<int>(len);
}

int engineid_get(uint8_t* out, size_t max) {
  if (!g_running.load(std::memory_order_acquire)) return -1;
  int got = -1;
  std::vector<u_char> buf(64);
  if (snmpd_call([&] { got = static_cast<int>(snmpv3_get_engineID(buf.data(), buf.size())); }) != 0) return -1;
  if (got <= 0) return -1;
  size_t n = static_cast<size_t>(got) < max ? static_cast<size_t>(got) : max;
  std::memcpy(out, buf.data(), n);
  return got;
}

void trapstations_clear() {
  to_agent([] { snmp_trap_stations_close(); });
}

void trapstation_open(uint32_t slot, const SnmpTrapStationRow* row) {
  SnmpTrapStationRow copy = *row;
  to_agent([slot, copy] { snmp_trap_station_open(slot, copy); });
}

const SnmpcfgAgentOps kOps{config_line,  com2sec_clear, group_entry_destroy, access_entry_destroy,
                           views_free,   usm_user_remove, engineid_set,     engineid_get,
                           trapstations_clear, trapstation_open};

}  // namespace

void snmpcfg_agent_ops_setup() { snmpcfg_agent_ops_install(&kOps); }

void snmpcfg_agent_mark_running() { g_running.store(true, std::memory_order_release); }

bool snmpcfg_agent_running() { return g_running.load(std::memory_order_acquire); }

void snmpcfg_engineid_to_agent_now(bool refresh) {
  uint8_t id[kSnmpcfgEngineIdStore] = {};
  uint32_t len = snmpcfg_engineid(id, sizeof id);
  if (len < kSnmpcfgEngineIdPrefixLen || len > kSnmpcfgEngineIdMax) return;
  if (refresh) {
    engineid_apply_now(std::vector<uint8_t>(id, id + len));
  } else if (std::vector<uint8_t> run = run_engine_id(id, len); !run.empty()) {
    set_exact_engineID(run.data(), run.size());
  }
}
