#include "managers/snmpcfg/snmpcfg_cascade.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/config/macaddr_item.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_text.h"

namespace {

// One pass more than the table holds: a pass that deletes nothing ends early.
constexpr uint32_t kPasses = kSnmpcfgRows + 1;

bool delete_first_user_of(uint32_t slot) {
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) != 0 || u.group_slot != slot) continue;
    snmpcfg_user_withdraw(&u);
    snmpcfg_user_delete(u.index);
    return true;
  }
  return false;
}

bool delete_first_community_of(uint32_t slot) {
  for (uint32_t i = 0; i < snmpcfg_community_count(); ++i) {
    SnmpCommunityRow c{};
    if (snmpcfg_community_get(i, &c) != 0 || c.group_slot != slot) continue;
    snmpcfg_community_delete(c.index);
    return true;
  }
  return false;
}

}  // namespace

uint32_t snmp_group_delete_cascade(uint32_t n) {
  if (n == 0) return 0;
  const uint32_t slot = n - 1;
  for (uint32_t pass = 0; pass < kPasses && delete_first_user_of(slot); ++pass) {
  }
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) != 0 || u.group_slot <= slot) continue;
    --u.group_slot;
    snmpcfg_user_set(i, &u);
  }
  snmpcfg_communities_clear();
  for (uint32_t pass = 0; pass < kPasses && delete_first_community_of(slot); ++pass) {
  }
  snmpcfg_communities_apply();
  for (uint32_t i = 0; i < snmpcfg_community_count(); ++i) {
    SnmpCommunityRow c{};
    if (snmpcfg_community_get(i, &c) != 0) continue;
    if (c.group_slot > slot) --c.group_slot;
    // The group's list row may have moved up when the deleted group left the
    // v1/v2c list: point at it again.
    const int row = snmpcfg_v1group_find(c.group_slot);
    if (row >= 0) c.v1group_row = static_cast<uint32_t>(row);
    snmpcfg_community_set(i, &c);
  }
  return 0;
}

int snmpcfg_group_find(const char* name) {
  for (uint32_t i = 0; i < snmpcfg_group_count(); ++i) {
    SnmpGroupRow g{};
    if (snmpcfg_group_get(i, &g) == 0 && std::strcmp(g.name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

int snmpcfg_user_find(const char* name) {
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) == 0 && std::strcmp(u.name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

int snmpcfg_community_find(const char* community) {
  for (uint32_t i = 0; i < snmpcfg_community_count(); ++i) {
    SnmpCommunityRow c{};
    if (snmpcfg_community_get(i, &c) == 0 && std::strcmp(c.community, community) == 0) return static_cast<int>(i);
  }
  return -1;
}

int snmpcfg_trapstation_find_host(const char* host) {
  for (uint32_t i = 0; i < snmpcfg_trapstation_count(); ++i) {
    SnmpTrapStationRow t{};
    if (snmpcfg_trapstation_get(i, &t) == 0 && std::strcmp(t.host, host) == 0) return static_cast<int>(i);
  }
  return -1;
}

int snmpcfg_v1group_find(uint32_t group_slot) {
  for (uint32_t i = 0; i < snmpcfg_v1group_count(); ++i) {
    SnmpV1GroupRow r{};
    if (snmpcfg_v1group_get(i, &r) == 0 && r.group_slot == group_slot) return static_cast<int>(i);
  }
  return -1;
}

bool snmpcfg_group_has_user(uint32_t group_slot) {
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) == 0 && u.group_slot == group_slot) return true;
  }
  return false;
}

int snmpcfg_mac_suffix(char out[13]) {
  out[0] = '\0';
  char text[32];
  uint8_t mac[6];
  if (board_mac_text(text, sizeof text) != 0 || mac_text_parse(text, mac) != 0) return -1;
  hex_bytes_to_text(out, mac, sizeof mac);
  return 0;
}

int snmpcfg_engineid_apply_hex(const char* hex) {
  const int n = snmpcfg_engineid_set(hex);
  if (n < 1) return n;
  std::array<char, 2 * kSnmpcfgEngineIdMax + 16> text{};
  std::snprintf(text.data(), text.size(), "800007e504%s", hex);
  std::array<uint8_t, kSnmpcfgEngineIdMax> id{};
  const size_t len = std::min<size_t>(static_cast<size_t>(n), id.size());
  for (size_t i = 0; i < len && text[2 * i] != '\0' && text[2 * i + 1] != '\0'; ++i) {
    id[i] = static_cast<uint8_t>(hex_char_to_nibble(static_cast<unsigned char>(text[2 * i])) << 4 |
                                 hex_char_to_nibble(static_cast<unsigned char>(text[2 * i + 1])));
  }
  snmpcfg_engineid_store(id.data(), len);
  return n;
}

size_t snmpcfg_engineid_suffix(char* out, size_t size) {
  std::array<uint8_t, kSnmpcfgEngineIdStore> id{};
  const uint32_t len = std::min<uint32_t>(snmpcfg_engineid(id.data(), id.size()), kSnmpcfgEngineIdMax);
  if (size == 0) return 0;
  out[0] = '\0';
  if (len <= kSnmpcfgEngineIdPrefixLen || size < 2 * (len - kSnmpcfgEngineIdPrefixLen) + 1) return 0;
  hex_bytes_to_text(out, id.data() + kSnmpcfgEngineIdPrefixLen, len - kSnmpcfgEngineIdPrefixLen);
  return 2 * (len - kSnmpcfgEngineIdPrefixLen);
}

size_t snmpcfg_engineid_in_use_hex(char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  std::array<uint8_t, kSnmpcfgEngineIdStore> stored{};
  const uint32_t stored_len = std::min<uint32_t>(snmpcfg_engineid(stored.data(), stored.size()), kSnmpcfgEngineIdMax);
  std::array<uint8_t, kSnmpcfgEngineIdMax> agent{};
  const int agent_len = snmpcfg_agent_engineid(agent.data(), agent.size());
  if (agent_len <= 0 || static_cast<size_t>(agent_len) > agent.size() || size < 2 * static_cast<size_t>(agent_len) + 1)
    return 0;
  const size_t len = static_cast<size_t>(agent_len);
  if (len == stored_len && std::equal(agent.begin(), agent.begin() + static_cast<std::ptrdiff_t>(len), stored.begin()))
    return 0;
  hex_bytes_to_text(out, agent.data(), len);
  return 2 * len;
}
