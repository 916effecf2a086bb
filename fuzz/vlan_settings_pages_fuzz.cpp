// The VLAN list and VLAN port settings forms from anyone: any body posted to
// portsetting.cgi, private_vlan_edge.cgi, vlaningressfilter.cgi,
// new_default_vid.cgi, pagevlan.cgi, switchpage.cgi, createvlan.cgi,
// createmvlan.cgi and delvlan.cgi, and the list page rendered with its tags.
// Nothing may crash, every request gets a reply, and a form answered with
// the error page changes no setting, live or saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_pages.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_portsetting_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_private_vlan_edge_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_vlaningressfilter_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_new_default_vid_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pagevlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_switchpage_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_createvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_createmvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_delvlan_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_vlanlist_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_vlanlist_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_portsetting_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_ingressfilter_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

// The list with every member cell, the port settings columns and the
// ingress filter marks.
const SspItem kPage[] = {
    {SSP_ITEM_VAR, 0, 32, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_VAR, 0, 34, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_VAR, 0, 35, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_VAR, 0, 40, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_VAR, 0, 33, 1, 0, SspItemTarget{.var = sspvar_ingressfilter_tag}},
    {SSP_ITEM_LOOP, 5, 0, 0, 0, SspItemTarget{.loop = ssploop_vlanlist_tag_index}},
    {SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL, 0, 36, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_LOOP, 2, 0, 0, 0, SspItemTarget{.loop = ssploop_port_tag_rows}},
    {SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL | SSP_ITEM_P2_LEVEL, 0, 37, 0, 1, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_LOOP, 2, 0, 0, 0, SspItemTarget{.loop = nullptr}},
    {SSP_ITEM_LOOP, 5, 0, 0, 0, SspItemTarget{.loop = nullptr}},
    {SSP_ITEM_LOOP, 5, 0, 0, 0, SspItemTarget{.loop = ssploop_port_tag_rows}},
    {SSP_ITEM_VAR | SSP_ITEM_P2_LEVEL, 0, 4, 0, 0, SspItemTarget{.var = sspvar_vlanlist_tag}},
    {SSP_ITEM_VAR | SSP_ITEM_P0_LEVEL, 0, 0, 26, 27, SspItemTarget{.var = sspvar_portsetting_tag}},
    {SSP_ITEM_VAR | SSP_ITEM_P0_LEVEL, 0, 0, 28, 30, SspItemTarget{.var = sspvar_portsetting_tag}},
    {SSP_ITEM_VAR | SSP_ITEM_P0_LEVEL, 0, 0, 29, 27, SspItemTarget{.var = sspvar_portsetting_tag}},
    {SSP_ITEM_LOOP | SSP_ITEM_LAST, 5, 0, 0, 0, SspItemTarget{.loop = nullptr}},
};
const SspItem kError[] = {
    {SSP_ITEM_TEXT, 0, 6, 0, 0, SspItemTarget{.text = "ERROR "}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_message}},
};
const SspUrl kUrls[] = {
    {"createmvlan.cgi", ssphandler_createmvlan_cgi, kPage, 0x4000},
    {"createvlan.cgi", ssphandler_createvlan_cgi, kPage, 0x4000},
    {"delvlan.cgi", ssphandler_delvlan_cgi, kPage, 0x4000},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"new_default_vid.cgi", ssphandler_new_default_vid_cgi, kPage, 0x4000},
    {"pagevlan.cgi", ssphandler_pagevlan_cgi, kPage, 0x4000},
    {"portsetting.cgi", ssphandler_portsetting_cgi, kPage, 0x4000},
    {"private_vlan_edge.cgi", ssphandler_private_vlan_edge_cgi, kPage, 0x4000},
    {"pvlanview.htm", nullptr, kPage, 0x0},
    {"switchpage.cgi", ssphandler_switchpage_cgi, kPage, 0x4000},
    {"vlaningressfilter.cgi", ssphandler_vlaningressfilter_cgi, kPage, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/portsetting.cgi", "/private_vlan_edge.cgi", "/vlaningressfilter.cgi",
                              "/new_default_vid.cgi", "/pagevlan.cgi", "/switchpage.cgi",
                              "/createvlan.cgi", "/createmvlan.cgi", "/delvlan.cgi"};
constexpr size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

// Everything these forms set, live and saved.
std::string state() {
  std::string s;
  for (uint32_t p = 1; p <= 26; ++p) {
    uint32_t lp = 0;
    uint32_t a = 9;
    uint32_t b = 9;
    uint32_t c = 9;
    uport_to_ulpm(static_cast<int32_t>(p), &lp);
    wss_vlanmgr_protected_port_get(static_cast<int32_t>(lp), &a);
    wss_vlanmgr_drop_non1q_get(static_cast<int32_t>(lp), &b);
    wss_vlanmgr_ingress_filter_get(static_cast<int32_t>(lp), &c);
    s += std::to_string(wss_portmgr_pvid_get(p - 1)) + char('0' + a) + char('0' + b) + char('0' + c) + ",";
  }
  for (uint32_t i = 0; i < wss_vlanmgr_count(); ++i) s += std::to_string(wss_vlanmgr_vid_get(i)) + ";";
  uint32_t mode = 0;
  uint32_t mgmt = 0;
  wss_vlanmgr_mode_get(&mode);
  mgmtvlan_get(&mgmt);
  s += std::to_string(mode) + std::to_string(mgmt) + std::to_string(wss_vlanmgr_default_vid_get());
  for (const char* item : {"vlan", "pvlan", "portconf", "protected", "noneq", "ingressfilter", "mgmtvlan"}) {
    const char* v = nvram_get(item);
    s += v != nullptr ? v : "-";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-vlan-pages", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    fuzz_quiet_chip();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    for (uint32_t i = 0; i < 26; ++i) wss_portmgr_pvid_set(i, 1);
    config_init();
    mgmtvlan_set(1);
    // Two VLANs to work with: 10 (ports 1-4 untagged) and 20 (ports 3-6 tagged).
    UserPortBitmap m;
    UserPortBitmap u;
    upbmp_alloc(&m, 26);
    upbmp_alloc(&u, 26);
    for (int p = 1; p <= 4; ++p) upbmp_add(&m, p);
    for (int p = 1; p <= 4; ++p) upbmp_add(&u, p);
    wss_vlanmgr_create(10);
    wss_vlanmgr_static_set(10, 1);
    wss_vlanmgr_set(10, &m, &u);
    upbmp_clear(&m);
    upbmp_clear(&u);
    for (int p = 3; p <= 6; ++p) upbmp_add(&m, p);
    wss_vlanmgr_create(20);
    wss_vlanmgr_static_set(20, 1);
    wss_vlanmgr_set(20, &m, &u);
    upbmp_free(&m);
    upbmp_free(&u);
    config_save_all();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* path = kPaths[data[0] % kPathCount];
  // GET with the body as the query, or POST.
  const std::string raw = (data[0] & 0x80) != 0
                              ? std::string("GET ") + path + "?" + body + " HTTP/1.1\r\n\r\n"
                              : std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
  static RefusalCheck<std::string> check(state);
  check.before();
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  if (!check.after(r.body.rfind("ERROR ", 0) == 0)) std::abort();
  return 0;
}
