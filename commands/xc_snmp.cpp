#include "commands/xc_snmp.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "commands/xc_session.h"
#include "core/log/printable.h"
#include "core/net/addr_parse.h"
#include "core/net/ip_settings.h"
#include "lldp/lldp_api.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_cascade.h"
#include "managers/snmpcfg/snmpcfg_text.h"
#include "platform/os/printf.h"

namespace {

// Command ids.
enum : uint32_t {
  kFunctionality = 127,
  kNotify = 53,
  kEngineHex = 50,
  kEngineDefault = 119,
  kGroupAddV1 = 116,
  kGroupAddV2 = 27,
  kGroupAddV3 = 95,
  kGroupDelete = 92,
  kUserAddV1 = 145,
  kUserAddV2 = 132,
  kUserAddV3None = 14,
  kUserAddV3Md5 = 46,
  kUserDelete = 133,
  kCommunityAdd = 99,
  kCommunityDelete = 81,
  kTrapAdd = 80,
  kTrapDelete = 161,
  kShowInfo = 58,
  kShowCommunities = 70,
  kShowUsers = 71,
  kShowGroups = 78,
  kShowTrapflags = 64,
  // "show snmp" alone: its usage (outside the numbering of the show arms).
  kShowSnmpUsage = 200,
};

// Parameter ids and choice values.
enum : uint32_t {
  kPFunc = 0,
  kPNotify = 1,
  kPHex = 2,
  kPGroup = 3,
  kPAccessV1 = 4,
  kPAccessV2 = 5,
  kPAuthV3 = 6,
  kPAccessV3 = 7,
  kPUser = 8,
  kPKey = 9,
  kPCommunity = 10,
  kPAddress = 11,
  kPTrapType = 12,
  kPTrapVersion = 13,
};
enum : uint32_t { kFuncEnable = 0, kFuncDisable = 1, kNotifyEnable = 2, kNotifyDisable = 3 };
// The first value of each access choice; ro, wo, rw, no follow in that order.
constexpr uint32_t kAccessBase[] = {4, 8, 14};
enum : uint32_t { kAuthYes = 12, kAuthNo = 13 };
enum : uint32_t { kTrapBootup = 18, kTrapVersion1 = 22 };

constexpr const char* kWarnDisabled = "Warning: Please enable SNMP fuctionality first!";
constexpr const char* kWarnNoGroup = "Warning : Group name not exist in the list.";
constexpr const char* kWarnBadIp = "Warning : Invalid IP format.";
// Listings never show a community string.
constexpr const char* kHidden = "********";

// ---- tokens -------------------------------------------------------------------------

constexpr XcmdToken kSnmp = xkw("snmp", "Configure SNMP parameters");
constexpr XcmdToken kGroupWord = xkw("group", "Create a SNMP group");
constexpr XcmdToken kGroupAddWord = xkw("add", "Create a group name");
constexpr XcmdToken kGroupName = xword(kPGroup, nullptr, "Enter a group name", 1, 31);
constexpr XcmdToken kGroupVersion = xkw("version", "Select new group SNMP version");
constexpr XcmdToken kAccess = xkw("access", "Select access mode");
constexpr XcmdToken kUserWord = xkw("user", "Create a SNMP member ship");
constexpr XcmdToken kUserAddWord = xkw("add", "Create a username");
constexpr XcmdToken kUserName = xword(kPUser, nullptr, "Enter a username", 1, 31);
constexpr XcmdToken kUserGroup = xkw("group", "Belong to a group");
constexpr XcmdToken kUserVersion = xkw("version", "Select new user SNMP version");
constexpr XcmdToken kUserV3 = xkw("3", "SNMPv3 followed by auth-type");
constexpr XcmdToken kCommunityWord = xkw("community", "Configure snmp community");
constexpr XcmdToken kCommunityName =
    xword(kPCommunity, nullptr, "Enter a community name", 1, 33, kXcmdSecret);
constexpr XcmdToken kTrapWord = xkw("trapstation", "Configure SNMP trap station");
constexpr XcmdToken kStation = xword(kPAddress, nullptr, "Enter station IP address", 1, 15);
constexpr XcmdToken kEngine = xkw("engine-id", "Enter engine-id");

constexpr xcmd_enum_choice kFuncChoices[] = {
    {"enable", "Enable SNMP functionality", kFuncEnable},
    {"disable", "Disable SNMP functionality", kFuncDisable},
};
constexpr xcmd_enum_choice kNotifyChoices[] = {
    {"enable", "Enable SNMP notification", kNotifyEnable},
    {"disable", "Disable SNMP notification", kNotifyDisable},
};
constexpr xcmd_enum_choice kAccessV1[] = {
    {"ro", "Read only", 4}, {"wo", "Write only", 5}, {"rw", "Read/write", 6}, {"no", "All disable", 7}};
constexpr xcmd_enum_choice kAccessV2[] = {
    {"ro", "Read only", 8}, {"wo", "Write only", 9}, {"rw", "Read/write", 10}, {"no", "All disable", 11}};
constexpr xcmd_enum_choice kAccessV3[] = {
    {"ro", "Read only", 14}, {"wo", "Write only", 15}, {"rw", "Read/Write", 16}, {"no", "All disable", 17}};
constexpr xcmd_enum_choice kAuthChoices[] = {
    {"yes", "Enable authentication", kAuthYes},
    {"no", "Disable authentication", kAuthNo},
};
constexpr xcmd_enum_choice kTrapTypes[] = {
    {"bootup", "Send trap when system reboot", 18},
    {"linkchange", "Send trap when port link change", 19},
    {"both", "Send trap when system reboot or port link change", 20},
    {"none", "Send no trap", 21},
};
constexpr xcmd_enum_choice kTrapVersions[] = {
    {"1", "SNMPv1", 22},
    {"2", "SNMPv2c", 23},
};

const XcmdRow kConfigureRows[] = {
    {kFunctionality,
     {kSnmp, xkw("functionality", "Configure SNMP functionality"), xchoice(kPFunc, kFuncChoices)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kNotify,
     {kSnmp, xkw("notify", "Configure SNMP notification"), xchoice(kPNotify, kNotifyChoices)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kEngineHex,
     {kSnmp, kEngine, xkw("hex_string", "Input a string of hex characters(max length 12)"),
      xword(kPHex, nullptr, "Input a hex string", 1, 12)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kEngineDefault,
     {kSnmp, kEngine, xkw("default", "Use MAC ID as engine ID")},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kGroupAddV1,
     {kSnmp, kGroupWord, kGroupAddWord, kGroupName, kGroupVersion, xkw("1", "SNMPv1"), kAccess,
      xchoice(kPAccessV1, kAccessV1)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kGroupAddV2,
     {kSnmp, kGroupWord, kGroupAddWord, kGroupName, kGroupVersion, xkw("2", "SNMPv2"), kAccess,
      xchoice(kPAccessV2, kAccessV2)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kGroupAddV3,
     {kSnmp, kGroupWord, kGroupAddWord, kGroupName, kGroupVersion, xkw("3", "SNMPv3"),
      xkw("v3-auth", "Authentication Enable/Disable"), xchoice(kPAuthV3, kAuthChoices), kAccess,
      xchoice(kPAccessV3, kAccessV3)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kGroupDelete,
     {kSnmp, kGroupWord, xkw("delete", "Delete a SNMP group"), kGroupName},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kUserAddV1,
     {kSnmp, kUserWord, kUserAddWord, kUserName, kUserGroup, kGroupName, kUserVersion, xkw("1", "SNMPv1 ")},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kUserAddV2,
     {kSnmp, kUserWord, kUserAddWord, kUserName, kUserGroup, kGroupName, kUserVersion, xkw("2", "SNMPv2 ")},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kUserAddV3None,
     {kSnmp, kUserWord, kUserAddWord, kUserName, kUserGroup, kGroupName, kUserVersion, kUserV3,
      xkw("none", "Don't use Authentication")},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kUserAddV3Md5,
     {kSnmp, kUserWord, kUserAddWord, kUserName, kUserGroup, kGroupName, kUserVersion, kUserV3,
      xkw("md5", "Use MD5 Authentication"), xkw("key", "Input MD5 key"),
      xline(kPKey, nullptr, "Input MD5 key", 8, 30, kXcmdSecret)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kUserDelete,
     {kSnmp, kUserWord, xkw("delete", "Delete a SNMP user"), kUserName},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kCommunityAdd,
     {kSnmp, kCommunityWord, xkw("add", "Create a community name"), kCommunityName,
      xkw("group", "Select a group"), kGroupName, xkw("mgmt-ip", "Add SNMP Management Station IP"),
      xword(kPAddress, nullptr, "Enter a IP address", 1, 15)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kCommunityDelete,
     {kSnmp, kCommunityWord, xkw("delete", "Delete a community name"), kCommunityName},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kTrapAdd,
     {kSnmp, kTrapWord, xkw("add", "Create a SNMP trap station"), kStation,
      xkw("community", "Add a community name"), kCommunityName, xkw("type", "Select trap types"),
      xchoice(kPTrapType, kTrapTypes), xkw("trap-version", "Select SNMP trap version"),
      xchoice(kPTrapVersion, kTrapVersions)},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
    {kTrapDelete,
     {kSnmp, kTrapWord, xkw("delete", "Delete a trap station"), kStation},
     xchandler_configure_snmp,
     xcsave_configure_snmp},
};

// ---- listings -----------------------------------------------------------------------

const char* on_off(bool on) { return on ? "Enabled" : "Disabled"; }
const char* trap_version(uint8_t v) { return v == 1 ? "v1" : "v2c"; }

const char* model_text(uint32_t model) {
  switch (model) {
    case kSnmpModelV1:
      return "SNMPv1";
    case kSnmpModelV2c:
      return "SNMPv2c";
    default:
      return "SNMPv3";
  }
}

// The name of the group in a slot; "" when there is none.
void group_name(uint32_t slot, char (&out)[36]) {
  SnmpGroupRow g{};
  out[0] = '\0';
  if (snmpcfg_group_get(slot, &g) == 0) std::snprintf(out, sizeof out, "%s", g.name);
}

uint32_t show_info(uint32_t, xcmd_ctx*) {
  const bool on = snmpcfg_enabled() != 0;
  con_printf("SNMP Functionalities %s\n", on_off(on));
  con_printf("SNMP Notification %s\n", on_off(on && snmpcfg_traps_enabled() != 0));
  if (snmpcfg_engineid_mode() == 0) {
    char hex[2 * kSnmpcfgEngineIdMax + 1];
    snmpcfg_engineid_suffix(hex, sizeof hex);
    con_printf("Engine ID: 800007e504 %s\n", hex);
  } else {
    char mac[13];
    if (snmpcfg_mac_suffix(mac) == 0) con_printf("Engine ID: 800007e504 %s\n", mac);
  }
  // A boot count the agent could not take gave it an engine ID of its own.
  char in_use[2 * kSnmpcfgEngineIdMax + 1];
  if (snmpcfg_engineid_in_use_hex(in_use, sizeof in_use) != 0) con_printf("Engine ID in use: %s\n", in_use);
  con_printf("%-10s%-19s%-18s%-14s%-10s%-9s\n", "Trap ID", "Community String", "Remote IP", "Link Change", "Boot UP",
             "Version");
  for (uint32_t i = 0; i < snmpcfg_trapstation_count(); ++i) {
    SnmpTrapStationRow t{};
    if (snmpcfg_trapstation_get(i, &t) != 0) break;
    con_printf("%-10d%-19s%-18s%-14s%-10s%-9s\n", static_cast<int>(t.index), kHidden, t.host,
               on_off(t.filter & kSnmpTrapFilterLink), on_off(t.filter & kSnmpTrapFilterStart),
               trap_version(t.version));
    OPENSSL_cleanse(t.community, sizeof t.community);
  }
  return XCMD_OK;
}

uint32_t show_trapflags(uint32_t, xcmd_ctx*) {
  con_printf("%-17s%-20s%-18s%-15s%-18s%-10s\n", "Trap Station ID", "Remote IP Address", "Community String",
             "Boot Up Trap", "Link Change Trap", "Version");
  for (uint32_t i = 0; i < snmpcfg_trapstation_count(); ++i) {
    SnmpTrapStationRow t{};
    if (snmpcfg_trapstation_get(i, &t) != 0) break;
    con_printf("%-17d%-20s%-18s%-15s%-18s%-10s\n", static_cast<int>(t.index), t.host, kHidden,
               on_off(t.filter & kSnmpTrapFilterStart), on_off(t.filter & kSnmpTrapFilterLink),
               trap_version(t.version));
    OPENSSL_cleanse(t.community, sizeof t.community);
  }
  return XCMD_OK;
}

uint32_t show_communities(uint32_t, xcmd_ctx*) {
  con_printf("%-15s%-20s%-20s%-20s\n", "Community ID", "Community String", "Remote Station IP", "Group Name");
  for (uint32_t i = 0; i < snmpcfg_community_count(); ++i) {
    SnmpCommunityRow c{};
    if (snmpcfg_community_get(i, &c) != 0) break;
    char group[36];
    group_name(c.group_slot, group);
    con_printf("%-15d%-20s%-20s%-20s\n", static_cast<int>(c.index), kHidden, c.source, PrintableText(group).c_str());
    OPENSSL_cleanse(c.community, sizeof c.community);
  }
  return XCMD_OK;
}

uint32_t show_users(uint32_t, xcmd_ctx*) {
  con_printf("%-15s%-15s%-15s%-15s\n", "User ID", "User Name", "Group Name", "SNMP Version");
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) != 0) break;
    OPENSSL_cleanse(u.auth_pass, sizeof u.auth_pass);
    char group[36];
    group_name(u.group_slot, group);
    con_printf("%-15d%-15s%-15s%-15s\n", static_cast<int>(u.index), PrintableText(u.name).c_str(),
               PrintableText(group).c_str(), model_text(u.model));
  }
  return XCMD_OK;
}

const char* access_text(uint32_t read, uint32_t write) {
  if (read == 1) return write == 1 ? "R W" : "R ";
  return write == 1 ? "W" : "N/A";
}

uint32_t show_groups(uint32_t, xcmd_ctx*) {
  con_printf("%-15s%-15s%-15s%-15s\n", "Group ID", "Group Name", "SNMP Version", "Access");
  for (uint32_t i = 0; i < snmpcfg_group_count(); ++i) {
    SnmpGroupRow g{};
    if (snmpcfg_group_get(i, &g) != 0) break;
    con_printf("%-15d%-15s%-15s%-15s\n", static_cast<int>(g.index), PrintableText(g.name).c_str(), model_text(g.model),
               access_text(g.read, g.write));
  }
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowInfo, show_info},         {kShowCommunities, show_communities}, {kShowUsers, show_users},
    {kShowGroups, show_groups},     {kShowTrapflags, show_trapflags},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowSnmp = xkw("snmp", "Display all SNMP config");

uint32_t show_snmp_usage(uint32_t id, xcmd_ctx*);

const XcmdRow kGlobalRows[] = {
    {kShowSnmpUsage, {kShow, kShowSnmp}, show_snmp_usage},
    {kShowInfo, {kShow, kShowSnmp, xkw("info", "Display all SNMP info")}, xchandler_global_show},
    {kShowCommunities, {kShow, kShowSnmp, xkw("communities", "Display all SNMP communities")}, xchandler_global_show},
    {kShowUsers, {kShow, kShowSnmp, xkw("users", "Display all SNMP users")}, xchandler_global_show},
    {kShowGroups, {kShow, kShowSnmp, xkw("groups", "Display all SNMP groups")}, xchandler_global_show},
    {kShowTrapflags,
     {kShow, xkw("trapflags", "Display the value of trap flags that apply to the switch")},
     xchandler_global_show},
};

// The words that may follow "show snmp", from the rows themselves.
uint32_t show_snmp_usage(uint32_t id, xcmd_ctx*) {
  if (id != kShowSnmpUsage) return XCMD_E_WRONG_COMMAND;
  const char* lead = "usage:";
  for (const XcmdRow& row : kGlobalRows) {
    if (row.tokens.size() != 3 || std::strcmp(row.tokens.begin()[1].text, kShowSnmp.text) != 0) continue;
    const XcmdToken& word = row.tokens.begin()[2];
    con_printf("%s\tshow snmp %-13s %s\n", lead, word.text, word.help);
    lead = "";
  }
  return XCMD_OK;
}

// ---- handlers -----------------------------------------------------------------------

using xc_util::param;

uint32_t functionality(xcmd_ctx* ctx) {
  uint32_t v = 0;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPFunc, &v, &rv)) return rv;
  if (v == kFuncEnable) {
    snmpcfg_apply_all();
    snmpcfg_enabled_set(1);
  } else if (v == kFuncDisable) {
    snmpcfg_users_groups_reload();
    snmpcfg_enabled_set(0);
  } else {
    return XCMD_E_ARGUMENT;
  }
  return XCMD_OK;
}

uint32_t notify(xcmd_ctx* ctx) {
  uint32_t choice = 0;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPNotify, &choice, &rv)) return rv;
  if (choice != kNotifyEnable && choice != kNotifyDisable) return XCMD_E_ARGUMENT;
  const uint32_t v = choice == kNotifyEnable ? 1 : 0;
  uint32_t traps = 0;
  uint32_t auth = 0;
  snmpcfg_traps_enable_get(&traps, &auth);
  if (traps != v) snmpcfg_traps_enable_set(v, auth);
  if (v == 1) snmpcfg_trapstations_apply();
  snmpcfg_traps_enabled_set(static_cast<uint8_t>(v));
  return XCMD_OK;
}

// The engine ID from the prefix and a hex text; a text the agent does not
// take changes nothing.
void engine_id_apply(const char* hex, uint8_t mode) {
  if (snmpcfg_check_engineid_hex(hex) != 0 || snmpcfg_engineid_apply_hex(hex) < 1) {
    xc_warn("Warning : Input the id error!");
    return;
  }
  snmpcfg_engineid_mode_set(mode);
}

uint32_t engine_hex(xcmd_ctx* ctx) {
  char* hex = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPHex, &hex, &rv)) return rv;
  if (std::strlen(hex) == 1) {
    xc_warn("Warning : Input the id error!");
    return XCMD_OK;
  }
  if (hex_text_check(hex) != 0) {
    xc_warn("Warning : Please input Hex Character!");
    return XCMD_OK;
  }
  engine_id_apply(hex, 0);
  return XCMD_OK;
}

uint32_t engine_default() {
  char mac[13];
  if (snmpcfg_mac_suffix(mac) != 0) {
    xc_warn("Warning : cann't get the mac_ptr when use nvram_get() !");
    return XCMD_OK;
  }
  engine_id_apply(mac, 1);
  return XCMD_OK;
}

// The rows a restore keeps (SNMP's settings are not reset by it) meet the
// text's own rows again: a full table or a row already there is no refused
// line (xc_warn) for a text read back, only a word to the operator.
uint32_t group_add(uint32_t id, xcmd_ctx* ctx) {
  char* name = nullptr;
  uint32_t access = 0;
  uint32_t auth = kAuthNo;
  uint32_t rv = XCMD_OK;
  const uint32_t model = id == kGroupAddV1 ? 1 : id == kGroupAddV2 ? 2 : 3;
  const uint32_t access_id = model == 1 ? kPAccessV1 : model == 2 ? kPAccessV2 : kPAccessV3;
  if (!param(ctx, kPGroup, &name, &rv) || !param(ctx, access_id, &access, &rv)) return rv;
  if (model == 3 && !param(ctx, kPAuthV3, &auth, &rv)) return rv;
  const uint32_t a = access - kAccessBase[model - 1];
  if (a > 3 || (auth != kAuthYes && auth != kAuthNo)) return XCMD_E_ARGUMENT;
  if (snmpcfg_group_count() >= kSnmpcfgRows) {
    con_puts("Warning : Created Group Exceed Max. Number.");
    return XCMD_OK;
  }
  if (snmpcfg_name_exists(0, name, nullptr) != 0) {
    con_puts("Warning r: Group name already exist in the list.");
    return XCMD_OK;
  }
  if (snmpcfg_check_name(name) != 0) {
    xc_warn("Warning : Invalid group name.");
    return XCMD_OK;
  }
  SnmpGroupRow row{};
  std::snprintf(row.name, sizeof row.name, "%s", name);
  row.model = model;
  row.level = model == 3 && auth == kAuthYes ? kSnmpLevelAuth : 1;
  // ro, wo, rw, no
  row.read = a == 0 || a == 2 ? 1 : 0;
  row.write = a == 1 || a == 2 ? 1 : 0;
  uint32_t slot = 0;
  if (snmpcfg_group_add(&row, &slot) == 0) snmpcfg_group_apply(slot);
  return XCMD_OK;
}

uint32_t group_delete(xcmd_ctx* ctx) {
  char* name = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPGroup, &name, &rv)) return rv;
  const int slot = snmpcfg_group_find(name);
  SnmpGroupRow row{};
  if (slot < 0 || snmpcfg_group_get(static_cast<uint32_t>(slot), &row) != 0) {
    xc_warn(kWarnNoGroup);
    return XCMD_OK;
  }
  snmpcfg_group_withdraw(&row);
  const int listed = snmpcfg_v1group_find(static_cast<uint32_t>(slot));
  if (listed >= 0) snmpcfg_v1group_delete(static_cast<uint32_t>(listed));
  snmp_group_delete_cascade(row.index);
  snmpcfg_group_delete(row.index);
  return XCMD_OK;
}

// A row that wipes its pass phrase when it goes.
struct UserRow {
  SnmpUserRow r{};
  UserRow() = default;
  UserRow(const UserRow&) = delete;
  UserRow& operator=(const UserRow&) = delete;
  ~UserRow() { OPENSSL_cleanse(r.auth_pass, sizeof r.auth_pass); }
};

uint32_t user_add(uint32_t id, xcmd_ctx* ctx) {
  char* name = nullptr;
  char* group = nullptr;
  char* key = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPUser, &name, &rv) || !param(ctx, kPGroup, &group, &rv)) return rv;
  if (id == kUserAddV3Md5 && !param(ctx, kPKey, &key, &rv)) return rv;
  const uint32_t model = id == kUserAddV1 ? 1 : id == kUserAddV2 ? 2 : 3;
  if (snmpcfg_user_count() >= kSnmpcfgRows) {
    con_puts("Warning : Created User Exceed Max. Number.");
    return XCMD_OK;
  }
  if (snmpcfg_name_exists(1, name, nullptr) != 0) {
    con_puts("Warning : User name already exist in the list.");
    return XCMD_OK;
  }
  const int slot = snmpcfg_group_find(group);
  SnmpGroupRow g{};
  if (slot < 0 || snmpcfg_group_get(static_cast<uint32_t>(slot), &g) != 0) {
    xc_warn(kWarnNoGroup);
    return XCMD_OK;
  }
  const bool group_auth = g.level == kSnmpLevelAuth;
  if (g.model != model || (model == 3 && group_auth != (id == kUserAddV3Md5))) {
    xc_warn("Warning : User version not match the Group version.");
    return XCMD_OK;
  }
  if (snmpcfg_check_name(name) != 0) {
    xc_warn("Warning : Invalid user name.");
    return XCMD_OK;
  }
  if (key != nullptr && snmpcfg_check_passphrase(key) != 0) {
    xc_warn("Warning : Invalid MD5 key.");
    return XCMD_OK;
  }
  UserRow row;
  std::snprintf(row.r.name, sizeof row.r.name, "%s", name);
  row.r.group_slot = static_cast<uint32_t>(slot);
  row.r.model = model;
  row.r.auth_proto = key != nullptr ? 1 : 0;
  if (key != nullptr) std::snprintf(row.r.auth_pass, sizeof row.r.auth_pass, "%s", key);
  row.r.engine_id_len = snmpcfg_engineid(row.r.engine_id, sizeof row.r.engine_id);
  uint32_t added = 0;
  if (snmpcfg_user_add(&row.r, &added) == 0) snmpcfg_user_apply(added);
  return XCMD_OK;
}

uint32_t user_delete(xcmd_ctx* ctx) {
  char* name = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPUser, &name, &rv)) return rv;
  const int slot = snmpcfg_user_find(name);
  UserRow row;
  if (slot < 0 || snmpcfg_user_get(static_cast<uint32_t>(slot), &row.r) != 0) {
    xc_warn("Warning : User name not exist in the list.");
    return XCMD_OK;
  }
  snmpcfg_user_withdraw(&row.r);
  snmpcfg_user_delete(row.r.index);
  return XCMD_OK;
}

// A dotted host address, or a leading part of "0.0.0.0" (any station).
bool source_ok(const char* a) {
  uint8_t ip[4];
  return ip_from_string(a, ip) == 0 || (a[0] != '\0' && std::strncmp("0.0.0.0", a, std::strlen(a)) == 0);
}

uint32_t community_add(xcmd_ctx* ctx) {
  char* community = nullptr;
  char* group = nullptr;
  char* address = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPCommunity, &community, &rv) || !param(ctx, kPGroup, &group, &rv) ||
      !param(ctx, kPAddress, &address, &rv)) {
    return rv;
  }
  if (snmpcfg_community_count() >= kSnmpcfgRows) {
    con_puts("Warning : Created Community Exceed Max. Number.");
    return XCMD_OK;
  }
  if (snmpcfg_name_exists(2, community, nullptr) != 0) {
    con_puts("Warning : Community string already exist in the list.");
    return XCMD_OK;
  }
  const int slot = snmpcfg_group_find(group);
  SnmpGroupRow g{};
  if (slot < 0 || snmpcfg_group_get(static_cast<uint32_t>(slot), &g) != 0) {
    xc_warn(kWarnNoGroup);
    return XCMD_OK;
  }
  if (g.model == kSnmpModelUsm) {
    xc_warn("Warning : Group version3 cann't create community.");
    return XCMD_OK;
  }
  const auto s = static_cast<uint32_t>(slot);
  if (!snmpcfg_group_has_user(s)) {
    xc_warn("Warning : No User defined in the Group.");
    return XCMD_OK;
  }
  if (!source_ok(address)) {
    xc_warn(kWarnBadIp);
    return XCMD_OK;
  }
  if (snmpcfg_check_name(community) != 0) {
    xc_warn("Warning : Invalid community string.");
    return XCMD_OK;
  }
  SnmpCommunityRow row{};
  std::snprintf(row.community, sizeof row.community, "%s", community);
  row.group_slot = s;
  const int listed = snmpcfg_v1group_find(s);
  row.v1group_row = listed >= 0 ? static_cast<uint32_t>(listed) : 0;
  std::snprintf(row.source, sizeof row.source, "%s", address);
  uint32_t added = 0;
  if (snmpcfg_community_add(&row, &added) == 0 && snmpcfg_enabled() != 0) snmpcfg_community_apply(added);
  OPENSSL_cleanse(row.community, sizeof row.community);
  return XCMD_OK;
}

uint32_t community_delete(xcmd_ctx* ctx) {
  char* community = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPCommunity, &community, &rv)) return rv;
  const int slot = snmpcfg_community_find(community);
  if (slot < 0) {
    xc_warn("Warning : Community name not exist in the list.");
    return XCMD_OK;
  }
  snmpcfg_communities_clear();
  snmpcfg_community_delete(static_cast<uint32_t>(slot) + 1);
  if (snmpcfg_enabled() != 0) snmpcfg_communities_apply();
  return XCMD_OK;
}

uint32_t trap_add(xcmd_ctx* ctx) {
  char* host = nullptr;
  char* community = nullptr;
  uint32_t type = 0;
  uint32_t version = 0;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPAddress, &host, &rv) || !param(ctx, kPCommunity, &community, &rv) ||
      !param(ctx, kPTrapType, &type, &rv) || !param(ctx, kPTrapVersion, &version, &rv)) {
    return rv;
  }
  const uint32_t t = type - kTrapBootup;
  const uint32_t v = version - kTrapVersion1;
  if (t > 3 || v > 1) return XCMD_E_ARGUMENT;
  if (snmpcfg_trapstation_count() >= kSnmpcfgRows) {
    con_puts("Warning : Created Trap Exceed Max. Number.");
    return XCMD_OK;
  }
  uint8_t ip[4];
  if (ip_from_string(host, ip) != 0) {
    xc_warn(kWarnBadIp);
    return XCMD_OK;
  }
  if (snmpcfg_name_exists(3, community, host) != 0) {
    con_puts("Warning : Trap station already exist in the list.");
    return XCMD_OK;
  }
  if (snmpcfg_check_trap_community(community) != 0) {
    xc_warn("Warning : Invalid community string.");
    return XCMD_OK;
  }
  // bootup, linkchange, both, none
  constexpr uint8_t kFlags[] = {kSnmpTrapFilterStart, kSnmpTrapFilterLink,
                                kSnmpTrapFilterStart | kSnmpTrapFilterLink, 0};
  SnmpTrapStationRow row{};
  std::snprintf(row.host, sizeof row.host, "%s", host);
  std::snprintf(row.community, sizeof row.community, "%s", community);
  row.filter = kFlags[t];
  row.version = static_cast<uint8_t>(v + 1);
  uint32_t added = 0;
  if (snmpcfg_trapstation_add(&row, &added) == 0 && snmpcfg_enabled() != 0) snmpcfg_trapstation_apply(added);
  OPENSSL_cleanse(row.community, sizeof row.community);
  return XCMD_OK;
}

uint32_t trap_delete(xcmd_ctx* ctx) {
  char* host = nullptr;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, kPAddress, &host, &rv)) return rv;
  const int slot = snmpcfg_trapstation_find_host(host);
  if (slot < 0) {
    xc_warn("Warning : Trap station not exist in the list.");
    return XCMD_OK;
  }
  snmpcfg_trapstations_clear();
  snmpcfg_trapstation_delete(static_cast<uint32_t>(slot) + 1);
  if (snmpcfg_enabled() != 0) snmpcfg_trapstations_apply();
  return XCMD_OK;
}

// ---- running configuration ----------------------------------------------------------

// Texts the engine reads after a save call: kept per thread; secrets are
// wiped at the next call.
struct SaveTexts {
  char name[36];
  char group[36];
  char secret[36];
  char address[16];
  char hex[2 * kSnmpcfgEngineIdMax + 1];
};
thread_local SaveTexts save_texts;

xcmd_value text_value(const char* text) { return reinterpret_cast<xcmd_value>(text); }

uint32_t save_group(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  SnmpGroupRow g{};
  if (instance >= snmpcfg_group_count() || snmpcfg_group_get(instance, &g) != 0) return XCMD_SAVE_END;
  const uint32_t model = id == kGroupAddV1 ? 1 : id == kGroupAddV2 ? 2 : 3;
  if (g.model != model) return XCMD_SAVE_SKIP;
  std::snprintf(save_texts.name, sizeof save_texts.name, "%s", g.name);
  const uint32_t a = g.read == 1 ? (g.write == 1 ? 2 : 0) : (g.write == 1 ? 1 : 3);
  xcmd_param_set(ctx, kPGroup, text_value(save_texts.name));
  const uint32_t access_id = model == 1 ? kPAccessV1 : model == 2 ? kPAccessV2 : kPAccessV3;
  xcmd_param_set(ctx, access_id, kAccessBase[model - 1] + a);
  if (model == 3) xcmd_param_set(ctx, kPAuthV3, g.level != 1 ? kAuthYes : kAuthNo);
  return XCMD_SAVE_NEXT;
}

uint32_t save_user(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  UserRow u;
  if (instance >= snmpcfg_user_count() || snmpcfg_user_get(instance, &u.r) != 0) return XCMD_SAVE_END;
  const uint32_t model = id == kUserAddV1 ? 1 : id == kUserAddV2 ? 2 : 3;
  if (u.r.model != model) return XCMD_SAVE_SKIP;
  if (id == kUserAddV3None && u.r.auth_proto != 0) return XCMD_SAVE_SKIP;
  if (id == kUserAddV3Md5 && u.r.auth_proto != 1) return XCMD_SAVE_SKIP;
  std::snprintf(save_texts.name, sizeof save_texts.name, "%s", u.r.name);
  group_name(u.r.group_slot, save_texts.group);
  xcmd_param_set(ctx, kPUser, text_value(save_texts.name));
  xcmd_param_set(ctx, kPGroup, text_value(save_texts.group));
  if (id == kUserAddV3Md5) {
    // The running configuration carries the pass phrase: it is how the user
    // is made again when the text is read back.
    std::snprintf(save_texts.secret, sizeof save_texts.secret, "%s", u.r.auth_pass);
    xcmd_param_set(ctx, kPKey, text_value(save_texts.secret));
  }
  return XCMD_SAVE_NEXT;
}

uint32_t save_community(uint32_t instance, xcmd_ctx* ctx) {
  SnmpCommunityRow c{};
  if (instance >= snmpcfg_community_count() || snmpcfg_community_get(instance, &c) != 0) return XCMD_SAVE_END;
  std::snprintf(save_texts.secret, sizeof save_texts.secret, "%s", c.community);
  OPENSSL_cleanse(c.community, sizeof c.community);
  group_name(c.group_slot, save_texts.group);
  std::snprintf(save_texts.address, sizeof save_texts.address, "%s", c.source);
  xcmd_param_set(ctx, kPCommunity, text_value(save_texts.secret));
  xcmd_param_set(ctx, kPGroup, text_value(save_texts.group));
  xcmd_param_set(ctx, kPAddress, text_value(save_texts.address));
  return XCMD_SAVE_NEXT;
}

uint32_t save_trap(uint32_t instance, xcmd_ctx* ctx) {
  SnmpTrapStationRow t{};
  if (instance >= snmpcfg_trapstation_count() || snmpcfg_trapstation_get(instance, &t) != 0) {
    return XCMD_SAVE_END;
  }
  std::snprintf(save_texts.secret, sizeof save_texts.secret, "%s", t.community);
  OPENSSL_cleanse(t.community, sizeof t.community);
  std::snprintf(save_texts.address, sizeof save_texts.address, "%s", t.host);
  const bool start = (t.filter & kSnmpTrapFilterStart) != 0;
  const bool link = (t.filter & kSnmpTrapFilterLink) != 0;
  const uint32_t type = start && link ? 20 : start ? 18 : link ? 19 : 21;
  xcmd_param_set(ctx, kPAddress, text_value(save_texts.address));
  xcmd_param_set(ctx, kPCommunity, text_value(save_texts.secret));
  xcmd_param_set(ctx, kPTrapType, type);
  xcmd_param_set(ctx, kPTrapVersion, t.version == 1 ? 22u : 23u);
  return XCMD_SAVE_NEXT;
}

// The parameters of a command that the gate refuses: the engine wants every
// parameter taken.
struct CommandParams {
  uint32_t id;
  uint32_t texts[4];  // text parameters, then 0xff
  uint32_t choices[3];
};
constexpr uint32_t kNone = 0xff;
constexpr CommandParams kGatedParams[] = {
    {kEngineHex, {kPHex, kNone}, {kNone}},
    {kEngineDefault, {kNone}, {kNone}},
    {kGroupAddV1, {kPGroup, kNone}, {kPAccessV1, kNone}},
    {kGroupAddV2, {kPGroup, kNone}, {kPAccessV2, kNone}},
    {kGroupAddV3, {kPGroup, kNone}, {kPAuthV3, kPAccessV3, kNone}},
    {kGroupDelete, {kPGroup, kNone}, {kNone}},
    {kUserAddV1, {kPUser, kPGroup, kNone}, {kNone}},
    {kUserAddV2, {kPUser, kPGroup, kNone}, {kNone}},
    {kUserAddV3None, {kPUser, kPGroup, kNone}, {kNone}},
    {kUserAddV3Md5, {kPUser, kPGroup, kPKey, kNone}, {kNone}},
    {kUserDelete, {kPUser, kNone}, {kNone}},
    {kCommunityAdd, {kPCommunity, kPGroup, kPAddress, kNone}, {kNone}},
    {kCommunityDelete, {kPCommunity, kNone}, {kNone}},
    {kTrapAdd, {kPAddress, kPCommunity, kNone}, {kPTrapType, kPTrapVersion, kNone}},
    {kTrapDelete, {kPAddress, kNone}, {kNone}},
};

uint32_t take_params(uint32_t id, xcmd_ctx* ctx) {
  for (const CommandParams& c : kGatedParams) {
    if (c.id != id) continue;
    uint32_t rv = XCMD_OK;
    for (uint32_t t : c.texts) {
      if (t == kNone) break;
      char* text = nullptr;
      if (!param(ctx, t, &text, &rv)) return rv;
    }
    for (uint32_t k : c.choices) {
      if (k == kNone) break;
      uint32_t v = 0;
      if (!param(ctx, k, &v, &rv)) return rv;
    }
  }
  return XCMD_OK;
}

}  // namespace

const XcmdGroup xc_snmp_configure = {"snmp", XcmdModeId::configure, kConfigureRows};

uint32_t xcleftout_snmp(xcmd_ctx* ctx) {
  if (snmpcfg_auth_traps_enabled() == 0) {
    if (const uint32_t r = xcmd_save_note(ctx, "snmp authentication traps (disabled)"); r != XCMD_OK) return r;
  }
  // The IP group's settings, which only SNMP reaches.
  uint32_t forwarding = kIpconfFactoryForwarding;
  uint32_t ttl = kIpconfFactoryTtl;
  ipconf_get_flag(&forwarding);
  ipconf_get_value(&ttl);
  if (forwarding != kIpconfFactoryForwarding) {
    if (const uint32_t r = xcmd_save_note(ctx, forwarding != 0 ? "ip forwarding (on)" : "ip forwarding (off)");
        r != XCMD_OK)
      return r;
  }
  if (ttl != kIpconfFactoryTtl) {
    char note[48];
    std::snprintf(note, sizeof note, "ip default TTL (%u)", static_cast<unsigned>(ttl));
    if (const uint32_t r = xcmd_save_note(ctx, note); r != XCMD_OK) return r;
  }
  const std::string off = xc_uport_words(xc_util::n_ports(), [](int32_t p) {
    uint8_t flags = 1;
    snmpcfg_port_linktrap_get(static_cast<uint32_t>(p), &flags);
    return (flags & 1u) == 0;
  });
  return xc_left_out_ports(ctx, "snmp link up/down traps", off, "disabled");
}

uint32_t xcleftout_lldp(xcmd_ctx* ctx) {
  std::vector<std::string> notes;
  FE_LLDP_UnwrittenSettings(notes);
  return xc_left_out_notes(ctx, notes);
}
const XcmdGroup xc_snmp_global = {"snmp", XcmdModeId::global, kGlobalRows, kShowBranches};

uint32_t xchandler_configure_snmp(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kFunctionality:
      return functionality(ctx);
    case kNotify:
      return notify(ctx);
    case kEngineHex:
    case kEngineDefault:
    case kGroupAddV1:
    case kGroupAddV2:
    case kGroupAddV3:
    case kGroupDelete:
    case kUserAddV1:
    case kUserAddV2:
    case kUserAddV3None:
    case kUserAddV3Md5:
    case kUserDelete:
    case kCommunityAdd:
    case kCommunityDelete:
    case kTrapAdd:
    case kTrapDelete:
      break;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  // With SNMP off the running configuration starts with "snmp functionality
  // disable": a configuration text read back still restores the tables (the
  // agent gets them when SNMP is switched on); only an operator is refused.
  if (snmpcfg_enabled() == 0 && xcmd_interactive(ctx)) {
    const uint32_t rv = take_params(id, ctx);
    if (rv != XCMD_OK) return rv;
    xc_warn(kWarnDisabled);
    return XCMD_OK;
  }
  switch (id) {
    case kEngineHex:
      return engine_hex(ctx);
    case kEngineDefault:
      return engine_default();
    case kGroupAddV1:
    case kGroupAddV2:
    case kGroupAddV3:
      return group_add(id, ctx);
    case kGroupDelete:
      return group_delete(ctx);
    case kUserAddV1:
    case kUserAddV2:
    case kUserAddV3None:
    case kUserAddV3Md5:
      return user_add(id, ctx);
    case kUserDelete:
      return user_delete(ctx);
    case kCommunityAdd:
      return community_add(ctx);
    case kCommunityDelete:
      return community_delete(ctx);
    case kTrapAdd:
      return trap_add(ctx);
    default:
      return trap_delete(ctx);
  }
}

uint32_t xcsave_configure_snmp(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  OPENSSL_cleanse(save_texts.secret, sizeof save_texts.secret);
  switch (id) {
    case kFunctionality:
      if (snmpcfg_enabled() != 0) return XCMD_SAVE_END;
      xcmd_param_set(ctx, kPFunc, kFuncDisable);
      return XCMD_SAVE_LAST;
    case kNotify:
      if (snmpcfg_traps_enabled() != 0) return XCMD_SAVE_END;
      xcmd_param_set(ctx, kPNotify, kNotifyDisable);
      return XCMD_SAVE_LAST;
    case kEngineHex:
      if (snmpcfg_engineid_mode() != 0 || snmpcfg_engineid_suffix(save_texts.hex, sizeof save_texts.hex) == 0) {
        return XCMD_SAVE_END;
      }
      xcmd_param_set(ctx, kPHex, text_value(save_texts.hex));
      return XCMD_SAVE_LAST;
    case kGroupAddV1:
    case kGroupAddV2:
    case kGroupAddV3:
      return save_group(id, instance, ctx);
    case kUserAddV1:
    case kUserAddV2:
    case kUserAddV3None:
    case kUserAddV3Md5:
      return save_user(id, instance, ctx);
    case kCommunityAdd:
      return save_community(instance, ctx);
    case kTrapAdd:
      return save_trap(instance, ctx);
    case kEngineDefault:
    case kGroupDelete:
    case kUserDelete:
    case kCommunityDelete:
    case kTrapDelete:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}
