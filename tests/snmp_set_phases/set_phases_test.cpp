// SET requests through Debian's net-snmp agent library, in this process,
// over a small old-style module whose three objects write one setting: the
// order in which the library calls the write methods' phases, and the UNDO
// journal that puts the setting back whatever that order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snmp/mibs/mib_util.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr oid kBase[] = {1, 3, 6, 1, 4, 1, 99999, 1};
constexpr size_t kBaseLen = std::size(kBase);
constexpr long kRefused = 99;  // ACTION refuses this value

struct Call {
  int action;
  oid column;
  long value;
  swmib::SetRequestId request;
};
std::vector<Call> g_calls;
long g_setting = 0;
netsnmp_session* g_session = nullptr;

int write_setting(int action, u_char* var_val, u_char, size_t, u_char*, oid* name, size_t name_len) {
  long v = 0;
  std::memcpy(&v, var_val, sizeof v);
  g_calls.push_back({action, name_len > kBaseLen ? name[kBaseLen] : 0, v, swmib::set_request_id()});
  switch (action) {
    case ACTION: {
      if (v == kRefused) return SNMP_ERR_COMMITFAILED;
      swmib::set_undo_note([old = g_setting] {
        g_setting = old;
        return true;
      });
      g_setting = v;
      return SNMP_ERR_NOERROR;
    }
    case UNDO:
      swmib::set_undo_all();
      return SNMP_ERR_NOERROR;
    case COMMIT:
    case FREE:
      swmib::set_undo_forget();
      return SNMP_ERR_NOERROR;
    default:
      return SNMP_ERR_NOERROR;
  }
}

long g_answer = 0;
u_char* var_setting(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method) {
  if (header_generic(vp, name, length, exact, var_len, write_method) != MATCH_SUCCEEDED) return nullptr;
  *write_method = write_setting;
  g_answer = g_setting;
  return reinterpret_cast<u_char*>(&g_answer);
}

struct variable2 g_vars[] = {
    {1, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_setting, 1, {1}},
    {2, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_setting, 1, {2}},
    {3, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_setting, 1, {3}},
};

class SetPhases : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir dir{"set-phases"};
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, dir.path().c_str());
    init_agent("setphases");
    register_mib("setphases", reinterpret_cast<struct variable*>(g_vars), sizeof(struct variable2),
                 std::size(g_vars), const_cast<oid*>(kBase), kBaseLen);
    init_snmp("setphases");
  }
  void SetUp() override {
    g_calls.clear();
    g_setting = 7;
  }

  static void TearDownTestSuite() {
    if (g_session != nullptr) snmp_close(g_session);
    g_session = nullptr;
  }

  // One v2c SET of (column, value) varbinds, handled as the agent handles a
  // request it received; the response goes to the discard port.
  static void set(std::vector<std::pair<oid, long>> binds) {
    static long reqid = 1000;
    if (g_session == nullptr) {
      netsnmp_session s;
      snmp_sess_init(&s);
      s.version = SNMP_VERSION_2c;
      s.peername = const_cast<char*>("udp:127.0.0.1:9");
      g_session = snmp_open(&s);
      ASSERT_NE(g_session, nullptr);
    }
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_SET);
    pdu->version = SNMP_VERSION_2c;
    pdu->reqid = ++reqid;
    pdu->transid = snmp_get_next_transid();
    pdu->flags |= UCD_MSG_FLAG_ALWAYS_IN_VIEW;
    for (const auto& [column, value] : binds) {
      oid name[kBaseLen + 2];
      std::copy(kBase, kBase + kBaseLen, name);
      name[kBaseLen] = column;
      name[kBaseLen + 1] = 0;
      snmp_pdu_add_variable(pdu, name, kBaseLen + 2, ASN_INTEGER, &value, sizeof value);
    }
    handle_snmp_packet(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, g_session, pdu->reqid, pdu, nullptr);
    snmp_free_pdu(pdu);
  }

  // The calls of one phase as "column=value" in call order.
  static std::string phase(int action) {
    std::string out;
    for (const Call& c : g_calls) {
      if (c.action != action) continue;
      if (!out.empty()) out += ' ';
      out += std::to_string(c.column) + "=" + std::to_string(c.value);
    }
    return out;
  }
};

TEST_F(SetPhases, EachPhaseRunsOverEveryVarbindObjectByObjectAndUndoInTheSameOrder) {
  set({{1, 1}, {2, 2}, {3, kRefused}});
  EXPECT_EQ(phase(RESERVE1), "1=1 2=2 3=99");
  EXPECT_EQ(phase(RESERVE2), "1=1 2=2 3=99");
  EXPECT_EQ(phase(ACTION), "1=1 2=2 3=99");
  EXPECT_EQ(phase(UNDO), "1=1 2=2 3=99");
  EXPECT_EQ(phase(COMMIT), "");
  EXPECT_EQ(phase(FREE), "");
  EXPECT_EQ(g_setting, 7);

  // ACTION goes on after a refused varbind, and UNDO comes to every one.
  g_calls.clear();
  set({{3, kRefused}, {1, 1}, {2, 2}});
  EXPECT_EQ(phase(ACTION), "3=99 1=1 2=2");
  EXPECT_EQ(phase(UNDO), "3=99 1=1 2=2");
  EXPECT_EQ(g_setting, 7);

  // The library takes the varbinds object by object (each record is a
  // subtree of its own), in the order the objects first come, and keeps
  // the order of one object's varbinds.
  g_calls.clear();
  set({{2, 2}, {1, 1}, {2, 3}, {3, kRefused}});
  EXPECT_EQ(phase(ACTION), "2=2 2=3 1=1 3=99");
  EXPECT_EQ(phase(UNDO), "2=2 2=3 1=1 3=99");
  EXPECT_EQ(g_setting, 7);
  EXPECT_EQ(swmib::set_undo_pending(), 0u);
}

TEST_F(SetPhases, TheSettingEndsAsBeforeTheRequestWhateverWroteItAndWhereTheRefusalComes) {
  const std::vector<std::vector<std::pair<oid, long>>> sets = {
      {{1, 1}, {1, 2}, {3, kRefused}},  // one object twice
      {{3, kRefused}, {1, 1}, {1, 2}},
      {{1, 1}, {2, 2}, {3, kRefused}},  // two objects of the setting
      {{2, 2}, {3, kRefused}, {1, 1}},
      {{1, 1}, {2, 2}, {1, 3}, {2, 4}, {3, kRefused}},
  };
  for (const auto& binds : sets) {
    set(binds);
    EXPECT_EQ(g_setting, 7) << binds.size() << " varbinds, " << phase(ACTION);
    EXPECT_EQ(swmib::set_undo_pending(), 0u);
    g_calls.clear();
  }
  // Without a refusal the last value stays, and nothing is kept for UNDO.
  set({{1, 1}, {1, 3}});
  EXPECT_EQ(g_setting, 3);
  EXPECT_EQ(swmib::set_undo_pending(), 0u);
}

TEST_F(SetPhases, EveryPhaseOfARequestSeesOneRequestAndTheNextAnother) {
  set({{1, 1}, {3, kRefused}});
  set({{2, 2}});
  ASSERT_FALSE(g_calls.empty());
  const swmib::SetRequestId first = g_calls.front().request;
  const swmib::SetRequestId last = g_calls.back().request;
  EXPECT_NE(first.session, nullptr);
  EXPECT_FALSE(first == last);
  for (const Call& c : g_calls) {
    EXPECT_TRUE(c.request == (c.column == 2 ? last : first)) << c.column << " in phase " << c.action;
  }
  // Outside a request there is none.
  EXPECT_EQ(swmib::set_request_id().session, nullptr);
}

}  // namespace
