// The VLAN member editors and port-to-VLAN pages' forms from anyone: any
// body posted to each of their handlers, and the page that follows rendered
// with the VLAN tags. Nothing may crash, every request gets a reply, and a
// refused member-editor form changes neither the VLANs nor the saved
// settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config/serialize.h"
#include "core/ports/lacp_ports.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_pages.h"
#include "managers/port/portmgr.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/vlan_member.h"
#include "web/pages/vlan_tags.h"
#include "web/pages/web_common.h"

int ssphandler_toport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_setvlantp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_setlagvlantp_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_vlantoport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr SspItem text_item(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var_item(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, uint16_t p2 = 0, uint8_t flags = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | flags), 0, p0, p1, p2, SspItemTarget{.var = tag}};
}
constexpr SspItem loop_head(SspLoopTag tag, uint8_t jump) {
  return SspItem{SSP_ITEM_LOOP, jump, 0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem loop_end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

constexpr uint8_t kP1 = SSP_ITEM_P1_LEVEL;

// Every tag of the pages: the VLAN loop with the PVID options of a few
// ports, the membership texts and the port-to-VLAN values.
const SspItem kPage[] = {
    loop_head(ssploop_vlan_tag_index, 6),
    var_item(sspvar_vlan_tag, 0, 0, 0, kP1),
    var_item(sspvar_vlantoport_tag, 23, 0, 0, kP1),
    var_item(sspvar_vlan_tag, 25, 0, 0, kP1),
    var_item(sspvar_vlan_tag, 25, 0, 25, kP1),
    var_item(sspvar_vlan_tag, 31, 0, 12, kP1),
    loop_end(6),
    var_item(sspvar_vlan_tag, 2, 3),
    var_item(sspvar_vlan_tag, 3),
    var_item(sspvar_vlan_tag, 5),
    var_item(sspvar_vlan_tag, 7),
    var_item(sspvar_vlan_tag, 18),
    var_item(sspvar_vlan_tag, 19),
    var_item(sspvar_vlan_tag, 20),
    var_item(sspvar_vlan_tag, 21),
    var_item(sspvar_vlan_tag, 22, 2),
    var_item(sspvar_vlan_tag, 38),
    var_item(sspvar_vlantoport_tag, 8),
    var_item(sspvar_vlantoport_tag, 9),
    var_item(sspvar_vlantoport_tag, 10),
    var_item(sspvar_vlantoport_tag, 11, 2),
    var_item(sspvar_vlantoport_tag, 12),
    var_item(sspvar_vlantoport_tag, 13),
    var_item(sspvar_vlantoport_tag, 14),
    var_item(sspvar_vlantoport_tag, 16),
    var_item(sspvar_vlantoport_tag, 17, 28),
    var_item(sspvar_vlantoport_tag, 24, 0, 0, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    text_item("REFUSED "),
    var_item(sspvar_errormsg_tag_title, 0),
    var_item(sspvar_errormsg_tag_message, 0, 0, 0, SSP_ITEM_LAST),
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"newvlan.cgi", ssphandler_newvlan_cgi, kPage, 0x4000},
    {"setlagvlantp.cgi", ssphandler_setlagvlantp_cgi, kPage, 0x4000},
    {"setvlan.cgi", ssphandler_setvlan_cgi, kPage, 0x4000},
    {"setvlantp.cgi", ssphandler_setvlantp_cgi, kPage, 0x4000},
    {"showvlan.cgi", ssphandler_showvlan_cgi, kPage, 0x4000},
    {"toport.cgi", ssphandler_toport_cgi, kPage, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/newvlan.cgi", "/setvlan.cgi",  "/showvlan.cgi",    "/toport.cgi",
                              "/setvlantp.cgi", "/setlagvlantp.cgi"};

int lacp_runs(int32_t) { return 0; }
int lag2_keys(int32_t index, uint16_t* key) {
  *key = index == 4 || index == 5 ? 2 : static_cast<uint16_t>(1001 + index);
  return 0;
}

// Every VLAN with its membership and every PVID.
std::string vlan_state() {
  std::string s;
  for (uint32_t slot = 0; slot < wss_vlanmgr_count(); ++slot) {
    uint64_t m = 0;
    uint64_t u = 0;
    s += std::to_string(web_vlan_masks_by_slot(slot, &m, &u)) + ":" + std::to_string(m) + "/" + std::to_string(u) + ";";
  }
  for (uint32_t i = 0; i < 26; ++i) s += std::to_string(wss_portmgr_pvid_get(i)) + ",";
  const char* nv = nvram_get("vlan");
  const char* pc = nvram_get("portconf");
  return s + (nv != nullptr ? nv : "-") + (pc != nullptr ? pc : "-");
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
    trunkmgr_init();
    UserPortBitmap t;
    upbmp_alloc(&t, 26);
    upbmp_add(&t, 7);
    upbmp_add(&t, 8);
    trunkmgr_set(0, &t);
    upbmp_free(&t);
    lacp_ports_register({lacp_runs, lag2_keys});
    config_init();
    wss_vlanmgr_create(10);
    wss_vlanmgr_static_set(10, 1);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint32_t which = data[0] % 6;
  const std::string raw = std::string("POST ") + kPaths[which] + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  static RefusalCheck<std::string> check(vlan_state);
  check.before();
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  // A refused member-editor form changed nothing (the port-to-VLAN forms
  // keep the VLANs handled before a refusal).
  if (!check.after(which < 2 && r.body.find("REFUSED ") != std::string::npos)) std::abort();
  return 0;
}
