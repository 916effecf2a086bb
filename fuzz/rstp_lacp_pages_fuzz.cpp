// The RSTP and LACP pages' forms from anyone: any body posted to any of their
// handlers, and the page that follows rendered with its tags. Nothing may
// crash, every request gets a reply, a refused form changes nothing, and
// what the forms set stays within the pages' bounds (the bridge times and
// priorities of the standard; a port's LACP key is any the command line
// takes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "fuzz/fuzz_pages.h"
#include "lacp/lam_config.h"
#include "lacp/laminit.h"
#include "lacp/pal.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"
#include "stp/rstp_intf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_rstpset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rstpjoin_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rstppset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rstpport_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_rstp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_rstp_bridge_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_rstpport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_rstpport_tag_to(const SspTagParams* params, uint32_t index, WebRequest* req);
int ssphandler_lacp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_lacpport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_lacp_port_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_lag_lacp_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_setlag_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_lacp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_lacpport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_lag_lacp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_lag_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr SspItem text(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | last), 0, p0, p1, 0, SspItemTarget{.var = tag}};
}
// A variable tag with p1 (or p2 with p1 fixed) = the index of loop level 0.
constexpr SspItem row(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, bool p2_level = false) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | (p2_level ? SSP_ITEM_P2_LEVEL : SSP_ITEM_P1_LEVEL)), 0, p0, p1, 0,
                 SspItemTarget{.var = tag}};
}
constexpr SspItem head(SspLoopTag tag, uint8_t jump, uint16_t p0 = 0) {
  return SspItem{SSP_ITEM_LOOP, jump, p0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

const SspItem kRstp[] = {
    var(sspvar_rstp_tag, 10), var(sspvar_rstp_tag, 11), var(sspvar_rstp_tag, 14), var(sspvar_rstp_tag, 0),
    var(sspvar_rstp_bridge_tag, 11), var(sspvar_rstp_bridge_tag, 12), var(sspvar_rstp_bridge_tag, 13),
    head(ssploop_port_tag_rows, 8, 0),
    row(sspvar_rstp_tag, 1), row(sspvar_rstp_tag, 3), row(sspvar_rstp_tag, 5), row(sspvar_rstp_tag, 6),
    row(sspvar_rstp_tag, 8), row(sspvar_rstp_tag, 9), text(";"),
    end(8, SSP_ITEM_LAST),
};
const SspItem kRstpPort[] = {
    var(sspvar_rstpport_tag, 0), var(sspvar_rstpport_tag, 1), var(sspvar_rstpport_tag, 2), var(sspvar_rstpport_tag, 3),
    var(sspvar_rstpport_tag, 6), var(sspvar_rstpport_tag, 7), var(sspvar_rstpport_tag, 8),
    head(ssploop_rstpport_tag_to, 3),
    row(sspvar_rstpport_tag, 4), row(sspvar_rstpport_tag, 5),
    end(3, SSP_ITEM_LAST),
};
const SspItem kLacp[] = {
    var(sspvar_lacp_tag, 6), var(sspvar_lacp_tag, 25), var(sspvar_lacp_tag, 26), var(sspvar_lacp_tag, 1, 1000),
    var(sspvar_lacpport_tag, 0), var(sspvar_lacpport_tag, 3), var(sspvar_lacpport_tag, 4), var(sspvar_lacpport_tag, 5),
    var(sspvar_lacpport_tag, 8), var(sspvar_lacpport_tag, 9, 18), var(sspvar_lacpport_tag, 19),
    head(ssploop_port_tag_rows, 6, 0),
    row(sspvar_lacp_tag, 1), row(sspvar_lacp_tag, 2), row(sspvar_lacp_tag, 27), row(sspvar_lacp_tag, 28), text(";"),
    end(6, SSP_ITEM_LAST),
};
const SspItem kLag[] = {
    var(sspvar_lag_lacp_tag, 0), var(sspvar_lag_lacp_tag, 1),
    head(ssploop_port_tag_rows, 11, 0),
    row(sspvar_lag_lacp_tag, 2), row(sspvar_lag_lacp_tag, 3), row(sspvar_lag_lacp_tag, 4),
    row(sspvar_lag_lacp_tag, 7), row(sspvar_lag_tag, 9, 1, true), row(sspvar_lag_tag, 10, 1, true),
    row(sspvar_lag_tag, 13, 1, true), row(sspvar_lag_tag, 9, 3, true), text(";"),
    end(11),
    var(sspvar_lag_tag, 11, 1), var(sspvar_lag_tag, 12, 1), var(sspvar_lag_tag, 14), var(sspvar_lag_tag, 15, 1),
    var(sspvar_lag_tag, 16, 1), var(sspvar_lag_tag, 17, 1, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    text("ERROR "), var(sspvar_errormsg_tag_title, 0), text(": "), var(sspvar_errormsg_tag_message, 0, 0, SSP_ITEM_LAST),
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"lacp.cgi", ssphandler_lacp_cgi, kLacp, 0x4000},
    {"lacp_port.htm", ssphandler_lacp_port_htm, kLacp, 0x4000},
    {"lacpport.cgi", ssphandler_lacpport_cgi, kLacp, 0x4000},
    {"lag_lacp.htm", ssphandler_lag_lacp_htm, kLag, 0x4000},
    {"rstpjoin.cgi", ssphandler_rstpjoin_cgi, kRstp, 0x4000},
    {"rstpport.cgi", ssphandler_rstpport_cgi, kRstpPort, 0x4000},
    {"rstppset.cgi", ssphandler_rstppset_cgi, kRstp, 0x4000},
    {"rstpset.cgi", ssphandler_rstpset_cgi, kRstp, 0x4000},
    {"setlag.cgi", ssphandler_setlag_cgi, kLag, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

const char* const kCgis[] = {
    "/lacp.cgi",     "/lacp_port.htm", "/lacpport.cgi", "/lag_lacp.htm", "/rstpjoin.cgi",
    "/rstpport.cgi", "/rstppset.cgi",  "/rstpset.cgi",  "/setlag.cgi",
};

// What the forms change, as bytes to compare.
std::vector<uint8_t> state() {
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t n = static_cast<uint32_t>(board_info().uport_count);
  put(static_cast<uint32_t>(FE_Rstp_IsEnabled()));
  uint16_t v = 0;
  FE_Rstp_GetBridgePriority(&v);
  put(v);
  FE_Rstp_GetMaxAge(&v);
  put(v);
  FE_Rstp_GetForwardDelay(&v);
  put(v);
  FE_LamGetSystemPriority(&v);
  put(v);
  for (uint32_t p = 1; p <= n; ++p) {
    put(rstp_port_member(p) ? 1 : 0);
    for (uint32_t f : {6u, 7u, 8u, 9u, 10u}) put(rstp_port_info(static_cast<uint16_t>(p), f));
    uint16_t k = 0;
    FE_LamGetPortAdminKey(static_cast<int32_t>(p - 1), &k);
    put(k);
    FE_LamGetPortPriority(static_cast<int32_t>(p - 1), &k);
    put(k);
    put(FE_LamGetPortInfo(static_cast<int32_t>(p - 1), nullptr) == 0 ? 1 : 0);
  }
  return out;
}

bool within_bounds() {
  if (FE_Rstp_IsEnabled() != 1) return true;
  uint16_t pri = 0;
  uint16_t age = 0;
  uint16_t delay = 0;
  FE_Rstp_GetBridgePriority(&pri);
  FE_Rstp_GetMaxAge(&age);
  FE_Rstp_GetForwardDelay(&delay);
  return pri % 4096 == 0 && pri <= 61440 && age >= 6 && age <= 40 && delay >= 4 && delay <= 30;
}

std::string post(const char* path, std::string_view body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-rstp-lacp", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    clk_manual_enable(true);
    sim::chip_reset(0);
    if (bcmx_device_attach(0) != BCM_E_NONE || board_select_port_map(1u << 21) != 0) std::abort();
    for (int p = 0; p < 8; ++p) sim::port_force_link(0, p, sim::LinkForce{1, 100, BCM_PORT_DUPLEX_FULL});
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    trunkmgr_init();
    FE_ProtoSupInit();
    FE_RstpInit();
    if (pal_start(false) != 0 || FE_LamInit() != 0) std::abort();
    FE_LamRestoreConfig();
    config_register_item("rstpconf", 0x00ff0000, FE_Rstp_Serializer, 0, 0);
    config_register_item("lacp", 0x00ff0000, FE_Lam_Serializer, 0, 0);
    FE_Rstp_Enable(static_cast<uint32_t>(board_info().uport_count));
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  constexpr size_t kCount = sizeof kCgis / sizeof kCgis[0];
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  static RefusalCheck<std::vector<uint8_t>> check(state);
  check.before();
  const WebReply r = web_drive(kRealm, post(kCgis[data[0] % kCount], body));
  if (!r.replied || r.status.rfind("200", 0) != 0) std::abort();
  if (!check.after(r.body.rfind("ERROR ", 0) == 0)) std::abort();
  if (!within_bounds()) std::abort();
  return 0;
}
