#include "managers/snmpcfg/snmpcfg.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/config/macaddr_item.h"
#include "managers/snmpcfg/snmpcfg_internal.h"
#include "managers/snmpcfg/snmpcfg_text.h"

namespace {

constexpr uint8_t kEnginePrefix[kSnmpcfgEngineIdPrefixLen] = {0x80, 0x00, 0x07, 0xe5, 0x04};
constexpr size_t kLineMax = 128;

struct Store {
  std::recursive_mutex mu;
  std::array<SnmpGroupRow, kSnmpcfgRows> groups{};
  std::array<SnmpUserRow, kSnmpcfgRows> users{};
  std::array<SnmpCommunityRow, kSnmpcfgRows> communities{};
  std::array<SnmpTrapStationRow, kSnmpcfgRows> stations{};
  std::array<SnmpV1GroupRow, kSnmpcfgRows> v1groups{};
  uint32_t n_groups = 0, n_users = 0, n_communities = 0, n_stations = 0, n_v1groups = 0;
  uint8_t enabled = 1;
  uint8_t traps = 1;
  uint8_t auth_traps = 1;
  uint8_t engineid_mode = 1;
  std::array<uint8_t, kSnmpcfgEngineIdStore> engineid{};
  uint32_t engineid_len = 0;
  // The agent's two words (what was last handed to it).
  uint32_t agent_traps = 0;
  uint32_t agent_auth = 0;
  // Link traps on, as the factory's settings have them.
  std::array<uint8_t, kSnmpcfgMaxPorts> linktrap = [] {
    std::array<uint8_t, kSnmpcfgMaxPorts> on{};
    on.fill(1);
    return on;
  }();
  // Per row: a number given when the row comes in or its name changes, so
  // that a page that showed a row can tell it from one that took its name
  // later (never stored; a load gives every row a new one).
  std::array<uint32_t, kSnmpcfgRows> group_stamps{}, user_stamps{}, community_stamps{}, station_stamps{};
  uint32_t last_stamp = 0;
};

Store& st() {
  static Store* s = new Store;
  return *s;
}

std::atomic<const SnmpcfgAgentOps*> g_ops{nullptr};

using Guard = std::lock_guard<std::recursive_mutex>;

const SnmpcfgAgentOps* ops() { return g_ops.load(std::memory_order_acquire); }

void agent_line(const char* token, const char* line) {
  if (const SnmpcfgAgentOps* o = ops(); o != nullptr && o->config_line != nullptr) o->config_line(token, line);
}

// Copies a text into a fixed field, always NUL-terminated.
template <size_t N>
void put_text(char (&dst)[N], const char* src) {
  std::memset(dst, 0, N);
  if (src == nullptr) return;
  size_t n = strnlen(src, N - 1);
  std::memcpy(dst, src, n);
}

template <size_t N>
bool text_eq(const char (&field)[N], const char* s) {
  if (s == nullptr) return false;
  return std::strncmp(field, s, N) == 0 && strnlen(s, N) < N;
}

const char* model_word(uint32_t model) {
  switch (model) {
    case kSnmpModelV1:
      return "v1";
    case kSnmpModelV2c:
      return "v2c";
    case kSnmpModelUsm:
      return "usm";
    default:
      return "";
  }
}

uint32_t new_stamp(Store& s) {
  if (++s.last_stamp == 0) ++s.last_stamp;
  return s.last_stamp;
}

void restamp_all(Store& s) {
  for (auto* t : {&s.group_stamps, &s.user_stamps, &s.community_stamps, &s.station_stamps})
    for (uint32_t& stamp : *t) stamp = new_stamp(s);
}

// Removes row (0-based) from a packed table and renumbers the rest; the
// rows' stamps move with them.
template <typename Row, size_t N>
void remove_row(std::array<Row, N>& t, std::array<uint32_t, N>& stamps, uint32_t& count, uint32_t row) {
  for (uint32_t i = row; i + 1 < count; ++i) {
    t[i] = t[i + 1];
    t[i].index = i + 1;
    stamps[i] = stamps[i + 1];
  }
  t[count - 1] = Row{};
  stamps[count - 1] = 0;
  --count;
}

bool printable_word(const char* s, size_t min, size_t max) {
  if (s == nullptr) return false;
  size_t n = strnlen(s, max + 1);
  if (n < min || n > max) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '#') return false;
  }
  return true;
}

void default_engineid(Store& s) {
  uint8_t mac[6] = {};
  char text[32];
  if (board_mac_text(text, sizeof text) != 0 || mac_text_parse(text, mac) != 0) std::memset(mac, 0, sizeof mac);
  s.engineid.fill(0);
  std::memcpy(s.engineid.data(), kEnginePrefix, sizeof kEnginePrefix);
  std::memcpy(s.engineid.data() + sizeof kEnginePrefix, mac, sizeof mac);
  s.engineid_len = sizeof kEnginePrefix + sizeof mac;
}

// ---- agent side pieces, called with the store locked -----------------------

void push_views() {
  // "default" reads (and notifies) everything; writes through "default" go
  // to a view without the agent's own USM and VACM tables, so a read-write
  // community cannot create access that the store does not know.
  agent_line("view", "default included .1");
  agent_line("view", kSnmpcfgWriteView " included .1");
  agent_line("view", kSnmpcfgWriteView " excluded .1.3.6.1.6.3.15");
  agent_line("view", kSnmpcfgWriteView " excluded .1.3.6.1.6.3.16");
}

void withdraw_user_locked(const SnmpUserRow& row) {
  const SnmpcfgAgentOps* o = ops();
  if (o == nullptr) return;
  uint32_t model = row.model >= 1 && row.model <= 3 ? row.model : 0;
  char name[sizeof row.name + 1] = {};
  std::memcpy(name, row.name, sizeof row.name);
  if (o->group_entry_destroy != nullptr) o->group_entry_destroy(model, name);
  size_t len = row.engine_id_len <= sizeof row.engine_id ? row.engine_id_len : sizeof row.engine_id;
  if (o->usm_user_remove != nullptr) o->usm_user_remove(row.engine_id, len, name);
}

void withdraw_group_locked(const SnmpGroupRow& row) {
  const SnmpcfgAgentOps* o = ops();
  if (o == nullptr || o->access_entry_destroy == nullptr) return;
  uint32_t level = row.level >= 1 && row.level <= 3 ? row.level : 1;
  char name[sizeof row.name + 1] = {};
  std::memcpy(name, row.name, sizeof row.name);
  o->access_entry_destroy(name, row.model, level);
}

void trapstations_clear_locked() {
  if (const SnmpcfgAgentOps* o = ops(); o != nullptr && o->trapstations_clear != nullptr) o->trapstations_clear();
}

void com2sec_clear_locked() {
  if (const SnmpcfgAgentOps* o = ops(); o != nullptr && o->com2sec_clear != nullptr) o->com2sec_clear();
}

}  // namespace

// ---- internals shared with the item and the tests ---------------------------

void snmpcfg_reset_for_test() {
  Store& s = st();
  Guard g(s.mu);
  s.groups.fill({});
  s.users.fill({});
  s.communities.fill({});
  s.stations.fill({});
  s.v1groups.fill({});
  s.n_groups = s.n_users = s.n_communities = s.n_stations = s.n_v1groups = 0;
  s.enabled = s.traps = s.auth_traps = s.engineid_mode = 1;
  s.engineid.fill(0);
  s.engineid_len = 0;
  s.agent_traps = s.agent_auth = 0;
  s.linktrap.fill(1);
  restamp_all(s);
}

void snmpcfg_record_write(uint8_t* rec, size_t ports) {
  Store& s = st();
  Guard g(s.mu);
  SnmpcfgRecordView v{rec};
  v.u8(0, s.enabled);
  v.u32(1, s.engineid_len);
  std::memcpy(rec + 5, s.engineid.data(), kSnmpcfgEngineIdStore);
  v.u32(38, s.n_groups);
  std::memcpy(rec + 42, s.groups.data(), sizeof s.groups);
  v.u32(602, s.n_users);
  std::memcpy(rec + 606, s.users.data(), sizeof s.users);
  v.u32(1846, s.n_communities);
  std::memcpy(rec + 1850, s.communities.data(), sizeof s.communities);
  v.u32(2490, s.n_stations);
  std::memcpy(rec + 2494, s.stations.data(), sizeof s.stations);
  v.u8(3054, static_cast<uint8_t>((s.traps ? 1 : 0) | (s.auth_traps ? 2 : 0)));
  v.u8(3055, s.engineid_mode == 0 ? 1 : 0);
  for (size_t p = 0; p < ports && p < kSnmpcfgMaxPorts; ++p) rec[kSnmpcfgRecordFixed + p] = s.linktrap[p];
}

namespace {
uint32_t clamp_count(uint32_t n) { return n <= kSnmpcfgRows ? n : kSnmpcfgRows; }

// Rows read from a record may hold anything: keep their texts terminated
// and their indexes right.
void sanitize_rows(Store& s) {
  for (uint32_t i = 0; i < kSnmpcfgRows; ++i) {
    auto& gr = s.groups[i];
    gr.name[sizeof gr.name - 1] = 0;
    auto& u = s.users[i];
    u.name[sizeof u.name - 1] = 0;
    u.auth_pass[sizeof u.auth_pass - 1] = 0;
    if (u.engine_id_len > sizeof u.engine_id) u.engine_id_len = sizeof u.engine_id;
    auto& c = s.communities[i];
    c.community[sizeof c.community - 1] = 0;
    c.source[sizeof c.source - 1] = 0;
    auto& t = s.stations[i];
    t.host[sizeof t.host - 1] = 0;
    t.community[sizeof t.community - 1] = 0;
    if (i < s.n_groups) gr.index = i + 1;
    if (i < s.n_users) u.index = i + 1;
    if (i < s.n_communities) c.index = i + 1;
    if (i < s.n_stations) t.index = i + 1;
    if (i >= s.n_groups) gr = {};
    if (i >= s.n_users) u = {};
    if (i >= s.n_communities) c = {};
    if (i >= s.n_stations) t = {};
  }
}
}  // namespace

void snmpcfg_record_read(const uint8_t* rec, size_t ports) {
  Store& s = st();
  Guard g(s.mu);
  SnmpcfgRecordView v{const_cast<uint8_t*>(rec)};
  s.enabled = v.get_u8(0);
  uint32_t len = v.get_u32(1);
  std::memcpy(s.engineid.data(), rec + 5, kSnmpcfgEngineIdStore);
  // An engine ID the agent cannot take keeps the default.
  if (len < kSnmpcfgEngineIdPrefixLen || len > kSnmpcfgEngineIdMax) {
    default_engineid(s);
  } else {
    s.engineid_len = len;
  }
  s.n_groups = clamp_count(v.get_u32(38));
  std::memcpy(s.groups.data(), rec + 42, sizeof s.groups);
  s.n_users = clamp_count(v.get_u32(602));
  std::memcpy(s.users.data(), rec + 606, sizeof s.users);
  s.n_communities = clamp_count(v.get_u32(1846));
  std::memcpy(s.communities.data(), rec + 1850, sizeof s.communities);
  s.n_stations = clamp_count(v.get_u32(2490));
  std::memcpy(s.stations.data(), rec + 2494, sizeof s.stations);
  sanitize_rows(s);
  restamp_all(s);
  uint8_t flags = v.get_u8(3054);
  s.traps = flags & 1;
  s.auth_traps = (flags >> 1) & 1;
  s.engineid_mode = v.get_u8(3055) ? 0 : 1;
  // In the MAC mode the engine ID follows the board, whatever the record
  // held (the factory image cannot know the MAC address).
  if (s.engineid_mode == 1) default_engineid(s);
  for (size_t p = 0; p < ports && p < kSnmpcfgMaxPorts; ++p) s.linktrap[p] = rec[kSnmpcfgRecordFixed + p];
  // The v1/v2c group list is not stored: it follows the groups.
  s.v1groups.fill({});
  s.n_v1groups = 0;
  for (uint32_t i = 0; i < s.n_groups; ++i) {
    if (s.groups[i].model == kSnmpModelV1 || s.groups[i].model == kSnmpModelV2c) snmpcfg_v1group_add(i);
  }
}

// ---- public -----------------------------------------------------------------

void snmpcfg_agent_ops_install(const SnmpcfgAgentOps* o) { g_ops.store(o, std::memory_order_release); }

uint32_t snmpcfg_group_count() {
  Guard g(st().mu);
  return st().n_groups;
}
uint32_t snmpcfg_user_count() {
  Guard g(st().mu);
  return st().n_users;
}
uint32_t snmpcfg_community_count() {
  Guard g(st().mu);
  return st().n_communities;
}
uint32_t snmpcfg_trapstation_count() {
  Guard g(st().mu);
  return st().n_stations;
}
uint32_t snmpcfg_v1group_count() {
  Guard g(st().mu);
  return st().n_v1groups;
}

#define SNMPCFG_GETSET(kind, Row, table, count)                    \
  int snmpcfg_##kind##_get(uint32_t slot, Row* out) {              \
    Store& s = st();                                               \
    Guard g(s.mu);                                                 \
    if (out == nullptr || slot >= s.count) return -1;              \
    *out = s.table[slot];                                          \
    return 0;                                                      \
  }

SNMPCFG_GETSET(group, SnmpGroupRow, groups, n_groups)
SNMPCFG_GETSET(user, SnmpUserRow, users, n_users)
SNMPCFG_GETSET(community, SnmpCommunityRow, communities, n_communities)
SNMPCFG_GETSET(trapstation, SnmpTrapStationRow, stations, n_stations)
SNMPCFG_GETSET(v1group, SnmpV1GroupRow, v1groups, n_v1groups)
#undef SNMPCFG_GETSET

namespace {
void copy_group(SnmpGroupRow& d, const SnmpGroupRow& in) {
  put_text(d.name, in.name);
  d.model = in.model;
  d.level = in.level;
  d.read = in.read;
  d.write = in.write;
}
void copy_user(SnmpUserRow& d, const SnmpUserRow& in) {
  put_text(d.name, in.name);
  d.group_slot = in.group_slot;
  d.model = in.model;
  d.auth_proto = in.auth_proto;
  put_text(d.auth_pass, in.auth_pass);
  std::memcpy(d.engine_id, in.engine_id, sizeof d.engine_id);
  d.engine_id_len = in.engine_id_len <= sizeof d.engine_id ? in.engine_id_len : 0;
}
void copy_community(SnmpCommunityRow& d, const SnmpCommunityRow& in) {
  put_text(d.community, in.community);
  d.group_slot = in.group_slot;
  d.v1group_row = in.v1group_row;
  put_text(d.source, in.source);
}
void copy_station(SnmpTrapStationRow& d, const SnmpTrapStationRow& in) {
  put_text(d.host, in.host);
  put_text(d.community, in.community);
  d.filter = in.filter;
  d.version = in.version;
  d.pad = 0;
}
// What names a row: a change of it makes the row another one.
template <size_t N>
bool same_text(const char (&a)[N], const char (&b)[N]) {
  return std::strncmp(a, b, N) == 0;
}
bool same_name(const SnmpGroupRow& a, const SnmpGroupRow& b) { return same_text(a.name, b.name); }
bool same_name(const SnmpUserRow& a, const SnmpUserRow& b) { return same_text(a.name, b.name); }
bool same_name(const SnmpCommunityRow& a, const SnmpCommunityRow& b) { return same_text(a.community, b.community); }
bool same_name(const SnmpTrapStationRow& a, const SnmpTrapStationRow& b) {
  return same_text(a.host, b.host) && same_text(a.community, b.community);
}
}  // namespace

#define SNMPCFG_SET_ADD(kind, Row, table, count, copy, stamps)           \
  int snmpcfg_##kind##_set(uint32_t slot, const Row* in) {              \
    Store& s = st();                                                    \
    Guard g(s.mu);                                                      \
    if (in == nullptr || slot >= s.count) return -1;                    \
    Row before = s.table[slot];                                         \
    copy(s.table[slot], *in);                                           \
    if (!same_name(before, s.table[slot])) s.stamps[slot] = new_stamp(s); \
    return 0;                                                           \
  }                                                                     \
  int snmpcfg_##kind##_add(const Row* in, uint32_t* slot_out) {         \
    Store& s = st();                                                    \
    Guard g(s.mu);                                                      \
    if (in == nullptr || s.count >= kSnmpcfgRows) return -1;            \
    Row& r = s.table[s.count];                                          \
    r = Row{};                                                          \
    copy(r, *in);                                                       \
    r.index = s.count + 1;                                              \
    s.stamps[s.count] = new_stamp(s);                                   \
    if (slot_out != nullptr) *slot_out = s.count;                       \
    ++s.count;                                                          \
    return 0;                                                           \
  }                                                                     \
  uint32_t snmpcfg_##kind##_stamp(uint32_t slot) {                      \
    Store& s = st();                                                    \
    Guard g(s.mu);                                                      \
    return slot < s.count ? s.stamps[slot] : 0;                         \
  }

SNMPCFG_SET_ADD(group, SnmpGroupRow, groups, n_groups, copy_group, group_stamps)
SNMPCFG_SET_ADD(user, SnmpUserRow, users, n_users, copy_user, user_stamps)
SNMPCFG_SET_ADD(community, SnmpCommunityRow, communities, n_communities, copy_community, community_stamps)
SNMPCFG_SET_ADD(trapstation, SnmpTrapStationRow, stations, n_stations, copy_station, station_stamps)
#undef SNMPCFG_SET_ADD

int snmpcfg_group_delete(uint32_t index) {
  Store& s = st();
  Guard g(s.mu);
  if (index < 1 || index > s.n_groups) return -1;
  remove_row(s.groups, s.group_stamps, s.n_groups, index - 1);
  if (s.n_groups == 0) {
    if (const SnmpcfgAgentOps* o = ops(); o != nullptr && o->views_free != nullptr) o->views_free();
  }
  return 0;
}

int snmpcfg_user_delete(uint32_t index) {
  Store& s = st();
  Guard g(s.mu);
  if (index < 1 || index > s.n_users) return -1;
  remove_row(s.users, s.user_stamps, s.n_users, index - 1);
  return 0;
}

int snmpcfg_community_delete(uint32_t index) {
  Store& s = st();
  Guard g(s.mu);
  if (index < 1 || index > s.n_communities) return -1;
  remove_row(s.communities, s.community_stamps, s.n_communities, index - 1);
  return 0;
}

int snmpcfg_trapstation_delete(uint32_t index) {
  Store& s = st();
  Guard g(s.mu);
  if (index < 1 || index > s.n_stations) return -1;
  remove_row(s.stations, s.station_stamps, s.n_stations, index - 1);
  return 0;
}

int snmpcfg_v1group_add(uint32_t group_slot) {
  Store& s = st();
  Guard g(s.mu);
  if (group_slot >= s.n_groups) return -1;
  const char* name = s.groups[group_slot].name;
  for (uint32_t i = 0; i < s.n_v1groups; ++i) {
    if (std::strncmp(s.v1groups[i].name, name, sizeof s.v1groups[i].name) == 0) {
      s.v1groups[i].group_slot = group_slot;
      return 0;
    }
  }
  if (s.n_v1groups >= kSnmpcfgRows) return -1;
  SnmpV1GroupRow& r = s.v1groups[s.n_v1groups++];
  r.group_slot = group_slot;
  put_text(r.name, name);
  return 0;
}

int snmpcfg_v1group_delete(uint32_t row) {
  Store& s = st();
  Guard g(s.mu);
  if (row >= s.n_v1groups) return -1;
  for (uint32_t i = row; i + 1 < s.n_v1groups; ++i) {
    s.v1groups[i] = s.v1groups[i + 1];
    if (s.v1groups[i].group_slot > 0) --s.v1groups[i].group_slot;
  }
  s.v1groups[s.n_v1groups - 1] = {};
  --s.n_v1groups;
  return 0;
}

int snmpcfg_name_exists(uint32_t table, const char* a, const char* b) {
  Store& s = st();
  Guard g(s.mu);
  if (a == nullptr) return 0;
  switch (table) {
    case 0:
      for (uint32_t i = 0; i < s.n_groups; ++i)
        if (text_eq(s.groups[i].name, a)) return -1;
      return 0;
    case 1:
      for (uint32_t i = 0; i < s.n_users; ++i)
        if (text_eq(s.users[i].name, a)) return -1;
      return 0;
    case 2:
      for (uint32_t i = 0; i < s.n_communities; ++i)
        if (text_eq(s.communities[i].community, a)) return -1;
      return 0;
    case 3:
      if (b == nullptr) return 0;
      for (uint32_t i = 0; i < s.n_stations; ++i)
        if (text_eq(s.stations[i].community, a) && text_eq(s.stations[i].host, b)) return -1;
      return 0;
    default:
      return 0;
  }
}

int snmpcfg_user_group_sync(uint32_t user_slot, uint32_t group_slot) {
  Store& s = st();
  Guard g(s.mu);
  if (user_slot >= s.n_users || group_slot >= s.n_groups) return 0;
  SnmpUserRow& u = s.users[user_slot];
  if (u.group_slot != group_slot) return 0;
  u.model = s.groups[group_slot].model;
  u.auth_proto = s.groups[group_slot].level != 1 ? 1 : 0;
  return snmpcfg_user_apply(user_slot);
}

// ---- switches -------------------------------------------------------------

uint8_t snmpcfg_enabled() {
  Guard g(st().mu);
  return st().enabled;
}
void snmpcfg_enabled_set(uint8_t on) {
  Guard g(st().mu);
  st().enabled = on ? 1 : 0;
}
uint8_t snmpcfg_traps_enabled() {
  Guard g(st().mu);
  return st().traps;
}
void snmpcfg_traps_enabled_set(uint8_t on) {
  Guard g(st().mu);
  st().traps = on ? 1 : 0;
}
uint8_t snmpcfg_auth_traps_enabled() {
  Guard g(st().mu);
  return st().auth_traps;
}
void snmpcfg_auth_traps_enabled_set(uint8_t on) {
  Guard g(st().mu);
  st().auth_traps = on ? 1 : 0;
}
uint8_t snmpcfg_engineid_mode() {
  Guard g(st().mu);
  return st().engineid_mode;
}
void snmpcfg_engineid_mode_set(uint8_t mode) {
  Guard g(st().mu);
  st().engineid_mode = mode ? 1 : 0;
}

uint32_t snmpcfg_engineid(uint8_t* out, size_t max) {
  Store& s = st();
  Guard g(s.mu);
  // Before the defaults are set (the agent starts ahead of the store) the
  // board's own ID, never one the agent makes up.
  if (s.engineid_len == 0) default_engineid(s);
  if (out != nullptr) std::memcpy(out, s.engineid.data(), s.engineid_len < max ? s.engineid_len : max);
  return s.engineid_len;
}

int snmpcfg_engineid_store(const uint8_t* id, size_t len) {
  if (id == nullptr || len > kSnmpcfgEngineIdMax) return -1;
  Store& s = st();
  Guard g(s.mu);
  s.engineid.fill(0);
  std::memcpy(s.engineid.data(), id, len);
  s.engineid_len = static_cast<uint32_t>(len);
  return 0;
}

int snmpcfg_agent_engineid(uint8_t* out, size_t max) {
  // Not under the store's lock: this waits for the agent thread.
  const SnmpcfgAgentOps* o = ops();
  if (o == nullptr || o->engineid_get == nullptr || out == nullptr) return -1;
  return o->engineid_get(out, max);
}

// ---- checks ---------------------------------------------------------------

int snmpcfg_check_name(const char* name) { return printable_word(name, 1, kSnmpcfgNameMax) ? 0 : -1; }

int snmpcfg_check_passphrase(const char* phrase) {
  return printable_word(phrase, kSnmpcfgPassMin, kSnmpcfgPassMax) ? 0 : -1;
}

int snmpcfg_check_trap_community(const char* community) {
  return printable_word(community, 1, kSnmpcfgTrapCommunityMax) ? 0 : -1;
}

int snmpcfg_check_engineid_hex(const char* hex) {
  if (hex == nullptr) return -1;
  size_t n = strnlen(hex, 2 * kSnmpcfgEngineIdMax + 2);
  if (n < 2 || hex_text_check(hex) != 0) return -1;
  if (kSnmpcfgEngineIdPrefixLen + n / 2 > kSnmpcfgEngineIdMax) return -1;
  return 0;
}

// ---- agent operations ---------------------------------------------------

int snmpcfg_group_apply(uint32_t group_slot) {
  Store& s = st();
  Guard g(s.mu);
  if (group_slot >= s.n_groups) return 0;
  const SnmpGroupRow& r = s.groups[group_slot];
  char line[kLineMax];
  std::snprintf(line, sizeof line, "%s \"\" %s %s exact %s %s default", r.name, model_word(r.model),
                r.level == kSnmpLevelAuth ? "auth" : "noauth", r.read == 1 ? "default" : "no_read",
                r.write == 1 ? kSnmpcfgWriteView : "no_write");
  agent_line("access", line);
  push_views();
  if (r.model == kSnmpModelV1 || r.model == kSnmpModelV2c) snmpcfg_v1group_add(group_slot);
  return 0;
}

int snmpcfg_user_apply(uint32_t user_slot) {
  Store& s = st();
  Guard g(s.mu);
  if (user_slot >= s.n_users) return 0;
  const SnmpUserRow& u = s.users[user_slot];
  if (u.group_slot >= s.n_groups || u.name[0] == 0) return 0;
  char line[kLineMax];
  std::snprintf(line, sizeof line, "%s %s %s", s.groups[u.group_slot].name, model_word(u.model), u.name);
  agent_line("group", line);
  if (u.auth_proto == 0) {
    std::snprintf(line, sizeof line, "%s", u.name);
  } else {
    // The library refuses short pass phrases with only a log line; such a
    // user gets no USM entry at all rather than one without authentication.
    if (snmpcfg_check_passphrase(u.auth_pass) != 0) return 0;
    std::snprintf(line, sizeof line, "%s %s %s", u.name, u.auth_proto == 1 ? "MD5" : "SHA", u.auth_pass);
  }
  agent_line("createUser", line);
  std::memset(line, 0, sizeof line);
  return 0;
}

int snmpcfg_community_apply(uint32_t slot) {
  Store& s = st();
  Guard g(s.mu);
  if (slot >= s.n_communities) return 0;
  const SnmpCommunityRow& c = s.communities[slot];
  const char* sec = nullptr;
  for (uint32_t i = 0; i < s.n_users; ++i)
    if (s.users[i].group_slot == c.group_slot) sec = s.users[i].name;
  // Without a user there is no security name, and the library's parser
  // refuses the line: hand it none.
  if (sec == nullptr || sec[0] == 0 || c.community[0] == 0) return 0;
  // The front ends take "0.0.0.0" (or a leading part of it) for any station;
  // anything but an address would change what the line means.
  const char* source = c.source;
  const size_t n = strnlen(c.source, sizeof c.source);
  in_addr addr{};
  if (n == 0 || std::strncmp("0.0.0.0", c.source, n) == 0 || std::strcmp(c.source, "default") == 0) {
    source = "default";
  } else if (inet_pton(AF_INET, c.source, &addr) != 1) {
    return 0;
  }
  char line[kLineMax];
  std::snprintf(line, sizeof line, "%s %s %s", sec, source, c.community);
  agent_line("com2sec", line);
  std::memset(line, 0, sizeof line);
  return 0;
}

int snmpcfg_communities_apply() {
  Store& s = st();
  Guard g(s.mu);
  for (uint32_t i = 0; i < s.n_communities; ++i) snmpcfg_community_apply(i);
  return 0;
}

int snmpcfg_communities_clear() {
  Guard g(st().mu);
  com2sec_clear_locked();
  return 0;
}

int snmpcfg_user_withdraw(const SnmpUserRow* row) {
  if (row == nullptr) return 0;
  Guard g(st().mu);
  withdraw_user_locked(*row);
  return 0;
}

int snmpcfg_group_withdraw(const SnmpGroupRow* row) {
  if (row == nullptr) return 0;
  Guard g(st().mu);
  withdraw_group_locked(*row);
  return 0;
}

int snmpcfg_trapstation_apply(uint32_t slot) {
  Store& s = st();
  Guard g(s.mu);
  if (s.agent_traps == 0 || slot >= s.n_stations) return 0;
  agent_line("authtrapenable", s.agent_auth ? "1" : "2");
  const SnmpcfgAgentOps* o = ops();
  const SnmpTrapStationRow& t = s.stations[slot];
  if (o != nullptr && o->trapstation_open != nullptr && (t.version == 1 || t.version == 2)) o->trapstation_open(slot, &t);
  return 0;
}

int snmpcfg_trapstations_apply() {
  Store& s = st();
  Guard g(s.mu);
  for (uint32_t i = 0; i < s.n_stations; ++i) snmpcfg_trapstation_apply(i);
  return 0;
}

int snmpcfg_trapstations_clear() {
  Guard g(st().mu);
  trapstations_clear_locked();
  return 0;
}

int snmpcfg_traps_enable_set(uint32_t traps, uint32_t auth) {
  Store& s = st();
  Guard g(s.mu);
  if (traps == 0) {
    trapstations_clear_locked();
    s.agent_traps = 0;
  } else {
    s.agent_traps = 1;
  }
  // The library's parser takes 1 (enabled) or 2 (disabled).
  agent_line("authtrapenable", auth ? "1" : "2");
  s.agent_auth = auth ? 1 : 0;
  return 0;
}

int snmpcfg_traps_enable_get(uint32_t* traps, uint32_t* auth) {
  Store& s = st();
  Guard g(s.mu);
  if (traps != nullptr) *traps = s.agent_traps;
  if (auth != nullptr) *auth = s.agent_auth;
  return 0;
}

bool snmpcfg_agent_auth_traps() {
  Guard g(st().mu);
  return st().agent_auth != 0;
}

int snmpcfg_engineid_set(const char* hex) {
  if (hex == nullptr) return -1;
  size_t n = strnlen(hex, 2 * kSnmpcfgEngineIdMax + 2);
  for (size_t i = 0; i < n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) return -1;
  // An odd last digit is dropped.
  size_t len = kSnmpcfgEngineIdPrefixLen + n / 2;
  if (len > kSnmpcfgEngineIdMax) return -1;
  std::array<uint8_t, kSnmpcfgEngineIdMax> id{};
  std::memcpy(id.data(), kEnginePrefix, sizeof kEnginePrefix);
  for (size_t i = 0; i + 1 < n; i += 2) {
    id[kSnmpcfgEngineIdPrefixLen + i / 2] =
        static_cast<uint8_t>(hex_char_to_nibble(static_cast<unsigned char>(hex[i])) << 4 |
                             hex_char_to_nibble(static_cast<unsigned char>(hex[i + 1])));
  }
  Store& s = st();
  Guard g(s.mu);
  snmpcfg_engineid_store(id.data(), len);
  const SnmpcfgAgentOps* o = ops();
  if (o != nullptr && o->engineid_set != nullptr) {
    // Users' keys are localised to the engine ID when they are created:
    // withdraw them under the old ID and create them again under the new.
    for (uint32_t i = 0; i < s.n_users; ++i) withdraw_user_locked(s.users[i]);
    o->engineid_set(id.data(), len);
  }
  for (uint32_t i = 0; i < s.n_users; ++i) {
    SnmpUserRow& u = s.users[i];
    std::memset(u.engine_id, 0, sizeof u.engine_id);
    std::memcpy(u.engine_id, id.data(), len);
    u.engine_id_len = static_cast<uint32_t>(len);
  }
  if (o != nullptr && o->engineid_set != nullptr) {
    for (uint32_t i = 0; i < s.n_users; ++i) snmpcfg_user_apply(i);
  }
  return static_cast<int>(len);
}

int snmpcfg_engineid_push() {
  Store& s = st();
  Guard g(s.mu);
  const SnmpcfgAgentOps* o = ops();
  if (o == nullptr || o->engineid_set == nullptr || s.engineid_len < kSnmpcfgEngineIdPrefixLen) return -1;
  return o->engineid_set(s.engineid.data(), s.engineid_len);
}

int snmpcfg_apply_all() {
  Store& s = st();
  Guard g(s.mu);
  for (uint32_t i = 0; i < s.n_groups; ++i) snmpcfg_group_apply(i);
  for (uint32_t i = 0; i < s.n_users; ++i) snmpcfg_user_apply(i);
  snmpcfg_communities_apply();
  snmpcfg_traps_enable_set(s.traps, s.auth_traps);
  if (s.traps) snmpcfg_trapstations_apply();
  return 0;
}

int snmpcfg_agent_withdraw() {
  Store& s = st();
  Guard g(s.mu);
  trapstations_clear_locked();
  for (uint32_t i = 0; i < s.n_users; ++i) withdraw_user_locked(s.users[i]);
  com2sec_clear_locked();
  for (uint32_t i = 0; i < s.n_groups; ++i) withdraw_group_locked(s.groups[i]);
  return 0;
}

void snmpcfg_agent_clear() {
  Store& s = st();
  Guard g(s.mu);
  snmpcfg_agent_withdraw();
  if (const SnmpcfgAgentOps* o = ops(); o != nullptr && o->views_free != nullptr) o->views_free();
}

int snmpcfg_users_groups_reload() { return snmpcfg_agent_withdraw(); }
void snmpcfg_agent_reload() { snmpcfg_agent_clear(); }

void snmpcfg_set_defaults() {
  Store& s = st();
  Guard g(s.mu);
  s.groups.fill({});
  s.users.fill({});
  s.communities.fill({});
  s.stations.fill({});
  s.v1groups.fill({});
  s.n_groups = s.n_users = s.n_communities = s.n_stations = s.n_v1groups = 0;
  default_engineid(s);
  s.engineid_mode = 1;
  s.traps = 1;
  s.auth_traps = 1;
  s.enabled = 1;
  restamp_all(s);
}

// ---- link-trap flags --------------------------------------------------------

void snmpcfg_port_linktrap_get(uint32_t uport, uint8_t* out) {
  if (uport == 0 || uport > kSnmpcfgMaxPorts || out == nullptr) return;
  Guard g(st().mu);
  *out = st().linktrap[uport - 1];
}

void snmpcfg_port_linktrap_set(uint32_t uport, uint32_t flag) {
  if (uport == 0 || uport > kSnmpcfgMaxPorts) return;
  Guard g(st().mu);
  st().linktrap[uport - 1] = static_cast<uint8_t>(flag & 0xff);
}

void snmpcfg_linktrap_all_enable() {
  Guard g(st().mu);
  st().linktrap.fill(1);
}
