#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_internal.h"
#include "managers/snmpcfg/snmpcfg_text.h"

namespace {

// What the store hands the agent, in order.
std::vector<std::string> g_calls;

const SnmpcfgAgentOps kRecorder{
    [](const char* token, const char* line) { g_calls.push_back(std::string(token) + " " + line); },
    [] { g_calls.push_back("com2sec-clear"); },
    [](uint32_t model, const char* name) { g_calls.push_back("group-destroy " + std::to_string(model) + " " + name); },
    [](const char* group, uint32_t model, uint32_t level) {
      g_calls.push_back("access-destroy " + std::string(group) + " " + std::to_string(model) + " " +
                        std::to_string(level));
    },
    [] { g_calls.push_back("views-free"); },
    [](const uint8_t*, size_t len, const char* name) {
      g_calls.push_back("usm-remove " + std::to_string(len) + " " + name);
    },
    [](const uint8_t*, size_t len) {
      g_calls.push_back("engineid " + std::to_string(len));
      return static_cast<int>(len);
    },
    [](uint8_t*, size_t) { return -1; },
    [] { g_calls.push_back("stations-clear"); },
    [](uint32_t slot, const SnmpTrapStationRow* row) {
      g_calls.push_back("station " + std::to_string(slot) + " " + row->host + " v" + std::to_string(row->version));
    },
};

class SnmpcfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snmpcfg_reset_for_test();
    snmpcfg_agent_ops_install(&kRecorder);
    g_calls.clear();
  }
  void TearDown() override { snmpcfg_agent_ops_install(nullptr); }

  static uint32_t add_group(const char* name, uint32_t model, uint32_t level = 1) {
    SnmpGroupRow g{};
    std::snprintf(g.name, sizeof g.name, "%s", name);
    g.model = model;
    g.level = level;
    g.read = 1;
    g.write = 1;
    uint32_t slot = 99;
    EXPECT_EQ(snmpcfg_group_add(&g, &slot), 0);
    return slot;
  }
  static uint32_t add_user(const char* name, uint32_t group, uint32_t model, uint32_t proto = 0,
                           const char* pass = "") {
    SnmpUserRow u{};
    std::snprintf(u.name, sizeof u.name, "%s", name);
    u.group_slot = group;
    u.model = model;
    u.auth_proto = proto;
    std::snprintf(u.auth_pass, sizeof u.auth_pass, "%s", pass);
    uint32_t slot = 99;
    EXPECT_EQ(snmpcfg_user_add(&u, &slot), 0);
    return slot;
  }
  static uint32_t add_station(const char* host, const char* community, uint8_t filter, uint8_t version) {
    SnmpTrapStationRow t{};
    std::snprintf(t.host, sizeof t.host, "%s", host);
    std::snprintf(t.community, sizeof t.community, "%s", community);
    t.filter = filter;
    t.version = version;
    uint32_t slot = 99;
    EXPECT_EQ(snmpcfg_trapstation_add(&t, &slot), 0);
    return slot;
  }
};

TEST(SnmpcfgRows, LayoutsAreTheStoredFormat) {
  EXPECT_EQ(offsetof(SnmpGroupRow, model), 40u);
  EXPECT_EQ(offsetof(SnmpGroupRow, write), 52u);
  EXPECT_EQ(offsetof(SnmpUserRow, group_slot), 40u);
  EXPECT_EQ(offsetof(SnmpUserRow, auth_pass), 52u);
  EXPECT_EQ(offsetof(SnmpUserRow, engine_id), 85u);
  EXPECT_EQ(offsetof(SnmpUserRow, engine_id_len), 120u);
  EXPECT_EQ(offsetof(SnmpCommunityRow, group_slot), 40u);
  EXPECT_EQ(offsetof(SnmpCommunityRow, source), 48u);
  EXPECT_EQ(offsetof(SnmpTrapStationRow, community), 20u);
  EXPECT_EQ(offsetof(SnmpTrapStationRow, filter), 53u);
  EXPECT_EQ(offsetof(SnmpTrapStationRow, version), 54u);
}

TEST_F(SnmpcfgTest, RecordHoldsEveryFieldAtItsOffset) {
  add_group("grp", kSnmpModelV2c);
  add_user("usr", 0, kSnmpModelV2c);
  SnmpCommunityRow c{};
  std::snprintf(c.community, sizeof c.community, "%s", "secret");
  std::snprintf(c.source, sizeof c.source, "%s", "default");
  ASSERT_EQ(snmpcfg_community_add(&c, nullptr), 0);
  add_station("10.0.0.9", "tc", 3, 2);
  snmpcfg_traps_enabled_set(1);
  snmpcfg_auth_traps_enabled_set(0);
  snmpcfg_engineid_mode_set(0);
  const uint8_t id[] = {0x80, 0, 7, 0xe5, 4, 0xaa, 0xbb};
  ASSERT_EQ(snmpcfg_engineid_store(id, sizeof id), 0);
  snmpcfg_port_linktrap_set(1, 1);
  snmpcfg_port_linktrap_set(3, 0x81);

  std::vector<uint8_t> rec(kSnmpcfgRecordFixed + 4, 0xee);
  snmpcfg_record_write(rec.data(), 4);
  auto u32 = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, &rec[off], 4);
    return v;
  };
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(u32(1), 7u);
  EXPECT_EQ(0, std::memcmp(&rec[5], id, sizeof id));
  EXPECT_EQ(rec[5 + 7], 0);  // the rest of the 33 bytes
  EXPECT_EQ(u32(38), 1u);
  EXPECT_EQ(u32(42), 1u);  // group index
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[46]), "grp");
  EXPECT_EQ(u32(42 + 40), kSnmpModelV2c);
  EXPECT_EQ(u32(42 + 56), 0u);  // second group row zero
  EXPECT_EQ(u32(602), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[610]), "usr");
  EXPECT_EQ(u32(1846), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[1854]), "secret");
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[1850 + 48]), "default");
  EXPECT_EQ(u32(2490), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[2498]), "10.0.0.9");
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec[2494 + 20]), "tc");
  EXPECT_EQ(rec[2494 + 53], 3);
  EXPECT_EQ(rec[2494 + 54], 2);
  EXPECT_EQ(rec[3054], 0x01);  // traps on, authentication traps off
  EXPECT_EQ(rec[3055], 1);     // engine ID from the record
  EXPECT_EQ(rec[3056], 1);
  EXPECT_EQ(rec[3057], 1);  // the factory's: link traps on
  EXPECT_EQ(rec[3058], 0x81);

  // And back, into an emptied store.
  snmpcfg_reset_for_test();
  snmpcfg_record_read(rec.data(), 4);
  std::vector<uint8_t> again(rec.size(), 0xee);
  snmpcfg_record_write(again.data(), 4);
  EXPECT_EQ(rec, again);
  EXPECT_EQ(snmpcfg_v1group_count(), 1u);  // rebuilt from the v2c group
  EXPECT_EQ(g_calls.size(), 0u);           // a read hands nothing to the agent
}

TEST_F(SnmpcfgTest, DamagedRecordIsBoundedAndTerminated) {
  std::vector<uint8_t> rec(kSnmpcfgRecordFixed, 0x41);  // 'A' everywhere
  uint32_t big = 500;
  for (size_t off : {size_t{38}, size_t{602}, size_t{1846}, size_t{2490}}) std::memcpy(&rec[off], &big, 4);
  std::memcpy(&rec[1], &big, 4);  // engine ID length beyond the agent's limit
  snmpcfg_record_read(rec.data(), 0);
  EXPECT_EQ(snmpcfg_group_count(), 10u);
  EXPECT_EQ(snmpcfg_trapstation_count(), 10u);
  SnmpGroupRow g{};
  ASSERT_EQ(snmpcfg_group_get(9, &g), 0);
  EXPECT_EQ(g.index, 10u);
  EXPECT_EQ(std::strlen(g.name), sizeof g.name - 1);
  SnmpUserRow u{};
  ASSERT_EQ(snmpcfg_user_get(0, &u), 0);
  EXPECT_LE(u.engine_id_len, sizeof u.engine_id);
  EXPECT_EQ(std::strlen(u.auth_pass), sizeof u.auth_pass - 1);
  EXPECT_LE(snmpcfg_engineid(nullptr, 0), kSnmpcfgEngineIdMax);
}

TEST_F(SnmpcfgTest, DeleteMovesLaterRowsDownAndRenumbers) {
  add_group("a", 1);
  add_group("b", 2);
  add_group("c", 3);
  ASSERT_EQ(snmpcfg_group_delete(1), 0);
  ASSERT_EQ(snmpcfg_group_count(), 2u);
  SnmpGroupRow g{};
  ASSERT_EQ(snmpcfg_group_get(0, &g), 0);
  EXPECT_EQ(g.index, 1u);
  EXPECT_STREQ(g.name, "b");
  ASSERT_EQ(snmpcfg_group_get(1, &g), 0);
  EXPECT_EQ(g.index, 2u);
  EXPECT_STREQ(g.name, "c");
  EXPECT_EQ(snmpcfg_group_get(2, &g), -1);
  std::vector<uint8_t> rec(kSnmpcfgRecordFixed, 0xee);
  snmpcfg_record_write(rec.data(), 0);
  for (size_t i = 0; i < sizeof(SnmpGroupRow); ++i) ASSERT_EQ(rec[42 + 2 * 56 + i], 0) << i;  // freed row zeroed

  EXPECT_EQ(snmpcfg_group_delete(3), -1);
  EXPECT_EQ(snmpcfg_group_delete(0), -1);
  EXPECT_EQ(g_calls.size(), 0u);
  ASSERT_EQ(snmpcfg_group_delete(2), 0);
  ASSERT_EQ(snmpcfg_group_delete(1), 0);
  ASSERT_EQ(g_calls, std::vector<std::string>{"views-free"});  // the table became empty

  add_station("1.1.1.1", "x", 0, 1);
  add_station("2.2.2.2", "y", 0, 1);
  ASSERT_EQ(snmpcfg_trapstation_delete(2), 0);
  SnmpTrapStationRow t{};
  ASSERT_EQ(snmpcfg_trapstation_get(0, &t), 0);
  EXPECT_STREQ(t.host, "1.1.1.1");
  EXPECT_EQ(snmpcfg_trapstation_count(), 1u);
}

// A row's stamp moves with it when rows before it go; a rename, or another
// row that takes the name later, gives another stamp; a change of the other
// fields keeps it; a load gives every row a new one.
TEST_F(SnmpcfgTest, RowStampsFollowTheRowAndChangeWithItsName) {
  add_group("g1", 2);
  add_group("g2", 2);
  add_group("g3", 2);
  const uint32_t g2 = snmpcfg_group_stamp(1), g3 = snmpcfg_group_stamp(2);
  EXPECT_NE(g2, 0u);
  EXPECT_NE(g2, g3);
  EXPECT_EQ(snmpcfg_group_stamp(3), 0u);  // no such row
  ASSERT_EQ(snmpcfg_group_delete(1), 0);
  EXPECT_EQ(snmpcfg_group_stamp(0), g2);
  EXPECT_EQ(snmpcfg_group_stamp(1), g3);

  SnmpGroupRow g{};
  ASSERT_EQ(snmpcfg_group_get(0, &g), 0);
  g.write = 0;
  ASSERT_EQ(snmpcfg_group_set(0, &g), 0);
  EXPECT_EQ(snmpcfg_group_stamp(0), g2);
  std::snprintf(g.name, sizeof g.name, "g2x");
  ASSERT_EQ(snmpcfg_group_set(0, &g), 0);
  const uint32_t renamed = snmpcfg_group_stamp(0);
  EXPECT_NE(renamed, g2);
  std::snprintf(g.name, sizeof g.name, "g2");
  ASSERT_EQ(snmpcfg_group_set(1, &g), 0);  // g3 takes the name g2 had
  EXPECT_NE(snmpcfg_group_stamp(1), g2);
  EXPECT_NE(snmpcfg_group_stamp(1), g3);

  add_station("1.1.1.1", "x", 0, 1);
  const uint32_t t = snmpcfg_trapstation_stamp(0);
  SnmpTrapStationRow row{};
  ASSERT_EQ(snmpcfg_trapstation_get(0, &row), 0);
  row.filter = 3;
  ASSERT_EQ(snmpcfg_trapstation_set(0, &row), 0);
  EXPECT_EQ(snmpcfg_trapstation_stamp(0), t);
  std::snprintf(row.host, sizeof row.host, "2.2.2.2");
  ASSERT_EQ(snmpcfg_trapstation_set(0, &row), 0);
  EXPECT_NE(snmpcfg_trapstation_stamp(0), t);

  std::vector<uint8_t> rec(kSnmpcfgRecordFixed, 0);
  snmpcfg_record_write(rec.data(), 0);
  const uint32_t before = snmpcfg_group_stamp(0);
  snmpcfg_record_read(rec.data(), 0);
  EXPECT_NE(snmpcfg_group_stamp(0), before);
  EXPECT_NE(snmpcfg_group_stamp(0), 0u);
}

TEST_F(SnmpcfgTest, TablesHoldTenRowsAndRefuseTheEleventh) {
  char name[8];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "g%d", i);
    add_group(name, 1);
  }
  SnmpGroupRow g{};
  std::snprintf(g.name, sizeof g.name, "eleventh");
  uint32_t slot = 77;
  EXPECT_EQ(snmpcfg_group_add(&g, &slot), -1);
  EXPECT_EQ(slot, 77u);
  EXPECT_EQ(snmpcfg_group_count(), 10u);
  ASSERT_EQ(snmpcfg_group_get(9, &g), 0);
  EXPECT_STREQ(g.name, "g9");
  EXPECT_EQ(g.index, 10u);
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "c%d", i);
    add_station("1.2.3.4", name, 0, 1);
  }
  SnmpTrapStationRow t{};
  EXPECT_EQ(snmpcfg_trapstation_add(&t, nullptr), -1);
}

TEST_F(SnmpcfgTest, NamesMatchExactlyNotByPrefix) {
  add_group("admins", 3);
  add_user("bob", 0, 3);
  add_station("10.0.0.1", "public", 0, 1);
  EXPECT_EQ(snmpcfg_name_exists(0, "admins", nullptr), -1);
  EXPECT_EQ(snmpcfg_name_exists(0, "admin", nullptr), 0);
  EXPECT_EQ(snmpcfg_name_exists(0, "adminsx", nullptr), 0);
  EXPECT_EQ(snmpcfg_name_exists(1, "bob", nullptr), -1);
  EXPECT_EQ(snmpcfg_name_exists(1, "bo", nullptr), 0);
  EXPECT_EQ(snmpcfg_name_exists(3, "public", "10.0.0.1"), -1);
  EXPECT_EQ(snmpcfg_name_exists(3, "pub", "10.0.0.1"), 0);
  EXPECT_EQ(snmpcfg_name_exists(3, "public", "10.0.0.10"), 0);
  EXPECT_EQ(snmpcfg_name_exists(7, "public", nullptr), 0);
}

TEST(SnmpcfgChecks, EntryChecks) {
  struct Case {
    int (*fn)(const char*);
    const char* text;
    int want;
  };
  const std::string long36(36, 'n');
  const std::string name35(35, 'n');
  const std::string pass33(33, 'p');
  const std::string hex54(54, 'a');  // 5 + 27 = 32 bytes
  const std::string hex56(56, 'a');  // 33 bytes
  const Case cases[] = {
      {snmpcfg_check_name, "ops", 0},          {snmpcfg_check_name, "", -1},
      {snmpcfg_check_name, nullptr, -1},       {snmpcfg_check_name, name35.c_str(), 0},
      {snmpcfg_check_name, long36.c_str(), -1}, {snmpcfg_check_name, "two words", -1},
      {snmpcfg_check_name, "q\"uote", -1},     {snmpcfg_check_name, "tab\t", -1},
      {snmpcfg_check_passphrase, "1234567", -1}, {snmpcfg_check_passphrase, "12345678", 0},
      {snmpcfg_check_passphrase, pass33.c_str(), -1}, {snmpcfg_check_passphrase, "pass word", -1},
      {snmpcfg_check_trap_community, "public", 0}, {snmpcfg_check_trap_community, "", -1},
      {snmpcfg_check_engineid_hex, "0a0b", 0},  {snmpcfg_check_engineid_hex, "0", -1},
      {snmpcfg_check_engineid_hex, "0g", -1},   {snmpcfg_check_engineid_hex, hex54.c_str(), 0},
      {snmpcfg_check_engineid_hex, hex56.c_str(), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST_F(SnmpcfgTest, LinesHandedToTheAgent) {
  const uint32_t g0 = add_group("ro", kSnmpModelV2c, 1);
  const uint32_t g1 = add_group("v3", kSnmpModelUsm, kSnmpLevelAuth);
  const uint32_t u0 = add_user("reader", g0, kSnmpModelV2c);
  const uint32_t u1 = add_user("alice", g1, kSnmpModelUsm, 1, "longenough");
  const uint32_t u2 = add_user("shorty", g1, kSnmpModelUsm, 2, "short");
  SnmpCommunityRow c{};
  std::snprintf(c.community, sizeof c.community, "%s", "pub");
  std::snprintf(c.source, sizeof c.source, "%s", "default");
  c.group_slot = g0;
  snmpcfg_community_add(&c, nullptr);
  c.group_slot = 5;  // a group without any user
  std::snprintf(c.community, sizeof c.community, "%s", "orphan");
  snmpcfg_community_add(&c, nullptr);

  snmpcfg_group_apply(g0);
  snmpcfg_group_apply(g1);
  snmpcfg_user_apply(u0);
  snmpcfg_user_apply(u1);
  snmpcfg_user_apply(u2);
  snmpcfg_communities_apply();
  const std::vector<std::string> want{
      "access ro \"\" v2c noauth exact default default_write default",
      "view default included .1",
      "view default_write included .1",
      "view default_write excluded .1.3.6.1.6.3.15",
      "view default_write excluded .1.3.6.1.6.3.16",
      "access v3 \"\" usm auth exact default default_write default",
      "view default included .1",
      "view default_write included .1",
      "view default_write excluded .1.3.6.1.6.3.15",
      "view default_write excluded .1.3.6.1.6.3.16",
      "group ro v2c reader",
      "createUser reader",
      "group v3 usm alice",
      "createUser alice MD5 longenough",
      "group v3 usm shorty",  // no USM user for a pass phrase the library refuses
      "com2sec reader default pub",  // "orphan" has no security name: no line
  };
  EXPECT_EQ(g_calls, want);
  ASSERT_EQ(snmpcfg_v1group_count(), 1u);
  SnmpV1GroupRow v{};
  ASSERT_EQ(snmpcfg_v1group_get(0, &v), 0);
  EXPECT_STREQ(v.name, "ro");
}

TEST_F(SnmpcfgTest, TrapStationsOnlyWhileTrapsAreOn) {
  add_station("10.0.0.1", "a", 1, 1);
  add_station("10.0.0.2", "b", 2, 2);
  snmpcfg_traps_enable_set(0, 1);
  g_calls.clear();
  snmpcfg_trapstations_apply();
  EXPECT_TRUE(g_calls.empty());
  snmpcfg_traps_enable_set(1, 0);  // no station yet
  EXPECT_EQ(g_calls, std::vector<std::string>{"authtrapenable 2"});
  g_calls.clear();
  snmpcfg_trapstations_apply();
  const std::vector<std::string> want{"authtrapenable 2", "station 0 10.0.0.1 v1", "authtrapenable 2",
                                      "station 1 10.0.0.2 v2"};
  EXPECT_EQ(g_calls, want);
  uint32_t traps = 9, auth = 9;
  snmpcfg_traps_enable_get(&traps, &auth);
  EXPECT_EQ(traps, 1u);
  EXPECT_EQ(auth, 0u);
}

TEST_F(SnmpcfgTest, EngineIdFromHexAndUsersRecreatedUnderIt) {
  const uint32_t g = add_group("v3", kSnmpModelUsm, kSnmpLevelAuth);
  add_user("alice", g, kSnmpModelUsm, 1, "longenough");
  EXPECT_EQ(snmpcfg_engineid_set("0a0b0"), 7);  // the odd last digit is dropped
  uint8_t id[kSnmpcfgEngineIdStore] = {};
  ASSERT_EQ(snmpcfg_engineid(id, sizeof id), 7u);
  const uint8_t want_id[] = {0x80, 0x00, 0x07, 0xe5, 0x04, 0x0a, 0x0b};
  EXPECT_EQ(0, std::memcmp(id, want_id, sizeof want_id));
  const std::vector<std::string> want{"group-destroy 3 alice", "usm-remove 0 alice", "engineid 7",
                                      "group v3 usm alice", "createUser alice MD5 longenough"};
  EXPECT_EQ(g_calls, want);
  SnmpUserRow u{};
  ASSERT_EQ(snmpcfg_user_get(0, &u), 0);
  EXPECT_EQ(u.engine_id_len, 7u);
  EXPECT_EQ(0, std::memcmp(u.engine_id, want_id, sizeof want_id));

  g_calls.clear();
  EXPECT_EQ(snmpcfg_engineid_set(std::string(56, 'a').c_str()), -1);  // 33 bytes
  EXPECT_EQ(snmpcfg_engineid_set("zz"), -1);
  EXPECT_EQ(snmpcfg_engineid_set(nullptr), -1);
  EXPECT_EQ(snmpcfg_engineid(id, sizeof id), 7u);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(snmpcfg_engineid_set(std::string(54, 'a').c_str()), 32);
}

TEST_F(SnmpcfgTest, V1GroupListFollowsDeletes) {
  add_group("a", 1);
  add_group("b", 2);
  add_group("c", 2);
  for (uint32_t s = 0; s < 3; ++s) snmpcfg_v1group_add(s);
  snmpcfg_v1group_add(1);  // same name: updated, not added
  ASSERT_EQ(snmpcfg_v1group_count(), 3u);
  ASSERT_EQ(snmpcfg_v1group_delete(0), 0);
  SnmpV1GroupRow v{};
  ASSERT_EQ(snmpcfg_v1group_get(0, &v), 0);
  EXPECT_STREQ(v.name, "b");
  EXPECT_EQ(v.group_slot, 0u);
  ASSERT_EQ(snmpcfg_v1group_get(1, &v), 0);
  EXPECT_EQ(v.group_slot, 1u);
  EXPECT_EQ(snmpcfg_v1group_delete(5), -1);
}

TEST_F(SnmpcfgTest, WithdrawAndClear) {
  add_group("g", 3, 2);
  add_user("u", 0, 3);
  snmpcfg_agent_clear();
  const std::vector<std::string> want{"stations-clear", "group-destroy 3 u", "usm-remove 0 u", "com2sec-clear",
                                      "access-destroy g 3 2", "views-free"};
  EXPECT_EQ(g_calls, want);
}

TEST_F(SnmpcfgTest, LinkTrapFlagsIgnorePortZero) {
  snmpcfg_linktrap_all_enable();
  uint8_t out = 0x55;
  snmpcfg_port_linktrap_get(0, &out);
  EXPECT_EQ(out, 0x55);
  snmpcfg_port_linktrap_set(0, 0);
  snmpcfg_port_linktrap_set(2, 0x102);
  snmpcfg_port_linktrap_get(2, &out);
  EXPECT_EQ(out, 0x02);
  snmpcfg_port_linktrap_get(1, &out);
  EXPECT_EQ(out, 1);
}

TEST(SnmpcfgText, HexAndMacTexts) {
  uint8_t mac[6];
  struct Case {
    const char* text;
    int want;
    uint8_t mac[6];
  };
  const Case cases[] = {
      {"0x00112233aabb", 0, {0x00, 0x11, 0x22, 0x33, 0xaa, 0xbb}},
      {"0X1", 0, {0, 0, 0, 0, 0, 1}},
      {"00-11-22-33-44-55", 0, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"1:2:3:a:b:c", 0, {1, 2, 3, 0xa, 0xb, 0xc}},
      {"00112233aabb", -1, {}},
      {"00-11-22-33-44-55-66", -1, {}},
      {"00-11-22-33-44", -1, {}},
      {"001-11-22-33-44-55", -1, {}},
      {"0x", -1, {}},
      {"0x1122334455667", -1, {}},
  };
  for (const Case& c : cases) {
    std::memset(mac, 0xee, sizeof mac);
    EXPECT_EQ(mac_text_parse(c.text, mac), c.want) << c.text;
    if (c.want == 0) {
      EXPECT_EQ(0, std::memcmp(mac, c.mac, 6)) << c.text;
    }
  }
  EXPECT_EQ(hex_text_to_mac("abc", mac), 0);
  const uint8_t abc[6] = {0, 0, 0, 0, 0x0a, 0xbc};
  EXPECT_EQ(0, std::memcmp(mac, abc, 6));
  char text[13];
  const uint8_t bytes[] = {0x0a, 0xff, 0x10};
  hex_bytes_to_text(text, bytes, 3);
  EXPECT_STREQ(text, "0aff10");
  EXPECT_EQ(hex_char_to_nibble('F'), 15u);
  EXPECT_EQ(hex_char_to_nibble('g'), 0u);
  EXPECT_EQ(hex_nibble_to_char(0x1c), 'c');
  EXPECT_EQ(hex_text_check(""), -1);
  EXPECT_EQ(hex_text_check("12aF"), 0);
}

}  // namespace
