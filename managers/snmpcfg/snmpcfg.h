// The SNMP agent's access configuration: groups, users, communities, trap
// stations, the v1/v2c group list, the switches and the engine ID. The
// tables here are the persistent truth; the agent holds a copy that the
// apply operations rebuild from them. The store never talks to the SNMP
// library itself: the agent side installs a table of operations
// (SnmpcfgAgentOps) at start-up, and every library call goes through it.
//
// Every operation takes the store's mutex: callers on the web, command-line,
// start-up and agent threads may call at the same time. Rows are handed out
// as copies; a caller that edits a row in place reads it, changes it and
// writes it back with the *_set accessor.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kSnmpcfgRows = 10;
inline constexpr size_t kSnmpcfgEngineIdMax = 32;  // the agent's limit, prefix included
inline constexpr size_t kSnmpcfgEngineIdStore = 33;
inline constexpr size_t kSnmpcfgEngineIdPrefixLen = 5;  // 80 00 07 e5 04
inline constexpr size_t kSnmpcfgNameMax = 35;           // group, user and community names
inline constexpr size_t kSnmpcfgPassMin = 8;
inline constexpr size_t kSnmpcfgPassMax = 32;
inline constexpr size_t kSnmpcfgHostMax = 15;
inline constexpr size_t kSnmpcfgTrapCommunityMax = 32;

// Security models and levels as the rows store them.
inline constexpr uint32_t kSnmpModelV1 = 1;
inline constexpr uint32_t kSnmpModelV2c = 2;
inline constexpr uint32_t kSnmpModelUsm = 3;
inline constexpr uint32_t kSnmpLevelAuth = 2;  // any other value: noauth

// Trap-station filter bits and versions.
inline constexpr uint8_t kSnmpTrapFilterStart = 0x01;  // coldStart / warmStart
inline constexpr uint8_t kSnmpTrapFilterLink = 0x02;   // linkDown / linkUp

// The rows are a stored format (the "snmp" item saves them byte for byte):
// sizes and offsets are fixed.
struct SnmpGroupRow {
  uint32_t index;  // row number + 1
  char name[36];
  uint32_t model;  // 1 v1, 2 v2c, 3 usm
  uint32_t level;  // 2 auth, else noauth
  uint32_t read;   // 1 view "default", else "no_read"
  uint32_t write;  // 1 view "default", else "no_write"
};
static_assert(sizeof(SnmpGroupRow) == 56);

struct SnmpUserRow {
  uint32_t index;
  char name[36];  // also the security name
  uint32_t group_slot;  // 0-based row of the group table
  uint32_t model;
  uint32_t auth_proto;  // 0 none, 1 MD5, else SHA
  char auth_pass[33];
  uint8_t engine_id[35];  // engine ID under which the user was created
  uint32_t engine_id_len;
};
static_assert(sizeof(SnmpUserRow) == 124);

struct SnmpCommunityRow {
  uint32_t index;
  char community[36];
  uint32_t group_slot;
  uint32_t v1group_row;  // row of the v1/v2c group list the front end took the group from
  char source[16];       // "default" or an IPv4 address text
};
static_assert(sizeof(SnmpCommunityRow) == 64);

struct SnmpTrapStationRow {
  uint32_t index;
  char host[16];  // IPv4 address text
  char community[33];
  uint8_t filter;   // kSnmpTrapFilterStart | kSnmpTrapFilterLink
  uint8_t version;  // 1 SNMPv1 trap, 2 SNMPv2c notification
  uint8_t pad;
};
static_assert(sizeof(SnmpTrapStationRow) == 56);

struct SnmpV1GroupRow {
  uint32_t group_slot;
  char name[36];
};
static_assert(sizeof(SnmpV1GroupRow) == 40);

// ---- what the agent side provides -----------------------------------------
// Installed once by the agent side (snmp/agent). Each operation queues the
// work for the agent thread; while no table is installed, or the agent does
// not run, the store only keeps its tables (the agent applies all of them
// when it starts).
struct SnmpcfgAgentOps {
  // One configuration line for the library's parser of `token` ("group",
  // "access", "view", "com2sec", "createUser", "authtrapenable").
  void (*config_line)(const char* token, const char* line);
  void (*com2sec_clear)();
  void (*group_entry_destroy)(uint32_t model, const char* sec_name);
  void (*access_entry_destroy)(const char* group, uint32_t model, uint32_t level);
  void (*views_free)();
  void (*usm_user_remove)(const uint8_t* engine_id, size_t len, const char* name);
  // Sets the agent's engine ID (whole, prefix included) and lets the
  // security module take it up. Returns the length or -1.
  int (*engineid_set)(const uint8_t* id, size_t len);
  // The agent's engine ID as it holds it now; the length or -1.
  int (*engineid_get)(uint8_t* out, size_t max);
  // Trap stations: the agent side keeps one session per station.
  void (*trapstations_clear)();
  void (*trapstation_open)(uint32_t slot, const SnmpTrapStationRow* row);
};
void snmpcfg_agent_ops_install(const SnmpcfgAgentOps* ops);

// ---- table accessors ------------------------------------------------------
uint32_t snmpcfg_group_count();
uint32_t snmpcfg_user_count();
uint32_t snmpcfg_community_count();
uint32_t snmpcfg_trapstation_count();
uint32_t snmpcfg_v1group_count();
// 0 and a copy of row `slot` (0-based), or -1 when slot >= count.
int snmpcfg_group_get(uint32_t slot, SnmpGroupRow* out);
int snmpcfg_user_get(uint32_t slot, SnmpUserRow* out);
int snmpcfg_community_get(uint32_t slot, SnmpCommunityRow* out);
int snmpcfg_trapstation_get(uint32_t slot, SnmpTrapStationRow* out);
int snmpcfg_v1group_get(uint32_t row, SnmpV1GroupRow* out);
// Replaces the fields of a used row (its index word stays); -1 when slot >=
// count. Names and texts are stored NUL-terminated, cut to their field.
int snmpcfg_group_set(uint32_t slot, const SnmpGroupRow* in);
int snmpcfg_user_set(uint32_t slot, const SnmpUserRow* in);
int snmpcfg_community_set(uint32_t slot, const SnmpCommunityRow* in);
int snmpcfg_trapstation_set(uint32_t slot, const SnmpTrapStationRow* in);
// The stamp of a used row (0 when slot >= count): a number the row gets
// when it is added, loaded or renamed (a group's or user's name, a
// community's text, a trap station's host or community), kept while it
// moves up. A row that took another's name later has another stamp.
uint32_t snmpcfg_group_stamp(uint32_t slot);
uint32_t snmpcfg_user_stamp(uint32_t slot);
uint32_t snmpcfg_community_stamp(uint32_t slot);
uint32_t snmpcfg_trapstation_stamp(uint32_t slot);

// ---- switches and engine ID ----------------------------------------------
uint8_t snmpcfg_enabled();
void snmpcfg_enabled_set(uint8_t on);
uint8_t snmpcfg_traps_enabled();
void snmpcfg_traps_enabled_set(uint8_t on);
uint8_t snmpcfg_auth_traps_enabled();
void snmpcfg_auth_traps_enabled_set(uint8_t on);
// 1: engine ID from the MAC address, 0: from the operator's hex text.
uint8_t snmpcfg_engineid_mode();
void snmpcfg_engineid_mode_set(uint8_t mode);
// The stored engine ID (prefix included): its length, bytes copied to out
// (at most max).
uint32_t snmpcfg_engineid(uint8_t* out, size_t max);
// Stores len bytes (at most kSnmpcfgEngineIdMax); -1 when too long.
int snmpcfg_engineid_store(const uint8_t* id, size_t len);
// Reads the engine ID back from the agent (snmpv3_get_engineID); the length
// or -1 when the agent does not run.
int snmpcfg_agent_engineid(uint8_t* out, size_t max);

// ---- entry checks (commands and pages refuse before adding) ---------------
// Names of groups, users and communities: 1..35 printable characters, no
// blank and no quote (they go into the agent's configuration lines).
int snmpcfg_check_name(const char* name);
// Authentication pass phrases: 8..32 printable characters, no blank.
int snmpcfg_check_passphrase(const char* phrase);
// The hex text after the engine-ID prefix: hex digits only, at least two,
// and the whole engine ID no longer than kSnmpcfgEngineIdMax bytes.
int snmpcfg_check_engineid_hex(const char* hex);
// Trap-station community: 1..32 printable characters, no blank or quote.
int snmpcfg_check_trap_community(const char* community);

// ---- row operations -------------------------------------------------------
// Adds return 0 and the new 0-based slot, or -1 (table full: no change).
int snmpcfg_group_add(const SnmpGroupRow* in, uint32_t* slot_out);
int snmpcfg_user_add(const SnmpUserRow* in, uint32_t* slot_out);
int snmpcfg_community_add(const SnmpCommunityRow* in, uint32_t* slot_out);
int snmpcfg_trapstation_add(const SnmpTrapStationRow* in, uint32_t* slot_out);
int snmpcfg_v1group_add(uint32_t group_slot);
// Deletes take the 1-based index; later rows move down and are renumbered,
// the freed last row is zeroed. 0, or -1 for an index not in use.
int snmpcfg_group_delete(uint32_t index);
int snmpcfg_user_delete(uint32_t index);
int snmpcfg_community_delete(uint32_t index);
int snmpcfg_trapstation_delete(uint32_t index);
// 0-based list row; the group slots of the later rows decrease by one.
int snmpcfg_v1group_delete(uint32_t row);
// table 0 groups, 1 users, 2 communities (a against the name), 3 trap
// stations (a the community, b the host): -1 when such a row exists, else 0.
// Matching is exact.
int snmpcfg_name_exists(uint32_t table, const char* a, const char* b);
int snmpcfg_user_group_sync(uint32_t user_slot, uint32_t group_slot);

// ---- agent operations -----------------------------------------------------
int snmpcfg_group_apply(uint32_t group_slot);
int snmpcfg_user_apply(uint32_t user_slot);
int snmpcfg_community_apply(uint32_t slot);
int snmpcfg_communities_apply();
int snmpcfg_communities_clear();
int snmpcfg_user_withdraw(const SnmpUserRow* row);
int snmpcfg_group_withdraw(const SnmpGroupRow* row);
int snmpcfg_trapstation_apply(uint32_t slot);
int snmpcfg_trapstations_apply();
int snmpcfg_trapstations_clear();
int snmpcfg_traps_enable_set(uint32_t traps, uint32_t auth);
int snmpcfg_traps_enable_get(uint32_t* traps, uint32_t* auth);
// hex: the part after the 5-byte prefix. The engine ID length, or -1 (bad
// text, too long, or the agent refused). Users are re-created under the new
// ID (the agent localises their keys when it creates them).
int snmpcfg_engineid_set(const char* hex);
int snmpcfg_apply_all();
int snmpcfg_agent_withdraw();
void snmpcfg_agent_clear();
// The names the command line and the system core use for the last two:
// snmpcfg_users_groups_reload is snmpcfg_agent_withdraw, snmpcfg_agent_reload
// is snmpcfg_agent_clear.
int snmpcfg_users_groups_reload();
void snmpcfg_agent_reload();
void snmpcfg_set_defaults();

// ---- link-trap flags (user ports 1..N; port 0 ignored) --------------------
void snmpcfg_port_linktrap_get(uint32_t uport, uint8_t* out);
void snmpcfg_port_linktrap_set(uint32_t uport, uint32_t flag);
void snmpcfg_linktrap_all_enable();
