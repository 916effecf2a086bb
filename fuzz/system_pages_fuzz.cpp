// The forms of the system, address, session time-out, SSH and HTTPS pages
// from anyone: any body posted to sys_set.cgi, setip.cgi, webadmin.cgi,
// ssh.cgi and ssl.cgi, with the pages' tags printed afterwards. Nothing may
// crash, every request gets a reply, and a refused form changes no NVRAM
// byte. The address and reboot jobs are queued, never run: the clock stands
// still.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ssh/sshd.h"
#include "core/config/mgmtvlan.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_pages.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/system_pages.h"
#include "web/pages/web_common.h"
#include "web/server/httpd.h"
#include "web/server/httpd_item.h"

int ssphandler_sys_set_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_setip_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_webadmin_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_ssh_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_ssl_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_sysinfo_tag_text(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_ssh_tag_enabled(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_ssl_tag_enabled(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_setip_tag_vlan(const SspTagParams*, uint32_t, WebRequest*);
void sspvar_setip_tag_vid(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_setip_tag_selected(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_newip_tag_show(const SspTagParams*, uint32_t, WebRequest*);

namespace {

constexpr SspItem text_item(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var_item(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, uint8_t flags = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | flags), 0, p0, p1, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem loop_head(SspLoopTag tag, uint8_t jump, uint16_t p0 = 0) {
  return SspItem{SSP_ITEM_LOOP, jump, p0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem loop_end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

const SspItem kSystem[] = {
    var_item(sspvar_sysinfo_tag_text, 6), var_item(sspvar_sysinfo_tag_text, 7), var_item(sspvar_sysinfo_tag_text, 8),
    var_item(sspvar_system_tag_info, 5),  var_item(sspvar_system_tag_info, 13), var_item(sspvar_system_tag_info, 14),
    var_item(sspvar_system_tag_info, 15), var_item(sspvar_system_tag_info, 16, 3),
    var_item(sspvar_system_tag_info, 23, 0, SSP_ITEM_LAST),
};
const SspItem kSetIp[] = {
    var_item(sspvar_system_tag_info, 16, 1), var_item(sspvar_system_tag_info, 18),
    var_item(sspvar_system_tag_info, 19),    var_item(sspvar_system_tag_info, 21),
    loop_head(ssploop_setip_tag_vlan, 3),    var_item(sspvar_setip_tag_vid, 0, 0, SSP_ITEM_P0_LEVEL),
    var_item(sspvar_setip_tag_selected, 0, 0, SSP_ITEM_P0_LEVEL), loop_end(3, SSP_ITEM_LAST),
};
const SspItem kNewIp[] = {
    loop_head(ssploop_newip_tag_show, 2, 16), var_item(sspvar_system_tag_info, 12), loop_end(2),
    loop_head(ssploop_newip_tag_show, 2, 0),  text_item("none"), loop_end(2, SSP_ITEM_LAST),
};
const SspItem kDhcp[] = {text_item("dhcp", SSP_ITEM_LAST)};
const SspItem kSsh[] = {var_item(sspvar_ssh_tag_enabled, 0, 0, SSP_ITEM_LAST)};
const SspItem kSsl[] = {var_item(sspvar_ssl_tag_enabled, 0, 0, SSP_ITEM_LAST)};
const SspItem kError[] = {
    text_item("refused:"),
    var_item(sspvar_errormsg_tag_title, 0),
    var_item(sspvar_errormsg_tag_message, 0, 0, SSP_ITEM_LAST),
};
const SspUrl kUrls[] = {
    {"dhcp_enable.htm", nullptr, kDhcp, 0x0},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"newip.htm", nullptr, kNewIp, 0x81},
    {"setip.cgi", ssphandler_setip_cgi, kSetIp, 0x4080},
    {"ssh.cgi", ssphandler_ssh_cgi, kSsh, 0x4000},
    {"ssl.cgi", ssphandler_ssl_cgi, kSsl, 0x4000},
    {"sys_set.cgi", ssphandler_sys_set_cgi, kSystem, 0x4080},
    {"webadmin.cgi", ssphandler_webadmin_cgi, kSystem, 0x4080},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/sys_set.cgi", "/setip.cgi", "/webadmin.cgi", "/ssh.cgi", "/ssl.cgi"};

// Every variable of the NVRAM as one text ("name=value" strings).
std::string nvram_bytes() {
  static std::vector<char> buf(1 << 20);
  if (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) std::abort();
  size_t n = 0;
  while (buf[n] != '\0') n += std::strlen(buf.data() + n) + 1;
  return std::string(buf.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-system", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    clk_manual_enable(true);
    fuzz_quiet_chip();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = std::string("POST ") + kPaths[data[0] % 5] + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string before = nvram_bytes();
  const uint32_t ssh = ssh_enabled_get();
  const uint32_t https = https_get_mode();
  uint32_t vlan = 0;
  mgmtvlan_get(&vlan);
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  if (r.body.rfind("refused:", 0) == 0) {
    uint32_t vlan_after = 0;
    mgmtvlan_get(&vlan_after);
    if (nvram_bytes() != before || ssh_enabled_get() != ssh || https_get_mode() != https || vlan_after != vlan) {
      std::abort();
    }
  }
  // Frees the jobs that later posts cancelled; none is due on a still clock.
  httpd_job_run();
  return 0;
}
