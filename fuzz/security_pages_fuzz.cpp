// The 802.1X, RADIUS, TACACS+ and access list forms from anyone: any body
// posted to each of their handlers, and the page that follows rendered with
// the pages' tags. Nothing may crash, every request gets a reply, and a form
// answered with the refusal page changes neither the live settings nor the
// saved ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "auth/tacacs/tacplus_item.h"
#include "core/config/ipaccess.h"
#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "fuzz/fuzz_pages.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_dot1xp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_dot1x_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_showtac_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_tacadd_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_tacmod_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_tacdel_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_tac_sta_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_ipaccesslist_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_dot1x_tag_var(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_dot1xstat_tag_var(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_tac_tag_server(const SspTagParams*, uint32_t, WebRequest*);
void sspvar_tac_tag_var(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_ipaccess_tag_address(const SspTagParams*, SspTagResult*, WebRequest*);

namespace {

constexpr SspItem text_item(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var_item(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, uint8_t flags = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | flags), 0, p0, p1, 0, SspItemTarget{.var = tag}};
}

// The refusal page starts with a marker the other pages never print.
const SspItem kError[] = {
    text_item("REFUSED|"),
    var_item(sspvar_errormsg_tag_title, 0),
    var_item(sspvar_errormsg_tag_message, 0, 0, SSP_ITEM_LAST),
};
const SspItem kDot1x[] = {
    var_item(sspvar_dot1x_tag_var, 0),     var_item(sspvar_dot1x_tag_var, 1), var_item(sspvar_dot1x_tag_var, 5),
    var_item(sspvar_dot1x_tag_var, 6),     var_item(sspvar_dot1x_tag_var, 12), var_item(sspvar_dot1x_tag_var, 14, 27),
    var_item(sspvar_dot1x_tag_var, 16, 4), var_item(sspvar_dot1x_tag_var, 17, 27),
    var_item(sspvar_dot1xstat_tag_var, 11, 4), var_item(sspvar_dot1xstat_tag_var, 10, 200, SSP_ITEM_LAST),
};
const SspItem kTac[] = {
    {SSP_ITEM_LOOP, 4, 0, 0, 0, SspItemTarget{.loop = ssploop_tac_tag_server}},
    {static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL), 0, 2, 0, 0, SspItemTarget{.var = sspvar_tac_tag_var}},
    {static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL), 0, 5, 0, 0, SspItemTarget{.var = sspvar_tac_tag_var}},
    {static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL), 0, 7, 0, 0, SspItemTarget{.var = sspvar_tac_tag_var}},
    {SSP_ITEM_LOOP, 4, 0, 0, 0, SspItemTarget{.loop = nullptr}},
    var_item(sspvar_tac_tag_var, 0), var_item(sspvar_tac_tag_var, 2, 0, SSP_ITEM_LAST),
};
const SspItem kAcl[] = {var_item(sspvar_ipaccess_tag_address, 1), var_item(sspvar_ipaccess_tag_address, 8),
                        var_item(sspvar_ipaccess_tag_address, 9, 0, SSP_ITEM_LAST)};
const SspUrl kUrls[] = {
    {"dot1x.cgi", ssphandler_dot1x_cgi, kDot1x, 0x4000},
    {"dot1xp.cgi", ssphandler_dot1xp_cgi, kDot1x, 0x4000},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"ipaccesslist.cgi", ssphandler_ipaccesslist_cgi, kAcl, 0x4000},
    {"showtac.cgi", ssphandler_showtac_cgi, kTac, 0x4001},
    {"tac_sta.cgi", ssphandler_tac_sta_cgi, kTac, 0x4001},
    {"tacadd.cgi", ssphandler_tacadd_cgi, kTac, 0x4001},
    {"tacdel.cgi", ssphandler_tacdel_cgi, kTac, 0x4001},
    {"tacmod.cgi", ssphandler_tacmod_cgi, kTac, 0x4001},
    {"tacplus.htm", nullptr, kTac, 0x1},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/dot1x.cgi",   "/dot1xp.cgi", "/ipaccesslist.cgi", "/showtac.cgi",
                              "/tac_sta.cgi", "/tacadd.cgi", "/tacdel.cgi",       "/tacmod.cgi"};
const char* const kItems[] = {"8021xconf", "tacplus", "ipaccesslist", "ipaccessifenabled"};

// What the forms can change, live and saved.
std::string state() {
  std::string s;
  for (const char* name : kItems) {
    const char* v = nvram_get(name);
    s += v != nullptr ? v : "-";
    s += '|';
  }
  uint8_t table[kTacTableSize] = {};
  tac_get_server_table(table);
  uint8_t count = 0;
  uint8_t method = 0;
  tac_get_server_count(&count);
  tac_get_login_method(&method);
  s.append(reinterpret_cast<const char*>(table), sizeof table);
  s += static_cast<char>(count);
  s += static_cast<char>(method);
  uint8_t list[kIpAccessListSize] = {};
  ipaccess_get_list(list);
  s.append(reinterpret_cast<const char*>(list), sizeof list);
  uint32_t enabled = 0;
  ipaccess_get_enabled(&enabled);
  s += std::to_string(enabled);
  uint8_t ports[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(ports);
  s.append(reinterpret_cast<const char*>(ports), sizeof ports);
  uint32_t address = 0;
  uint16_t port = 0;
  char secret[kDot1xSecretMax + 1] = {};
  if (dot1X_GetRadiusServer(0, &address, &port, secret) == 1) s += std::to_string(address) + ":" + std::to_string(port) + secret;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-security", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    bcmx_device_attach(0);
    board_select_port_map(1u << 21);
    FE_ProtoSupInit();
    dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2));
    dot1X_SetTxHook([](uint8_t, const uint8_t*, uint32_t) {});
    config_register_binary_item("8021xconf", 0x00ff0000, dot1X_Serializer, 0);
    config_register_binary_item("tacplus", 0x00ff0000, tacplus_item_cb, 0);
    config_register_binary_item("ipaccesslist", 0xf0000000, ipaccesslist_item_cb, 0);
    config_register_binary_item("ipaccessifenabled", 0xf0000000, ipaccessifenabled_item_cb, 0);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  static RefusalCheck<std::string> check(state);
  check.before();
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = std::string("POST ") + kPaths[data[0] % 8] + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  if (!check.after(r.body.rfind("REFUSED|", 0) == 0)) std::abort();
  return 0;
}
