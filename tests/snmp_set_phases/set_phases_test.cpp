// SET requests through Debian's net-snmp agent library, in this process,
// over a small old-style module whose three objects write one setting and
// a fourth that writes another one the switch cannot take back: the order
// in which the library calls the write methods' phases, the UNDO journal
// that puts the setting back whatever that order, and the answer when a
// put-back fails.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/serialize.h"
#include "core/config/serialize_medium.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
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
long g_stuck = 0;  // object 4's setting: its old value cannot be put back
netsnmp_session* g_session = nullptr;
int g_responses = -1;  // the socket the agent answers to

// Object 5 writes a setting kept in the configuration item "phased",
// saved at each change as the back ends save theirs.
long g_kept = 0;
int32_t kept_item(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD: {
      uint32_t v = 0;
      if (io->load_u32(&v) != 4) return -1;
      g_kept = v;
      return 4;
    }
    case SERIALIZE_OP_SAVE:
      return io->save_u32(static_cast<uint32_t>(g_kept)) == 4 ? 4 : -1;
    default:
      return 4;
  }
}
std::string kept_in_nvram() {
  const char* v = nvram_get("phased");
  return v != nullptr ? v : "";
}

int write_setting(int action, u_char* var_val, u_char, size_t, u_char*, oid* name, size_t name_len) {
  long v = 0;
  std::memcpy(&v, var_val, sizeof v);
  const oid column = name_len > kBaseLen ? name[kBaseLen] : 0;
  g_calls.push_back({action, column, v, swmib::set_request_id()});
  if (column == 5) {
    return swmib::set_write(action, {.action = [&] {
                                       const long old = g_kept;
                                       g_kept = v;
                                       config_save_item("phased");
                                       return swmib::set_changed([old] {
                                         g_kept = old;
                                         config_save_item("phased");
                                         return true;
                                       });
                                     }});
  }
  return swmib::set_write(action, {.action = [&] {
                                     if (v == kRefused) return swmib::set_unchanged(SNMP_ERR_COMMITFAILED);
                                     if (column == 4) {
                                       g_stuck = v;
                                       return swmib::set_changed([] { return false; });
                                     }
                                     const long old = g_setting;
                                     g_setting = v;
                                     return swmib::set_changed([old] {
                                       g_setting = old;
                                       return true;
                                     });
                                   }});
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
    {4, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_setting, 1, {4}},
    {5, ASN_INTEGER, NETSNMP_OLDAPI_RWRITE, var_setting, 1, {5}},
};

// The error status of an SNMPv2c response; -1 when it does not parse.
long response_status(u_char* data, size_t len) {
  u_char type = 0;
  size_t left = len;
  u_char* p = asn_parse_sequence(data, &left, &type, ASN_SEQUENCE | ASN_CONSTRUCTOR, "message");
  long version = 0;
  if (p != nullptr) p = asn_parse_int(p, &left, &type, &version, sizeof version);
  u_char community[256];
  size_t community_len = sizeof community;
  if (p != nullptr) p = asn_parse_string(p, &left, &type, community, &community_len);
  if (p != nullptr) p = asn_parse_header(p, &left, &type);
  long reqid = 0, status = -1;
  if (p != nullptr) p = asn_parse_int(p, &left, &type, &reqid, sizeof reqid);
  if (p != nullptr) p = asn_parse_int(p, &left, &type, &status, sizeof status);
  return p != nullptr ? status : -1;
}

class SetPhases : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir dir{"set-phases"};
    static TempDir state{"set-phases-state"};
    os_state_dir_set(state.path());
    nvram_init();
    config_registry_reset();
    config_register_binary_item("phased", 0x10, kept_item, 0);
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
    g_stuck = 0;
  }

  static void TearDownTestSuite() {
    config_registry_reset();
    if (g_session != nullptr) snmp_close(g_session);
    g_session = nullptr;
    if (g_responses >= 0) close(g_responses);
    g_responses = -1;
  }

  // One v2c SET of (column, value) varbinds, handled as the agent handles a
  // request it received; the error status of the response it sends (-1
  // when none came).
  static long set(std::vector<std::pair<oid, long>> binds) {
    static long reqid = 1000;
    if (g_session == nullptr) {
      g_responses = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t at_len = sizeof at;
      if (g_responses < 0 || bind(g_responses, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
          getsockname(g_responses, reinterpret_cast<sockaddr*>(&at), &at_len) != 0)
        return -1;
      timeval wait{5, 0};
      setsockopt(g_responses, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      static std::string peer;
      peer = "udp:127.0.0.1:" + std::to_string(ntohs(at.sin_port));
      netsnmp_session s;
      snmp_sess_init(&s);
      s.version = SNMP_VERSION_2c;
      s.peername = peer.data();
      g_session = snmp_open(&s);
      if (g_session == nullptr) return -1;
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
    u_char answer[2048];
    const ssize_t n = recv(g_responses, answer, sizeof answer, 0);
    return n > 0 ? response_status(answer, static_cast<size_t>(n)) : -1;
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

TEST_F(SetPhases, APutBackThatFailsAnswersUndoFailedAndTheOthersAreStillPutBack) {
  EXPECT_EQ(set({{1, 1}, {3, kRefused}}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(g_setting, 7);
  // Object 4's change cannot be taken back: the manager learns it.
  EXPECT_EQ(set({{1, 1}, {4, 5}, {3, kRefused}}), SNMP_ERR_UNDOFAILED);
  EXPECT_EQ(g_setting, 7);
  EXPECT_EQ(g_stuck, 5);
  EXPECT_EQ(swmib::set_undo_pending(), 0u);
  // A refused change notes nothing: there is nothing to put back.
  EXPECT_EQ(set({{1, 2}, {3, kRefused}}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(set({{4, 6}}), SNMP_ERR_NOERROR);
  EXPECT_EQ(g_stuck, 6);
  EXPECT_EQ(swmib::set_undo_pending(), 0u);
}

TEST_F(SetPhases, TheRequestsSavesAreOneCommitAtTheEndOfItsLastCommitAndAFailedOneTakesItBack) {
  // Taken: in the NVRAM when the answer comes, in one commit.
  nvram_unset("junk");
  const ConfigNvramStats before = config_nvram_stats();
  EXPECT_EQ(set({{5, 41}, {1, 2}, {5, 42}}), SNMP_ERR_NOERROR);
  EXPECT_EQ(config_nvram_stats().commits, before.commits + 1);
  EXPECT_EQ(g_kept, 42);
  const std::string saved = kept_in_nvram();
  EXPECT_FALSE(saved.empty());
  EXPECT_FALSE(swmib::set_request_open());

  // The NVRAM is full: the commit fails, so the request answers
  // commitFailed and every setting it changed is as before it.
  ASSERT_EQ(nvram_set("junk", std::string(131000, 'x').c_str()), 0);
  EXPECT_EQ(set({{1, 3}, {5, 43}}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(g_kept, 42);
  EXPECT_EQ(g_setting, 2);
  EXPECT_EQ(kept_in_nvram(), saved);
  // A change that cannot be put back: still not answered as taken (the
  // library passes no other error of COMMIT than commitFailed).
  EXPECT_EQ(set({{4, 8}, {5, 44}}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(g_kept, 42);
  EXPECT_EQ(kept_in_nvram(), saved);
  EXPECT_EQ(swmib::set_undo_pending(), 0u);
  EXPECT_FALSE(swmib::set_request_open());

  // A refused request saves nothing; once there is room again, the next
  // one is kept.
  nvram_unset("junk");
  EXPECT_EQ(set({{5, 45}, {3, kRefused}}), SNMP_ERR_COMMITFAILED);
  EXPECT_EQ(g_kept, 42);
  EXPECT_EQ(set({{5, 46}}), SNMP_ERR_NOERROR);
  EXPECT_NE(kept_in_nvram(), saved);
  g_kept = 0;
  EXPECT_EQ(config_load_item("phased"), 1);
  EXPECT_EQ(g_kept, 46);
}

}  // namespace
