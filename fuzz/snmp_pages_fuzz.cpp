// The SNMP forms from anyone: any body posted to any of the SNMP handlers,
// and a page of their tags rendered after it. Nothing may crash, every
// request gets a reply, a refused form changes nothing, and the tables stay
// within their bounds (ten rows each, indexes in order, every user and
// community naming an existing group, texts terminated in their fields).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_pages.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

#define SNMP_HANDLERS(X)                                                                                              \
  X(snmp_id_cgi) X(snmp_group_new_cgi) X(showgroup_cgi) X(editgroup_cgi) X(delgroup_cgi) X(pagegroup_cgi)            \
  X(snmp_user_new_cgi) X(user_param_cgi) X(showuser_cgi) X(edituser_cgi) X(deluser_cgi) X(pageuser_cgi)              \
  X(snmp_community_new_cgi) X(showcommunity_cgi) X(editcommunity_cgi) X(delcommunity_cgi) X(pagecommunity_cgi)       \
  X(snmp_trap_new_cgi) X(showtrap_cgi) X(edittrap_cgi) X(deltrap_cgi) X(pagetrap_cgi)
#define DECLARE(n) int ssphandler_##n(SspHandlerCall* call, WebRequest* req);
SNMP_HANDLERS(DECLARE)

#define TAGS(X)                                                                                                       \
  X(snmp_global) X(snmp_notify) X(snmp_engineid) X(snmpgroup_list) X(snmpgroup) X(snmpver_group) X(snmpuser_list)    \
  X(snmpuser) X(snmpuser_groups) X(snmpver_user) X(snmpauth_user) X(snmpuser_param) X(snmpuser_new)                  \
  X(snmpcommunity_list) X(snmpcommunity) X(snmpv1group) X(snmptrap_list) X(snmptrap) X(snmpcommunity_add)
#define DECLARE_TAG(n) void sspvar_##n##_tag_ssi(const SspTagParams*, SspTagResult*, WebRequest*);
TAGS(DECLARE_TAG)
int ssploop_snmpgroup_list_tag_index(const SspTagParams*, uint32_t, WebRequest*);
int ssploop_snmpuser_list_tag_index(const SspTagParams*, uint32_t, WebRequest*);
int ssploop_snmpcommunity_list_tag_index(const SspTagParams*, uint32_t, WebRequest*);
int ssploop_snmptrap_list_tag_index(const SspTagParams*, uint32_t, WebRequest*);
int ssploop_snmpgroup_tag_index(const SspTagParams*, uint32_t, WebRequest*);

namespace {

constexpr SspItem text(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var(SspVarTag tag, uint16_t p0, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | last), 0, p0, 0, 0, SspItemTarget{.var = tag}};
}
// p1 = the index of loop level 0.
constexpr SspItem row(SspVarTag tag, uint16_t p0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL), 0, p0, 0, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem head(SspLoopTag tag, uint8_t jump) {
  return SspItem{SSP_ITEM_LOOP, jump, 0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

// One page with the row pages' tags first (they make their row current),
// then every list with its columns.
const SspItem kPage[] = {
    var(sspvar_snmpgroup_tag_ssi, 4), var(sspvar_snmpgroup_tag_ssi, 5), var(sspvar_snmpuser_tag_ssi, 3),
    var(sspvar_snmpuser_tag_ssi, 4), var(sspvar_snmpcommunity_tag_ssi, 1), var(sspvar_snmpcommunity_tag_ssi, 6),
    var(sspvar_snmptrap_tag_ssi, 0), var(sspvar_snmptrap_tag_ssi, 2), var(sspvar_snmptrap_tag_ssi, 3),
    // The row keys and group-list digests the forms post back.
    var(sspvar_snmpgroup_tag_ssi, 30), var(sspvar_snmpuser_tag_ssi, 30), var(sspvar_snmpcommunity_tag_ssi, 30),
    var(sspvar_snmptrap_tag_ssi, 30), var(sspvar_snmpuser_groups_tag_ssi, 30),
    var(sspvar_snmpcommunity_add_tag_ssi, 30),
    var(sspvar_snmp_global_tag_ssi, 0), var(sspvar_snmp_notify_tag_ssi, 0), var(sspvar_snmp_engineid_tag_ssi, 1),
    var(sspvar_snmpuser_groups_tag_ssi, 1), var(sspvar_snmpuser_groups_tag_ssi, 2),
    var(sspvar_snmpuser_param_tag_ssi, 0), var(sspvar_snmpuser_new_tag_ssi, 15),
    var(sspvar_snmpgroup_list_tag_ssi, 24), var(sspvar_snmptrap_list_tag_ssi, 20),
    head(ssploop_snmpgroup_list_tag_index, 6),
    row(sspvar_snmpgroup_list_tag_ssi, 18), row(sspvar_snmpgroup_list_tag_ssi, 19),
    row(sspvar_snmpgroup_list_tag_ssi, 20), row(sspvar_snmpgroup_list_tag_ssi, 22), end(6),
    head(ssploop_snmpgroup_tag_index, 5),
    row(sspvar_snmpuser_groups_tag_ssi, 6), row(sspvar_snmpuser_param_tag_ssi, 2), row(sspvar_snmpver_group_tag_ssi, 7),
    end(5),
    head(ssploop_snmpuser_list_tag_index, 6),
    row(sspvar_snmpuser_list_tag_ssi, 20), row(sspvar_snmpuser_list_tag_ssi, 21),
    row(sspvar_snmpuser_list_tag_ssi, 22), row(sspvar_snmpuser_list_tag_ssi, 24), end(6),
    head(ssploop_snmpcommunity_list_tag_index, 5),
    row(sspvar_snmpcommunity_list_tag_ssi, 12), row(sspvar_snmpcommunity_list_tag_ssi, 14),
    row(sspvar_snmpcommunity_list_tag_ssi, 15), end(5),
    head(ssploop_snmptrap_list_tag_index, 5),
    row(sspvar_snmptrap_list_tag_ssi, 15), row(sspvar_snmptrap_list_tag_ssi, 16),
    row(sspvar_snmptrap_list_tag_ssi, 18), end(5, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    text("refused:"),
    var(sspvar_errormsg_tag_title, 0),
    var(sspvar_errormsg_tag_message, 0, SSP_ITEM_LAST),
};

const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"snmp_community_list.htm", nullptr, kPage, 0},
    {"snmp_community_new.htm", nullptr, kPage, 0},
    {"snmp_group_list.htm", nullptr, kPage, 0},
    {"snmp_group_new.htm", nullptr, kPage, 0},
    {"snmp_trap_list.htm", nullptr, kPage, 0},
    {"snmp_trap_new.htm", nullptr, kPage, 0},
    {"snmp_user_list.htm", nullptr, kPage, 0},
    {"snmp_user_new.htm", nullptr, kPage, 0},
    {nullptr, nullptr, nullptr, 0},
};
#define PATH(n) "/" #n,
const char* const kPaths[] = {SNMP_HANDLERS(PATH)};
constexpr size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

// The URL table names the handlers by their file names ("snmp_id.cgi").
std::vector<SspUrl> urls() {
  static std::vector<std::string> names;
  std::vector<SspUrl> out;
  static const SspHandler handlers[] = {
#define HANDLER(n) ssphandler_##n,
      SNMP_HANDLERS(HANDLER)};
  names.clear();
  for (const char* p : kPaths) {
    std::string n(p + 1);
    n.replace(n.size() - 4, 4, ".cgi");
    names.push_back(n);
  }
  for (size_t i = 0; i < kPathCount; ++i) out.push_back({names[i].c_str(), handlers[i], kPage, 0x4000});
  for (const SspUrl& u : kUrls) {
    if (u.name != nullptr) out.push_back(u);
  }
  std::sort(out.begin(), out.end(), [](const SspUrl& a, const SspUrl& b) { return std::strcmp(a.name, b.name) < 0; });
  out.push_back({nullptr, nullptr, nullptr, 0});
  return out;
}

std::string path_of(size_t i) {
  std::string n(kPaths[i]);
  n.replace(n.size() - 4, 4, ".cgi");
  return n;
}

template <typename Row>
void put_rows(std::vector<uint8_t>* out, uint32_t count, int (*get)(uint32_t, Row*)) {
  for (uint32_t i = 0; i < count; ++i) {
    Row r{};
    get(i, &r);
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    out->insert(out->end(), b, b + sizeof r);
  }
  out->push_back(static_cast<uint8_t>(count));
}

std::vector<uint8_t> state() {
  std::vector<uint8_t> out;
  put_rows<SnmpGroupRow>(&out, snmpcfg_group_count(), snmpcfg_group_get);
  put_rows<SnmpUserRow>(&out, snmpcfg_user_count(), snmpcfg_user_get);
  put_rows<SnmpCommunityRow>(&out, snmpcfg_community_count(), snmpcfg_community_get);
  put_rows<SnmpTrapStationRow>(&out, snmpcfg_trapstation_count(), snmpcfg_trapstation_get);
  put_rows<SnmpV1GroupRow>(&out, snmpcfg_v1group_count(), snmpcfg_v1group_get);
  out.push_back(snmpcfg_enabled());
  out.push_back(snmpcfg_traps_enabled());
  out.push_back(snmpcfg_engineid_mode());
  uint8_t id[kSnmpcfgEngineIdStore] = {};
  const uint32_t n = snmpcfg_engineid(id, sizeof id);
  out.insert(out.end(), id, id + sizeof id);
  out.push_back(static_cast<uint8_t>(n));
  return out;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "snmp pages fuzz: %s\n", what);
  std::abort();
}

bool terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Null, or what is out of bounds.
const char* out_of_bounds() {
  const uint32_t groups = snmpcfg_group_count();
  if (groups > kSnmpcfgRows || snmpcfg_user_count() > kSnmpcfgRows || snmpcfg_community_count() > kSnmpcfgRows ||
      snmpcfg_trapstation_count() > kSnmpcfgRows || snmpcfg_v1group_count() > kSnmpcfgRows) {
    return "a table over ten rows";
  }
  for (uint32_t i = 0; i < groups; ++i) {
    SnmpGroupRow g{};
    if (snmpcfg_group_get(i, &g) != 0 || g.index != i + 1 || !terminated(g.name, sizeof g.name)) return "a group row";
    if (g.model < 1 || g.model > 3) return "a group's model";
  }
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) != 0 || u.index != i + 1 || u.group_slot >= groups) return "a user row";
    if (!terminated(u.name, sizeof u.name) || !terminated(u.auth_pass, sizeof u.auth_pass)) return "a user's texts or pass phrase";
    if (u.auth_proto != 0 && std::strlen(u.auth_pass) < kSnmpcfgPassMin) return "a user's pass phrase";
  }
  for (uint32_t i = 0; i < snmpcfg_community_count(); ++i) {
    SnmpCommunityRow c{};
    if (snmpcfg_community_get(i, &c) != 0 || c.index != i + 1 || c.group_slot >= groups) return "a community row";
    if (!terminated(c.community, sizeof c.community) || !terminated(c.source, sizeof c.source)) return "a community's texts";
  }
  for (uint32_t i = 0; i < snmpcfg_trapstation_count(); ++i) {
    SnmpTrapStationRow t{};
    if (snmpcfg_trapstation_get(i, &t) != 0 || t.index != i + 1) return "a trap station row";
    if (!terminated(t.host, sizeof t.host) || !terminated(t.community, sizeof t.community)) return "a trap station's texts";
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-snmp", fuzz_state_root()};
  static std::vector<SspUrl> table;
  static SspRealm realm[2];
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    nvram_set("et1macaddr", "00:10:18:58:36:01");
    snmpcfg_set_defaults();
    table = urls();
    realm[0] = {"/", table.data(), nullptr, 0};
    realm[1] = {nullptr, nullptr, nullptr, 0};
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = path_of(data[0] % kPathCount);
  const std::string raw = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
  static RefusalCheck<std::vector<uint8_t>> check(state);
  check.before();
  const WebReply r = web_drive(realm, raw);
  if (!r.replied) fail("no reply");
  if (!check.after(r.body.rfind("refused:", 0) == 0)) fail("a refused form changed the tables");
  if (const char* what = out_of_bounds()) fail(what);
  return 0;
}
