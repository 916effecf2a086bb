// Load client of the SNMP benchmark: CLIENTS threads, each with its own
// SNMPv2c session, send one kind of request back to back for SECONDS and
// count answered requests and varbinds.
//   get:  GET of sysDescr.0 .. sysServices.0 (7 varbinds)
//   walk: GETNEXT walk of the subtree (1 varbind a request), started again
//         at its root after its last object
//   bulk: GETBULK walk of the subtree (max-repetitions REPS)
// Usage: snmp_load HOST:PORT COMMUNITY get|walk|bulk SECONDS CLIENTS
//        [SUBTREE] [REPS]
// Prints: requests=N varbinds=N errors=N seconds=S
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Totals {
  std::atomic<uint64_t> requests{0}, varbinds{0}, errors{0};
};

struct Config {
  std::string peer, community, mode;
  double seconds = 3;
  int clients = 1;
  std::vector<oid> subtree = {1, 3, 6, 1, 2, 1, 2, 2};
  long reps = 20;
};

bool parse_oid(const char* text, std::vector<oid>* out) {
  out->clear();
  const char* p = text;
  if (*p == '.') ++p;
  while (*p != '\0') {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 10);
    if (end == p) return false;
    out->push_back(v);
    p = end;
    if (*p == '.') ++p;
    else if (*p != '\0') return false;
  }
  return out->size() >= 2;
}

bool in_subtree(const netsnmp_variable_list* v, const std::vector<oid>& root) {
  return v->name_length > root.size() && snmp_oid_compare(v->name, root.size(), root.data(), root.size()) == 0 &&
         v->type != SNMP_ENDOFMIBVIEW && v->type != SNMP_NOSUCHOBJECT && v->type != SNMP_NOSUCHINSTANCE;
}

void client(const Config& cfg, Totals* totals) {
  netsnmp_session s;
  snmp_sess_init(&s);
  s.peername = const_cast<char*>(cfg.peer.c_str());
  s.version = SNMP_VERSION_2c;
  s.community = reinterpret_cast<u_char*>(const_cast<char*>(cfg.community.c_str()));
  s.community_len = cfg.community.size();
  s.timeout = 1000000;
  s.retries = 0;
  void* handle = snmp_sess_open(&s);
  if (handle == nullptr) {
    std::fprintf(stderr, "snmp_load: cannot open a session to %s\n", cfg.peer.c_str());
    ++totals->errors;
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(cfg.seconds);
  std::vector<oid> next = cfg.subtree;
  uint64_t requests = 0, varbinds = 0, errors = 0;
  while (std::chrono::steady_clock::now() < end) {
    netsnmp_pdu* pdu = nullptr;
    if (cfg.mode == "get") {
      pdu = snmp_pdu_create(SNMP_MSG_GET);
      for (oid col = 1; col <= 7; ++col) {
        const oid name[] = {1, 3, 6, 1, 2, 1, 1, col, 0};
        snmp_add_null_var(pdu, name, 9);
      }
    } else if (cfg.mode == "walk") {
      pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
      snmp_add_null_var(pdu, next.data(), next.size());
    } else {
      pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
      pdu->non_repeaters = 0;
      pdu->max_repetitions = cfg.reps;
      snmp_add_null_var(pdu, next.data(), next.size());
    }
    netsnmp_pdu* response = nullptr;
    const int rc = snmp_sess_synch_response(handle, pdu, &response);
    if (rc != STAT_SUCCESS || response == nullptr || response->errstat != SNMP_ERR_NOERROR) {
      ++errors;
      next = cfg.subtree;
      if (response != nullptr) snmp_free_pdu(response);
      continue;
    }
    ++requests;
    bool restart = false;
    const netsnmp_variable_list* last = nullptr;
    for (const netsnmp_variable_list* v = response->variables; v != nullptr; v = v->next_variable) {
      if (cfg.mode != "get" && !in_subtree(v, cfg.subtree)) {
        restart = true;
        break;
      }
      ++varbinds;
      last = v;
    }
    if (cfg.mode != "get") {
      if (restart || last == nullptr)
        next = cfg.subtree;
      else
        next.assign(last->name, last->name + last->name_length);
    }
    snmp_free_pdu(response);
  }
  snmp_sess_close(handle);
  totals->requests += requests;
  totals->varbinds += varbinds;
  totals->errors += errors;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: snmp_load HOST:PORT COMMUNITY get|walk|bulk SECONDS CLIENTS [SUBTREE] [REPS]\n");
    return 2;
  }
  Config cfg;
  cfg.peer = std::string("udp:") + argv[1];
  cfg.community = argv[2];
  cfg.mode = argv[3];
  cfg.seconds = std::atof(argv[4]);
  cfg.clients = std::atoi(argv[5]);
  if (argc > 6 && !parse_oid(argv[6], &cfg.subtree)) {
    std::fprintf(stderr, "snmp_load: bad subtree %s\n", argv[6]);
    return 2;
  }
  if (argc > 7) cfg.reps = std::atol(argv[7]);
  if ((cfg.mode != "get" && cfg.mode != "walk" && cfg.mode != "bulk") || cfg.seconds <= 0 || cfg.clients < 1 ||
      cfg.clients > 256 || cfg.reps < 1 || cfg.reps > 1000) {
    std::fprintf(stderr, "snmp_load: bad arguments\n");
    return 2;
  }
  setenv("MIBS", "", 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  init_snmp("snmp_load");
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < cfg.clients; ++i) threads.emplace_back(client, std::cref(cfg), &totals);
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("requests=%llu varbinds=%llu errors=%llu seconds=%.3f\n",
              static_cast<unsigned long long>(totals.requests.load()),
              static_cast<unsigned long long>(totals.varbinds.load()),
              static_cast<unsigned long long>(totals.errors.load()), secs);
  snmp_shutdown("snmp_load");
  return 0;
}
